#include "core/cutter/filter/weed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/cutter/filter/testing.hpp"

namespace corvel_core::cutter::filter::weed {
namespace {

using namespace filter::testing;
const caps::CutterCaps kCaps = caps_with(std::nullopt, std::nullopt);

TEST(WeedGaps, Cases) {
  using Spans = std::vector<std::pair<double, double>>;
  const struct {
    Spans spans;
    double min_gap;
    std::vector<double> expected;
  } cases[] = {
      {{{0, 10}, {12, 20}, {20.5, 30}}, 1, {11}},
      {{{0, 10}, {12, 20}, {20.5, 30}}, 0, {11, 20.25}},
      {{{0, 50}, {10, 20}, {30, 40}}, 0, {}},  // the first span covers the others
      {{{30, 40}, {0, 10}}, 0, {20}},           // any order in
      {{{0, 10}, {10, 20}}, 0, {}},             // touching spans get no line
      {{{0, 10}}, 0, {}},
      {{}, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(gaps(c.spans, c.min_gap), c.expected);
}

// Content spanning x 10–110 and y 20–70: two pieces and a draw op that does not count.
CutPlan content() {
  return one_page({op({{10, 20}, {60, 20}, {60, 70}}, false), op(square(80, 40, 30), true, Pass::Through),
                   op({{0, 0}, {500, 500}}, false, Pass::Draw)});
}

TEST(WeedBorder, SquareAndRoundedCorners) {
  const CutPlan out = WeedBorder{5, 0, false}.apply(content(), kCaps);
  ASSERT_EQ(out.ops.size(), 4u);
  EXPECT_EQ(out.ops[3], op({{5, 15}, {115, 15}, {115, 75}, {5, 75}}, true, Pass::Weed));
  EXPECT_EQ(out.pages[0].ops, (plan::OpRange{0, 4}));

  const CutPlan round = WeedBorder{5, 100, false}.apply(content(), kCaps);
  const Path& p = round.ops.back().path;
  ASSERT_EQ(p.size(), 40u);  // r is cut to half the height, 30
  EXPECT_TRUE(near({p[0], p[9]}, {{5, 45}, {35, 15}}, 1e-9));
  EXPECT_TRUE(near({p[10], p[19]}, {{85, 15}, {115, 45}}, 1e-9));
  EXPECT_TRUE(near({p[20], p[30]}, {{115, 45}, {35, 75}}, 1e-9));
  EXPECT_TRUE(round.ops.back().closed);
  EXPECT_FALSE(round.ops.back().piece);

  // Half the width: the top-left arc's last point meets the top-right arc's first; both stay.
  const CutPlan half = WeedBorder{0, 50, false}.apply(one_page({op(square(0, 0, 100), true)}), kCaps);
  const Path& h = half.ops.back().path;
  ASSERT_EQ(h.size(), 40u);
  EXPECT_TRUE(near({h[9]}, {h[10]}, 1e-9));
}

// Every point of a rounded border, exactly: degrees become radians by the factor pi/180, which
// rounds differently from multiplying by pi and dividing by 180 at 250, 290 and 350 degrees.
TEST(WeedBorder, RoundedCornersAreQuarterCirclesInTenDegreeSteps) {
  const CutPlan out = WeedBorder{5, 100, false}.apply(content(), kCaps);  // box 5–115 × 15–75, r 30
  const Path& p = out.ops.back().path;
  ASSERT_EQ(p.size(), 40u);
  const struct {
    Point centre;
    double a0;
  } corners[] = {{{35, 45}, 180}, {{85, 45}, 270}, {{85, 45}, 0}, {{35, 45}, 90}};
  const double per_degree = std::numbers::pi / 180;
  for (size_t c = 0; c < 4; ++c)
    for (size_t i = 0; i < 10; ++i) {
      const double a = (corners[c].a0 + 10.0 * static_cast<double>(i)) * per_degree;
      SCOPED_TRACE(corners[c].a0 + 10.0 * static_cast<double>(i));
      EXPECT_EQ(p[c * 10 + i], (Point{corners[c].centre.x + 30 * std::cos(a), corners[c].centre.y + 30 * std::sin(a)}));
    }
}

TEST(WeedBorder, MarksOnThePage) {
  CutPlan plan = one_page({op({{10, 20}, {110, 70}})});
  plan.pages[0].along_mm = {0, 100};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  plan.marks.marks = {{{-20, 95}, 10, registration::MarkShape::Circle},       // centre at 100: on the page
                      {{200, 95.0001}, 10, registration::MarkShape::Circle},  // just past its end
                      {{300, nan}, 10, registration::MarkShape::Circle}};     // a centre on no page
  const CutPlan out = WeedBorder{1, 0, true}.apply(plan, kCaps);
  EXPECT_EQ(out.ops.back().path, (Path{{-21, 19}, {111, 19}, {111, 106}, {-21, 106}}));
  const WeedBorder without_marks{1, 0, false};
  EXPECT_EQ(without_marks.apply(plan, kCaps).ops.back().path, (Path{{9, 19}, {111, 19}, {111, 71}, {9, 71}}));
}

TEST(WeedLines, LinesBetweenPieces) {
  // Three pieces in a row across, two stacked along.
  const CutPlan plan = one_page({op(square(0, 0, 10), true), op(square(20, 0, 10), true), op(square(40, 0, 10), true),
                                 op(square(0, 30, 10), true), op({{0, 60}, {0, 60}}, false, Pass::Weed)});
  const CutPlan out = WeedLines{2, 1, true, true}.apply(plan, kCaps);
  ASSERT_EQ(out.ops.size(), 8u);
  EXPECT_EQ(out.ops[5], op({{15, -2}, {15, 42}}, false, Pass::Weed));
  EXPECT_EQ(out.ops[6], op({{35, -2}, {35, 42}}, false, Pass::Weed));
  EXPECT_EQ(out.ops[7], op({{-2, 20}, {52, 20}}, false, Pass::Weed));
  const WeedLines across_only{2, 1, true, false}, wide_gaps{2, 15, true, true};
  EXPECT_EQ(across_only.apply(plan, kCaps).ops.size(), 6u);
  EXPECT_EQ(wide_gaps.apply(plan, kCaps).ops.size(), 6u);  // only the 20 mm gap across
}

TEST(Weeding, PagesWithoutContentAreLeftAlone) {
  const CutPlan plan = paged({{op({{0, 0}, {5, 5}}, false, Pass::Draw), op({{1, 1}, {2, 2}}, false, Pass::Weed)},
                              {op(square(0, 1000, 10), true)}});
  const CutPlan border = WeedBorder{1, 0, false}.apply(plan, kCaps);
  EXPECT_EQ(border.pages[0].ops, (plan::OpRange{0, 2}));
  EXPECT_EQ(border.pages[1].ops, (plan::OpRange{2, 4}));
  const CutPlan lines = WeedLines{0, 0, true, true}.apply(plan, kCaps);
  EXPECT_EQ(lines, plan);  // one content op gives no lines
}

TEST(Weeding, RefusesNegativeSettings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::string got;
    const char* expected;
  } cases[] = {
      {outcome([&] { WeedBorder{-1, 0, false}.apply(content(), kCaps); }),
       "error: a weed border's offset and radius must be 0 mm or more"},
      {outcome([&] { WeedBorder{1, nan, false}.apply(content(), kCaps); }),
       "error: a weed border's offset and radius must be 0 mm or more"},
      {outcome([&] { WeedLines{-2, 1, true, true}.apply(content(), kCaps); }),
       "error: weed lines' margin and gap must be 0 mm or more"},
      {outcome([&] { WeedLines{0, nan, true, true}.apply(content(), kCaps); }),
       "error: weed lines' margin and gap must be 0 mm or more"},
      {outcome([&] { WeedLines{0, 0, true, true}.apply(content(), kCaps); }), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
}  // namespace corvel_core::cutter::filter::weed
