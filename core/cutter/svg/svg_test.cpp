/*
 * Pins the exact text of the SVG preview by comparing strings, so a changed digit, space or
 * newline fails. plan_of builds a one-page plan, and kRoot, kMarksStart and group supply the
 * matching pieces of the document, from which the tests assemble the expected text. The number
 * test builds its own plan because it needs another sheet size.
 */
#include "core/cutter/svg/svg.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvel_core::cutter::svg {
namespace {

using plan::CutOp;
using plan::CutPlan;
using plan::Mark;
using plan::MarkShape;
using plan::Pass;

const std::string kRoot =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300.00mm\" height=\"200.00mm\" viewBox=\"0 0 300.000 200.000\">\n";
const std::string kMarksStart = "<g id=\"registration-marks\" fill=\"#000\">\n";

std::string group(const char* id) {
  return std::string("<g id=\"") + id + "\" fill=\"none\" stroke=\"#ff00ff\" stroke-width=\"0.1\">\n";
}

// The sheet size must stay 300 by 200, since kRoot spells it out.
CutPlan plan_of(std::vector<CutOp> ops, std::vector<Mark> marks = {}) {
  CutPlan p = CutPlan::single_page({}, std::move(ops), plan::PlanSource::made(), 300, 200, {});
  p.marks.marks = std::move(marks);
  return p;
}

TEST(CutSvgTest, EmptyPlanHasTheMarksAndCutGroups) {
  EXPECT_EQ(to_svg(plan_of({})), kRoot + kMarksStart + "</g>\n" + group("cut") + "</g>\n</svg>\n");
}

TEST(CutSvgTest, MarksAndOpsGroupedByPass) {
  // A mark's point is its top-left corner for both shapes: the circle at 280,20 with size 6 is
  // written with centre 283,23 and radius 3.
  const std::vector<Mark> marks = {{{10, 20}, 5, MarkShape::Square}, {{280, 20}, 6, MarkShape::Circle}};
  // The first weed op comes before the draw op here but after it in the output, while ops of one
  // pass keep the plan's order. The last op ends where it began yet isn't flagged closed, so its
  // path gets no Z.
  const std::vector<CutOp> ops = {
      {{{1, 2}, {3, 4}, {5, 6}}, true, Pass::Kiss, 0},
      {{{7, 8}, {9, 10}}, false, Pass::Weed, {}},
      {{{11, 12}}, false, Pass::Kiss, 1},
      {{{13, 14}, {15, 16}}, false, Pass::Draw, {}},
      {{{17, 18}}, true, Pass::Weed, {}},
      {{{0, 0}, {1, 0}, {0, 0}}, false, Pass::Through, {}},
  };
  const std::string expected = kRoot + kMarksStart +
                               "<rect x=\"10.000\" y=\"20.000\" width=\"5.000\" height=\"5.000\"/>\n"
                               "<circle cx=\"283.000\" cy=\"23.000\" r=\"3.000\"/>\n"
                               "</g>\n" +
                               group("cut") +
                               "<path d=\"M1.000,2.000 L3.000,4.000 L5.000,6.000Z\"/>\n"
                               "<path d=\"M11.000,12.000\"/>\n"
                               "</g>\n" +
                               group("cut-draw") +
                               "<path d=\"M13.000,14.000 L15.000,16.000\"/>\n"
                               "</g>\n" +
                               group("cut-weed") +
                               "<path d=\"M7.000,8.000 L9.000,10.000\"/>\n"
                               "<path d=\"M17.000,18.000Z\"/>\n"
                               "</g>\n" +
                               group("cut-through") +
                               "<path d=\"M0.000,0.000 L1.000,0.000 L0.000,0.000\"/>\n"
                               "</g>\n"
                               "</svg>\n";
  EXPECT_EQ(to_svg(plan_of(ops, marks)), expected);
}

TEST(CutSvgTest, AllDrawStillWritesTheCutGroupFirst) {
  const std::string out = to_svg(plan_of({{{{1, 1}, {2, 2}}, false, Pass::Draw, {}}}));
  const auto cut = out.find(group("cut"));
  const auto draw = out.find(group("cut-draw"));
  ASSERT_NE(cut, std::string::npos);
  ASSERT_NE(draw, std::string::npos);
  EXPECT_LT(cut, draw);
  // The 5 is the length of the closing tag with its newline, so this shows that the cut group is
  // empty.
  EXPECT_EQ(out.substr(cut, group("cut").size() + 5), group("cut") + "</g>\n");
  for (const char* absent : {"cut-score", "cut-perforate", "cut-weed", "cut-through"})
    EXPECT_EQ(out.find(absent), std::string::npos) << absent;
}

TEST(CutSvgTest, NumberForms) {
  // 0.0625 and 0.1875 are exact in binary and lie halfway, giving 0.062 and 0.188; the width 0.125
  // becomes 0.12 at two decimals. Negative zero keeps its sign, and 1e6 is written without an
  // exponent.
  CutPlan p = CutPlan::single_page({}, {{{{0.0625, 0.1875}, {-0.0, -1.5}, {400.0004, 1e6}}, false, Pass::Kiss, {}}},
                                   plan::PlanSource::made(), 0.125, 1234.5, {});
  const std::string out = to_svg(p);
  EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0.12mm\" height=\"1234.50mm\" viewBox=\"0 0 0.125 "
            "1234.500\">\n");
  EXPECT_NE(out.find("<path d=\"M0.062,0.188 L-0.000,-1.500 L400.000,1000000.000\"/>\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace corvel_core::cutter::svg
