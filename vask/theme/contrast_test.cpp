#include "vask/theme/contrast.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "vask/theme/test_support.hpp"

namespace vask_theme {
namespace {

Color grey(uint8_t v) { return Color{v, v, v, 255}; }
using test_support::hexc;

TEST(Contrast, RatioBoundsAndSymmetry) {
  EXPECT_DOUBLE_EQ(contrast_ratio(kBlack, kWhite), 21.0);
  const Color samples[] = {kBlack, kWhite, grey(0x77), hexc("#2678da"), hexc("#ffffff80"), hexc("#a1342c")};
  for (Color a : samples) {
    EXPECT_DOUBLE_EQ(contrast_ratio(a, a), 1.0);
    for (Color b : samples) {
      EXPECT_DOUBLE_EQ(contrast_ratio(a, b), contrast_ratio(b, a));
      EXPECT_GE(contrast_ratio(a, b), 1.0);
      EXPECT_LE(contrast_ratio(a, b), 21.0);
    }
  }
}

TEST(Contrast, TypedInkPushesShortInksToSeven) {
  // #777777 on white is about 4.48:1: it becomes the lightest grey that reaches 7:1.
  const Color pushed = readability::typed_ink(kWhite, grey(0x77));
  EXPECT_EQ(pushed.r, pushed.g);
  EXPECT_EQ(pushed.g, pushed.b);
  EXPECT_LT(pushed.r, 0x77);
  EXPECT_GE(contrast_ratio(pushed, kWhite), 7.0);
  EXPECT_LT(contrast_ratio(grey(pushed.r + 1), kWhite), 7.0);
  // #767676 reaches 4.5 already.
  EXPECT_EQ(readability::typed_ink(kWhite, grey(0x76)), grey(0x76));
  // On a dark fill the ink is mixed toward white.
  const Color on_dark = readability::typed_ink(grey(0x30), grey(0x60));
  EXPECT_GT(on_dark.r, 0x60);
  EXPECT_GE(contrast_ratio(on_dark, grey(0x30)), 7.0);
  // The fill is measured opaque: half-transparent white is white.
  EXPECT_EQ(readability::typed_ink(hexc("#ffffff80"), grey(0x77)), pushed);
}

TEST(Contrast, TypedEndTurnsAtEighteenPercent) {
  EXPECT_EQ(readability::typed_end(0.18), kWhite);
  EXPECT_EQ(readability::typed_end(0.1800001), kBlack);
  EXPECT_EQ(readability::typed_end(0.0), kWhite);
}

TEST(Contrast, HintInkStaysReadableAndDimmer) {
  const Tokens light = Tokens::light();
  EXPECT_EQ(readability::hint_ink(light, kWhite, hexc("#1b2430")), hexc("#6e7480"));

  // Both dim inks too weak: a dim ink is brought up to 4.5 but stays below the typed ink.
  Tokens t = light;
  t.text_dim = grey(0xc0);
  t.form_dim = grey(0xd0);
  const Color typed = kBlack;
  const Color hint = readability::hint_ink(t, kWhite, typed);
  EXPECT_GE(contrast_ratio(hint, kWhite), 4.5);
  EXPECT_LT(contrast_ratio(hint, kWhite), contrast_ratio(typed, kWhite));

  // A typed ink of only 4.6:1 leaves no dim ink between 4.5 and it: the typed ink is faded.
  const Color weak_typed = grey(0x75);
  const Color faded = readability::hint_ink(light, kWhite, weak_typed);
  EXPECT_GE(contrast_ratio(faded, kWhite), 4.5);
  EXPECT_LE(contrast_ratio(faded, kWhite), contrast_ratio(weak_typed, kWhite));
}

TEST(Contrast, ReadableFill) {
  // With nothing to keep readable the fill goes straight to round(0.4 × 255) = 102.
  EXPECT_EQ(readable_fill(grey(0x40), {}, 0.4f).a, 102);
  EXPECT_EQ(readable_fill(hexc("#40404080"), {}, 0.5f).a, 64);

  // Dark text on a light fill: the fill climbs until the text reads over black too.
  const Color inks[] = {hexc("#262a32")};
  const Color fill = hexc("#fafbfc");
  const Color r = readable_fill(fill, inks, 0.4f);
  EXPECT_GT(r.a, 102);
  EXPECT_LT(r.a, 255);
  for (Color back : {kBlack, kWhite}) {
    const Color f = composite(r, back);
    EXPECT_GE(contrast_ratio(composite(inks[0], f), f), 4.5);
  }
  const Color less = premultiplied(0xfa, 0xfb, 0xfc, static_cast<uint8_t>(r.a - 1));
  EXPECT_LT(contrast_ratio(composite(inks[0], composite(less, kBlack)), composite(less, kBlack)), 4.5);

  // An ink that can never read gives the opaque fill; fraction 1 keeps an opaque fill.
  const Color same[] = {grey(0x80)};
  EXPECT_EQ(readable_fill(grey(0x80), same, 0.4f), grey(0x80));
  EXPECT_EQ(readable_fill(grey(0x80), same, 1.0f), grey(0x80));
  EXPECT_EQ(readable_fill(fill, inks, 1.0f), fill);
  // A NaN fraction starts from alpha 0.
  EXPECT_EQ(readable_fill(grey(0x40), {}, std::nanf("")), (Color{0, 0, 0, 0}));
}

}  // namespace
}  // namespace vask_theme
