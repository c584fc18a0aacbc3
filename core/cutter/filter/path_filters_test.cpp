// Clip to bed, perforate, overcut, pull cut, minimum segment and scale calibration.
#include <gtest/gtest.h>

#include <limits>

#include "core/cutter/filter/clip.hpp"
#include "core/cutter/filter/minseg.hpp"
#include "core/cutter/filter/overcut.hpp"
#include "core/cutter/filter/perforate.hpp"
#include "core/cutter/filter/pull.hpp"
#include "core/cutter/filter/scale.hpp"
#include "core/cutter/filter/testing.hpp"

namespace corvel_core::cutter::filter {
namespace {

using namespace testing;
// Neither a width nor a length limit, for the filters whose results don't depend on the bed.
const caps::CutterCaps kNoBed = caps_with(std::nullopt, std::nullopt);
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ClipToBed, PartsOutsideAreLeftOut) {
  const clip::ClipToBed clip;
  const caps::CutterCaps bed600 = caps_with(600.0, std::nullopt);
  // The first op starts at x = -5 and is cut back to x = 0, keeping its pass and piece. The second
  // ends exactly on the bed's edge at 600, which is still inside, so the note counts 1 cut.
  const CutPlan one = clip.apply(one_page({op({{-5, 10}, {100, 10}}, false, Pass::Score, 3), op({{0, 5}, {600, 5}})}), bed600);
  EXPECT_EQ(one.ops, (std::vector<CutOp>{op({{0, 10}, {100, 10}}, false, Pass::Score, 3), op({{0, 5}, {600, 5}})}));
  EXPECT_EQ(one.notes,
            (std::vector<std::string>{"1 cut runs past the cutter's bed (600 × any mm); the parts outside are left out"}));

  // Wholly outside: gone and counted; a closed op inside stays closed.
  const CutPlan two = clip.apply(
      one_page({op({{700, 0}, {800, 0}}), op({{590, 0}, {610, 0}}), op(square(10, 10, 10), true)}), bed600);
  // The op from 700 to 800 vanishes and the one from 590 to 610 is cut back to 600. Both go into
  // the count of 2, and the square inside does not.
  EXPECT_EQ(two.ops, (std::vector<CutOp>{op({{590, 0}, {600, 0}}), op(square(10, 10, 10), true)}));
  EXPECT_EQ(two.notes,
            (std::vector<std::string>{"2 cuts run past the cutter's bed (600 × any mm); the parts outside are left out"}));

  // A closed op across the bed's edge comes out open: a closed piece would cut back across the part left out.
  const CutPlan across = clip.apply(one_page({op(square(590, 10, 20), true, Pass::Through, 7)}), bed600);
  // The square spans 590 to 610 across, so its right side is lost. What is left runs through the
  // square's first point (590, 10) as one op instead of being split there.
  EXPECT_EQ(across.ops, (std::vector<CutOp>{op({{600, 30}, {590, 30}, {590, 10}, {600, 10}}, false, Pass::Through, 7)}));
  EXPECT_EQ(across.notes.size(), 1u);

  // The bed's length counts from each page's start along the feed.
  const CutPlan pages = paged({{op({{0, 10}, {0, 20}})}, {op({{0, 1000}, {0, 1600}})}});
  const CutPlan long_bed = clip.apply(pages, caps_with(std::nullopt, 500.4));
  // Page 2 starts at 1000, so its bed ends at 1000 + 500.4 = 1500.4. The cut uses the exact
  // length, and only the note rounds it to 500.
  EXPECT_EQ(long_bed.ops[1].path, (Path{{0, 1000}, {0, 1500.4}}));
  EXPECT_EQ(long_bed.notes,
            (std::vector<std::string>{"1 cut runs past the cutter's bed (any × 500 mm); the parts outside are left out"}));
  // Without limits the whole plan compares equal, so no note may be added either.
  EXPECT_EQ(clip.apply(pages, kNoBed), pages);
}

TEST(ScaleCalibration, AboutThePageOrigin) {
  const CutPlan plan = paged({{op({{10, 20}, {110, 120}})}, {op({{500, 1600}})}});
  const CutPlan out = scale::ScaleCalibration{1.002, 0.998}.apply(plan, kNoBed);
  // The first page's origin is (0, 0), so the factors apply directly: 10 × 1.002 = 10.02 and 20 ×
  // 0.998 = 19.96.
  EXPECT_TRUE(near(out.ops[0].path, {{10.02, 19.96}, {110.22, 119.76}}));
  // Along the feed only the distance from the origin is scaled: 1000 + 0.998 × 600 = 1598.8.
  EXPECT_TRUE(near(out.ops[1].path, {{501, 1598.8}}));  // page 2's origin is (0, 1000)
  EXPECT_TRUE(near(scale::ScaleCalibration{1.002, 0.998}.apply(one_page({op({{500, 600}})}, {0, 100}), kNoBed).ops[0].path,
                   {{501, 599}}));
  const CutPlan shifted = scale::ScaleCalibration{1.01, 0.99}.apply(one_page({op({{110, 120}, {10, 20}})}, {10, 20}), kNoBed);
  // Measured from the origin (10, 20), the first point is 100 away each way: 10 + 1.01 × 100 = 111
  // and 20 + 0.99 × 100 = 119.
  EXPECT_TRUE(near(shifted.ops[0].path, {{111, 119}, {10, 20}}));
  // Compared exactly, not with near(): the distance to the origin is 0, so no rounding can creep
  // in.
  EXPECT_EQ(shifted.ops[0].path[1], (Point{10, 20}));  // the origin itself does not move

  // Both limits are themselves refused, so 0.5 and 2 fail while 1.999 and 0.501 pass. One bad
  // factor is enough, and the message names both.
  const struct {
    double x, y;
    const char* expected;
  } cases[] = {
      {0.5, 1, "error: a scale correction of 0.5 × 1 is out of reach (0.5 to 2)"},
      {1, 2, "error: a scale correction of 1 × 2 is out of reach (0.5 to 2)"},
      {3, 1.25, "error: a scale correction of 3 × 1.25 is out of reach (0.5 to 2)"},
      {kNan, 1, "error: a scale correction of NaN × 1 is out of reach (0.5 to 2)"},
      {1.999, 0.501, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome([&] { scale::ScaleCalibration{c.x, c.y}.apply(plan, kNoBed); }), c.expected);
}

TEST(Perforate, Dashes) {
  auto dashes = [](perforate::Perforate p, CutOp o) { return paths(p.apply(one_page({std::move(o)}), kNoBed)); };
  const CutOp line = op({{0, 0}, {10, 0}}, false, Pass::Perforate, 2);
  // Dashes start every 3 + 1 = 4 mm, at 0, 4 and 8. The last is cut short by the line's end at 10.
  EXPECT_EQ(dashes({3, 1}, line), (std::vector<Path>{{{0, 0}, {3, 0}}, {{4, 0}, {7, 0}}, {{8, 0}, {10, 0}}}));
  // With a 5 mm step the third dash would start at 10, the very end of the line, so there are only
  // two.
  EXPECT_EQ(dashes({3, 2}, line), (std::vector<Path>{{{0, 0}, {3, 0}}, {{5, 0}, {8, 0}}}));
  // With no gap, the 40 mm round gives four touching dashes. The fourth shows that the closing
  // side back to the first point is perforated too.
  EXPECT_EQ(dashes({10, 0}, op(square(0, 0, 10), true, Pass::Perforate)),
            (std::vector<Path>{{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, {{10, 10}, {0, 10}}, {{0, 10}, {0, 0}}}));
  // Dashes keep the op's piece and pass and come out open, in its place.
  const CutPlan out = perforate::Perforate{3, 1}.apply(one_page({op({{0, 5}, {1, 5}}), line}), kNoBed);
  ASSERT_EQ(out.ops.size(), 4u);
  EXPECT_EQ(out.ops[1], op({{0, 0}, {3, 0}}, false, Pass::Perforate, 2));
  // One point stays; two equal points go; other passes are untouched.
  EXPECT_EQ(dashes({3, 1}, op({{1, 1}}, false, Pass::Perforate)), (std::vector<Path>{{{1, 1}}}));
  // Two equal points have length 0 and are dropped, while an op of one point is passed on before
  // its length is measured.
  EXPECT_EQ(dashes({3, 1}, op({{1, 1}, {1, 1}}, false, Pass::Perforate)), (std::vector<Path>{}));
  EXPECT_EQ(dashes({3, 1}, op({{0, 0}, {10, 0}})), (std::vector<Path>{{{0, 0}, {10, 0}}}));

  const char* refused = "error: a perforation needs cuts longer than 0 mm and gaps of 0 mm or more";
  // An infinite cut length is refused as well as 0, and a NaN gap fails like a negative one. The
  // lambda takes c and g as copies because C++17 can't capture structured bindings by name.
  for (const auto& [c, g] : {std::pair{0.0, 1.0}, {kInf, 1.0}, {1.0, -0.5}, {1.0, kNan}})
    EXPECT_EQ(outcome([&, c = c, g = g] { perforate::Perforate{c, g}.apply(one_page({line}), kNoBed); }), refused) << c << " " << g;
  // 10000 mm in steps of 0.0000001 mm would be about 1e11 dashes. The refusal comes before the
  // first is made, so this case returns at once.
  EXPECT_EQ(outcome([&] { perforate::Perforate{1e-7, 0}.apply(one_page({op({{0, 0}, {10000, 0}}, false, Pass::Perforate)}), kNoBed); }),
            "error: a perforation of 0.0000001 mm cuts and 0 mm gaps makes more than 2000000 dashes on this sheet; "
            "choose longer cuts");
}

TEST(Overcut, RunsOnPastTheStart) {
  auto cut = [](double v, CutOp o) { return overcut::Overcut{v}.apply(one_page({std::move(o)}), kNoBed).ops; };
  const CutOp sq = op(square(0, 0, 10), true, Pass::Kiss, 1);
  // The path goes back to its start and then 2 mm along the first side. It comes out open, since
  // closing it would add a cut back to the start.
  EXPECT_EQ(cut(2, sq), (std::vector<CutOp>{op({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {2, 0}}, false, Pass::Kiss, 1)}));
  // The overcut is longer than the 40 mm round, so it stops after one extra lap.
  EXPECT_EQ(cut(100, sq)[0].path, (Path{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
  // However large the cut, the knife runs on the overcut's length.
  EXPECT_EQ(cut(2, op(square(0, 0, 1e200), true))[0].path.back(), (Point{2, 0}));
  // Open ops, pen ops and closed ops of one point are not overcut.
  for (const CutOp& o : {op({{0, 0}, {5, 0}}), op(square(0, 0, 1), true, Pass::Draw), op({{3, 3}}, true)})
    EXPECT_EQ(cut(2, o), (std::vector<CutOp>{o}));
  // An overcut of 0 leaves the op closed instead of turning it into an open path that ends at its
  // start.
  EXPECT_EQ(cut(0, sq), (std::vector<CutOp>{sq}));
  for (double v : {-1.0, kNan, kInf})
    EXPECT_EQ(outcome([&] { cut(v, sq); }), "error: overcut must be 0 mm or more") << v;
}

TEST(PullCut, NeverAgainstTheDirection) {
  const plan::Point up{0, 1};
  // The side running across takes the class of the downward side before it, so both are reversed
  // as one run. The upward side forms the second run.
  EXPECT_EQ(pull::chains(op({{0, 10}, {0, 0}, {10, 0}, {10, 10}}, false, Pass::Kiss, 4), up),
            (std::vector<CutOp>{op({{10, 0}, {0, 0}, {0, 10}}, false, Pass::Kiss, 4), op({{10, 0}, {10, 10}}, false, Pass::Kiss, 4)}));
  // The first side runs across and takes its class from the last side, which goes down. The first
  // change is therefore at (10, 0), where the path is made to start, and the two sides against u
  // end up in one reversed run.
  EXPECT_EQ(pull::chains(op(square(0, 0, 10), true), up),
            (std::vector<CutOp>{op({{10, 0}, {10, 10}, {0, 10}}), op({{10, 0}, {0, 0}, {0, 10}})}));
  // All across: as it is, closed or not.
  for (const CutOp& o : {op({{0, 0}, {10, 0}, {20, 0}}), op({{0, 0}, {10, 0}}, true)})
    EXPECT_EQ(pull::chains(o, up), (std::vector<CutOp>{o}));
  // However long a segment, its direction decides: these run against `towards` and are turned.
  for (const double far : {1e150, 1e200, 1e300})
    EXPECT_EQ(pull::chains(op({{0, far}, {0, 0}}), up), (std::vector<CutOp>{op({{0, 0}, {0, far}})})) << far;

  // The filter: the direction's length does not matter; pen ops stay.
  const CutPlan plan = one_page({op({{0, 10}, {0, 0}}), op({{0, 10}, {0, 0}}, false, Pass::Draw), op({{1, 1}})});
  const CutPlan out = pull::PullCut{{0, 25}}.apply(plan, kNoBed);
  EXPECT_EQ(paths(out), (std::vector<Path>{{{0, 0}, {0, 10}}, {{0, 10}, {0, 0}}, {{1, 1}}}));
  // 1e-13 is under the 1e-12 limit, so it counts as no direction although it isn't exactly 0.
  EXPECT_EQ(outcome([&] { pull::PullCut{{0, 1e-13}}.apply(plan, kNoBed); }), "error: pull cut needs a direction");
  EXPECT_EQ(outcome([&] { pull::PullCut{{kNan, 0}}.apply(plan, kNoBed); }), "error: pull cut needs a direction");
}

TEST(MinSegment, ThinsAndDropsSpecks) {
  using minseg::MinSegment;
  // The points at 0.3 and 0.6 are both less than 1 mm from the last kept point, at 0, so short
  // steps don't add up to a kept one here.
  EXPECT_EQ(MinSegment::thin(1, op({{0, 0}, {0.3, 0}, {0.6, 0}, {5, 0}})), op({{0, 0}, {5, 0}}));
  EXPECT_EQ(MinSegment::thin(1, op({{0, 0}, {0.5, 0}})), std::nullopt);
  // The end is only 0.5 mm from the point at 2, so that point gives way and the path keeps its
  // full reach.
  EXPECT_EQ(MinSegment::thin(1, op({{0, 0}, {2, 0}, {2.5, 0}})), op({{0, 0}, {2.5, 0}}));  // the end survives
  EXPECT_EQ(MinSegment::thin(1, op({{0, 0}, {0.5, 0.2}, {0.9, 0}}, true)), std::nullopt);   // a small triangle
  // The last point is about 0.54 mm from the first. In a closed op the closing side counts as a
  // segment too, so that point goes.
  EXPECT_EQ(MinSegment::thin(1, op({{0, 0}, {5, 0}, {5, 5}, {0.5, 0.2}}, true)), op({{0, 0}, {5, 0}, {5, 5}}, true));
  // A single point has no segment to measure and is not taken for a speck.
  EXPECT_EQ(MinSegment::thin(1, op({{7, 7}})), op({{7, 7}}));
  // Lengths whose squares leave the double range are compared as they are.
  EXPECT_EQ(MinSegment::thin(1e-170, op({{0, 0}, {1e-165, 0}})), op({{0, 0}, {1e-165, 0}}));
  EXPECT_EQ(MinSegment::thin(1e300, op({{0, 0}, {1e200, 0}})), std::nullopt);

  const CutPlan plan = paged({{op({{0, 0}, {0.5, 0}}), op({{0, 0}, {9, 0}})}, {op({{0, 1000}, {0.2, 1000}}, false, Pass::Draw)}});
  const CutPlan out = MinSegment{1}.apply(plan, kNoBed);
  EXPECT_EQ(out.ops.size(), 1u);
  // Page 2 has lost its only op but stays in the plan, with an empty range placed after page 1's
  // one remaining op.
  EXPECT_EQ(out.pages[1].ops, (plan::OpRange{1, 1}));
  // One speck from each page; the draw pass is thinned and counted like the others.
  EXPECT_EQ(out.notes, (std::vector<std::string>{"2 specks smaller than 1 mm left out"}));
  EXPECT_EQ(MinSegment{1}.apply(one_page({op({{0, 0}, {0.5, 0}})}), kNoBed).notes,
            (std::vector<std::string>{"1 speck smaller than 1 mm left out"}));
  EXPECT_EQ(MinSegment{0.25}.apply(one_page({op({{0, 0}, {0.2, 0}})}), kNoBed).notes,
            (std::vector<std::string>{"1 speck smaller than 0.25 mm left out"}));
  // A minimum of 0 turns the filter off: even the short ops stay, and no note is added.
  EXPECT_EQ(MinSegment{0}.apply(plan, kNoBed), plan);
  EXPECT_EQ(outcome([&] { MinSegment{-0.1}.apply(plan, kNoBed); }), "error: the minimum segment must be 0 mm or more");
}

}  // namespace
}  // namespace corvel_core::cutter::filter
