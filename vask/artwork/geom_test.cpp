/*
 * Checks the geometry functions against values that can be worked out by hand. The flattening
 * tests pin exact step counts, so a change to the step formulas, the tolerance floor or the caps
 * shows up as a different size. The segment and handle tests cover which kind of curve is chosen
 * and when handles are computed. The reversal tests look at where bulges and handles end up, then
 * compare whole flattened curves in both directions.
 */
#include "vask/artwork/geom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vask_artwork::geom {
namespace {

Node plain(double x, double y, double bulge = 0) {
  Node n;
  n.at = {x, y};
  n.bulge = bulge;
  return n;
}

// No handles are stored, so curves next to this node depend on what auto_handles computes.
Node smooth(double x, double y) {
  Node n = plain(x, y);
  n.smooth = true;
  return n;
}

TEST(Flatten, PlainPathsAreTheirPoints) {
  const std::vector<Node> nodes{plain(0, 0), plain(3, 0), plain(3, 4)};
  // A closed path gives three points too, because its first point is not repeated at the end.
  for (const bool closed : {false, true}) {
    const std::vector<Pt> points = flatten(nodes, closed, 0.005);
    ASSERT_EQ(points.size(), 3u) << "closed " << closed;
    EXPECT_EQ(points[2], (Pt{3, 4}));
  }
}

TEST(Flatten, CircleTakesFiftyStepsPerHalf) {
  const std::vector<Node> c = circle(0, 0, 10);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].at, (Pt{10, 0}));
  EXPECT_EQ(c[1].at, (Pt{-10, 0}));
  const std::vector<Pt> points = flatten(c, true, 0.005);
  // Each half takes 50 steps. The start point plus 50 and 50 makes 101, and the repeated start is
  // removed at the end.
  ASSERT_EQ(points.size(), 100u);
  EXPECT_EQ(points[0], (Pt{10, 0}));
  EXPECT_EQ(points[50], (Pt{-10, 0})) << "the half-way node is exact";
  for (const Pt& p : points) EXPECT_NEAR(p.length(), 10, 1e-9);
  // Index 25 is half of the first 50 steps, a quarter turn from (10, 0).
  EXPECT_GT(points[25].y, 9.99) << "counter-clockwise: the top comes first";
  // Every chord stays within the tolerance of the circle.
  const double chord = distance(points[0], points[1]);
  // The middle of a chord lies sqrt(r² - (chord / 2)²) from the centre, so the difference from r
  // is the largest gap between chord and circle.
  EXPECT_LE(10 - std::sqrt(100 - chord * chord / 4), 0.005);
}

TEST(Flatten, QuarterCircleCubicSteps) {
  // The usual handle length for a quarter circle, about 5.523 at radius 10.
  const double k = 4.0 / 3 * std::tan(std::numbers::pi / 8) * 10;
  const Cubic quarter{{10, 0}, {10, k}, {k, 10}, {0, 10}};
  const std::vector<Pt> points = segment_points(quarter, 0.005);
  // The larger second difference is about 4.598, and sqrt(0.75 * 4.598 / 0.005) is about 26.3,
  // rounded up to 27.
  ASSERT_EQ(points.size(), 27u);
  EXPECT_EQ(points.back(), (Pt{0, 10}));
  // The cubic itself bulges slightly outside the true circle, by up to about 0.0027 at this
  // radius, so the bound is looser than for a real arc.
  for (const Pt& p : points) EXPECT_NEAR(p.length(), 10, 0.003);
}

TEST(Flatten, StraightCubicAndToleranceFloor) {
  const Cubic straight{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  const std::vector<Pt> one = segment_points(straight, 0.005);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (Pt{3, 3}));

  // Both second differences have length sqrt(2), which gives 326 steps at the floor. That is below
  // the cap of 1024, so the equal sizes that follow come from the floor and not from the cap.
  const Cubic bent{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  const std::size_t floor = segment_points(bent, 1e-5).size();
  EXPECT_EQ(segment_points(bent, 0).size(), floor);
  EXPECT_EQ(segment_points(bent, 1e-9).size(), floor);
  EXPECT_EQ(segment_points(bent, std::nan("")).size(), floor);
  EXPECT_EQ(segment_points(Cubic{{0, 0}, {0, 1e9}, {1, -1e9}, {1, 0}}, 1e-5).size(), 1024u) << "step cap";
  // The bad coordinate makes the estimate not-a-number, which falls back to one step and leaves
  // just the end point.
  EXPECT_EQ(segment_points(Cubic{{0, 0}, {0, std::nan("")}, {1, 1}, {1, 0}}, 0.005).size(), 1u);

  // Radius 1000 at the floor tolerance would need about 11100 steps for a half circle.
  const std::vector<Pt> arc = arc_points({0, 0}, {2000, 0}, 1, 0);
  EXPECT_EQ(arc.size(), 4096u) << "arc step cap";
}

TEST(Flatten, SmallArcStepsAtMostHalfTurns) {
  // Radius 0.001 is below the tolerance: each step is at most a half turn (β = π/2).
  EXPECT_EQ(arc_points({0, 0}, {0.002, 0}, 1, 0.005).size(), 1u);
  // The bulge of a 270 degree sweep, about 2.414. At a half turn per step that is 1.5 steps,
  // rounded up to 2.
  const double three_quarters = std::tan(0.75 * 2 * std::numbers::pi / 4);
  EXPECT_EQ(arc_points({0, 0}, {0.001, 0.001}, three_quarters, 0.005).size(), 2u);
}

TEST(Segment, KindsFromBulgesAndHandles) {
  // A bulge over a chord within 1e-9 is no arc.
  std::vector<Node> nodes{plain(0, 0, 0.5), plain(0, 5e-10)};
  EXPECT_TRUE(std::holds_alternative<Line>(segment(nodes, 0, false)));
  // The same bulge becomes an arc once the chord is longer than the limit.
  nodes[1].at = {1, 0};
  const Segment arc = segment(nodes, 0, false);
  ASSERT_TRUE(std::holds_alternative<Arc>(arc));
  EXPECT_EQ(std::get<Arc>(arc).bulge, 0.5);

  // An in handle alone makes a cubic whose first control point is its start.
  std::vector<Node> handled{plain(0, 0), plain(3, 0)};
  handled[1].in = Pt{0, 1};
  const Cubic c = std::get<Cubic>(segment(handled, 0, false));
  EXPECT_EQ(c.c1, (Pt{0, 0}));
  EXPECT_EQ(c.c2, (Pt{3, 1}));
  // The closing segment of a closed path runs from the last node to the first.
  const Segment closing = segment(handled, 1, true);
  // The handle set above leads into node 1 and so shapes segment 0 alone; the closing segment
  // looks at node 1's out handle and node 0's in handle, and both are empty.
  ASSERT_TRUE(std::holds_alternative<Line>(closing));
  EXPECT_EQ(std::get<Line>(closing).to, (Pt{0, 0}));
}

TEST(AutoHandles, CatmullRomTangent) {
  const std::vector<Node> nodes{plain(-1, 0), smooth(0, 1), plain(1, 0)};
  const Handles h = auto_handles(nodes, 1, false);
  ASSERT_TRUE(h.in && h.out);
  // The neighbours are symmetric, so the tangent is horizontal and each handle is a third of a
  // unit long.
  EXPECT_NEAR(h.in->x, -1.0 / 3, 1e-15);
  EXPECT_NEAR(h.in->y, 0, 1e-15);
  EXPECT_NEAR(h.out->x, 1.0 / 3, 1e-15);
  // The segments on both sides become cubics through the computed handles.
  const Cubic left = std::get<Cubic>(segment(nodes, 0, false));
  // The first node is plain and has no handle, so the control point stays on it.
  EXPECT_EQ(left.c1, (Pt{-1, 0}));
  EXPECT_NEAR(left.c2.x, -1.0 / 3, 1e-15);
}

TEST(AutoHandles, NoneAtOpenEndsOrNextToCoincidentPoints) {
  const std::vector<Node> ends{smooth(0, 0), smooth(1, 1), smooth(2, 0)};
  EXPECT_FALSE(auto_handles(ends, 0, false).out);
  EXPECT_FALSE(auto_handles(ends, 2, false).in);
  EXPECT_TRUE(auto_handles(ends, 0, true).out) << "a closed path has neighbours all round";
  // The node after the smooth one is 1e-10 away, inside the 1e-9 limit, and this removes the
  // handle on the far side as well.
  const std::vector<Node> crowded{plain(0, 0), smooth(1, 1), plain(1, 1 + 1e-10), plain(3, 0)};
  EXPECT_FALSE(auto_handles(crowded, 1, false).in);
  const std::vector<Node> two{smooth(0, 0), smooth(1, 1)};
  EXPECT_FALSE(auto_handles(two, 0, true).out) << "fewer than 3 nodes";
  const std::vector<Node> flat{plain(-1, 0), plain(0, 1), plain(1, 0)};
  EXPECT_FALSE(auto_handles(flat, 1, false).out) << "not smooth";
}

TEST(Reverse, OpenPathMovesArcsToTheirNewStart) {
  std::vector<Node> nodes{plain(0, 0, 0.5), plain(1, 0), plain(2, 0)};
  nodes[1].in = Pt{-1, 0};
  nodes[1].out = Pt{0, 2};
  nodes[1].smooth = true;
  reverse(nodes, false);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].at, (Pt{2, 0}));
  EXPECT_EQ(nodes[1].at, (Pt{1, 0}));
  EXPECT_EQ(nodes[2].at, (Pt{0, 0}));
  // The arc from (0,0) to (1,0) now starts at (1,0), and its sign flips with the direction.
  EXPECT_EQ(nodes[1].bulge, -0.5);
  EXPECT_EQ(nodes[2].bulge, 0);
  EXPECT_EQ(nodes[0].bulge, 0);
  // Handles are offsets from their own node, so they trade places without changing value.
  EXPECT_EQ(nodes[1].in, (Pt{0, 2}));
  EXPECT_EQ(nodes[1].out, (Pt{-1, 0}));
  EXPECT_TRUE(nodes[1].smooth);
}

TEST(Reverse, ClosedPathKeepsItsFirstNode) {
  std::vector<Node> nodes{plain(0, 0), plain(1, 0), plain(1, 1), plain(0, 1, 0.25)};
  reverse(nodes, true);
  ASSERT_EQ(nodes.size(), 4u);
  const Pt order[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(nodes[i].at, order[i]) << i;
  EXPECT_EQ(nodes[0].bulge, -0.25) << "the closing arc D→A now starts at A";
  // Reversing twice gives the path back.
  std::vector<Node> again = nodes;
  reverse(again, true);
  reverse(again, true);
  EXPECT_EQ(again, nodes);
  std::vector<Node> none;
  reverse(none, true);
  EXPECT_TRUE(none.empty());
}

TEST(Reverse, FlattensToTheSameCurveBackwards) {
  // The path mixes an arc, a cubic with one stored handle, cubics through a computed handle, and
  // an arc of the opposite sign, so each kind of segment except a line is run backwards.
  std::vector<Node> nodes{plain(0, 0, 0.4), plain(5, 0), smooth(7, 3), plain(9, 0, -0.7), plain(12, 1)};
  nodes[1].out = Pt{1, 1};
  const std::vector<Pt> forward = flatten(nodes, false, 0.01);
  reverse(nodes, false);
  std::vector<Pt> backward = flatten(nodes, false, 0.01);
  std::reverse(backward.begin(), backward.end());
  // Arcs step the same way both ways; cubics step uniformly in t, so points coincide too.
  ASSERT_EQ(forward.size(), backward.size());
  // Points are matched one by one within rounding error, a stricter check than both curves merely
  // staying within the flattening tolerance.
  for (std::size_t i = 0; i < forward.size(); ++i) EXPECT_LT(distance(forward[i], backward[i]), 1e-9) << i;
}

}  // namespace
}  // namespace vask_artwork::geom
