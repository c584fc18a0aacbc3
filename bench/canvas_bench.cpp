// A 1500 × 900 canvas, headless: `navigate` with wheel zoom and a middle-button pan every
// frame, and the rulers at several scales. The time is that of the call within its frame
// (manual timing); "frame_us" is the whole headless frame with tessellation.
#include <benchmark/benchmark.h>

#include <chrono>

#include "vask/canvas/ui/navigate.hpp"
#include "vask/canvas/ui/rulers.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace {

namespace tk = vask_toolkit;
using Clock = std::chrono::steady_clock;

const tk::Rect kCanvas{{0, 0}, {1500, 900}};

vask_canvas::Camera2d camera(double scale) {
  vask_canvas::Camera2d c;
  c.scale = scale;
  c.min_scale = 0.01;
  c.max_scale = 100;
  return c;
}

void BM_NavigateFrame(benchmark::State& state) {
  tk::testing::Harness h({1500, 900});
  vask_canvas::Camera2d cam = camera(2);
  vask_canvas::nav::Navigation nav;
  nav.wheel_pans = false;
  const auto options = vask_canvas::nav::NavOptions::layout(nav);
  double call_seconds = 0;
  h.set_ui([&](tk::Ui& ui) {
    tk::Response r = ui.interact(kCanvas, tk::Id::from("canvas"), tk::Sense::click_and_drag());
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(vask_canvas_ui::navigate(ui, r, cam, options));
    call_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  });
  h.move_to({700, 400});
  h.run();
  h.run();
  h.press({700, 400}, tk::PointerButton::Middle);
  h.run();
  double frames = 0;
  int i = 0;
  for (auto _ : state) {
    ++i;
    h.move_to({700.0f + static_cast<float>(i % 40), 400});
    h.push(tk::event::Scroll{{0, i % 2 ? 30.0f : -30.0f}, tk::ScrollUnit::Point, {}});
    auto t0 = Clock::now();
    h.run();
    frames += std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(call_seconds);
  }
  state.counters["frame_us"] = benchmark::Counter(frames * 1e6 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_NavigateFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Rulers over the whole canvas at a scale (points per millimetre ×100 as the argument).
void BM_RulersFrame(benchmark::State& state) {
  tk::testing::Harness h({1500, 900});
  const vask_canvas::Camera2d cam = camera(static_cast<double>(state.range(0)) / 100);
  vask_canvas_ui::RulerOptions options;
  options.extent = vask_canvas::Rect2d{{-100, -80}, {200, 150}};
  double call_seconds = 0;
  h.set_ui([&](tk::Ui& ui) {
    auto t0 = Clock::now();
    vask_canvas_ui::rulers(ui, cam, kCanvas, options);
    call_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  });
  h.move_to({700, 400});
  h.run();
  h.run();
  double frames = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    h.run();
    frames += std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(call_seconds);
  }
  state.counters["frame_us"] = benchmark::Counter(frames * 1e6 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RulersFrame)->Arg(50)->Arg(200)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
