#include "core/cutter/filter/paginate.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "vask/base/error.hpp"

namespace corvel_core::cutter::filter {
namespace {

using Spans = std::vector<std::pair<double, double>>;
using Breaks = std::vector<ContentBreak>;

std::string outcome(const Paginate& p, const Spans& spans, Breaks* got = nullptr) {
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
    ASSERT_EQ(outcome(c.p, c.spans, &got), "ok") << c.what;
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(ContentBreaks, Errors) {
  const Paginate corners{30, 15, 15, 0};
  EXPECT_EQ(outcome(corners, {{0, 10}}), "error: a 30 mm page has no room for content after 15.0 + 15.0 mm of marks");
  EXPECT_EQ(outcome(Paginate{28.25, 16, 12.5, 0}, {}),
            "error: a 28 mm page has no room for content after 16.0 + 12.5 mm of marks");
  // A stretch that would take an endless or absurd number of pages is refused, not looped over.
  EXPECT_EQ(outcome(Paginate{300, 10, 10, 0}, {{0, std::numeric_limits<double>::infinity()}}),
            "error: the content from 0 mm runs inf mm: too long to cut in pages of 280.0 mm");
  EXPECT_EQ(outcome(Paginate{30.000001, 15, 15, 0}, {{0, 1000}}).substr(0, 48),
            "error: the content from 0 mm runs 1000 mm: too l");
  EXPECT_EQ(outcome(Paginate{1e-9, 0, 0, 0}, {{1e9, 1e9 + 1e-3}}).substr(0, 24), "error: the content from ");
}

}  // namespace
}  // namespace corvel_core::cutter::filter
