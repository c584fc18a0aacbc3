/*
 * Checks how WhiteSettings is read from TOML, turned into byte thresholds and written back as a
 * table. Bad input goes through error_of and is compared as a whole message, so wording, line and
 * column are all pinned. The remaining tests parse or build a record, then compare its fields, its
 * accessors and the result of a round trip through table_value.
 */
#include "core/config/white.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vask/base/toml.hpp"

namespace corvel_core::config {
namespace {

// Gives the displayed message of a failed parse, or "no error" when it succeeds. Another exception
// type isn't caught here, so it would fail the test.
std::string error_of(std::string_view toml) {
  try {
    (void)vask_base::from_toml<WhiteSettings>(toml);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "no error";
}

constexpr const char* kRequired = "choke_x_mm = 0.18\nchoke_y_mm = 0.15\ndensity = 1.0\n";

TEST(WhiteSettings, RequiredKeysInOrder) {
  struct Case {
    const char* toml;
    const char* error;
  };
  // A missing key is reported just past the last line's text: "mask_dpi = 600" has 14 characters,
  // hence column 15. A bad value is reported at its own last character, as in the mode case.
  const Case cases[] = {
      {"", "missing field `choke_x_mm` at line 1 column 1"},
      {"mask_dpi = 600\n", "missing field `choke_x_mm` at line 1 column 15"},
      {"density = 1\nchoke_y_mm = 0.1\n", "missing field `choke_x_mm` at line 2 column 17"},
      {"choke_x_mm = 0.2\n", "missing field `choke_y_mm` at line 1 column 17"},
      {"choke_x_mm = 0.2\ndensity = 1\n", "missing field `choke_y_mm` at line 2 column 12"},
      {"choke_x_mm = 0.2\nchoke_y_mm = 0.2\n", "missing field `density` at line 2 column 17"},
      {"choke_x_mm = 0.2\nchoke_y_mm = 0.2\ndensty = 1\n", "missing field `density` at line 3 column 11"},  // misspelt: ignored
      // Every present key is read before the required keys are tested.
      {"mode = \"x\"\n", "unknown variant `x`, expected one of `color_and_white`, `color_only`, `white_only` at line 1 column 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.toml), c.error) << c.toml;
}

TEST(WhiteSettings, ThreeRequiredKeysGetEveryOtherDefault) {
  const WhiteSettings w = vask_base::from_toml<WhiteSettings>(kRequired);
  // This equality would still hold if a member default were changed, so the literal checks below
  // pin the defaults themselves.
  EXPECT_EQ(w, WhiteSettings{});
  EXPECT_EQ(w.mode, PrintMode::ColorAndWhite);
  EXPECT_EQ(w.alpha_mode, AlphaMode::Threshold);
  EXPECT_EQ(w.alpha_threshold, 0.5f);
  EXPECT_EQ(w.mask_dpi, 720u);
  EXPECT_FALSE(w.boost_enabled);
  EXPECT_EQ(w.boost, 0.0f);
  EXPECT_EQ(w.floor, 1.0f);
  EXPECT_FALSE(w.black_knockout);
  EXPECT_EQ(w.black_knockout_lightness, 0.12f);
  EXPECT_FALSE(w.black_knockout_remove_color);
  EXPECT_EQ(w.white_highlight_threshold, 0.98f);
  EXPECT_EQ(w.background_removal, BackgroundRemoval::Off);
  EXPECT_EQ(w.background_key_rgb, (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(w.background_tolerance, 24.0f);
  // Whole numbers without a decimal point are accepted for the floating-point keys.
  EXPECT_EQ(vask_base::from_toml<WhiteSettings>("choke_x_mm = 0\nchoke_y_mm = 0\ndensity = 1\n").density, 1.0f);
}

TEST(WhiteSettings, TypeAndValueErrors) {
  struct Case {
    std::string extra;
    std::string error;
  };
  // 4294967296 is 2^32, one more than a uint32_t holds. An array of the wrong length is reported
  // at its closing bracket, a bad element at that element's last digit.
  const Case cases[] = {
      {"mask_dpi = 720.0", "invalid type: floating point `720.0`, expected u32 at line 4 column 16"},
      {"mask_dpi = -1", "invalid value: integer `-1`, expected u32 at line 4 column 13"},
      {"mask_dpi = 4294967296", "invalid value: integer `4294967296`, expected u32 at line 4 column 21"},
      {"black_knockout = 1", "invalid type: integer `1`, expected a boolean at line 4 column 18"},
      {"boost = \"2\"", "invalid type: string \"2\", expected f32 at line 4 column 11"},
      {"mode = \"White_Only\"", "unknown variant `White_Only`, expected one of `color_and_white`, `color_only`, `white_only` at line 4 column 19"},
      {"alpha_mode = \"Scaled\"", "unknown variant `Scaled`, expected `threshold` or `scaled` at line 4 column 21"},
      {"background_removal = \"none\"", "unknown variant `none`, expected one of `off`, `global`, `flood` at line 4 column 27"},
      {"background_key_rgb = [255, 255]", "invalid length 2, expected an array of length 3 at line 4 column 31"},
      {"background_key_rgb = [256, 0, 0]", "invalid value: integer `256`, expected u8 at line 4 column 25"},
      {"background_key_rgb = [0, -1, 0]", "invalid value: integer `-1`, expected u8 at line 4 column 27"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(std::string(kRequired) + c.extra + "\n"), c.error) << c.extra;
  // A wrong density needs its own text, because kRequired already sets the key and TOML forbids
  // defining it twice.
  EXPECT_EQ(error_of("choke_x_mm = 0.1\nchoke_y_mm = 0.1\ndensity = \"full\"\n"),
            "invalid type: string \"full\", expected f32 at line 3 column 16");
}

// Reading keeps the raw numbers; limits apply only in the accessors. Here mask_dpi 0 becomes 1 and
// alpha_threshold 2 becomes byte 255, while density stays 1.5.
TEST(WhiteSettings, OutOfRangeValuesLoadAsWritten) {
  const WhiteSettings w = vask_base::from_toml<WhiteSettings>(
      "choke_x_mm = -0.5\nchoke_y_mm = 3\ndensity = 1.5\nalpha_threshold = 2\nmask_dpi = 0\nmode = \"white_only\"\n");
  EXPECT_EQ(w.density, 1.5f);
  EXPECT_EQ(w.choke_x_mm, -0.5);
  EXPECT_EQ(w.mode, PrintMode::WhiteOnly);
  // The table form carries the unclamped values too, or the record would not compare equal.
  EXPECT_EQ(vask_base::from_node<WhiteSettings>(w.table_value()), w);
  EXPECT_EQ(w.effective_mask_dpi(), 1u);
  EXPECT_EQ(w.threshold_byte(), 255);
}

TEST(WhiteSettings, ByteThresholds) {
  struct Case {
    float fraction;
    uint8_t threshold;  // rounded, halves away from zero
    uint8_t highlight;  // rounded down
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 0.5 × 255 is 127.5, which separates the two roundings: 128 against 127. Values beyond either
  // end stop at 0 or 255, and NaN counts as 0.
  const Case cases[] = {
      {0.5f, 128, 127}, {0.98f, 250, 249}, {0.0f, 0, 0}, {1.0f, 255, 255}, {-3.0f, 0, 0}, {7.0f, 255, 255}, {nan, 0, 0},
  };
  for (const auto& c : cases) {
    WhiteSettings w;
    w.alpha_threshold = c.fraction;
    w.white_highlight_threshold = c.fraction;
    EXPECT_EQ(w.threshold_byte(), c.threshold) << c.fraction;
    EXPECT_EQ(w.highlight_byte(), c.highlight) << c.fraction;
  }
}

TEST(WhiteSettings, TableValueWidensAndReadsBack) {
  WhiteSettings w;
  // Differs from the default 255s, so losing this key on the way out or back would break the final
  // comparison.
  w.background_key_rgb = {250, 251, 252};
  const vask_base::Node t = w.table_value();
  ASSERT_EQ(t.entries().size(), 17u);
  // Entries come out sorted by key, not in the order the record lists its fields, where mode is
  // first.
  EXPECT_EQ(t.entries().front().first, "alpha_mode");
  EXPECT_EQ(t.entries().back().first, "white_highlight_threshold");
  EXPECT_EQ(vask_base::toml_value(*t.find("black_knockout_lightness")), "0.11999999731779099");
  EXPECT_EQ(vask_base::toml_value(*t.find("white_highlight_threshold")), "0.9800000190734863");
  EXPECT_EQ(vask_base::toml_value(*t.find("mask_dpi")), "720");
  EXPECT_EQ(vask_base::toml_value(*t.find("mode")), "\"color_and_white\"");
  EXPECT_EQ(vask_base::toml_value(*t.find("background_key_rgb")), "[250, 251, 252]");
  // Written out and read again, the widened values narrow back to the same 32-bit values.
  const vask_base::Node doc = vask_base::Node::table({{"white", t}});
  const vask_base::Node again = vask_base::parse_toml(vask_base::write_toml(doc));
  EXPECT_EQ(vask_base::from_node<WhiteSettings>(*again.find("white")), w);
}

}  // namespace
}  // namespace corvel_core::config
