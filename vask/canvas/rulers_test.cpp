/*
 * Checks ticks_counting and RulerUnit::label against values worked out by hand. Most tests build a
 * camera with at_scale and read the horizontal ruler of kView through across; tests that need
 * another span or the vertical ruler call ticks_counting directly. With the default pivot and pan,
 * world 0 lands in the middle of the view, so the expected numbers are symmetric around x 750 and
 * y 450.
 */
#include "vask/canvas/rulers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vask_canvas::rulers {
namespace {

const Rect2d kView{{0, 0}, {1500, 900}};

// The limits are set far apart so that scales as small as 1e-250 stay within the camera's range.
Camera2d at_scale(double scale, bool flip_y = false) {
  Camera2d c;
  c.scale = scale;
  c.min_scale = 1e-300;
  c.max_scale = 1e300;
  c.flip_y = flip_y;
  return c;
}

std::vector<Tick> across(const Camera2d& c, const RulerUnit& unit = RulerUnit::millimetres(), Vec2d origin = {},
                         bool reversed = false) {
  return ticks_counting(c, kView, false, origin, 0, kView.max.x, unit, reversed);
}

TEST(Ticks, StepsFollowTheScale) {
  struct Case {
    double scale;
    double minor, major;  // millimetres
  };
  // At scale 2, 5 mm is 10 points where 2 mm is only 4, and 50 mm is 100 points where 20 mm is
  // only 40. At 0.01 even 5000 mm is just 50 points, so the last step serves as the major. At 7,
  // one millimetre meets the minor limit of 7 points exactly.
  for (const Case& k : {Case{2, 5, 50}, Case{0.01, 1000, 5000}, Case{1, 10, 100}, Case{100, 1, 1}, Case{7, 1, 10}}) {
    std::vector<Tick> ticks = across(at_scale(k.scale));
    ASSERT_GE(ticks.size(), 3u) << k.scale;
    size_t majors = 0;
    for (size_t i = 0; i < ticks.size(); ++i) {
      const Tick& t = ticks[i];
      if (i > 0) {
        EXPECT_DOUBLE_EQ(t.value - ticks[i - 1].value, k.minor) << k.scale;
      }
      EXPECT_DOUBLE_EQ(t.pos, kView.center().x + k.scale * t.value) << k.scale;
      // Ticks left of the middle have negative values; fmod then gives -0, which still compares
      // equal to 0.
      EXPECT_EQ(t.major, std::fmod(t.value, k.major) == 0) << k.scale << " " << t.value;
      majors += t.major;
    }
    // Without this the check above would also hold for a ruler whose majors never fall inside the
    // span.
    EXPECT_GT(majors, 0u) << k.scale;
  }
}

TEST(Ticks, CoverTheSpanFromItsFirstMultipleToItsLast) {
  // Scale 2: the span's world range is −375 … 375 mm, minor ticks every 5 mm.
  std::vector<Tick> ticks = across(at_scale(2));
  // 750 mm in steps of 5 is 150 gaps, so 151 ticks with both ends counted.
  ASSERT_EQ(ticks.size(), 151u);
  EXPECT_EQ(ticks.front().value, -375);
  EXPECT_EQ(ticks.back().value, 375);
  EXPECT_EQ(ticks.front().pos, 0);
  EXPECT_EQ(ticks.back().pos, 1500);
  // Multiples of 50 within ±375 run from −350 to 350, which makes 15.
  EXPECT_EQ(std::count_if(ticks.begin(), ticks.end(), [](const Tick& t) { return t.major; }), 15);
}

TEST(Ticks, EmptyAndHugeSpans) {
  // No multiple of 5 mm between −374.5 and −373 mm.
  EXPECT_TRUE(ticks_counting(at_scale(2), kView, false, {}, 1, 4, RulerUnit::millimetres(), false).empty());
  // A span of no width at x 1 is the single value −374.5 mm, which is no multiple of 5 either.
  EXPECT_TRUE(ticks_counting(at_scale(2), kView, false, {}, 1, 1, RulerUnit::millimetres(), false).empty());
  // A million points at scale 2 hold about 100,000 minor ticks; the cap keeps the first 2000 from
  // the left, so the last reads −375 + 5 × 1999 = 9620.
  std::vector<Tick> many = ticks_counting(at_scale(2), kView, false, {}, 0, 1e6, RulerUnit::millimetres(), false);
  ASSERT_EQ(many.size(), kMaxTicks);
  EXPECT_EQ(many.front().value, -375);
  EXPECT_EQ(many.back().value, -375 + 5.0 * (kMaxTicks - 1));
}

TEST(Ticks, ADegenerateCameraGivesNone) {
  struct Case {
    double scale;
    const char* why;
  };
  // Half the view divided by 1e-310 overflows a double. At 1e-250 it is about 7.5e252, finite but
  // far beyond what an int64 step count holds.
  for (const Case& k : {Case{1e-310, "world range is infinite"}, Case{1e-250, "first multiple beyond int64"}}) {
    EXPECT_TRUE(across(at_scale(k.scale)).empty()) << k.why;
  }
  Camera2d far = at_scale(1);
  far.pivot = {std::numeric_limits<double>::quiet_NaN(), 0};
  EXPECT_TRUE(across(far).empty());
  RulerUnit nothing_per_unit = RulerUnit::millimetres();
  // Dividing the world range by zero world units per ruler unit leaves no finite range to count.
  nothing_per_unit.per_unit = 0;
  EXPECT_TRUE(across(at_scale(2), nothing_per_unit).empty());
}

TEST(Ticks, FlippedVerticalTicksComeOutInScreenOrder) {
  std::vector<Tick> ticks = ticks_counting(at_scale(2, true), kView, true, {}, 0, kView.max.y, RulerUnit::millimetres(), false);
  ASSERT_EQ(ticks.size(), 91u);  // −225 … 225 mm
  for (size_t i = 1; i < ticks.size(); ++i) {
    // With y flipped, values fall as the screen coordinate grows, yet the list must still be
    // sorted by position: 225 comes first, at the top edge.
    EXPECT_LT(ticks[i - 1].pos, ticks[i].pos);
    EXPECT_GT(ticks[i - 1].value, ticks[i].value);
  }
  EXPECT_EQ(ticks.front().value, 225);
  EXPECT_EQ(ticks.front().pos, 0);
}

TEST(Ticks, CountFromTheOriginInEitherDirection) {
  // Origin at 7 mm: ticks fall at 7 + 5k mm and read k × 5.
  std::vector<Tick> from7 = across(at_scale(2), RulerUnit::millimetres(), {7, 0});
  ASSERT_FALSE(from7.empty());
  for (const Tick& t : from7) EXPECT_DOUBLE_EQ(t.pos, 750 + 2 * (7 + t.value));
  std::vector<Tick> reversed = across(at_scale(2), RulerUnit::millimetres(), {7, 0}, true);
  // Measured from 7 mm the span is −382 … 368 one way and −368 … 382 the other; each holds 150
  // multiples of 5.
  ASSERT_EQ(reversed.size(), from7.size());
  for (size_t i = 1; i < reversed.size(); ++i) {
    EXPECT_LT(reversed[i - 1].pos, reversed[i].pos);
    EXPECT_GT(reversed[i - 1].value, reversed[i].value);
  }
  for (const Tick& t : reversed) EXPECT_DOUBLE_EQ(t.pos, 750 + 2 * (7 - t.value));
}

TEST(Ticks, UnitsOtherThanTheWorldsAndAnEmptyStepList) {
  // Centimetres in a millimetre world: steps 1 and 5 cm are 20 and 100 points at scale 2.
  RulerUnit cm{{1, 5}, "cm", 10};
  std::vector<Tick> ticks = across(at_scale(2), cm);
  ASSERT_EQ(ticks.size(), 75u);  // −37 … 37 cm
  EXPECT_EQ(ticks.front().value, -37);
  for (const Tick& t : ticks) EXPECT_EQ(t.major, std::fmod(t.value, 5) == 0) << t.value;
  // No steps: every world unit, each one major (the one step is the last).
  std::vector<Tick> ones = across(at_scale(10), RulerUnit{{}, "u", 1});
  // One unit is 10 points here, enough for a minor but short of the 60 a major needs; it is major
  // only because no larger step exists.
  ASSERT_EQ(ones.size(), 151u);
  EXPECT_TRUE(std::all_of(ones.begin(), ones.end(), [](const Tick& t) { return t.major; }));
}

TEST(Labels, PrintTickValues) {
  struct Case {
    double value;
    const char* text;
  };
  // The values cover each branch of label. −0.0000004 counts as whole and −0.001 rounds to zero at
  // two decimals, and both would keep a minus sign if it were not dropped.
  for (const Case& k : {Case{-0.0000000001, "0"}, Case{0, "0"}, Case{3.0000004, "3"}, Case{2.9999996, "3"},
                        Case{7.1, "7.1"}, Case{2.5, "2.5"}, Case{0.25, "0.25"}, Case{1.3, "1.3"}, Case{-50, "-50"},
                        Case{5000, "5000"}, Case{-12.75, "-12.75"}, Case{0.1, "0.1"},
                        // Near zero but past the first test: never "-0".
                        Case{-0.0000004, "0"}, Case{-0.001, "0"}}) {
    EXPECT_EQ(RulerUnit::label(k.value), k.text) << k.value;
  }
}

}  // namespace
}  // namespace vask_canvas::rulers
