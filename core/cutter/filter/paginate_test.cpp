#include "core/cutter/filter/paginate.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/cutter/filter/testing.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::filter {
namespace {

using Spans = std::vector<std::pair<double, double>>;
using Breaks = std::vector<ContentBreak>;

std::string paginate_outcome(const Paginate& p, const Spans& spans, Breaks* got = nullptr) {
  try {
    const Breaks b = p.content_breaks(spans);
    if (got) *got = b;
    return "ok";
  } catch (const vask_base::Error& e) {
    return "error: " + e.display();
  }
}

TEST(ContentBreaks, Cases) {
  const Paginate page{300, 10, 10, 40};  // 280 mm of content a page
  struct Case {
    const char* what;
    Paginate p;
    Spans spans;
    Breaks expected;
  };
  const Case cases[] = {
      {"gaps between pieces", page, {{150, 250}, {0, 100}, {300, 500}}, {{0, 250, false}, {300, 500, false}}},
      {"one long stretch", page, {{0, 700}}, {{0, 280, true}, {280, 560, true}, {560, 700, true}}},
      {"exactly one page", page, {{20, 300}}, {{20, 300, false}}},
      {"a hair too long", page, {{0, 280.001}}, {{0, 280, true}, {280, 280.001, true}}},
      // Touching spans merge and are never parted; overlapping ones take the larger end.
      {"touching", page, {{0, 100}, {100, 250}, {250, 400}}, {{0, 280, true}, {280, 400, true}}},
      {"nested", page, {{0, 200}, {50, 60}, {210, 260}}, {{0, 260, false}}},
      // Content after a long stretch's remainder joins it; the page stays split.
      {"joins the remainder", page, {{0, 300}, {310, 320}}, {{0, 280, true}, {280, 320, true}}},
      {"after the remainder", page, {{0, 300}, {600, 650}}, {{0, 280, true}, {280, 300, true}, {600, 650, false}}},
      {"long after short", page, {{0, 50}, {100, 500}},
       {{0, 50, false}, {100, 380, true}, {380, 500, true}}},
      {"no spans", page, {}, {}},
      {"stable for equal starts", page, {{10, 20}, {10, 290}}, {{10, 290, false}}},
  };
  for (const Case& c : cases) {
    Breaks got;
    ASSERT_EQ(paginate_outcome(c.p, c.spans, &got), "ok") << c.what;
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(ContentBreaks, Errors) {
  const Paginate corners{30, 15, 15, 0};
  EXPECT_EQ(paginate_outcome(corners, {{0, 10}}), "error: a 30 mm page has no room for content after 15.0 + 15.0 mm of marks");
  EXPECT_EQ(paginate_outcome(Paginate{28.25, 16, 12.5, 0}, {}),
            "error: a 28 mm page has no room for content after 16.0 + 12.5 mm of marks");
  // A stretch that would take an endless or absurd number of pages is refused, not looped over.
  EXPECT_EQ(paginate_outcome(Paginate{300, 10, 10, 0}, {{0, std::numeric_limits<double>::infinity()}}),
            "error: the content from 0 mm runs inf mm: too long to cut in pages of 280.0 mm");
  EXPECT_EQ(paginate_outcome(Paginate{30.000001, 15, 15, 0}, {{0, 1000}}).substr(0, 48),
            "error: the content from 0 mm runs 1000 mm: too l");
  EXPECT_EQ(paginate_outcome(Paginate{1e-9, 0, 0, 0}, {{1e9, 1e9 + 1e-3}}).substr(0, 24), "error: the content from ");
  // A cut running 100 km needs 357,000 pages, and each page's marks and clipped cuts in the
  // later filters took over half a gigabyte: refused, as are as many pages from apart pieces.
  EXPECT_EQ(paginate_outcome(Paginate{300, 10, 10, 0}, {{0, 1e8}}),
            "error: the content from 0 mm runs 100000000 mm: too long to cut in pages of 280.0 mm");
  EXPECT_EQ(paginate_outcome(Paginate{300, 10, 10, 0}, {{0, 2799000}}), "ok");  // 9,997 pages
  Spans apart;
  for (int k = 0; k <= 10000; ++k) apart.emplace_back(k * 300.0, k * 300.0 + 10);
  EXPECT_EQ(paginate_outcome(Paginate{300, 10, 10, 0}, apart), "error: the content needs more than 10000 pages of 280.0 mm");
  apart.pop_back();
  EXPECT_EQ(paginate_outcome(Paginate{300, 10, 10, 0}, apart), "ok");
  Spans long_after_apart(apart.begin(), apart.begin() + 9990);
  long_after_apart.emplace_back(3e6, 3e6 + 5000);  // 18 more pages
  EXPECT_EQ(paginate_outcome(Paginate{300, 10, 10, 0}, long_after_apart),
            "error: the content needs more than 10000 pages of 280.0 mm");
}

// An open vertical op from y0 to y1 at x.
testing::CutOp vertical(double x, double y0, double y1) { return testing::op({{x, y0}, {x, y1}}); }

TEST(PaginateFilter, BreaksBetweenPieces) {
  using testing::CutPlan;
  const caps::CutterCaps caps = testing::caps_with(std::nullopt, 300.0);
  CutPlan plan = testing::one_page({vertical(0, 300, 500), vertical(1, 0, 100), vertical(2, 150, 250)}, {5, 7});
  plan.pages[0].code = "AB12";
  const CutPlan out = Paginate{300, 10, 10, 40}.apply(plan, caps);
  ASSERT_EQ(out.pages.size(), 2u);
  EXPECT_EQ(out.pages[0].along_mm, (std::pair<double, double>{-10, 260}));
  EXPECT_EQ(out.pages[1].along_mm, (std::pair<double, double>{290, 510}));
  EXPECT_EQ(out.pages[0].ops, (plan::OpRange{0, 2}));
  EXPECT_EQ(out.pages[1].ops, (plan::OpRange{2, 3}));
  // A page keeps its ops in plan order; no page has a code; origins move along with the pages.
  EXPECT_EQ(out.ops[0].path[0].x, 1);
  EXPECT_EQ(out.ops[1].path[0].x, 2);
  EXPECT_FALSE(out.pages[0].code || out.pages[1].code);
  EXPECT_EQ(out.pages[0].origin_mm, (plan::Point{5, 7}));
  EXPECT_EQ(out.pages[1].origin_mm, (plan::Point{5, 307}));
  EXPECT_EQ(out.notes, (std::vector<std::string>{"pages 1 and 2 are 30.0 mm apart; their marks need 40.0 mm"}));
  EXPECT_TRUE((Paginate{300, 10, 10, 30}.apply(plan, caps).notes.empty()));
  out.validate();
}

TEST(PaginateFilter, LongCutsAcrossPageBreaks) {
  using testing::CutPlan;
  const caps::CutterCaps caps = testing::caps_with(std::nullopt, 300.0);
  const CutPlan one = Paginate{300, 10, 10, 40}.apply(testing::one_page({vertical(0, 0, 700)}), caps);
  ASSERT_EQ(one.pages.size(), 3u);
  EXPECT_EQ(one.pages[1].along_mm, (std::pair<double, double>{270, 570}));
  EXPECT_EQ(one.pages[2].along_mm, (std::pair<double, double>{550, 710}));
  EXPECT_EQ(testing::paths(one), (std::vector<testing::Path>{{{0, 0}, {0, 280}}, {{0, 280}, {0, 560}}, {{0, 560}, {0, 700}}}));
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(one.pages[k].ops, (plan::OpRange{k, k + 1}));
  EXPECT_EQ(one.notes,
            (std::vector<std::string>{"1 cut longer than a page (300 mm) runs across page breaks; each page cuts its part"}));

  // Two such cuts; a closed square within one break goes whole, still closed, into its page.
  const CutPlan two = Paginate{300, 10, 10, 0}.apply(
      testing::one_page({vertical(0, 0, 700), vertical(5, 0, 650), testing::op(testing::square(20, 300, 200), true)}),
      caps);
  EXPECT_EQ(two.notes,
            (std::vector<std::string>{"2 cuts longer than a page (300 mm) run across page breaks; each page cuts its part"}));
  ASSERT_EQ(two.pages.size(), 3u);
  EXPECT_EQ(two.pages[1].ops, (plan::OpRange{2, 5}));
  EXPECT_EQ(two.ops[4], testing::op(testing::square(20, 300, 200), true));
  two.validate();

  // A closed op across a break comes back as open pieces, one per page it reaches.
  const CutPlan across = Paginate{300, 0, 0, 0}.apply(
      testing::one_page({vertical(0, 0, 400), testing::op(testing::square(20, 200, 200), true)}), caps);
  ASSERT_EQ(across.ops.size(), 4u);
  EXPECT_EQ(across.ops[1], testing::op({{20, 300}, {20, 200}, {220, 200}, {220, 300}}));
  EXPECT_EQ(across.ops[3], testing::op({{220, 300}, {220, 400}, {20, 400}, {20, 300}}));
}

TEST(PaginateFilter, SlackAndPagedPlans) {
  using testing::CutPlan;
  const caps::CutterCaps caps = testing::caps_with(std::nullopt, 300.0);
  // Within 1e-9 mm beyond a break's end an op still goes whole into that page.
  CutPlan slack = testing::one_page({vertical(0, 0, 100), vertical(1, 0, 100 + 5e-10)});
  EXPECT_EQ((Paginate{300, 0, 0, 0}.apply(slack, caps).notes.size()), 0u);
  // The same beside a long cut, whose break ends at 300 exactly: not a second cut across.
  const CutPlan beside =
      Paginate{300, 0, 0, 0}.apply(testing::one_page({vertical(0, 0, 400), vertical(1, 10, 300 + 5e-10)}), caps);
  ASSERT_EQ(beside.pages.size(), 2u);
  EXPECT_EQ(beside.pages[0].ops, (plan::OpRange{0, 2}));
  EXPECT_EQ(beside.ops[1], vertical(1, 10, 300 + 5e-10));
  EXPECT_EQ(beside.notes,
            (std::vector<std::string>{"1 cut longer than a page (300 mm) runs across page breaks; each page cuts its part"}));

  CutPlan printed = testing::paged({{vertical(0, 0, 10)}, {vertical(0, 1000, 1010)}});
  printed.marks.paged = true;
  printed.pages[0].along_mm = {0, 400};
  printed.pages[1].along_mm = {1000, 1500};
  EXPECT_EQ(testing::outcome([&] { Paginate{400, 0, 0, 0}.apply(printed, caps); }),
            "error: page 2 as printed is 500.0 mm long, longer than this cutter's 400 mm page");
  printed.pages[1].along_mm = {1000, 1400.0000005};
  EXPECT_EQ((Paginate{400, 0, 0, 0}.apply(printed, caps)), printed);

  // No ops: as it is, even paged and too long.
  CutPlan empty = testing::one_page({});
  empty.marks.paged = true;
  EXPECT_EQ((Paginate{10, 0, 0, 0}.apply(empty, caps)), empty);
  EXPECT_EQ(testing::outcome([&] { Paginate{30, 15, 15, 0}.apply(testing::one_page({vertical(0, 0, 1)}), caps); }),
            "error: a 30 mm page has no room for content after 15.0 + 15.0 mm of marks");
}

}  // namespace
}  // namespace corvel_core::cutter::filter
