// The sheet canvas drawn headless, every frame, with cut marks on: 500 and 2,000 pieces on a
// 3,000 mm sheet. Aim: under 4 ms a frame for 500, under 16 ms for 2,000; the marks are laid
// out once while the sheet stays the same.
#include <benchmark/benchmark.h>

#include "gui/canvas/canvas.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/ui.hpp"

namespace {

namespace tk = vask_toolkit;
using corvel_core::layout::Layout;

Layout sheet(size_t pieces) {
  Layout l;
  l.name = "bench";
  l.sheet_width_mm = 580;
  l.margin_top_mm = l.margin_bottom_mm = 10;
  l.gap_mm = 3;
  l.marks.cut = true;
  for (size_t i = 0; i < 10; ++i) {
    corvel_core::layout::JobItem item;
    item.id = "art" + std::to_string(i);
    item.source = item.id + ".png";
    item.width_mm = 50;
    item.height_mm = 25;
    l.items.push_back(item);
  }
  // Ten across, rows down a 3,000 mm sheet.
  const size_t rows = (pieces + 9) / 10;
  const double pitch = 2980.0 / rows;
  for (size_t i = 0; i < pieces; ++i)
    l.placements.push_back({i % 10, 5 + 57.0 * (i % 10), 10 + pitch * (i / 10), {}});
  l.sheet_length_mm = 3000;
  return l;
}

void BM_SheetCanvas(benchmark::State& state) {
  tk::testing::Harness h({1500, 940});
  corvel_gui::canvas::CanvasState canvas;
  Layout l = sheet(static_cast<size_t>(state.range(0)));
  corvel_gui::canvas::MarkContext marks;
  marks.cutter.caps.registration = corvel_core::cutter::registration::Registration::CornerSquares{5, 2};
  const std::map<std::string, uint64_t> thumbs;
  h.set_ui([&](tk::Ui& ui) {
    canvas.selection = 3;
    corvel_gui::canvas::show(ui, canvas, l, thumbs, marks, {}, 0);
  });
  h.run();
  // Zoomed out so the whole sheet is in view and every piece is drawn.
  canvas.camera.scale = 0.25;
  for (auto _ : state) h.run();
}
BENCHMARK(BM_SheetCanvas)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
