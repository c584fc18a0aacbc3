#include "core/cutter/trace/trace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "vask/base/error.hpp"

namespace corvel_core::cutter::trace {
namespace {

using plan::Point;

// A transparent RGBA page of w × h pixels.
input::Artwork canvas(uint32_t w, uint32_t h, uint8_t alpha = 0) {
  input::Artwork a;
  a.width = w;
  a.height = h;
  a.pixels.assign(static_cast<size_t>(w) * h * 4, 0);
  for (size_t k = 0; k < static_cast<size_t>(w) * h; ++k) a.pixels[k * 4 + 3] = alpha;
  return a;
}

// Paints the pixels [x0, x1) × [y0, y1) with the given alpha.
void fill(input::Artwork& a, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t alpha = 255) {
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) a.pixels[(static_cast<size_t>(y) * a.width + x) * 4 + 3] = alpha;
}

Ring box(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

double area(const Ring& r) {
  double twice = 0;
  for (size_t k = 0; k < r.size(); ++k) {
    const Point a = r[k], b = r[(k + 1) % r.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2;
}

struct Bounds {
  double x0, y0, x1, y1;
};
Bounds bounds(const Ring& r) {
  Bounds b{r[0].x, r[0].y, r[0].x, r[0].y};
  for (const Point p : r) {
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  }
  return b;
}

// 20 × 20 mm items on a 100 × 100 pixel page: 5 pixels a millimetre.
constexpr double kItemMm = 20;

TEST(Outline, RectangleStandsInForOpaqueOrEmptyArtwork) {
  input::Artwork white = canvas(100, 100, 255);
  for (uint8_t& b : white.pixels) b = 255;  // white pixels print too
  input::Artwork specks = canvas(100, 100);
  fill(specks, 10, 10, 13, 13);
  fill(specks, 50, 60, 54, 64);  // 0.8 × 0.8 mm
  input::Artwork cmyk;
  cmyk.width = cmyk.height = 4;
  cmyk.cmyk = true;
  cmyk.pixels.assign(4 * 4 * 5, 255);
  struct Case {
    const char* what;
    input::Artwork art;
    double offset;
    std::vector<Ring> expected;
  };
  const Case cases[] = {
      {"opaque, grown", white, 1.5, {box(-1.5, -1.5, 21.5, 21.5)}},
      {"opaque, shrunk", white, -1, {box(1, 1, 19, 19)}},
      {"opaque CMYK", cmyk, 0, {box(0, 0, 20, 20)}},
      {"transparent", canvas(100, 100), 2, {box(-2, -2, 22, 22)}},
      {"transparent, shrunk", canvas(100, 100), -2, {box(2, 2, 18, 18)}},
      // 0.1 mm grows nothing (less than one cell) and the specks stay specks.
      {"only specks", specks, 0.1, {box(-0.1, -0.1, 20.1, 20.1)}},
      {"coverage below half", [] {
         input::Artwork a = canvas(100, 100);
         fill(a, 20, 20, 80, 80, 127);
         return a;
       }(),
       0, {box(0, 0, 20, 20)}},
  };
  for (const Case& c : cases) EXPECT_EQ(outline(c.art, kItemMm, kItemMm, c.offset), c.expected) << c.what;
}

TEST(Outline, SquareOnTransparentGround) {
  input::Artwork a = canvas(100, 100);
  fill(a, 20, 20, 80, 80, 128);  // half coverage counts as ink
  // Clockwise on the sheet (y down), from the top-left corner; simplified to four corners.
  EXPECT_EQ(outline(a, kItemMm, kItemMm, 0), std::vector<Ring>{box(4, 4, 16, 16)});
  // A negative offset leaves a traced outline as it is.
  EXPECT_EQ(outline(a, kItemMm, kItemMm, -1), std::vector<Ring>{box(4, 4, 16, 16)});
  // Grown by 1 mm: 5 cells along the axes, the corners cut by the chamfer distance.
  const std::vector<Ring> grown = outline(a, kItemMm, kItemMm, 1);
  ASSERT_EQ(grown.size(), 1u);
  const Bounds b = bounds(grown[0]);
  EXPECT_NEAR(b.x0, 3, 0.1);
  EXPECT_NEAR(b.y0, 3, 0.1);
  EXPECT_NEAR(b.x1, 17, 0.1);
  EXPECT_NEAR(b.y1, 17, 0.1);
  EXPECT_GT(grown[0].size(), 4u);
  EXPECT_LT(area(grown[0]), 14.0 * 14.0);
  EXPECT_GT(area(grown[0]), 12.0 * 12.0 + 4 * 12.0);
}

TEST(Outline, HolesAreFilled) {
  input::Artwork o = canvas(100, 100);
  fill(o, 20, 20, 80, 80);
  fill(o, 40, 40, 60, 60, 0);  // the letter's counter
  EXPECT_EQ(outline(o, kItemMm, kItemMm, 0), std::vector<Ring>{box(4, 4, 16, 16)});
}

TEST(Outline, OffsetClosingAGapGivesAnInnerRing) {
  input::Artwork c = canvas(100, 100);
  fill(c, 10, 10, 90, 90);
  fill(c, 30, 30, 70, 70, 0);
  fill(c, 70, 48, 90, 52, 0);  // a 0.8 mm opening to the right
  // Without an offset the opening keeps the inside connected to the outside: one ring.
  const std::vector<Ring> plain = outline(c, kItemMm, kItemMm, 0);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_NEAR(area(plain[0]), 16.0 * 16.0 - 8.0 * 8.0 - 4 * 0.8, 1e-9);
  // Grown by 1 mm the opening closes; the enclosed gap is not filled and gets its own ring.
  const std::vector<Ring> grown = outline(c, kItemMm, kItemMm, 1);
  ASSERT_EQ(grown.size(), 2u);
  const Bounds outer = bounds(grown[0]);
  EXPECT_NEAR(outer.x0, 1, 0.1);
  EXPECT_NEAR(outer.x1, 19, 0.1);
  EXPECT_GT(area(grown[0]), 0);
  const Bounds inner = bounds(grown[1]);
  EXPECT_GE(inner.x0, 7);
  EXPECT_EQ(inner.x1, 13.2);  // the closed mouth lies farther from the ink
  EXPECT_GE(inner.y0, 7);
  EXPECT_LE(inner.y1, 13);
  // The other way round: the ring runs around a gap, 6 × 6 mm and four cells at the mouth.
  EXPECT_NEAR(area(grown[1]), -(36 + 4 * 0.04), 1e-9);
}

TEST(Outline, ShapesTouchingAtACornerStayApart) {
  input::Artwork a = canvas(100, 100);
  fill(a, 20, 20, 40, 40);
  fill(a, 40, 40, 60, 60);
  EXPECT_EQ(outline(a, kItemMm, kItemMm, 0), (std::vector<Ring>{box(4, 4, 8, 8), box(8, 8, 12, 12)}));
  // The other diagonal.
  input::Artwork b = canvas(100, 100);
  fill(b, 40, 20, 60, 40);
  fill(b, 20, 40, 40, 60);
  EXPECT_EQ(outline(b, kItemMm, kItemMm, 0), (std::vector<Ring>{box(4, 8, 8, 12), box(8, 4, 12, 8)}));
}

TEST(Outline, SpecksUnderOneSquareMillimetreVanish) {
  input::Artwork a = canvas(100, 100);
  fill(a, 60, 60, 80, 80);
  fill(a, 5, 5, 9, 10);    // 0.8 mm²
  fill(a, 20, 80, 25, 85);  // exactly 1 mm²: kept
  fill(a, 90, 10, 92, 20);  // 0.8 mm²
  EXPECT_EQ(outline(a, kItemMm, kItemMm, 0), (std::vector<Ring>{box(4, 16, 5, 17), box(12, 12, 16, 16)}));
}

TEST(Outline, TracesAtFiveCellsAMillimetre) {
  // 100 × 50 mm from a 1000 × 500 page: reduced to 500 × 250 before tracing, so every
  // corner lies on the 0.2 mm lattice.
  input::Artwork a = canvas(1000, 500);
  fill(a, 101, 103, 517, 388);
  const std::vector<Ring> rings = outline(a, 100, 50, 0);
  ASSERT_EQ(rings.size(), 1u);
  for (const Point p : rings[0]) {
    EXPECT_NEAR(p.x * 5, std::round(p.x * 5), 1e-9);
    EXPECT_NEAR(p.y * 5, std::round(p.y * 5), 1e-9);
  }
  EXPECT_NEAR(bounds(rings[0]).x0, 10, 0.2);
  EXPECT_NEAR(bounds(rings[0]).x1, 51.7, 0.2);
}

TEST(ItemOutline, LoadsAtMost127DpiWithContourCuttingOn) {
  layout::JobItem item;
  item.id = "logo";
  item.source = "logo.svg";
  item.width_mm = kItemMm;
  item.height_mm = kItemMm;
  std::vector<double> asked;
  const ArtworkLoader load = [&](const layout::JobItem& it, bool cutting, double dpi) {
    EXPECT_EQ(it.id, "logo");
    EXPECT_TRUE(cutting);
    asked.push_back(dpi);
    input::Artwork a = canvas(100, 100);
    fill(a, 20, 20, 80, 80);
    return a;
  };
  EXPECT_EQ(item_outline(item, 0, 720, load), std::vector<Ring>{box(4, 4, 16, 16)});
  (void)item_outline(item, 0, 96, load);
  EXPECT_EQ(asked, (std::vector<double>{127, 96}));

  const ArtworkLoader broken = [](const layout::JobItem&, bool, double) -> input::Artwork {
    throw vask_base::Error(std::vector<std::string>{"loading logo.svg", "bad XML"});
  };
  try {
    (void)item_outline(item, 0, 300, broken);
    ADD_FAILURE() << "no error";
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "loading logo.svg: bad XML");
  }
}

TEST(DouglasPeucker, Cases) {
  std::vector<Point> line;
  for (int k = 0; k <= 10; ++k) line.push_back({k * 1.0, 0});
  std::vector<Point> stairs;
  for (int k = 0; k < 10; ++k) {
    stairs.push_back({k * 1.0, k * 0.05});
    stairs.push_back({k + 1.0, k * 0.05});
  }
  struct Case {
    const char* what;
    std::vector<Point> in;
    std::vector<Point> expected;
  };
  const Case cases[] = {
      {"collinear", line, {{0, 0}, {10, 0}}},
      {"collinear, sloped", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{0, 0}, {3, 3}}},
      {"stairs within 0.1 mm", stairs, {stairs.front(), stairs.back()}},
      {"a corner", {{0, 0}, {5, 0}, {5, 5}}, {{0, 0}, {5, 0}, {5, 5}}},
      {"just within", {{0, 0}, {1, 0.1}, {2, 0}}, {{0, 0}, {2, 0}}},
      {"just past", {{0, 0}, {1, 0.1000001}, {2, 0}}, {{0, 0}, {1, 0.1000001}, {2, 0}}},
      // Two points equally far: the earlier one splits, and the later then falls within.
      {"tie", {{0, 0}, {1, 0.2}, {2, 0.2}, {3, 0}}, {{0, 0}, {1, 0.2}, {3, 0}}},
      {"closed on itself, near", {{0, 0}, {0.05, 0}, {0, 0}}, {{0, 0}, {0, 0}}},
      {"closed on itself, far", {{0, 0}, {1, 0}, {0, 0}}, {{0, 0}, {1, 0}, {0, 0}}},
      {"two points", {{0, 0}, {4, 3}}, {{0, 0}, {4, 3}}},
      {"one point", {{2, 3}}, {{2, 3}, {2, 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(dp(c.in), c.expected) << c.what;

  // A long staircase is no problem for the stack.
  std::vector<Point> long_stairs;
  for (int k = 0; k < 200000; ++k) long_stairs.push_back({k * 0.2, (k % 2) * 0.2 + k * 0.2});
  EXPECT_GE(dp(long_stairs).size(), 2u);
}

}  // namespace
}  // namespace corvel_core::cutter::trace
