// Chart printing speed: the ICC target (243 × 101 mm, 217 patches and their labels) of a
// C, M, Y, K, white printer at 720 and 1440 dpi, into a sink that drops the bytes, so the
// figure is rasterising, screening and packing. At 1440 dpi it should take about a second.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "core/charts/chart.hpp"
#include "core/charts/render.hpp"
#include "core/config/printer.hpp"
#include "core/curves/shaper.hpp"

namespace {

using namespace corvel_core;

config::PrinterConfig printer(uint32_t dpi) {
  std::string toml = fmt::format(
      "name = \"Bench\"\n[prn]\nmagic = \"BNCH\"\nxdpi = {0}\nydpi = {0}\npasses = 4\nfield_0x28 = 1\n", dpi);
  for (const char* ink : {"cyan", "magenta", "yellow", "black", "white"})
    toml += fmt::format("[[channels]]\nname = \"{0}\"\nink = \"{0}\"\n", ink);
  toml +=
      "[roll]\nroll_width_mm = 600.0\nprintable_width_mm = 584.0\nleft_offset_mm = 8.0\nmargin_top_mm = 10.0\n"
      "margin_bottom_mm = 15.0\nitem_gap_mm = 4.0\n[output]\nmirror = true\n"
      "[drops]\nlevel_volume_pl = [3.5, 7.0, 12.0]\nlevel_strength = [0.35, 0.6, 1.0]\nmedium_start = 0.3\n"
      "large_start = 0.55\nwhite_level = 3\n";
  return config::PrinterConfig::parse(toml);
}

void BM_IccTarget(benchmark::State& state) {
  const auto p = printer(static_cast<uint32_t>(state.range(0)));
  const auto shaper = curves::InkShaper::with_extras(config::InkLimits{}, nullptr, {});
  const charts::Chart chart = charts::by_name("icc-target", p, shaper);
  for (auto _ : state) {
    auto summary = charts::render(chart, p, config::ScreenSettings{}, std::make_unique<prn::DiscardSink>());
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK(BM_IccTarget)->Arg(720)->Arg(1440)->Unit(benchmark::kMillisecond);

}  // namespace
