/*
 * Pins the bytes of the built-in colour model, and of the row converters around it, to tables of
 * expected values. RGB pixels go through convert_rgba, and the device rows are compared with
 * literals or with gcr_pixel, the reference for both the lookup table and the row converter.
 * Destinations pre-filled with 0xAA show which bytes a conversion left alone. The BuiltinSource
 * tests build their converters through Builtin::source, where profiles, log events and errors come
 * into play.
 */
#include "core/color/builtin.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/color/convert.hpp"
#include "core/icc/test_profiles.hpp"
#include "core/jobs/testing.hpp"
#include "vask/base/error.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::color {
namespace {

using Cmyk = std::array<uint8_t, 4>;
using Rgb = std::array<uint8_t, 3>;

// Builds an RGBA row with alpha 255 and a destination of four device bytes for each source pixel,
// so the smaller-row rule cuts nothing off here.
std::vector<uint8_t> convert_rgba(const RowConvert& row, const std::vector<Rgb>& pixels) {
  std::vector<uint8_t> src, dst(pixels.size() * 4, 0);
  for (const Rgb& p : pixels) src.insert(src.end(), {p[0], p[1], p[2], 255});
  row.convert(src, dst);
  return dst;
}

Cmyk first(const std::vector<uint8_t>& dst) { return {dst[0], dst[1], dst[2], dst[3]}; }

TEST(BuiltinGcr, WorkedValues) {
  struct Case {
    Rgb rgb;
    Cmyk gcr80, gcr0, gcr100;
  };
  // For 200, 150, 100 the complementary inks are 55, 105 and 155. At gcr 0.8, k is 0.8 × 55 = 44,
  // and cyan becomes (55 − 44) ÷ (1 − 44 ÷ 255) ≈ 13.3, stored as 13. Black at gcr 1 is the
  // degenerate case: k reaches 1, the divisor 1 − k is zero, and the three inks are expected to be
  // 0.
  const Case cases[] = {
      {{255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0, 0, 0}, {255, 255, 255, 204}, {255, 255, 255, 0}, {0, 0, 0, 255}},
      {{128, 128, 128}, {42, 42, 42, 102}, {127, 127, 127, 0}, {0, 0, 0, 127}},
      {{255, 0, 0}, {0, 255, 255, 0}, {0, 255, 255, 0}, {0, 255, 255, 0}},
      {{200, 150, 100}, {13, 74, 134, 44}, {55, 105, 155, 0}, {0, 64, 128, 55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]));
    EXPECT_EQ(gcr_pixel(c.rgb[0], c.rgb[1], c.rgb[2], 0.8f), c.gcr80);
    EXPECT_EQ(gcr_pixel(c.rgb[0], c.rgb[1], c.rgb[2], 0.0f), c.gcr0);
    EXPECT_EQ(gcr_pixel(c.rgb[0], c.rgb[1], c.rgb[2], 1.0f), c.gcr100);
    // The row converter gives the same as the pixel function, alpha playing no part.
    EXPECT_EQ(first(convert_rgba(BuiltinRgb(nullptr, 0.8f), {c.rgb})), c.gcr80);
  }
}

// The looked-up replacement gives gcr_pixel's bytes for every colour, at the shipped gcr, the
// two ends and one with no short binary form; the row converter goes through it.
TEST(BuiltinGcr, TableGivesThePixelFunctionForEveryColour) {
  for (const float gcr : {0.8f, 0.0f, 1.0f, 0.37f}) {
    const GcrTable table(gcr);
    size_t differ = 0;
    for (unsigned r = 0; r < 256; ++r)
      for (unsigned g = 0; g < 256; ++g)
        for (unsigned b = 0; b < 256; ++b) {
          const auto R = static_cast<uint8_t>(r), G = static_cast<uint8_t>(g), B = static_cast<uint8_t>(b);
          // The count goes up only on a mismatch, and its old value is 0 only for the first one,
          // so a wrong table reports one colour and a total instead of up to 16.7 million
          // failures.
          if (table(R, G, B) != gcr_pixel(R, G, B, gcr) && differ++ == 0)
            ADD_FAILURE() << "gcr " << gcr << " first differs at " << r << "," << g << "," << b;
        }
    EXPECT_EQ(differ, 0u) << "gcr " << gcr;
  }
  const std::vector<Rgb> row{{3, 200, 90}, {255, 254, 0}, {17, 17, 17}};
  const std::vector<uint8_t> got = convert_rgba(BuiltinRgb(nullptr, 0.37f), row);
  for (size_t i = 0; i < row.size(); ++i)
    EXPECT_EQ((Cmyk{got[i * 4], got[i * 4 + 1], got[i * 4 + 2], got[i * 4 + 3]}),
              gcr_pixel(row[i][0], row[i][1], row[i][2], 0.37f));
}

TEST(BuiltinGcr, ExtremesOfTheReplacement) {
  // gcr 0 never uses black; gcr 1 leaves at least one of C, M, Y empty on every colour.
  for (int v = 0; v < 256; v += 5) {
    for (const Rgb rgb : {Rgb{uint8_t(v), uint8_t(255 - v), 40}, Rgb{uint8_t(v), uint8_t(v), uint8_t(v)}}) {
      EXPECT_EQ(gcr_pixel(rgb[0], rgb[1], rgb[2], 0.0f)[3], 0);
      const Cmyk full = gcr_pixel(rgb[0], rgb[1], rgb[2], 1.0f);
      // At gcr 1, k equals the least ink, so subtracting k leaves that ink at zero. Which of the
      // three is least changes with v, hence the minimum.
      EXPECT_EQ(std::min({full[0], full[1], full[2]}), 0) << v;
    }
  }
}

TEST(BuiltinRgb, ConvertsOnlyWholePixelsThatFit) {
  const BuiltinRgb row(nullptr, 0.8f);
  // Three source pixels and a destination of two pixels and two stray bytes.
  const std::vector<uint8_t> src = {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255};
  // 12 source bytes make three pixels and 10 destination bytes make two, so two are converted and
  // the last two bytes must still read 0xAA.
  std::vector<uint8_t> dst(10, 0xAA);
  row.convert(src, dst);
  EXPECT_EQ(dst, (std::vector<uint8_t>{255, 255, 255, 204, 42, 42, 42, 102, 0xAA, 0xAA}));
  // A source with a partial pixel at its end converts one pixel and leaves the rest.
  std::vector<uint8_t> dst2(8, 0xAA);
  row.convert(std::span(src).first(6), dst2);
  EXPECT_EQ(dst2, (std::vector<uint8_t>{255, 255, 255, 204, 0xAA, 0xAA, 0xAA, 0xAA}));
}

TEST(BuiltinProof, InkColours) {
  struct Case {
    Cmyk cmyk;
    Rgb rgb;
  };
  // The 128 cyan row shows partial coverage: 128 ÷ 255 ≈ 0.502 of the way from paper to full cyan,
  // so red is 255 − 0.502 × 255 ≈ 127 and green is 255 − 0.502 × 97 ≈ 206.
  const Case cases[] = {
      {{0, 0, 0, 0}, {255, 255, 255}},   {{0, 0, 0, 255}, {30, 30, 30}},
      {{255, 0, 0, 0}, {0, 158, 224}},   {{0, 255, 0, 0}, {224, 0, 132}},
      {{0, 0, 255, 0}, {255, 230, 0}},   {{255, 255, 255, 255}, {0, 0, 0}},
      {{128, 0, 0, 0}, {127, 206, 239}},
  };
  std::vector<uint8_t> src, dst(sizeof(cases) / sizeof(cases[0]) * 3 + 2, 0xAA);
  for (const Case& c : cases) src.insert(src.end(), c.cmyk.begin(), c.cmyk.end());
  src.push_back(7);  // a partial pixel: ignored
  Builtin(0.3f).proof(src, dst);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ((Rgb{dst[3 * i], dst[3 * i + 1], dst[3 * i + 2]}), cases[i].rgb) << i;
  EXPECT_EQ(dst[dst.size() - 1], 0xAA);
  EXPECT_EQ(dst[dst.size() - 2], 0xAA);
}

TEST(BuiltinDescribe, GcrInPercentRoundedToEven) {
  struct Case {
    float gcr;
    const char* text;
  };
  // 0.125 and 0.375 have exact binary forms, so times 100 they give exactly 12.5 and 37.5 and
  // really do test the tie rule.
  const Case cases[] = {
      {0.8f, "built-in placeholder CMYK (GCR 80%)"},
      {0.0f, "built-in placeholder CMYK (GCR 0%)"},
      {1.0f, "built-in placeholder CMYK (GCR 100%)"},
      {0.125f, "built-in placeholder CMYK (GCR 12%)"},  // 12.5: the tie goes to the even 12
      {0.375f, "built-in placeholder CMYK (GCR 38%)"},  // 37.5 goes to 38
      {0.456f, "built-in placeholder CMYK (GCR 46%)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Builtin(c.gcr).describe(), c.text) << c.gcr;
}

TEST(Passthrough, CopiesInksAndDropsAlpha) {
  // Eleven source bytes hold two five-byte pixels, with alphas 99 and 0, and a stray 5; nine
  // destination bytes hold two device pixels and one byte that must stay.
  const std::vector<uint8_t> src = {1, 2, 3, 4, 99, 10, 20, 30, 40, 0, 5};
  std::vector<uint8_t> dst(9, 0xAA);
  Passthrough().convert(src, dst);
  EXPECT_EQ(dst, (std::vector<uint8_t>{1, 2, 3, 4, 10, 20, 30, 40, 0xAA}));
}

// An inner converter that writes a fixed device colour, standing for an ICC transform.
class Fixed final : public RowConvert {
 public:
  explicit Fixed(Cmyk v) : v_(v) {}
  void convert(Bytes, std::span<uint8_t> dst) const noexcept override {
    // The source is ignored, so the destination's size alone sets the pixel count; a tail shorter
    // than four bytes is not written.
    for (size_t i = 0; i + 4 <= dst.size(); i += 4) std::copy(v_.begin(), v_.end(), &dst[i]);
  }

 private:
  Cmyk v_;
};

TEST(Wrapped, PureCmykKeepsSingleInks) {
  const auto inner = std::make_shared<Fixed>(Cmyk{9, 9, 9, 9});
  struct Case {
    Cmyk src;
    Cmyk pure_on;
  };
  // No source here is 9, 9, 9, 9, so those bytes in a result can only have come from the inner
  // converter.
  const Case cases[] = {
      {{0, 0, 0, 200}, {0, 0, 0, 200}},  // one ink: kept exactly
      {{0, 0, 0, 0}, {0, 0, 0, 0}},      // paper white
      {{0, 77, 0, 0}, {0, 77, 0, 0}},
      {{10, 20, 0, 0}, {9, 9, 9, 9}},    // two inks: the converter decides
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> src = {c.src[0], c.src[1], c.src[2], c.src[3], 255};
    std::vector<uint8_t> on(4), off(4);
    Wrapped(inner, true, true).convert(src, on);
    Wrapped(inner, false, true).convert(src, off);
    EXPECT_EQ(first(on), c.pure_on);
    EXPECT_EQ(first(off), (Cmyk{9, 9, 9, 9}));
  }
}

TEST(Wrapped, PureRgbGreysPrintWithBlackAlone) {
  const auto gcr = std::make_shared<BuiltinRgb>(nullptr, 0.8f);
  // Grey 0 shows the difference clearly: replacement at 0.8 gives 255, 255, 255, 204, while the
  // rule gives K 255 alone. Grey 255 ends as an empty pixel.
  for (int v = 0; v < 256; ++v) {
    const Rgb grey{uint8_t(v), uint8_t(v), uint8_t(v)};
    EXPECT_EQ(first(convert_rgba(Wrapped(gcr, true, false), {grey})), (Cmyk{0, 0, 0, uint8_t(255 - v)})) << v;
  }
  EXPECT_EQ(first(convert_rgba(Wrapped(gcr, false, false), {{128, 128, 128}})), (Cmyk{42, 42, 42, 102}));
  // Not a grey: left to the converter.
  EXPECT_EQ(first(convert_rgba(Wrapped(gcr, true, false), {{128, 128, 129}})),
            gcr_pixel(128, 128, 129, 0.8f));
}

TEST(Wrapped, LeavesPixelsBeyondTheShorterRow) {
  const auto gcr = std::make_shared<BuiltinRgb>(nullptr, 0.8f);
  const std::vector<uint8_t> src = {100, 100, 100, 255, 50, 50, 50, 255};
  // Seven bytes hold one device pixel, so the second grey is dropped, and the three remaining
  // bytes must survive both the inner conversion and the rule's own pass. The first grey becomes K
  // 255 − 100 = 155.
  std::vector<uint8_t> dst(7, 0xAA);
  Wrapped(gcr, true, false).convert(src, dst);
  EXPECT_EQ(dst, (std::vector<uint8_t>{0, 0, 0, 155, 0xAA, 0xAA, 0xAA}));
}

// [SECTION] Built-in converter with embedded profiles

TEST(BuiltinSource, CmykPassesThroughAndWarnsAboutAProfile) {
  vask_product::internal::TempDir home;
  vask_product::internal::ScopedEnv env;
  env.set("CORVEL_USER_DIR", home.path().string());
  const jobs::testing::LogCapture log;
  const Builtin b(0.8f);
  const std::vector<uint8_t> src = {1, 2, 3, 4, 5};
  std::vector<uint8_t> dst(4);

  b.source(std::nullopt, true)->convert(src, dst);
  EXPECT_EQ(dst, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_TRUE(log.events().empty());

  const std::vector<uint8_t> profile = icc::testing::cmyk_output_profile("Film CMYK");
  // Zeroed again so that bytes left by the first conversion can't satisfy the second comparison.
  dst.assign(4, 0);
  b.source(profile, true)->convert(src, dst);
  EXPECT_EQ(dst, (std::vector<uint8_t>{1, 2, 3, 4}));
  // A warning event of the colour target, once, and nothing in the application log.
  const std::vector<jobs::LogEvent> events = log.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, jobs::LogLevel::Warn);
  EXPECT_EQ(events[0].target, "corvel_core::color");
  EXPECT_EQ(events[0].message,
            "CMYK artwork has an embedded profile but the output is the built-in model; passing CMYK through "
            "unchanged");
  EXPECT_FALSE(std::filesystem::exists(home / "logs/app.log"));
}

TEST(BuiltinSource, RgbProfilesOtherThanSrgbAreConvertedFirst) {
  const Builtin b(0.8f);
  // The same wide-gamut profile twice: once calling itself sRGB, once not.
  const auto named_srgb = icc::testing::rgb_profile("Studio sRGB-ish", true);
  // Both profiles are built with the same flag and differ only in the description, so any
  // difference in treatment comes from the name.
  const auto wide = icc::testing::rgb_profile("Wide gamut", true);
  const std::vector<Rgb> pixels = {{20, 200, 40}, {230, 30, 90}};

  const auto plain = convert_rgba(*b.source(std::nullopt, false), pixels);
  EXPECT_EQ(convert_rgba(*b.source(named_srgb, false), pixels), plain);

  const RowConvertPtr converted = b.source(wide, false);
  ASSERT_NE(dynamic_cast<const BuiltinRgb*>(converted.get()), nullptr);
  EXPECT_NE(dynamic_cast<const BuiltinRgb&>(*converted).to_srgb(), nullptr);
  EXPECT_NE(convert_rgba(*converted, pixels), plain);
}

TEST(BuiltinSource, UnusableRgbProfilesFailTheArtwork) {
  const Builtin b(0.8f);
  struct Case {
    std::vector<uint8_t> profile;
    std::string message;
  };
  const Case cases[] = {
      {{}, "bad ICC profile: Requested data is empty or does not exist."},
      {{1, 2, 3, 4, 5, 6, 7, 8},
       "bad ICC profile: Could not create the object.\nThe reason is not known, but it's usually caused "
       "by wrong input parameters."},
      {icc::testing::gray_profile("Grey 2.2"),
       "creating RGB→sRGB transform: Could not create the object.\nThe reason is not known, but it's "
       "usually caused by wrong input parameters."},
  };
  for (const Case& c : cases) {
    try {
      // An empty vector still makes a set optional, so it counts as a bad profile, not as none.
      // The error has to come from source itself, since convert is noexcept and returns nothing.
      b.source(c.profile, false);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display(), c.message);
    }
  }
}

TEST(UnitToByte, RoundsHalvesAwayAndClamps) {
  struct Case {
    float v;
    uint8_t byte;
  };
  // 0.998 × 255 ≈ 254.49 stays at 254. NaN fails the test v > 0 and takes the same exit as zero
  // and negatives, before any conversion to an integer.
  const Case cases[] = {
      {0.0f, 0},       {1.0f, 255},    {-0.5f, 0},         {2.0f, 255},
      {0.5f, 128},     // 127.5 rounds away from zero
      {0.2f, 51},      {0.998f, 254},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(unit_to_byte(c.v), c.byte) << c.v;
}

}  // namespace
}  // namespace corvel_core::color
