// Rendering rows of the RIP bench's sheet on one thread, without screening or writing: the
// photographic item (3543 × 5906 px placed 580 mm wide, upsampled about 4.7×) on the shipped
// printer's C, M, Y, K and white at 720 dpi, printed mirrored as shipped and not mirrored, with
// threshold and scaled transparency. Every iteration renders kRows rows spread over the item;
// the counter "ns_px" is the time in nanoseconds per sheet pixel (all five channels).
// Use the minimum of the repetitions: the machine may be busy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/photo_sheet.hpp"
#include "core/config/media.hpp"
#include "core/config/printer.hpp"
#include "core/pipeline/engine.hpp"
#include "core/pipeline/internal/row_renderer.hpp"
#include "core/pipeline/internal/sheet.hpp"

namespace {

using namespace corvel_core;
using namespace bench_sheet;

constexpr uint32_t kRows = 64;

struct Setup {
  config::PrinterConfig printer;
  pipeline::Engine engine;
  layout::Layout layout = photo_layout(1);
  pipeline::Sheet sheet;
  prepare::Prepared prepared;
  std::vector<pipeline::Source> sources;
  pipeline::ChannelPlan plan;
  std::vector<config::InkKind> inks;

  explicit Setup(config::AlphaMode alpha)
      : printer(config::PrinterConfig::load(data_home() / "printers/rezura-dtf-60.toml")),
        engine(pipeline::Engine::with_cutter(printer, media(alpha), std::string("no cutter"))),
        sheet(pipeline::sheet_of(layout, printer, nullptr)),
        prepared(engine.prepare_item(layout, 0, {})),
        sources(pipeline::channel_sources(printer, engine.separator())),
        plan(pipeline::channel_plan(sources)) {
    for (const auto& c : printer.channels) inks.push_back(c.ink);
  }
  static config::MediaPreset media(config::AlphaMode alpha) {
    config::MediaPreset m = config::MediaPreset::load(data_home() / "media/dtf-standard.toml");
    m.white.alpha_mode = alpha;
    return m;
  }
};

const Setup& setup(config::AlphaMode alpha) {
  static const Setup threshold(config::AlphaMode::Threshold);
  if (alpha == config::AlphaMode::Threshold) return threshold;
  static const Setup scaled(config::AlphaMode::Scaled);
  return scaled;
}

void BM_RenderRows(benchmark::State& state) {
  const bool mirror = state.range(0) != 0;
  const Setup& s = setup(state.range(1) != 0 ? config::AlphaMode::Scaled : config::AlphaMode::Threshold);
  const auto path = state.range(2) != 0 ? pipeline::RectSampler::RowPath::Avx2 : pipeline::RectSampler::RowPath::Widest;
  const pipeline::Rect& r = s.sheet.rects.at(0);
  const uint32_t width = s.sheet.width_px;
  const uint32_t channels = static_cast<uint32_t>(s.printer.channels.size());
  const pipeline::RowRenderer renderer{width, channels, mirror, s.plan, s.inks, nullptr, path};
  pipeline::RectSampler::Columns cols;
  const pipeline::RectSampler sampler(r, s.prepared, s.engine.separator().size());
  const int64_t first = std::max<int64_t>(r.x0, 0), end = std::min<int64_t>(r.x1, width);
  sampler.prepare_columns(first, end, cols);
  const std::vector<pipeline::BandItem> items{{sampler, first, &cols, r.y0, r.y1}};
  std::vector<float> row(size_t{channels} * width);
  for (auto _ : state)
    for (uint32_t k = 0; k < kRows; ++k) {
      const auto y = static_cast<uint32_t>(r.y0 + (r.y1 - r.y0) * (2 * k + 1) / (2 * kRows));
      renderer.render(y, items, row.data());
      benchmark::DoNotOptimize(row.data());
    }
  const double px = static_cast<double>(state.iterations()) * kRows * width;
  state.counters["ns_px"] = benchmark::Counter(px * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_RenderRows)
    ->ArgsProduct({{1, 0}, {0, 1}, {0, 1}})
    ->ArgNames({"mirror", "scaled", "avx2"})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);

}  // namespace
