/*
 * Checks build_linearization with small ramps whose curves can be worked out by hand. The cases
 * cover agreement between density and lightness, independence from input order, responses that
 * peak early, repeat or are NaN, and the exact text of each failure. Most cases read the curve
 * through output_at, which looks a target up by its input value.
 */
#include "core/calibrate/linearize.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vask/base/error.hpp"

namespace corvel_core::calibrate {
namespace {

using Points = std::vector<std::pair<double, double>>;

// Inputs are compared with a tolerance because the targets are computed as k / 20. An absent
// target records a failure and returns NaN, which then fails the caller's numeric comparison too;
// an absent channel makes at() throw.
double output_at(const curves::CurvesFile& f, const std::string& key, double input) {
  for (const auto& [x, y] : f.channels.at(key))
    if (std::fabs(x - input) < 1e-12) return y;
  ADD_FAILURE() << "no point at " << input;
  return NAN;
}

TEST(Linearize, DensityAndLightnessGiveTheSameCurve) {
  // Both ramps normalise to 0, 4/13, 8/13, 11/13 and 1, which is why one set of expected values
  // serves them all. For 50 %, density gives 0.8 / 1.3 and lightness gives 40 / 65.
  const Points density{{0, 0.05}, {25, 0.45}, {50, 0.85}, {75, 1.15}, {100, 1.35}};
  const Points lightness{{0, 95}, {25, 75}, {50, 55}, {75, 40}, {100, 30}};
  const Points shuffled{{100, 1.35}, {50, 0.85}, {0, 0.05}, {25, 0.45}, {75, 1.15}};
  const auto d = build_linearization({{"C", density}}, MeasureKind::Density);
  const auto l = build_linearization({{"C", lightness}}, MeasureKind::LabL);
  const auto s = build_linearization({{"C", shuffled}}, MeasureKind::Density);
  EXPECT_EQ(d.note, "Built by corvel calibrate linearize from 1 channels (Density).");
  EXPECT_EQ(l.note, "Built by corvel calibrate linearize from 1 channels (LabL).");
  for (const auto* f : {&d, &l, &s}) {
    const auto& curve = f->channels.at("C");
    ASSERT_EQ(curve.size(), 21u);
    for (size_t k = 0; k < 21; ++k) {
      EXPECT_DOUBLE_EQ(curve[k][0], k / 20.0);
      if (k > 0) {
        EXPECT_GE(curve[k][1], curve[k - 1][1]);
      }
    }
    EXPECT_DOUBLE_EQ(output_at(*f, "C", 0), 0);
    EXPECT_NEAR(output_at(*f, "C", 0.5), 0.40625, 1e-12);
    // Target 0.8 is 10.4/13, which is 0.8 of the way from 8/13 at 50 % to 11/13 at 75 %, so the
    // ink is 0.5 + 0.8 * 0.25.
    EXPECT_NEAR(output_at(*f, "C", 0.8), 0.7, 1e-12);
    EXPECT_DOUBLE_EQ(output_at(*f, "C", 1), 1);
  }
  // The two kinds divide different numbers and may round differently, so they are compared within
  // a tolerance; the shuffled ramp sorts into the same points and must match exactly.
  for (size_t k = 0; k < 21; ++k) EXPECT_NEAR(d.channels.at("C")[k][1], l.channels.at("C")[k][1], 1e-12);
  EXPECT_EQ(d.channels, s.channels);
}

TEST(Linearize, ADarkerMiddlePatchEndsTheCurveEarly) {
  const auto f = build_linearization({{"M", {{0, 0.05}, {25, 0.45}, {50, 0.85}, {75, 1.5}, {100, 1.35}}}},
                                     MeasureKind::Density);
  // The 75 % patch normalises to 1.45 / 1.3 and is clamped to 1, so full response is first reached
  // there and not at 100 %.
  EXPECT_DOUBLE_EQ(output_at(f, "M", 1), 0.75);
}

TEST(Linearize, Failures) {
  struct Case {
    Points points;
    MeasureKind kind;
    std::string want;
  };
  // The wrong-direction cases are a lightness ramp read as density, with range -65, and a flat
  // ramp, with range 0. The NaN percent sorts after 100 and so becomes the last point, where it
  // fails the end check.
  const Case cases[] = {
      {{{0, 0.1}, {100, 1.2}}, MeasureKind::Density, "channel K: need at least 3 measurements"},
      {{{1, 0.1}, {50, 0.5}, {100, 1.2}}, MeasureKind::Density, "channel K: measurements must include 0% and 100%"},
      {{{0, 0.1}, {50, 0.5}, {99, 1.2}}, MeasureKind::Density, "channel K: measurements must include 0% and 100%"},
      {{{0, 95}, {50, 55}, {100, 30}}, MeasureKind::Density,
       "channel K: 100% is no darker than 0%; check the measurements"},
      {{{0, 0.1}, {50, 0.1}, {100, 0.1}}, MeasureKind::LabL,
       "channel K: 100% is no darker than 0%; check the measurements"},
      {{{0, 0.1}, {50, 0.5}, {NAN, 1.2}}, MeasureKind::Density, "channel K: measurements must include 0% and 100%"},
  };
  for (const Case& c : cases) {
    try {
      // Channel Z is sound, so each case also shows that one bad channel fails the whole build.
      build_linearization({{"K", c.points}, {"Z", {{0, 0.1}, {50, 0.5}, {100, 1}}}}, c.kind);
      ADD_FAILURE() << c.want;
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display(), c.want);
    }
  }
  // 0.5 % and 99.5 % are close enough to the ends.
  EXPECT_NO_THROW(build_linearization({{"K", {{0.5, 0.1}, {50, 0.5}, {99.5, 1.2}}}}, MeasureKind::Density));
  // No channels: the note alone.
  const auto empty = build_linearization({}, MeasureKind::LabL);
  EXPECT_EQ(empty.note, "Built by corvel calibrate linearize from 0 channels (LabL).");
  EXPECT_TRUE(empty.channels.empty());
}

TEST(Linearize, TwoPointsAtNoInkTakeTheFirstInTotalOrderAsTheBase) {
  // -0 sorts before +0; equal percents keep their order. Either way the base is 0.05, so the
  // response at 0 % ink is 4/13 and input 0.5 needs 0.625 of the way from 0 % to 50 %.
  const Points cases[] = {
      {{0.0, 0.45}, {-0.0, 0.05}, {50, 0.85}, {100, 1.35}},
      {{0.0, 0.05}, {0.0, 0.45}, {50, 0.85}, {100, 1.35}},
  };
  for (const Points& points : cases) {
    const auto f = build_linearization({{"C", points}}, MeasureKind::Density);
    // The first value, 0.45 or 0.05, tells in a failure message which of the two cases broke.
    EXPECT_NEAR(output_at(f, "C", 0.5), 0.3125, 1e-12) << points[0].second;
    EXPECT_DOUBLE_EQ(output_at(f, "C", 1), 1);
  }
}

TEST(Linearize, ANanResponseKeepsTheRunningMaximum) {
  const auto f = build_linearization({{"Y", {{0, 0}, {25, 0.5}, {50, NAN}, {100, 1}}}}, MeasureKind::Density);
  const auto& c = f.channels.at("Y");
  for (size_t k = 1; k < c.size(); ++k) EXPECT_GE(c[k][1], c[k - 1][1]);
  // The NaN patch at 50 % takes over the 0.5 reached at 25 %. Target 0.5 is therefore met at 25 %
  // already, while 0.75 falls halfway between 50 % and 100 %.
  EXPECT_DOUBLE_EQ(output_at(f, "Y", 0.5), 0.25);
  EXPECT_DOUBLE_EQ(output_at(f, "Y", 0.75), 0.75);
}

}  // namespace
}  // namespace corvel_core::calibrate
