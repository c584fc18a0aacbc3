// Registration layout speed: the desktop lays a sheet's marks out on every frame while its
// contour cut is on, so one call must stay far below a frame (16 ms). A 600 mm sheet with
// 200 pieces in rows, laid out for four points and a QR code on one page and page by page
// (the codes come from the QR cache after the first frame), and for corner squares.
#include <benchmark/benchmark.h>

#include "core/cutter/registration/lay_out.hpp"

namespace {

using namespace corvel_core::cutter;

corvel_core::layout::Layout sheet(size_t rows) {
  corvel_core::layout::Layout l;
  l.name = "bench";
  l.sheet_width_mm = 600;
  l.items.push_back({});
  l.items[0].width_mm = 50;
  l.items[0].height_mm = 40;
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < 10; ++c)
      l.placements.push_back({0, 25 + 55.0 * c, 30 + 45.0 * r + 60.0 * (r / 5), corvel_core::layout::Rotation{}});
  l.sheet_length_mm = 30 + 45.0 * rows + 60.0 * (rows / 5) + 40;
  return l;
}

registration::Registration points(bool per_page) {
  registration::Registration::PointsQr p;
  p.mark = {registration::MarkShape::Circle, 5, 10};
  p.code.size_mm = 12;
  p.code.gap_mm = 3;
  p.per_page = per_page;
  return p;
}

void lay_out(benchmark::State& state, const registration::Registration& reg, marking::PageWindow window) {
  const auto l = sheet(20);
  for (auto _ : state) benchmark::DoNotOptimize(registration::lay_out(reg, l, window, false, "ABC12"));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_PointsOnePage(benchmark::State& s) { lay_out(s, points(false), {std::nullopt, 0}); }
void BM_PointsPerPage(benchmark::State& s) { lay_out(s, points(true), {300, 20}); }
void BM_CornerSquares(benchmark::State& s) { lay_out(s, registration::Registration::CornerSquares{5, 2}, {}); }

BENCHMARK(BM_PointsOnePage);
BENCHMARK(BM_PointsPerPage);
BENCHMARK(BM_CornerSquares);

}  // namespace
