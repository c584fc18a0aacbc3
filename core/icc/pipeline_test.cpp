/*
 * Checks pipeline_for from preset settings to converted pixels and error texts. The fixture writes
 * small generated profiles into a temporary folder and points the preset at it; each test then
 * changes fields of that preset and builds a fresh pipeline. Results are judged through
 * describe(), through casts to the concrete converter, and through the bytes that
 * source(...)->convert writes.
 */
#include "core/icc/pipeline.hpp"

#include <gtest/gtest.h>

#include "core/color/builtin.hpp"
#include "core/icc/lcms.hpp"
#include "core/icc/test_profiles.hpp"
#include "vask/base/error.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::icc {
namespace {

using vask_product::internal::TempDir;

// The range constructor keeps NUL bytes, which binary profiles contain; a C-string constructor
// would stop at the first one.
void write(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(p.parent_path());
  vask_product::internal::write_file(p, std::string(bytes.begin(), bytes.end()));
}

// The profiles lie in two sibling folders, so a test can tell a name resolved against the preset's
// folder from an absolute path or one that climbs out with "..".
class PipelineFor : public ::testing::Test {
 protected:
  void SetUp() override {
    write(dir / "media/film.icc", testing::cmyk_output_profile("Film CMYK"));
    write(dir / "other/elsewhere.icc", testing::cmyk_output_profile("Elsewhere CMYK"));
    write(dir / "media/display.icc", testing::rgb_profile("Display", false));
    write(dir / "media/wide.icc", testing::rgb_profile("Wide gamut", true));
    media.dir = dir / "media";
  }

  // A call that doesn't throw gives "(no error)", so a missing error shows up as a readable
  // mismatch in EXPECT_EQ.
  std::string error_of() {
    try {
      pipeline_for(media);
    } catch (const vask_base::Error& e) {
      return e.display();
    }
    return "(no error)";
  }

  TempDir dir;
  config::MediaPreset media;
};

TEST_F(PipelineFor, OutputProfileNames) {
  struct Case {
    std::string output_profile;
    std::string describe;  // or the error
  };
  // "builtin.icc" is not the keyword "builtin", so it is looked up as a file in the media folder,
  // where none exists.
  const std::string missing = (dir / "media/builtin.icc").string();
  // The explicit lengths 10 and 11 carry the embedded NUL and the "x" after it into the strings;
  // without them both would end at "film.icc".
  const Case cases[] = {
      {"builtin", "built-in placeholder CMYK (GCR 80%)"},
      {" BuiltIn \t", "built-in placeholder CMYK (GCR 80%)"},
      {"", "built-in placeholder CMYK (GCR 80%)"},
      {"   ", "built-in placeholder CMYK (GCR 80%)"},
      {"film.icc", "ICC: Film CMYK (Perceptual)"},
      {"  film.icc ", "ICC: Film CMYK (Perceptual)"},
      {(dir / "other/elsewhere.icc").string(), "ICC: Elsewhere CMYK (Perceptual)"},
      {"../other/elsewhere.icc", "ICC: Elsewhere CMYK (Perceptual)"},
      {"builtin.icc", "reading output profile " + missing + ": No such file or directory (os error 2)"},
      // The name ends at no NUL: film.icc is not the file named.
      {std::string("film.icc\0x", 10),
       "reading output profile " + (dir / "media").string() + std::string("/film.icc\0x", 11) +
           ": Invalid argument (os error 22)"},
      {"display.icc", "using output profile " + (dir / "media/display.icc").string() +
                          ": the output profile is an RGB profile; the printer needs a CMYK profile"},
  };
  for (const Case& c : cases) {
    media.color.output_profile = c.output_profile;
    std::string got;
    try {
      got = pipeline_for(media).describe();
    } catch (const vask_base::Error& e) {
      got = e.display();
    }
    EXPECT_EQ(got, c.describe) << "output_profile " << c.output_profile;
  }
}

TEST_F(PipelineFor, DefaultRgbProfile) {
  media.color.output_profile = "film.icc";
  // Two RGBA pixels of strong colour, where differing primaries show clearly; they become two CMYK
  // pixels, hence the 8 bytes of dst.
  const std::vector<uint8_t> src = {20, 220, 40, 255, 240, 20, 60, 255};
  auto convert = [&] {
    const color::Pipeline p = pipeline_for(media);
    std::vector<uint8_t> dst(8);
    p.source(std::nullopt, false)->convert(src, dst);
    return dst;
  };
  media.color.default_rgb_profile = "srgb";
  const auto srgb = convert();
  for (const char* same : {"sRGB", " srgb ", ""}) {
    media.color.default_rgb_profile = same;
    EXPECT_EQ(convert(), srgb) << same;
  }
  media.color.default_rgb_profile = " wide.icc ";
  EXPECT_NE(convert(), srgb);

  // The message names the setting as written (trimmed), not the resolved path.
  media.color.default_rgb_profile = " SRGB ";
  // Only the spellings "srgb" and "sRGB" select the built-in profile, so "SRGB" is taken as a file
  // name and fails to open.
  EXPECT_EQ(error_of(), "reading default RGB profile SRGB: No such file or directory (os error 2)");
  // U+00A0 and U+3000 are Unicode white space: trimming must cover more than ASCII.
  media.color.default_rgb_profile = "\u00a0SRGB\u3000";
  EXPECT_EQ(error_of(), "reading default RGB profile SRGB: No such file or directory (os error 2)");
}

TEST_F(PipelineFor, SettingsReachThePipeline) {
  media.color.output_profile = "film.icc";
  media.color.intent = config::Intent::Saturation;
  media.color.black_point_compensation = false;
  media.color.pure_colors = true;
  media.color.builtin_gcr = 1.5f;
  color::Pipeline p = pipeline_for(media);
  EXPECT_EQ(p.describe(), "ICC: Film CMYK (Saturation)");
  EXPECT_TRUE(p.pure_colors);
  EXPECT_FALSE(p.linearization_only);
  EXPECT_EQ(p.gcr, 1.0f);
  // A cast to a reference throws std::bad_cast if the converter is of another type, which fails
  // the test at this point.
  const auto& lcms = dynamic_cast<const Lcms&>(*p.converter);
  EXPECT_EQ(lcms.intent(), config::Intent::Saturation);
  EXPECT_FALSE(lcms.black_point_compensation());
  // Pure colours through an ICC transform: greys are black ink alone.
  std::vector<uint8_t> dst(4);
  // With pure colours on, grey 100 becomes 255 − 100 = 155 of black and no other ink.
  p.source(std::nullopt, false)->convert(std::vector<uint8_t>{100, 100, 100, 255}, dst);
  EXPECT_EQ(dst, (std::vector<uint8_t>{0, 0, 0, 155}));

  media.color.output_profile = "builtin";
  // Values outside 0 to 1 are clamped before Builtin sees them: −0.5 gives 0% and 7 gives 100%,
  // while 0.5 passes unchanged.
  for (auto [gcr, text] : {std::pair{-0.5f, "GCR 0%"}, std::pair{0.5f, "GCR 50%"}, std::pair{7.0f, "GCR 100%"}}) {
    media.color.builtin_gcr = gcr;
    p = pipeline_for(media);
    EXPECT_EQ(p.describe(), std::string("built-in placeholder CMYK (") + text + ")");
    EXPECT_EQ(dynamic_cast<const color::Builtin&>(*p.converter).gcr(), p.gcr);
  }
}

TEST_F(PipelineFor, LinearizationOnlyStillChecksTheProfile) {
  media.color.mode = config::ColorMode::LinearizationOnly;
  media.color.output_profile = "film.icc";
  const color::Pipeline p = pipeline_for(media);
  EXPECT_TRUE(p.linearization_only);
  // The converter is still the ICC one, which shows that the profile was opened although
  // describe() names the built-in model.
  EXPECT_NE(dynamic_cast<const Lcms*>(p.converter.get()), nullptr);
  EXPECT_EQ(p.describe(), "linearization only (built-in placeholder CMYK (GCR 80%))");
  // An embedded profile plays no part, even one that isn't a profile.
  const std::vector<uint8_t> junk(40, 9);
  std::vector<uint8_t> dst(4);
  p.source(color::Bytes(junk), false)->convert(std::vector<uint8_t>{128, 128, 128, 255}, dst);
  // The numbers agree with 80% GCR: grey 128 calls for 127 of ink, black takes 0.8 × 127 ≈ 102,
  // and each colour gets (127 − 102) / (255 − 102) × 255 ≈ 42.
  EXPECT_EQ(dst, (std::vector<uint8_t>{42, 42, 42, 102}));
  // With the second argument true, the first four source bytes come out unchanged and the fifth
  // has no effect on the result.
  p.source(color::Bytes(junk), true)->convert(std::vector<uint8_t>{1, 2, 3, 4, 5}, dst);
  EXPECT_EQ(dst, (std::vector<uint8_t>{1, 2, 3, 4}));

  media.color.output_profile = "display.icc";
  EXPECT_EQ(error_of(), "using output profile " + (dir / "media/display.icc").string() +
                           ": the output profile is an RGB profile; the printer needs a CMYK profile");
}

}  // namespace
}  // namespace corvel_core::icc
