/*
 * Checks how splines turn into path nodes, both by calling spline_nodes on data built by hand and
 * by importing SPLINE entities written as DXF text. Plain cubic and quadratic spans must come out
 * exact, while rational and higher-degree ones are measured against the true curve within a
 * tolerance. When control points can't be used the fit points take over, and the two kinds follow
 * different rules for closing. The last tests call the evaluation and halving steps directly and
 * make conversions run into their limits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "vask/artwork/dxf.hpp"
#include "vask/artwork/dxf_test_util.hpp"

namespace vask_artwork::dxf {
namespace {

using geom::Node;
using geom::Pt;

constexpr double kInf = std::numeric_limits<double>::infinity();
const Affine kIdentity{};

// Flags and fit points keep their defaults; tests that need them set them on the result.
SplineData spline(int degree, std::vector<XY> control, std::vector<double> knots = {},
                  std::vector<double> weights = {}) {
  SplineData s;
  s.degree = degree;
  s.control = std::move(control);
  s.knots = std::move(knots);
  s.weights = std::move(weights);
  return s;
}

// The Budget lives for one call, so work spent here doesn't count against the next conversion. The
// result is empty when too few distinct points are left to make a path.
std::optional<SplineNodes> nodes_of(const SplineData& s, double tolerance = 0.005, const Affine& a = kIdentity) {
  Budget budget;
  return spline_nodes(s, tolerance, a, budget);
}

// As a Bézier curve these points give (2, 1.5) at parameter 0.5: x = (0 + 3·1 + 3·3 + 4) / 8 and y
// = (0 + 3·2 + 3·2 + 0) / 8.
const std::vector<XY> kFour{{0, 0}, {1, 2}, {3, 2}, {4, 0}};

// Takes absolute control points, while nodes keep handles as offsets from their own point: for
// kFour the in handle of the last node is (3, 2) - (4, 0) = (-1, 2). A failed ASSERT leaves this
// helper but not the calling test.
void expect_single_cubic(const std::optional<SplineNodes>& r, Pt p0, Pt c1, Pt c2, Pt p3) {
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->closed);
  ASSERT_EQ(r->nodes.size(), 2u);
  const Node& a = r->nodes[0];
  const Node& b = r->nodes[1];
  EXPECT_NEAR(a.at.x, p0.x, 1e-12);
  EXPECT_NEAR(a.at.y, p0.y, 1e-12);
  ASSERT_TRUE(a.out);
  EXPECT_NEAR(a.out->x, c1.x - p0.x, 1e-12);
  EXPECT_NEAR(a.out->y, c1.y - p0.y, 1e-12);
  ASSERT_TRUE(b.in);
  EXPECT_NEAR(b.in->x, c2.x - p3.x, 1e-12);
  EXPECT_NEAR(b.in->y, c2.y - p3.y, 1e-12);
  EXPECT_NEAR(b.at.x, p3.x, 1e-12);
  EXPECT_NEAR(b.at.y, p3.y, 1e-12);
  EXPECT_FALSE(a.in);
  EXPECT_FALSE(b.out);
  EXPECT_FALSE(b.smooth);
}

TEST(DxfSpline, CubicBezierSpanIsItsControlPoints) {
  const std::vector<double> clamped{0, 0, 0, 0, 1, 1, 1, 1};
  expect_single_cubic(nodes_of(spline(3, kFour, clamped)), {0, 0}, {1, 2}, {3, 2}, {4, 0});
  // Missing or malformed knots fall back to the same clamped uniform vector.
  const std::vector<std::vector<double>> bad{
      {}, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 1, 0.5, 1, 1}, {0, 0, 0, 0, kInf, 1, 1, 1}};
  // In turn: no knots, six where four points of degree 3 need 4 + 3 + 1 = 8, a step back from 1 to
  // 0.5, and a knot that isn't finite.
  for (const auto& knots : bad) expect_single_cubic(nodes_of(spline(3, kFour, knots)), {0, 0}, {1, 2}, {3, 2}, {4, 0});
  // Knots scaled to another range give the same curve.
  expect_single_cubic(nodes_of(spline(3, kFour, {5, 5, 5, 5, 7, 7, 7, 7})), {0, 0}, {1, 2}, {3, 2}, {4, 0});
}

TEST(DxfSpline, QuadraticIsElevatedExactly) {
  // The cubic's inner points lie two thirds of the way from each end to the middle point, here (2,
  // 4) and (5, 4).
  const Pt a{0, 0}, b{3, 6}, c{9, 0};
  expect_single_cubic(nodes_of(spline(2, {{a.x, a.y}, {b.x, b.y}, {c.x, c.y}})), a, a + (b - a) * (2.0 / 3),
                      c + (b - c) * (2.0 / 3), c);
}

TEST(DxfSpline, Weights) {
  // Equal weights are not rational: the exact Bézier form.
  expect_single_cubic(nodes_of(spline(3, kFour, {}, {2.5, 2.5, 2.5, 2.5})), {0, 0}, {1, 2}, {3, 2}, {4, 0});
  // Unusable weights are all taken as 1.
  for (const std::vector<double>& w : std::vector<std::vector<double>>{{1, 0, 1, 1}, {1, -2, 1, 1}, {1, 3, 1}}) {
    // In turn: a zero weight, a negative one, and three weights for four points.
    expect_single_cubic(nodes_of(spline(3, kFour, {}, w)), {0, 0}, {1, 2}, {3, 2}, {4, 0});
  }
  // Usable unequal weights make the spline rational: approximated, and pulled toward the
  // heavier control point.
  const std::optional<SplineNodes> heavy = nodes_of(spline(3, kFour, {}, {1, 4, 1, 1}));
  ASSERT_TRUE(heavy);
  const std::vector<Pt> points = geom::flatten(heavy->nodes, false, 0.001);
  // This is the middle sample of the polyline, not the curve at parameter 0.5. At that parameter y
  // = (12·2 + 3·2) / 17, about 1.76, which leaves some room above 1.5.
  const Pt mid = points[points.size() / 2];
  EXPECT_GT(mid.y, 1.5) << "the plain curve reaches 1.5";
}

TEST(DxfSpline, RationalQuarterCircleWithinTolerance) {
  const double r = 100;
  // The cosine of half the 90° turn makes this rational quadratic an exact circular arc; the
  // radius checks depend on it.
  const double w = std::sqrt(0.5);
  const SplineData s = spline(2, {{r, 0}, {r, r}, {0, r}}, {0, 0, 0, 1, 1, 1}, {1, w, 1});
  for (const double scale : {1.0, 4.0}) {
    // The placement only sets how strictly the error is judged. Nodes come back in the spline's
    // own coordinates, so their radius is still 100 at scale 4.
    const Affine a{scale, 0, 0, scale, 0, 0};
    const std::optional<SplineNodes> q = nodes_of(s, 0.005, a);
    ASSERT_TRUE(q);
    EXPECT_GE(q->nodes.size(), 3u);
    for (const Node& n : q->nodes) EXPECT_NEAR(n.at.length(), r, 1e-9) << "nodes lie on the circle";
    // Placed with the stretch, the gap between cubic and circle stays within 0.005.
    double worst = 0;
    // Flattening is 500 times finer than the tolerance, so its own error hardly counts. At scale 4
    // the gap before placing may be at most 0.00125.
    for (const Pt& p : geom::flatten(q->nodes, false, 1e-5)) worst = std::max(worst, std::abs(p.length() - r) * scale);
    EXPECT_LE(worst, 0.005) << "scale " << scale;
  }
}

// Distance from p to the polyline through `points`.
double gap_to(Pt p, const std::vector<Pt>& points) {
  // Needs at least one point.
  double best = geom::distance(p, points.front());
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Pt a = points[i - 1];
    const Pt d = points[i] - a;
    const double len2 = geom::dot(d, d);
    // Clamping keeps the nearest point on the segment, so past an end the distance is to that end.
    // A segment of zero length would divide by zero and is measured from its start.
    const double t = len2 > 0 ? std::clamp(geom::dot(p - a, d) / len2, 0.0, 1.0) : 0;
    best = std::min(best, geom::distance(p, a + d * t));
  }
  return best;
}

TEST(DxfSpline, DegreesAboveCubicAreApproximated) {
  using namespace testing;
  std::vector<XY> control(20);
  for (std::size_t i = 0; i < control.size(); ++i) control[i] = {static_cast<double>(i), 10.0 * (i % 2)};
  for (const int degree : {5, 17}) {
    // No knots are written, so the import uses clamped uniform ones, the same vector the reference
    // curve below is built on.
    std::string entity = pairs({{0, "SPLINE"}, {8, "Cut"}, {71, std::to_string(degree)}});
    for (const XY& c : control) entity += pairs({{10, num(c.x)}, {20, num(c.y)}});
    const Artwork art = import(drawing(entity));
    ASSERT_EQ(art.paths.size(), 1u) << degree;
    const ArtPath& path = art.paths[0];
    EXPECT_EQ(path.kind, "Spline");
    EXPECT_EQ(path.nodes.front().at, (Pt{0, 0}));
    EXPECT_NEAR(path.nodes.back().at.x, 19, 1e-12);
    EXPECT_NEAR(path.nodes.back().at.y, 10, 1e-12);
    // Every span of the clamped curve stays within the tolerance of the drawn path.
    const std::vector<double> knots = ControlSpline::clamped_knots(control.size(), degree);
    const std::vector<double> weights(control.size(), 1.0);
    const std::vector<Pt> drawn = geom::flatten(path.nodes, false, 1e-5);
    // Span i runs from knots[i] to knots[i + 1], starting at i = degree. With 20 points that makes
    // 15 spans for degree 5 and 3 for degree 17.
    for (std::size_t span = static_cast<std::size_t>(degree); span < control.size(); ++span) {
      const ControlSpline curve{control, weights, knots, degree, span, nullptr};
      for (int j = 0; j <= 8; ++j) {
        const Pt on = curve.at(knots[span] + (knots[span + 1] - knots[span]) * j / 8.0);
        EXPECT_LE(gap_to(on, drawn), 0.005) << degree << " span " << span << " at " << j;
      }
    }
  }
}

TEST(DxfSpline, EmptySpansAndDegreeOne) {
  // Interior knots repeated: the span [1, 1) is empty and gives no cubic.
  const std::optional<SplineNodes> gap =
      nodes_of(spline(3, {{0, 0}, {1, 2}, {3, 2}, {4, 0}, {6, 1}}, {0, 0, 0, 0, 1, 1, 2, 2, 2}));
  ASSERT_TRUE(gap);
  // Five points of degree 3 have the spans 3 and 4. Only span 3, [0, 1), has any length, so one
  // cubic with two nodes remains.
  EXPECT_EQ(gap->nodes.size(), 2u);

  // Degree 1 is a plain polyline: no handles, and the repeated (5, 0) becomes one node.
  const std::optional<SplineNodes> poly = nodes_of(spline(1, {{0, 0}, {5, 0}, {5, 0}, {5, 5}}));
  ASSERT_TRUE(poly);
  ASSERT_EQ(poly->nodes.size(), 3u);
  for (const Node& n : poly->nodes) EXPECT_FALSE(n.in || n.out || n.smooth);
}

TEST(DxfSpline, FitPointsWhenControlPointsCannotBeUsed) {
  const std::vector<XY> fit{{0, 0}, {10, 5}, {20, 0}, {30, 5}};
  struct Case {
    int degree;
    std::vector<XY> control;
  };
  const Case cases[] = {
      {0, kFour},
      {3, {{0, 0}, {1, 1}, {2, 0}}},
      {3, {{0, 0}, {1, kInf}, {2, 0}, {3, 3}}},
      {-1, kFour},
      {500, kFour},  // more degree than control points: fit points, no degree limit applies
  };
  for (const Case& c : cases) {
    SplineData s = spline(c.degree, c.control);
    // Both kinds of points are present, so the result shows which were used: kFour has no point at
    // (20, 0).
    s.fit = fit;
    const std::optional<SplineNodes> r = nodes_of(s);
    ASSERT_TRUE(r) << c.degree;
    ASSERT_EQ(r->nodes.size(), 4u);
    EXPECT_FALSE(r->closed);
    EXPECT_FALSE(r->nodes.front().smooth);
    EXPECT_FALSE(r->nodes.back().smooth);
    EXPECT_TRUE(r->nodes[1].smooth && r->nodes[1].in && r->nodes[1].out);
    EXPECT_EQ(r->nodes[2].at, (Pt{20, 0})) << "the curve passes through the fit points";
  }
  // The same from a file, with degrees beyond 16 bits.
  for (const char* degree : {"100000", "-40000"}) {
    using namespace testing;
    // An unusable degree must not make the file unreadable; it only rules out the control points.
    std::string entity = pairs({{0, "SPLINE"}, {71, degree}});
    for (const XY& c : kFour) entity += pairs({{10, num(c.x)}, {20, num(c.y)}});
    for (const XY& f : fit) entity += pairs({{11, num(f.x)}, {21, num(f.y)}});
    const Artwork art = import(drawing(entity));
    ASSERT_EQ(art.paths.size(), 1u) << degree;
    ASSERT_EQ(art.paths[0].nodes.size(), 4u) << degree;
    EXPECT_EQ(art.paths[0].nodes[2].at, (Pt{20, 0})) << degree;
  }
  SplineData none = spline(0, {});
  // Points 1e-10 apart count as the same point.
  none.fit = {{1, 1}, {1, 1 + 1e-10}};
  EXPECT_FALSE(nodes_of(none)) << "fewer than two distinct fit points";
}

TEST(DxfSpline, ClosedFitSplines) {
  SplineData s = spline(0, {});
  s.flags = 1;
  // The last point repeats the first, so five points give a loop of four nodes.
  s.fit = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  const std::optional<SplineNodes> loop = nodes_of(s);
  ASSERT_TRUE(loop);
  EXPECT_TRUE(loop->closed);
  EXPECT_EQ(loop->nodes.size(), 4u) << "no duplicate node";
  for (const Node& n : loop->nodes) EXPECT_TRUE(n.smooth);

  // Flag 2 asks for closing just as flag 1 does, but two points enclose nothing and stay an open
  // straight line.
  s.flags = 2;
  s.fit = {{0, 0}, {10, 0}};
  const std::optional<SplineNodes> two = nodes_of(s);
  ASSERT_TRUE(two);
  EXPECT_FALSE(two->closed);
  for (const Node& n : two->nodes) EXPECT_FALSE(n.smooth || n.in || n.out);

  s.fit = {{0, 0}, {10, 0}, {5, 8}};
  EXPECT_TRUE(nodes_of(s)->closed) << "three points with a flag close";
}

TEST(DxfSpline, ControlSplinesCloseOnlyWhenTheirEndsMeet) {
  using namespace testing;
  // Two spans (three nodes) whose ends lie 0.0005 apart.
  const std::string loop = pairs({{0, "SPLINE"}, {8, "Cut"}, {71, "3"}, {10, "0"}, {20, "0"}, {10, "10"},
                                  {20, "0"}, {10, "10"}, {20, "10"}, {10, "-10"}, {20, "10"}, {10, "0.0005"},
                                  {20, "0"}});
  const Artwork closed = import(drawing(loop));
  ASSERT_EQ(closed.paths.size(), 1u);
  EXPECT_TRUE(closed.paths[0].closed);
  EXPECT_EQ(closed.paths[0].kind, "Spline");
  EXPECT_EQ(closed.paths[0].nodes.size(), 2u) << "two cubics, the repeated end dropped";
  EXPECT_TRUE(closed.paths[0].nodes[0].in) << "the dropped node's in handle moves to the first";

  // The ends lie 5 apart. Fit points would close with this flag, while control points go by where
  // the curve ends.
  const std::string flagged = pairs({{0, "SPLINE"}, {70, "1"}, {71, "3"}, {10, "0"}, {20, "0"}, {10, "10"},
                                     {20, "10"}, {10, "-10"}, {20, "10"}, {10, "5"}, {20, "0"}});
  const Artwork open = import(drawing(flagged));
  EXPECT_FALSE(open.paths[0].closed) << "the closed flag alone does not close a control-point spline";
}

TEST(DxfSpline, DeBoorBlossom) {
  const std::vector<double> knots{0, 0, 0, 0, 1, 1, 1, 1};
  const std::vector<double> weights(4, 1.0);
  // Three equal parameters give the curve point itself, here the middle of kFour.
  const double half[] = {0.5, 0.5, 0.5};
  const Pt mid = de_boor(kFour, weights, knots, 3, 3, half);
  EXPECT_NEAR(mid.x, 2, 1e-15);
  EXPECT_NEAR(mid.y, 1.5, 1e-15);
  // Mixed parameters give the blossom: with 0, 0, 1 on the span [0, 1) it is the second control
  // point.
  const double blossom[] = {0, 0, 1};
  const Pt p = de_boor(kFour, weights, knots, 3, 3, blossom);
  EXPECT_NEAR(p.x, 1, 1e-15);
  EXPECT_NEAR(p.y, 2, 1e-15);
  // Five points of degree 2 need 5 + 2 + 1 = 8 knots: each end repeated three times, with whole
  // steps between.
  EXPECT_EQ(ControlSpline::clamped_knots(5, 2), (std::vector<double>{0, 0, 0, 1, 2, 3, 3, 3}));
}

TEST(DxfSpline, FitCubicsHalvesAtMostSixteenTimes) {
  // A span with a weight far off makes a sharp bend; NaN points count as beyond the tolerance.
  const std::vector<double> knots{0, 0, 0, 1, 1, 1};
  const std::vector<XY> control{{0, 0}, {std::nan(""), 0}, {2, 0}};
  const std::vector<double> weights(3, 1.0);
  ControlSpline curve{control, weights, knots, 2, 2, nullptr};
  std::vector<geom::Cubic> out;
  fit_cubics(curve, 0, 1, 0, 0.005, out);
  // Each halving doubles the pieces, so sixteen give 2^16 = 65536. Without the cap a NaN error
  // would halve for ever.
  EXPECT_EQ(out.size(), 65536u);
}

TEST(DxfSpline, LimitsEndInAPlainError) {
  std::vector<XY> many(20, XY{0, 0});
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = {static_cast<double>(i), static_cast<double>(i % 2)};
  Budget budget;
  // A very high degree is bounded by the work its evaluations cost, not refused outright.
  std::vector<XY> wide(30'001);
  // With degree + 1 points the control points are usable, so the conversion really starts and has
  // to be stopped by its budget.
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = {static_cast<double>(i), static_cast<double>(i % 2)};
  try {
    // Returning at all is the failure; the catch is there to check the message.
    spline_nodes(spline(30'000, wide), 0.005, kIdentity, budget);
    ADD_FAILURE();
  } catch (const DrawingError& e) {
    EXPECT_STREQ(e.what(), "its splines take too long to convert");
  }
  std::vector<XY> huge(kMaxControlPoints + 1);
  for (std::size_t i = 0; i < huge.size(); ++i) huge[i].x = static_cast<double>(i);
  EXPECT_THROW(spline_nodes(spline(3, huge), 0.005, kIdentity, budget), DrawingError);

  // Rational splines that never converge use up the work budget.
  Limits small;
  // The limit must be set before the Budget is built from it. A small one keeps the test quick.
  small.spline_work = 1'000'000;
  Budget tight(small);
  std::vector<double> weights(many.size(), 1.0);
  // One weight a billion times its neighbours, with a tolerance of 1e-9, keeps the halving going
  // until the budget runs out.
  weights[3] = 1e9;
  EXPECT_THROW(spline_nodes(spline(5, many, {}, weights), 1e-9, kIdentity, tight), DrawingError);
}

}  // namespace
}  // namespace vask_artwork::dxf
