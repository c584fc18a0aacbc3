#include "core/cutter/filter/blade.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/cutter/filter/testing.hpp"
#include "core/cutter/knife/knife.hpp"

namespace corvel_core::cutter::filter::blade {
namespace {

using namespace filter::testing;
const caps::CutterCaps kCaps = caps_with(std::nullopt, std::nullopt);
const BladeOffset kHalf{{1, 0}, 0.5};

// Every point of `arc` lies `r` from `c`, consecutive points at most 5 degrees apart.
void expect_swivel(std::span<const Point> arc, Point c, double r) {
  for (size_t k = 0; k < arc.size(); ++k) {
    EXPECT_NEAR(std::hypot(arc[k].x - c.x, arc[k].y - c.y), r, 1e-12) << k;
    if (k == 0) continue;
    const double a0 = std::atan2(arc[k - 1].y - c.y, arc[k - 1].x - c.x), a1 = std::atan2(arc[k].y - c.y, arc[k].x - c.x);
    double step = std::fabs(a1 - a0);
    if (step > M_PI) step = 2 * M_PI - step;
    EXPECT_LE(step * 180 / M_PI, 5 + 1e-9) << k;
  }
}

TEST(HolderPath, Examples) {
  auto [straight, h1] = kHalf.holder_path(Path{{0, 0}, {10, 0}}, {1, 0});
  EXPECT_EQ(straight, (Path{{0.5, 0}, {10.5, 0}}));
  EXPECT_EQ(h1, (Point{1, 0}));

  auto [corner, h2] = kHalf.holder_path(Path{{0, 0}, {10, 0}, {10, 10}}, {1, 0});
  ASSERT_EQ(corner.size(), 21u);
  EXPECT_EQ(corner[1], (Point{10.5, 0}));
  expect_swivel(std::span(corner).subspan(1, 19), {10, 0}, 0.5);
  EXPECT_TRUE(near({corner[19]}, {{10, 0.5}}, 1e-12));
  EXPECT_EQ(corner[20], (Point{10, 10.5}));
  EXPECT_EQ(h2, (Point{0, 1}));

  // Arriving along +y, the holder first swings round the start from (0, 0.5) to (0.5, 0).
  auto [turned, h3] = kHalf.holder_path(Path{{0, 0}, {10, 0}, {10, 10}}, {0, 1});
  EXPECT_EQ(turned.size(), 39u);
  EXPECT_EQ(turned[0], (Point{0, 0.5}));
  expect_swivel(std::span(turned).subspan(0, 19), {0, 0}, 0.5);
  EXPECT_TRUE(near({turned[18]}, {{0.5, 0}}, 1e-12));

  // Coincident points: one point back, heading unchanged; repeats are merged.
  auto [same, h4] = kHalf.holder_path(Path{{3, 3}, {3, 3}, {3, 3 + 1e-13}}, {0, -1});
  EXPECT_EQ(same, (Path{{3, 3}}));
  EXPECT_EQ(h4, (Point{0, -1}));
  EXPECT_EQ(kHalf.holder_path(Path{{0, 0}, {0, 0}, {10, 0}}, {1, 0}).first, (Path{{0.5, 0}, {10.5, 0}}));
  // A reversal takes 36 steps.
  EXPECT_EQ(kHalf.holder_path(Path{{0, 0}, {10, 0}, {0, 0}}, {1, 0}).first.size(), 2u + 36u + 1u);
}

TEST(BladeOffsetFilter, ClosedOpsPensAndPages) {
  const CutPlan out = kHalf.apply(one_page({op(square(0, 0, 10), true, Pass::Kiss, 5)}), kCaps);
  const CutOp& o = out.ops[0];
  EXPECT_FALSE(o.closed);
  EXPECT_EQ(o.piece, 5u);
  // Swivels of 18 steps at (10, 0), (10, 10) and (0, 10) only, ending half a mm down the last side.
  EXPECT_EQ(o.path.size(), 1u + 4u + 3u * 18u);
  EXPECT_EQ(o.path.front(), (Point{0.5, 0}));
  EXPECT_EQ(o.path.back(), (Point{0, -0.5}));

  // A pen op between two knife ops keeps its path; the second knife op swings from the first's
  // last heading (0, 1), not from the start heading.
  const CutPlan pens = kHalf.apply(
      one_page({op({{0, 0}, {0, 10}}), op({{5, 5}, {6, 6}}, false, Pass::Draw), op({{20, 0}, {30, 0}})}), kCaps);
  EXPECT_EQ(pens.ops[1].path, (Path{{5, 5}, {6, 6}}));
  EXPECT_EQ(pens.ops[2].path.front(), (Point{20, 0.5}));
  EXPECT_EQ(pens.ops[0].path.size(), 1u + 18u + 1u);  // swung from (1, 0) to (0, 1) first

  // Every page starts again from the start heading.
  const CutPlan plan = paged({{op({{0, 0}, {0, 10}})}, {op({{20, 1000}, {30, 1000}})}});
  const CutPlan two = kHalf.apply(plan, kCaps);
  EXPECT_EQ(two.ops[1].path, (Path{{20.5, 1000}, {30.5, 1000}}));

  EXPECT_EQ(outcome([&] { BladeOffset{{1, 0}, 0}.apply(two, kCaps); }), "error: the blade offset must be above 0 mm");
  EXPECT_EQ(outcome([&] { BladeOffset{{1, 0}, std::numeric_limits<double>::infinity()}.apply(two, kCaps); }),
            "error: the blade offset must be above 0 mm");
  EXPECT_EQ(outcome([&] { BladeOffset{{0, 0}, 0.5}.apply(two, kCaps); }),
            "error: the blade's starting heading needs a direction");
  // Any length of heading does.
  EXPECT_EQ((BladeOffset{{0, 7}, 0.5}.apply(plan, kCaps).ops[1].path.front()), (Point{20, 1000.5}));
}

// A heading is a direction whatever its length, also where the squares of its parts overflow;
// so is a segment's direction.
TEST(BladeOffsetFilter, HeadingsOfAnyLength) {
  const CutPlan plan = one_page({op({{0, 0}, {0, 10}})});
  const struct {
    Point start;
    Point first;    // the holder's first point
    size_t points;  // with the swing from the start heading to (0, 1)
  } cases[] = {
      {{1, 0}, {0.5, 0}, 20},     {{1e-9, 0}, {0.5, 0}, 20},      {{1e200, 0}, {0.5, 0}, 20},
      {{-3e160, 0}, {-0.5, 0}, 20}, {{0, -1e300}, {0, -0.5}, 38},  // a reversal: 36 steps
  };
  for (const auto& c : cases) {
    const CutOp o = BladeOffset{c.start, 0.5}.apply(plan, kCaps).ops[0];
    EXPECT_EQ(o.path.front(), c.first) << c.start.x << " " << c.start.y;
    EXPECT_EQ(o.path.size(), c.points) << c.start.x << " " << c.start.y;
    EXPECT_TRUE(near({o.path.back()}, {{0, 10.5}}, 1e-12));
  }

  auto [holder, heading] = kHalf.holder_path(Path{{0, 0}, {1e200, 0}}, {0, 1});
  EXPECT_EQ(heading, (Point{1, 0}));
  EXPECT_EQ(holder.size(), 1u + 18u + 1u);
}

TEST(KnifeDrag, FollowsTheHolder) {
  EXPECT_EQ(knife::drag(Path{{1, 0}, {11, 0}}, 1, {0, 0}, 2), (Path{{0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {10, 0}}));
  EXPECT_EQ(knife::drag(Path{{1, 0}}, 1, {0, 0}, 2), (Path{{0, 0}}));
  // A zero-length holder segment still takes one step; the tip stays while the holder is on it.
  EXPECT_EQ(knife::drag(Path{{0, 0}, {0, 0}}, 1, {0, 0}, 2), (Path{{0, 0}, {0, 0}}));
  EXPECT_EQ(knife::drag(Path{{1, 0}, {11, 0}}, 1, {0, 0}, 0), (Path{{0, 0}, {10, 0}}));
  // The holder's places are (B − A)·j, then divided by k: 0.1·1/5 is 0.02, where 0.1·(1/5)
  // would be 0.020000000000000004. With no offset the tip is the holder.
  EXPECT_EQ(knife::drag(Path{{0, 0}, {0.1, 0}}, 0, {0, 0}, 0.021)[1], (Point{0.02, 0}));

  // Dragging the tip behind the holder path of a wanted cut brings it back onto the cut.
  const BladeOffset b{{1, 0}, 0.25};
  const auto [holder, h] = b.holder_path(Path{{0, 0}, {20, 0}, {20, 20}}, {1, 0});
  const Path tip = knife::drag(holder, 0.25, {0, 0}, 0.05);
  EXPECT_NEAR(tip.back().x, 20, 1e-6);
  EXPECT_NEAR(tip.back().y, 20, 1e-6);
  for (const Point& p : tip) EXPECT_TRUE(std::fabs(p.y) < 1e-6 || std::fabs(p.x - 20) < 1e-3) << p.x << " " << p.y;
}

}  // namespace
}  // namespace corvel_core::cutter::filter::blade
