// Screening speed on 60 cm rows at 720 dpi (17,008 pixels), per algorithm, on one core and on
// every core (one channel per thread, as a RIP screens a band), and two or three channels side
// by side; the widest vectors the machine runs and, beside them, the baseline ones. Values are
// mid-tones, the costliest case: empty film and solid ink take the early exits.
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

// Channels screened side by side on one core, as the RIP groups them: items are pixels of all
// of them.
void screen_together(benchmark::State& state, std::span<const Tap> taps, bool serpentine, uint32_t n,
                     Screener::Path path = Screener::Path::Widest) {
  const auto& v = tones();
  std::vector<Screener> s;
  for (uint32_t k = 0; k < n; ++k) {
    s.emplace_back(kWidth, kInk, taps, serpentine, true, 1.0f);
    s.back().set_path(path);
  }
  std::vector<std::vector<uint8_t>> out(n, std::vector<uint8_t>(kWidth));
  std::vector<Screener::Job> jobs(n);
  uint64_t rows = 0;
  for (auto _ : state) {
    const uint32_t y = rows++ % kRows;
    for (uint32_t k = 0; k < n; ++k)
      jobs[k] = {&s[k], std::span<const float>(v).subspan(size_t{(y + k * kRows / n) % kRows} * kWidth, kWidth), out[k]};
    Screener::rows(jobs);
    for (uint32_t k = 0; k < n; ++k) benchmark::DoNotOptimize(out[k].data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(rows) * kWidth * n);
}

void screen_pair(benchmark::State& state, std::span<const Tap> taps, bool serpentine,
                 Screener::Path path = Screener::Path::Widest) {
  screen_together(state, taps, serpentine, 2, path);
}

void BM_FloydSteinbergPair(benchmark::State& s) { screen_pair(s, corvel_core::screen::kFloydSteinberg, true); }
void BM_JarvisPair(benchmark::State& s) { screen_pair(s, corvel_core::screen::kJarvis, true); }
void BM_JarvisThree(benchmark::State& s) { screen_together(s, corvel_core::screen::kJarvis, true, 3); }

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
BENCHMARK(BM_JarvisThree)->UseRealTime();
BENCHMARK(BM_JarvisPairBaseline)->UseRealTime();

}  // namespace

