// The frame's undo snapshot: the sheet written as compact JSON and compared with the last
// one, each frame. 1,000 placements; the aim is under 1 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/app_sheet.hpp"
#include "gui/app/app.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace {

using bench_app::fill;
using bench_app::quiet;

void BM_SnapshotUnchanged(benchmark::State& state) {
  vask_toolkit::testing::Harness h({800, 600});
  corvel_gui::app::App app(h.ctx(), corvel_gui::app::Saved{}, {}, quiet());
  fill(app.layout, static_cast<size_t>(state.range(0)));
  app.record_history();
  for (auto _ : state) app.record_history();
  benchmark::DoNotOptimize(app.history.undo.size());
}
BENCHMARK(BM_SnapshotUnchanged)->Arg(1000)->Unit(benchmark::kMillisecond);

// A piece moved every frame: the JSON differs and the previous sheet goes onto the stack.
void BM_SnapshotOfAMove(benchmark::State& state) {
  vask_toolkit::testing::Harness h({800, 600});
  corvel_gui::app::App app(h.ctx(), corvel_gui::app::Saved{}, {}, quiet());
  fill(app.layout, static_cast<size_t>(state.range(0)));
  app.record_history();
  double dx = 0;
  for (auto _ : state) {
    app.layout.placements[0].x_mm = 10 + (dx += 0.5);
    app.record_history();
  }
  benchmark::DoNotOptimize(app.history.undo.size());
}
BENCHMARK(BM_SnapshotOfAMove)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
