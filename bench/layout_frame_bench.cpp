// The UI thread's whole frame on the Layout tab, headless (no GL): 10, 300 and 1,000
// placements, at rest and while a piece is dragged across the sheet. Aim: under 4 ms a frame
// at 300 and under 10 ms at 1,000. Reports heap allocations per frame too.
#include <benchmark/benchmark.h>

#include "bench/alloc_count.hpp"
#include "bench/app_sheet.hpp"
#include "gui/app/app.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/registry.hpp"

namespace {

namespace tk = vask_toolkit;
using bench_app::fill;
using bench_app::quiet;

struct Sheet {
  tk::testing::Harness h{{1500, 940}};
  corvel_gui::app::App app{h.ctx(), corvel_gui::app::Saved{}, {}, quiet()};
  explicit Sheet(size_t pieces) {
    app.setup.reset();
    fill(app.layout, pieces);
    app.layout.sheet_length_mm = 10 + (pieces / 10 + 1) * 45.0;
    h.set_context_ui([this](tk::Context& ctx) {
      vask_ui::registry::clear_handles();
      app.frame_ui(ctx);
    });
    for (int i = 0; i < 5; ++i) h.run();
  }
};

void BM_LayoutAtRest(benchmark::State& state) {
  Sheet s(static_cast<size_t>(state.range(0)));
  run_counting_allocations(state, [&] { return s.h.run(); });
}
BENCHMARK(BM_LayoutAtRest)->Arg(10)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_LayoutDraggingAPiece(benchmark::State& state) {
  Sheet s(static_cast<size_t>(state.range(0)));
  // The middle of the first piece (40 × 30 mm at 10, 10).
  const auto at = s.app.screen_at(30, 25);
  if (!at) {
    state.SkipWithError("the sheet canvas is not showing");
    return;
  }
  tk::Vec2 p = *at;
  s.h.move_to(p);
  s.h.run();
  s.h.press(p);
  s.h.run();
  float step = 1;
  run_counting_allocations(state, [&] {
    p.x += step;
    if (p.x > at->x + 200 || p.x < at->x) step = -step;
    s.h.move_to(p);
    return s.h.run();
  });
  state.counters["dragging"] = s.app.canvas.drag.kind != corvel_gui::canvas::CanvasDrag::None;
  s.h.release(p);
  s.h.run();
}
BENCHMARK(BM_LayoutDraggingAPiece)->Arg(10)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
