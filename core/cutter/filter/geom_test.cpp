/*
 * Checks sub_polyline, distance, the cursor and clip_polyline. Tables of small shapes are compared
 * exactly, with coordinates chosen to show one edge case each, while a pseudo-random path compares
 * a reused cursor with fresh walks within a tolerance.
 */
#include "core/cutter/filter/geom.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "core/cutter/filter/testing.hpp"

namespace corvel_core::cutter::filter::geom {
namespace {

using testing::Path;
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SubPolyline, Cases) {
  // An L of length 20 with its corner at 10, so 5 to 15 must pick up the corner between two
  // interpolated points.
  const Path l{{0, 0}, {10, 0}, {10, 10}};
  const struct {
    Path points;
    double from, to;
    Path expected;
  } cases[] = {
      {l, 5, 15, {{5, 0}, {10, 0}, {10, 5}}},
      {l, 0, 0, {{0, 0}}},
      {l, 25, 30, {{10, 10}}},
      {l, 0, 20, l},
      {l, 10, 20, {{10, 0}, {10, 10}}},  // starting on a vertex does not repeat it
      {l, -3, 2, {{0, 0}, {2, 0}}},
      {l, std::numeric_limits<double>::quiet_NaN(), 1, {{0, 0}, {1, 0}}},
      {{{3, 3}}, 0, 5, {{3, 3}}},
      {{{0, 0}, {0, 0}, {4, 0}}, 0, 2, {{0, 0}, {2, 0}}},  // a zero-length segment
  };
  for (const auto& c : cases)
    EXPECT_EQ(sub_polyline(c.points, c.from, c.to), c.expected) << c.from << ".." << c.to;
}

// A segment whose squares leave the double range is as long as it is, not infinite or 0.
TEST(Distance, BeyondTheRangeOfItsSquares) {
  // The squares of 1e200 overflow and those of 3e-165 vanish, so these rows go through the hypot
  // branch of length_of, as does the zero distance.
  const struct {
    Point a, b;
    double expected;
  } cases[] = {
      {{0, 0}, {3, 4}, 5},
      {{0, 0}, {1e200, 0}, 1e200},
      {{-1e300, 0}, {0, 0}, 1e300},
      {{0, 0}, {3e-165, 4e-165}, 5e-165},
      {{0, 0}, {0, 1e-320}, 1e-320},
      {{2, 2}, {2, 2}, 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(distance(c.a, c.b), c.expected) << c.b.x << ", " << c.b.y;
  // Were the segment's length infinite, 5 / infinity would be 0 and the piece would shrink to its
  // start point.
  EXPECT_EQ(sub_polyline(Path{{0, 0}, {1e200, 0}}, 0, 5), (Path{{0, 0}, {5, 0}}));
}

TEST(SubPolyline, CursorMatchesFreshWalks) {
  // The fixed seed repeats the same path on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-50, 50);
  Path p;
  for (int k = 0; k < 60; ++k) p.push_back({u(rng), u(rng)});
  const double len = length(p);
  PolylineCursor cursor(p);
  // The step of 3.7 exceeds the piece length of 1.3, so each piece starts beyond the end of the
  // last one, as a cursor that only walks forward needs.
  for (double s = 0; s < len; s += 3.7) {
    const Path a = cursor.piece(s, s + 1.3);
    const Path b = sub_polyline(p, s, s + 1.3);
    EXPECT_TRUE(testing::near(a, b, 1e-9)) << s;
    // The last piece may run past the end of the path, and is then only len - s long.
    EXPECT_NEAR(length(a), std::min(1.3, len - s), 1e-9);
  }
}

TEST(ClipPolyline, Cases) {
  const Rect box{0, 0, 100, 100};
  // Three infinite bounds, the kind of rectangle ClipToBed builds when the bed lacks a size.
  const Rect right_half{0, -kInf, kInf, kInf};
  const Path sq{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
  const struct {
    const char* what;
    Path points;
    bool closed;
    Rect rect;
    std::vector<Piece> expected;
  } cases[] = {
      {"enters", {{-5, 5}, {5, 5}}, false, box, {{{{0, 5}, {5, 5}}, false}}},
      {"closed square, x >= 0", sq, true, right_half, {{{{0, -10}, {10, -10}, {10, 10}, {0, 10}}, false}}},
      {"wholly inside keeps closed", testing::square(10, 10, 5), true, box, {{testing::square(10, 10, 5), true}}},
      {"edges count as inside", {{0, 0}, {100, 0}}, false, box, {{{{0, 0}, {100, 0}}, false}}},
      {"leaves and comes back", {{10, 50}, {150, 50}, {150, 60}, {10, 60}}, false, box,
       {{{{10, 50}, {100, 50}}, false}, {{{100, 60}, {10, 60}}, false}}},
      {"wholly outside", {{200, 0}, {300, 50}}, false, box, {}},
      {"one point outside", {{-1, -1}}, true, box, {}},
      {"no points", {}, true, box, {{{}, true}}},
      {"a sliver is not kept", {{100 + 1e-10, 50}, {100 - 1e-10, 50}, {100 + 1e-10, 50}}, false, box, {}},
      {"seam inside is not split", {{50, 50}, {150, 50}, {150, 60}, {50, 60}}, true, box,
       {{{{100, 60}, {50, 60}, {50, 50}, {100, 50}}, false}}},
  };
  // Exact equality also fixes the order of the pieces and their closed flags. The sliver row
  // reaches only 1e-10 mm inside and back, about 2e-10 mm in all, below the 1e-9 mm a piece must
  // exceed.
  for (const auto& c : cases) EXPECT_EQ(clip_polyline(c.points, c.closed, c.rect), c.expected) << c.what;
}

}  // namespace
}  // namespace corvel_core::cutter::filter::geom
