// Screening speed on 60 cm rows at 720 dpi (17,008 pixels), per algorithm, on one core and on
// every core (one channel per thread, as a RIP screens a band), and two channels side by side; the
// widest vectors the machine runs and, beside them, the baseline ones. Values are mid-tones, the
// costliest case: empty film and solid ink take the early exits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "core/screen/blue_noise.hpp"
#include "core/screen/screener.hpp"

namespace {

using corvel_core::screen::DropStep;
using corvel_core::screen::Screener;
using corvel_core::screen::Tap;

constexpr uint32_t kWidth = 17008;
constexpr uint32_t kRows = 64;

const std::vector<DropStep> kInk = {{0, 0, 0}, {0.35f, 1, 0}, {0.65f, 2, 0.2f}, {1, 3, 0.5f}};

const std::vector<float>& tones() {
  static const std::vector<float> v = [] {
    std::vector<float> out(size_t{kWidth} * kRows);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (uint32_t y = 0; y < kRows; ++y)
      for (uint32_t x = 0; x < kWidth; ++x)
        out[size_t{y} * kWidth + x] =
            std::clamp(0.5f + 0.45f * std::sin(x * 0.002f + y * 0.05f) + noise(rng), 0.001f, 0.999f);
    return out;
  }();
  return v;
}

void screen(benchmark::State& state, std::span<const Tap> taps, bool serpentine,
            Screener::Path path = Screener::Path::Widest) {
  const auto& v = tones();
  corvel_core::screen::blue_noise();  // built once per process, outside the timing
  Screener s(kWidth, kInk, taps, serpentine, true, 1.0f);
  s.set_path(path);
  std::vector<uint8_t> out(kWidth);
  uint64_t rows = 0;
  for (auto _ : state) {
    const uint32_t y = rows++ % kRows;
    s.row(std::span<const float>(v).subspan(size_t{y} * kWidth, kWidth), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(rows) * kWidth);
}

// Two channels screened side by side on one core, as the RIP pairs them: items are pixels of
// both channels.
void screen_pair(benchmark::State& state, std::span<const Tap> taps, bool serpentine,
                 Screener::Path path = Screener::Path::Widest) {
  const auto& v = tones();
  Screener a(kWidth, kInk, taps, serpentine, true, 1.0f), b(kWidth, kInk, taps, serpentine, true, 1.0f);
  a.set_path(path);
  b.set_path(path);
  std::vector<uint8_t> oa(kWidth), ob(kWidth);
  uint64_t rows = 0;
  for (auto _ : state) {
    const uint32_t y = rows++ % kRows, y2 = (y + kRows / 2) % kRows;
    Screener::row_pair(a, std::span<const float>(v).subspan(size_t{y} * kWidth, kWidth), oa, b,
                       std::span<const float>(v).subspan(size_t{y2} * kWidth, kWidth), ob);
    benchmark::DoNotOptimize(oa.data());
    benchmark::DoNotOptimize(ob.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(rows) * kWidth * 2);
}

void BM_FloydSteinbergPair(benchmark::State& s) { screen_pair(s, corvel_core::screen::kFloydSteinberg, true); }
void BM_JarvisPair(benchmark::State& s) { screen_pair(s, corvel_core::screen::kJarvis, true); }

void BM_FloydSteinberg(benchmark::State& s) { screen(s, corvel_core::screen::kFloydSteinberg, true); }
void BM_Jarvis(benchmark::State& s) { screen(s, corvel_core::screen::kJarvis, true); }
void BM_Stucki(benchmark::State& s) { screen(s, corvel_core::screen::kStucki, true); }
void BM_BlueNoise(benchmark::State& s) { screen(s, {}, false); }
// The baseline vectors on a machine that has wider ones, to compare the two.
void BM_JarvisBaseline(benchmark::State& s) {
  screen(s, corvel_core::screen::kJarvis, true, Screener::Path::Baseline);
}
void BM_FloydSteinbergBaseline(benchmark::State& s) {
  screen(s, corvel_core::screen::kFloydSteinberg, true, Screener::Path::Baseline);
}
void BM_JarvisPairBaseline(benchmark::State& s) {
  screen_pair(s, corvel_core::screen::kJarvis, true, Screener::Path::Baseline);
}

const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(BM_FloydSteinberg)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_Jarvis)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_Stucki)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_BlueNoise)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_JarvisBaseline)->UseRealTime();
BENCHMARK(BM_FloydSteinbergBaseline)->UseRealTime();
BENCHMARK(BM_FloydSteinbergPair)->UseRealTime();
BENCHMARK(BM_JarvisPair)->UseRealTime();
BENCHMARK(BM_JarvisPairBaseline)->UseRealTime();

}  // namespace

