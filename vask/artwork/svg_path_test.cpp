/*
 * Checks the SVG text grammars and the arc geometry against tables of literal inputs. Number and
 * length cases also pin what is left unread or refused, and transform cases map one point through
 * the parsed matrix. Path data is compared as absolute segments, and arcs by their piece count,
 * exact end points and handle lengths.
 */
#include "vask/artwork/svg_path.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vask_artwork::svg {
namespace {

constexpr double kPi = std::numbers::pi;

// parse_number advances the view it is given, so a case pins both the value and the text left
// over. In "1em" no digit follows the e, so it belongs to the unit and "em" stays; in "1e2" it is
// an exponent and gives 100.
TEST(SvgNumbers, NumbersStopBeforeUnitsAndSecondPoints) {
  struct Case {
    const char* text;
    double value;
    const char* rest;
  } cases[] = {
      {"12", 12, ""},       {"-.5e-1x", -0.05, "x"}, {"1em", 1, "em"}, {"2ex", 2, "ex"},
      {"1e2", 100, ""},     {".5.5", 0.5, ".5"},     {"+3.", 3, ""},   {"  7,8", 7, ",8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string_view s = c.text;
    const std::optional<double> n = parse_number(s);
    ASSERT_TRUE(n);
    EXPECT_DOUBLE_EQ(*n, c.value);
    EXPECT_EQ(s, c.rest);
  }
  // A sign, a point or an exponent without digits is no number, and the view must come back
  // unmoved.
  for (const char* bad : {"", "-", ".", "e5", "x1"}) {
    std::string_view s = bad;
    EXPECT_FALSE(parse_number(s)) << bad;
    EXPECT_EQ(s, bad);
  }
}

TEST(SvgNumbers, Lengths) {
  const std::optional<Length> mm = parse_length(" 210mm ");
  ASSERT_TRUE(mm);
  EXPECT_EQ(mm->unit, Unit::Mm);
  EXPECT_EQ(mm->number, 210);
  EXPECT_EQ(parse_length("50%")->unit, Unit::Percent);
  EXPECT_EQ(parse_length("3")->unit, Unit::None);
  EXPECT_EQ(parse_length("1.5IN")->unit, Unit::In);
  EXPECT_FALSE(parse_length("10 mm x"));
  EXPECT_FALSE(parse_length("auto"));
}

// translate(10,20) scale(2) takes (1, 1) to (2, 2) first and then to (12, 22): the last item
// listed acts first. Swapped, the point goes to (11, 21) and then to (22, 42).
TEST(SvgTransforms, ListsComposeLeftToRight) {
  struct Case {
    const char* text;
    Point in;
    Point out;
  } cases[] = {
      {"translate(10)", {1, 1}, {11, 1}},
      {"translate(10,20) scale(2)", {1, 1}, {12, 22}},
      {"scale(2) translate(10,20)", {1, 1}, {22, 42}},
      {"rotate(90)", {1, 0}, {0, 1}},
      {"rotate(180 5 5)", {0, 0}, {10, 10}},
      {"matrix(1 0 0 1 3 4)", {0, 0}, {3, 4}},
      {"skewX(45)", {0, 1}, {1, 1}},
      {"", {2, 3}, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Transform> t = parse_transform(c.text);
    ASSERT_TRUE(t);
    const Point p = t->apply(c.in);
    EXPECT_NEAR(p.x, c.out.x, 1e-12);
    EXPECT_NEAR(p.y, c.out.y, 1e-12);
  }
  for (const char* bad : {"translate(1", "spin(3)", "scale()", "matrix(1 2 3)", "rotate(1 2)"}) {
    EXPECT_FALSE(parse_transform(bad)) << bad;
  }
  EXPECT_FALSE(Transform::scale(0, 1).invertible());
}

TEST(SvgPathData, CommandsBecomeAbsoluteSegments) {
  // The s command mirrors the last control (2, 1) in the current point (2, 2), giving (2, 3). In
  // the same way t mirrors (5, 4) in (5, 5), giving (5, 6).
  const std::vector<Segment> s = parse_path_data("m10 10 5 0 h5 v5 H10 z l1 1 M0 0 c1 0 2 1 2 2 s1 2 2 2 q1 0 1 1 t1 1");
  const std::vector<Segment> expected = {
      {SegOp::Move, {{10, 10}}},
      {SegOp::Line, {{15, 10}}},  // pairs after a move are lines
      {SegOp::Line, {{20, 10}}},
      {SegOp::Line, {{20, 15}}},
      {SegOp::Line, {{10, 15}}},
      {SegOp::Close, {}},
      {SegOp::Move, {{10, 10}}},  // drawing on after a close starts at the subpath start
      {SegOp::Line, {{11, 11}}},
      {SegOp::Move, {{0, 0}}},
      {SegOp::Cubic, {{1, 0}, {2, 1}, {2, 2}}},
      {SegOp::Cubic, {{2, 3}, {3, 4}, {4, 4}}},  // first control reflected
      {SegOp::Quad, {{5, 4}, {5, 5}}},
      {SegOp::Quad, {{5, 6}, {6, 6}}},
  };
  EXPECT_EQ(s, expected);
}

TEST(SvgPathData, AnErrorKeepsWhatCameBefore) {
  // The line to 20 x lacks its y, so it is dropped, and L30 0 after it is not read.
  EXPECT_EQ(parse_path_data("M0 0 L10 0 L20 x L30 0").size(), 2u);
  EXPECT_EQ(parse_path_data("L10 0").size(), 0u);  // must start with a move
  EXPECT_EQ(parse_path_data("M0 0 10").size(), 1u);
  // Arc flags need no separators.
  const std::vector<Segment> arc = parse_path_data("M0 0a10 10 0 0010 10");
  // In 0010 the first two zeros are the flags, and the 10 left over is x.
  ASSERT_EQ(arc.size(), 2u);
  EXPECT_EQ(arc[1].op, SegOp::Cubic);
  EXPECT_EQ(arc[1].p[2], (Point{10, 10}));
}

double handle_length(const Segment& s, Point from) { return std::hypot(s.p[0].x - from.x, s.p[0].y - from.y); }

TEST(SvgArcs, CircularArcsSplitIntoQuarterTurnsWithIdealHandles) {
  struct Case {
    bool large, sweep;
    Point to;
    std::size_t pieces;
  } cases[] = {
      {false, true, {10, 10}, 1},   // a quarter turn stays one piece
      {false, true, {20, 0}, 2},    // a half turn
      {true, true, {10, -10}, 3},   // three quarters
  };
  for (const Case& c : cases) {
    std::vector<Segment> out;
    append_arc(out, {0, 0}, 10, 10, 0, c.large, c.sweep, c.to);
    ASSERT_EQ(out.size(), c.pieces);
    EXPECT_EQ(out.back().p[2], c.to);  // the end is exact
    // For a quarter turn of radius 10 this is about 5.523.
    const double k = 4.0 / 3.0 * std::tan(kPi / 8) * 10;
    EXPECT_NEAR(handle_length(out[0], {0, 0}), k, 1e-9);
  }
  std::vector<Segment> flat;
  append_arc(flat, {0, 0}, 0, 5, 0, false, true, {3, 4});
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].op, SegOp::Line);
  flat.clear();
  append_arc(flat, {1, 1}, 5, 5, 0, false, true, {1, 1});
  EXPECT_TRUE(flat.empty());
  // Radii too small for the end points grow until they reach: a half circle of radius 5.
  std::vector<Segment> grown;
  append_arc(grown, {0, 0}, 1, 1, 0, false, true, {10, 0});
  ASSERT_EQ(grown.size(), 2u);
  // The centre is (5, 0), and the joint between the two pieces lies 5 from it.
  EXPECT_NEAR(std::hypot(grown[0].p[2].x - 5, grown[0].p[2].y), 5, 1e-9);
}

TEST(SvgArcs, EllipseIsFourQuarterArcsBackToItsStart) {
  std::vector<Segment> out;
  append_ellipse(out, 5, 5, 4, 2);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0].p[0], (Point{9, 5}));
  EXPECT_EQ(out[1].p[2], (Point{5, 7}));
  EXPECT_EQ(out[4].p[2], (Point{9, 5}));
  EXPECT_EQ(out[5].op, SegOp::Close);
}

}  // namespace
}  // namespace vask_artwork::svg
