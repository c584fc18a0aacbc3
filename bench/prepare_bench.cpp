// Preparation throughput of one 8000 × 8000 RGBA page into device planes: the built-in model,
// an ICC transform, and the built-in model with four extended inks split out; on one core and
// on every core. The counter "Mpx" is millions of artwork pixels a second.
#include <benchmark/benchmark.h>
#include <oneapi/tbb/task_arena.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/color/builtin.hpp"
#include "core/icc/lcms.hpp"
#include "core/icc/test_profiles.hpp"
#include "core/prepare/prepare.hpp"

namespace {

using namespace corvel_core;

// Each case builds one Engine, then hands prepare::prepare a fresh copy of the same synthetic page
// in every iteration. The page is generated once and shared by all cases, while the engine's media
// and colour converter vary with the flags each case passes to run. Only the preparation is timed,
// inside a task arena that sets how many threads it may use.
constexpr uint32_t kSide = 8000;

// Every kind of colour: ramps across, a hue turn down, a soft alpha edge on the left.
const std::vector<uint8_t>& page() {
  // Built on the first call, which run makes while its timer is paused, so generating the
  // 256,000,000 bytes is never measured.
  static const std::vector<uint8_t> px = [] {
    std::vector<uint8_t> v(size_t{kSide} * kSide * 4);
    for (size_t y = 0; y < kSide; ++y)
      for (size_t x = 0; x < kSide; ++x) {
        uint8_t* p = &v[(y * kSide + x) * 4];
        // Dividing by kSide - 1 makes the ramp end at exactly 255 in the last column; x = 4000
        // gives 127.
        p[0] = static_cast<uint8_t>(x * 255 / (kSide - 1));
        p[1] = static_cast<uint8_t>(y * 255 / (kSide - 1));
        p[2] = static_cast<uint8_t>((x + 3 * y) % 256);
        // Alpha equals the column number up to 254 and is 255 from there on, so column 0 is fully
        // transparent.
        p[3] = static_cast<uint8_t>(x < 255 ? x : 255);
      }
    return v;
  }();
  return px;
}

// Members initialise in declaration order: separator needs printer and media, and shaper needs
// media's ink limits and separator's names. Keep the fields in this order.
struct Engine {
  config::MediaPreset media;
  config::PrinterConfig printer;
  color::Pipeline pipeline;
  separate::Separator separator;
  curves::InkShaper shaper;

  Engine(bool icc_output, bool extended)
      : media(make_media(extended)),
        printer(make_printer()),
        pipeline(make_pipeline(icc_output)),
        separator(separate::Separator::make(printer, media)),
        shaper(curves::InkShaper::with_extras(media.ink_limits, nullptr, separator.names())) {}

  static config::MediaPreset make_media(bool extended) {
    config::MediaPreset m;
    m.name = "bench";
    if (extended) {
      m.separation.method = config::SeparationMethod::CmykExtended;
      // These names match channels that make_printer defines.
      for (const char* n : {"R", "O", "G", "B"}) m.separation.inks.emplace_back(n);
    }
    return m;
  }
  static config::PrinterConfig make_printer() {
    config::PrinterConfig p;
    p.name = "bench";
    // All nine channels exist in every case; only the media decides whether the extended inks are
    // asked for.
    const std::pair<const char*, config::InkKind> chans[] = {
        {"C", config::InkKind::Cyan}, {"M", config::InkKind::Magenta}, {"Y", config::InkKind::Yellow},
        {"K", config::InkKind::Black}, {"W", config::InkKind::White},  {"R", config::InkKind::Red},
        {"O", config::InkKind::Orange}, {"G", config::InkKind::Green},  {"B", config::InkKind::Blue}};
    for (const auto& [n, k] : chans) p.channels.push_back({n, k, {}, {}, 0});
    return p;
  }
  static color::Pipeline make_pipeline(bool icc_output) {
    color::Pipeline p;
    if (icc_output)
      p.converter = std::make_unique<icc::Lcms>(icc::testing::cmyk_output_profile("Bench CMYK"), std::nullopt,
                                                config::Intent::Perceptual, true);
    else
      p.converter = std::make_unique<color::Builtin>(0.8f);
    return p;
  }
};

void run(benchmark::State& state, bool icc_output, bool extended, bool all_cores) {
  const Engine eng(icc_output, extended);
  config::WhiteSettings ws;
  ws.mask_dpi = 360;
  const prepare::PrepareOptions opt{{500, 500}, eng.pipeline, eng.shaper, eng.separator, ws, 1.0f, 0, true};
  // A limit of 1 leaves the calling thread alone in the arena, so TBB work started inside execute
  // gets no helpers.
  tbb::task_arena arena(all_cores ? tbb::task_arena::automatic : 1);
  for (auto _ : state) {
    state.PauseTiming();
    input::Artwork art;
    art.width = kSide;
    art.height = kSide;
    // The artwork is moved into prepare, so every iteration needs its own copy, made while the
    // clock is stopped.
    art.pixels = page();
    state.ResumeTiming();
    arena.execute([&] {
      prepare::Prepared p = prepare::prepare(std::move(art), opt);
      benchmark::DoNotOptimize(p.cmyk_plane.data());
    });
  }
  // Each iteration adds 64 Mpx, and kIsRate divides the total by elapsed time: 2 iterations in 4 s
  // report 32.
  state.counters["Mpx"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide / 1e6,
                                             benchmark::Counter::kIsRate);
}

void BM_BuiltinOneCore(benchmark::State& s) { run(s, false, false, false); }
void BM_BuiltinAllCores(benchmark::State& s) { run(s, false, false, true); }
void BM_IccOneCore(benchmark::State& s) { run(s, true, false, false); }
void BM_IccAllCores(benchmark::State& s) { run(s, true, false, true); }
void BM_ExtendedOneCore(benchmark::State& s) { run(s, false, true, false); }
void BM_ExtendedAllCores(benchmark::State& s) { run(s, false, true, true); }

// Wall time is used because CPU time by default covers the main thread only and would miss the
// work of TBB's other threads.
BENCHMARK(BM_BuiltinOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BuiltinAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_IccOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_IccAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExtendedOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ExtendedAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
