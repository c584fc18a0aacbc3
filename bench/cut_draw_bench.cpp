// The Cut canvas's drawing of a large plan, one headless frame each: 20,000 paths of ten
// points (200,000 points), their simulation and four QR codes, at three scales, with the
// playback halfway (paths before the knife full, the rest dimmed).
#include <benchmark/benchmark.h>

#include "gui/cut/draw.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace {

namespace tk = vask_toolkit;
namespace sim = corvel_core::cutter::sim;
using corvel_core::cutter::plan::Point;

// Built on the first call and kept for the process, so the three scales draw the same plan and its
// construction stays outside the timed loop.
const corvel_gui::cut::Worked& big_plan() {
  static const corvel_gui::cut::Worked w = [] {
    corvel_gui::cut::Worked out;
    out.plan.sheet_mm = {600, 4000};
    double t = 0;
    Point at{0, 0};
    for (size_t k = 0; k < 20000; ++k) {
      // 100 columns by 200 rows. The last path starts at x = 584.2, y = 3890.5 and ends at y =
      // 3906.7, so the grid stays inside the 600 × 4000 sheet.
      const double x = 10 + static_cast<double>(k % 100) * 5.8, y = 10 + static_cast<double>(k / 100) * 19.5;
      corvel_core::cutter::plan::CutOp op;
      op.pass = k % 7 == 0 ? corvel_core::cutter::plan::Pass::Score : corvel_core::cutter::plan::Pass::Kiss;
      for (int i = 0; i < 10; ++i) op.path.push_back({x + (i % 2) * 4.0, y + i * 1.8});
      // Appends one segment and its cut_before entry together, which keeps the two lists the same
      // length.
      auto add = [&](sim::SegmentKind kind, Point from, Point to, std::optional<size_t> stroke) {
        sim::Segment s;
        s.from = from;
        s.to = to;
        s.kind = kind;
        s.stroke = stroke;
        s.t0 = t;
        // Advances the shared clock and stores the result as the end time, so the next segment
        // starts exactly where this one stops. A path takes one travel and nine cuts, 0.1 s, and
        // the whole plan about 2000 s.
        s.t1 = t += 0.01;
        out.sim.segments.push_back(s);
        out.sim.cut_before.push_back(0);
      };
      // The travel belongs to no stroke, while the cuts after it carry k, the index their op gets
      // in plan.ops.
      add(sim::SegmentKind::Travel, at, op.path.front(), std::nullopt);
      for (size_t i = 1; i < op.path.size(); ++i) add(sim::SegmentKind::Cut, op.path[i - 1], op.path[i], k);
      at = op.path.back();
      // Moved last, because the segments and the knife's position are read from op.path above.
      out.plan.ops.push_back(std::move(op));
    }
    out.sim.total_s = t;
    out.travel = corvel_gui::cut::travel_moves(out.sim);
    for (int c = 0; c < 4; ++c)
      out.plan.marks.codes.push_back({0, "JOB-" + std::to_string(c), {5.0 + c * 150, 3980}, 15, c % 2 == 1});
    out.plan.pages.push_back({std::nullopt, {0, 4000}, {0, 0}, {0, 20000}});
    return out;
  }();
  return w;
}

void BM_DrawPlan(benchmark::State& state) {
  // Benchmark arguments are integers, so the scale is passed in hundredths: 20 means 0.2.
  const double scale = static_cast<double>(state.range(0)) / 100;
  const auto& worked = big_plan();
  const corvel_gui::theme::Palette palette = corvel_gui::theme::palette_of(vask_theme::Tokens::light(), false);
  tk::testing::Harness h({1200, 800});
  h.set_ui([&](tk::Ui& ui) {
    tk::Painter p = ui.painter();
    vask_canvas::Camera2d cam;
    cam.scale = scale;
    // The middle of the 600 × 4000 sheet.
    cam.pivot = {300, 2000};
    corvel_gui::cut::draw_plan(p, cam, {{0, 0}, {1200, 800}}, worked, palette, worked.sim.total_s / 2, false, nullptr);
  });
  for (auto _ : state) h.run();
}
// 0.2 pt/mm (the whole sheet), 2 (past the numbers' threshold), 20 (close in).
BENCHMARK(BM_DrawPlan)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
