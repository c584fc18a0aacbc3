#include "vask/theme/accent.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "vask/theme/contrast.hpp"
#include "vask/theme/test_support.hpp"

namespace vask_theme::accent {
namespace {

using test_support::hexc;

TEST(Oklch, EndsGreysAndTheGamutEdge) {
  for (float h : {0.0f, 29.0f, 145.0f, 250.0f, 359.0f}) {
    EXPECT_EQ(oklch(1, 0, h), kWhite) << h;
    EXPECT_EQ(oklch(0, 0, h), kBlack) << h;
    const Color g = oklch(0.6f, 0, h);
    EXPECT_EQ(g.r, g.g);
    EXPECT_EQ(g.g, g.b);
    // A chroma far past the gamut is cut to the edge; a negative one is grey.
    EXPECT_EQ(oklch(0.6f, 1, h), oklch(0.6f, max_chroma(0.6f, h), h)) << h;
    EXPECT_EQ(oklch(0.6f, -0.2f, h), g) << h;
    EXPECT_EQ(oklch(0.6f, std::nanf(""), h), oklch(0.6f, max_chroma(0.6f, h), h)) << h;
  }
  // Lightness outside 0..1 is clamped; NaN lightness and hue give defined colours.
  EXPECT_EQ(oklch(2, 0, 0), kWhite);
  EXPECT_EQ(oklch(-1, 0, 0), kBlack);
  EXPECT_EQ(oklch(std::nanf(""), 0.1f, std::nanf("")).a, 255);
}

TEST(Oklch, ToOklchAndDescribe) {
  const Lch red = to_oklch(hexc("#ff0000"));
  EXPECT_NEAR(red.l, 0.628, 0.001);
  EXPECT_NEAR(red.c, 0.258, 0.001);
  EXPECT_NEAR(red.h, 29.2, 0.1);
  const Lch grey = to_oklch(hexc("#777777"));
  EXPECT_NEAR(grey.c, 0, 1e-4);
  EXPECT_GE(grey.h, 0);
  EXPECT_LT(grey.h, 360);
  EXPECT_NEAR(describe(hexc("#777777")).vividness, 0, 0.1);

  // A colour made at vividness v describes as about v; the 90 % edge as 100.
  for (float h : {40.0f, 145.0f, 250.0f}) {
    const float m = max_chroma(0.6f, h);
    const HueVividness full = describe(oklch(0.6f, 0.9f * m, h));
    EXPECT_NEAR(full.hue, h, 1.0) << h;
    EXPECT_NEAR(full.vividness, 100, 2.0) << h;
    EXPECT_NEAR(describe(oklch(0.6f, 0.9f * m * 0.5f, h)).vividness, 50, 3.0) << h;
    EXPECT_EQ(describe(oklch(0.6f, m, h)).vividness, 100) << h;
  }
}

TEST(Solve, HueGuardAndWrap) {
  struct Case {
    float hue, vividness, want;
  };
  const Case cases[] = {
      {25, 21, 19}, {25, 20, 25}, {29, 21, 39}, {39.5f, 21, 39.5f}, {18.9f, 21, 18.9f}, {19, 21, 19},
      {-30, 50, 330}, {720, 50, 0}, {745, 21, 19}, {std::nanf(""), 50, 0}, {INFINITY, 50, 0},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(solve_hue(c.hue, c.vividness), c.want) << c.hue << "/" << c.vividness;

  const Color panel = hexc("#fafbfc");
  EXPECT_EQ(solve(panel, 25, 21, 0.42f, 0.6f, 3), solve(panel, 19, 21, 0.42f, 0.6f, 3));
  EXPECT_EQ(solve(panel, -30, 55, 0.42f, 0.6f, 3), solve(panel, 330, 55, 0.42f, 0.6f, 3));
  // Vividness 20 keeps the hue (8-bit channels blur a weak hue by a degree or two).
  EXPECT_NEAR(to_oklch(solve(panel, 25, 20, 0.5f, 0.5f, 1)).h, 25, 3.0);
}

TEST(Solve, LightnessSearch) {
  const Color panel = hexc("#fafbfc");
  // Bounds in either order; floor 1 takes the middle candidate.
  EXPECT_EQ(solve(panel, 250, 55, 0.6f, 0.42f, 4.5), solve(panel, 250, 55, 0.42f, 0.6f, 4.5));
  const float mid = 0.42f + (0.6f - 0.42f) * 12 / 24;
  EXPECT_EQ(solve(panel, 250, 55, 0.42f, 0.6f, 1), oklch(mid, max_chroma(mid, 250) * 0.55f * 0.9f, 250));
  // Equal bounds: every candidate is the same colour.
  EXPECT_EQ(solve(panel, 145, 55, 0.5f, 0.5f, 21), oklch(0.5f, max_chroma(0.5f, 145) * 0.55f * 0.9f, 145));

  // An impossible floor on mid grey gives the candidate of highest contrast.
  const Color grey = hexc("#777777");
  const Color best = solve(grey, 190, 55, 0.2f, 0.9f, 21);
  const double got = contrast_ratio(best, grey);
  for (int i = 0; i <= 24; ++i) {
    const float l = 0.2f + (0.9f - 0.2f) * static_cast<float>(i) / 24;
    EXPECT_LE(contrast_ratio(oklch(l, max_chroma(l, 190) * 0.55f * 0.9f, 190), grey), got) << i;
  }
  // A reachable floor is reached, inside the band.
  const Color dark_enough = solve(panel, 250, 55, 0.3f, 0.8f, 4.5);
  EXPECT_GE(contrast_ratio(dark_enough, panel), 4.5);
  const float l = to_oklch(dark_enough).l;
  EXPECT_GE(l, 0.29f);
  EXPECT_LE(l, 0.81f);

  // Vividness 0 is grey; NaN bounds are ignored, two give 0..1; NaN vividness counts as 0.
  const Color g = solve(panel, 250, 0, 0.42f, 0.6f, 3);
  EXPECT_EQ(g.r, g.g);
  EXPECT_EQ(g.g, g.b);
  EXPECT_EQ(solve(panel, 250, 55, std::nanf(""), 0.5f, 3), solve(panel, 250, 55, 0.5f, 0.5f, 3));
  EXPECT_EQ(solve(panel, 250, 55, std::nanf(""), std::nanf(""), 3), solve(panel, 250, 55, 0, 1, 3));
  EXPECT_EQ(solve(panel, 250, std::nanf(""), 0.42f, 0.6f, 3), g);
  EXPECT_EQ(solve(panel, 250, 55, 0.42f, 0.6f, 3).a, 255);
}

}  // namespace
}  // namespace vask_theme::accent
