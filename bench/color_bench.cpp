// Row conversion throughput of the colour pipeline: the built-in model and an ICC transform
// (RGB artwork into a CMYK output profile), on one thread and on every core. The counter
// "px" is pixels a second.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/color/builtin.hpp"
#include "core/color/pipeline.hpp"
#include "core/icc/lcms.hpp"
#include "core/icc/test_profiles.hpp"

namespace {

using namespace corvel_core;

// Measures how fast rows of RGBA pixels go through a pipeline's row converter, for two converters,
// each on one thread and in parallel. Each benchmark builds its pipeline and hands it to run,
// which makes the image, the output buffer and the row converter before the timed loop, so that
// set-up is not measured. The parallel case shares one converter and one output buffer among the
// tbb tasks.
constexpr size_t kWidth = 4096;
constexpr size_t kRows = 256;

// An RGBA image with every kind of colour in it: ramps across, a hue turn down.
std::vector<uint8_t> image() {
  std::vector<uint8_t> px(kWidth * kRows * 4);
  for (size_t y = 0; y < kRows; ++y)
    for (size_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &px[(y * kWidth + x) * 4];
      // Dividing by kWidth - 1 makes the ramp end exactly at 255: x = 4095 gives 4095 * 255 /
      // 4095.
      p[0] = static_cast<uint8_t>(x * 255 / (kWidth - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (kRows - 1));
      p[2] = static_cast<uint8_t>((x + 3 * y) % 256);
      p[3] = 255;
    }
  return px;
}

color::Pipeline builtin() {
  color::Pipeline p;
  p.converter = std::make_unique<color::Builtin>(0.8f);
  return p;
}

color::Pipeline icc() {
  color::Pipeline p;
  p.converter = std::make_unique<icc::Lcms>(icc::testing::cmyk_output_profile("Bench CMYK"), std::nullopt,
                                            config::Intent::Perceptual, true);
  return p;
}

// Converts rows from begin up to but not including end. Input and output both take 4 bytes a
// pixel, so row 10 starts at 10 * 4096 * 4 = 163,840 in each, and tasks given separate row ranges
// write separate bytes without a lock.
void convert_rows(const color::RowConvert& row, const std::vector<uint8_t>& src, std::vector<uint8_t>& dst,
                  size_t begin, size_t end) {
  for (size_t y = begin; y < end; ++y)
    row.convert(std::span(src).subspan(y * kWidth * 4, kWidth * 4), std::span(dst).subspan(y * kWidth * 4, kWidth * 4));
}

void run(benchmark::State& state, const color::Pipeline& pipeline, bool all_cores) {
  const std::vector<uint8_t> src = image();
  std::vector<uint8_t> dst(src.size());
  const color::RowConvertPtr row = pipeline.source(std::nullopt, false);
  for (auto _ : state) {
    if (all_cores)
      tbb::parallel_for(tbb::blocked_range<size_t>(0, kRows, 4),
                        [&](const tbb::blocked_range<size_t>& r) { convert_rows(*row, src, dst, r.begin(), r.end()); });
    else
      convert_rows(*row, src, dst, 0, kRows);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.counters["px"] = benchmark::Counter(static_cast<double>(state.iterations() * kWidth * kRows),
                                            benchmark::Counter::kIsRate);
}

void BM_BuiltinOneThread(benchmark::State& state) { run(state, builtin(), false); }
void BM_BuiltinAllCores(benchmark::State& state) { run(state, builtin(), true); }
void BM_IccOneThread(benchmark::State& state) { run(state, icc(), false); }
void BM_IccAllCores(benchmark::State& state) { run(state, icc(), true); }

BENCHMARK(BM_BuiltinOneThread)->Unit(benchmark::kMillisecond);
// Wall time, as the default CPU time covers the main thread alone and would miss the work of the
// tbb workers, making px too high.
BENCHMARK(BM_BuiltinAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IccOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IccAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
