/*
 * Pins down the exact text of each number form and the edges of the checked conversions. One table
 * drives the four 64-bit forms side by side, so a change to the shared formatting shows up in the
 * column it breaks. Separate tests cover non-finite values, 32-bit digits, quoting and integer
 * casts, where the inputs sit on or next to a limit.
 */
#include "vask/base/number.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vask_base {
namespace {

struct F64Case {
  double v;
  const char* message;  // fmt_f64
  const char* toml;     // toml_f64
  const char* json;     // json_f64
  const char* debug;    // debug_f64
};

// Reference forms: shortest round-trip digits laid out by hand; the JSON column follows the
// layout of shortest-digit JSON writers (plain from 1e-5 up to below 1e16).
const F64Case kF64[] = {
    {0.1, "0.1", "0.1", "0.1", "0.1"},
    {1.0, "1", "1.0", "1.0", "1.0"},
    {-2.5, "-2.5", "-2.5", "-2.5", "-2.5"},
    {0.0, "0", "0.0", "0.0", "0.0"},
    {-0.0, "-0", "-0.0", "-0.0", "-0.0"},
    {1e16, "10000000000000000", "10000000000000000.0", "1e16", "1e16"},
    {9999999999999998.0, "9999999999999998", "9999999999999998.0", "9999999999999998.0", "9999999999999998.0"},
    {1e-7, "0.0000001", "0.0000001", "1e-7", "1e-7"},
    {1e-5, "0.00001", "0.00001", "0.00001", "1e-5"},
    {1.5e-6, "0.0000015", "0.0000015", "1.5e-6", "1.5e-6"},
    {123456.789, "123456.789", "123456.789", "123456.789", "123456.789"},
    {1e21, "1000000000000000000000", "1000000000000000000000.0", "1e21", "1e21"},
};

TEST(NumberText, F64Forms) {
  for (const auto& c : kF64) {
    // Names the failing row by its message form.
    SCOPED_TRACE(c.message);
    EXPECT_EQ(fmt_f64(c.v), c.message);
    // A row may leave its TOML form null to skip this check.
    if (c.toml) {
      EXPECT_EQ(toml_f64(c.v), c.toml);
    }
    EXPECT_EQ(json_f64(c.v), c.json);
    EXPECT_EQ(debug_f64(c.v), c.debug);
  }
  // The smallest subnormal: 323 zeros after the point, then its one digit; no exponent.
  EXPECT_EQ(fmt_f64(5e-324), "0." + std::string(323, '0') + "5");
  // The two forms differ just on whole values, where TOML adds .0, so a pure fraction gives the
  // same text.
  EXPECT_EQ(toml_f64(5e-324), fmt_f64(5e-324));
  EXPECT_EQ(json_f64(5e-324), "5e-324");
  EXPECT_EQ(debug_f64(5e-324), "5e-324");
}

// The forms disagree on spelling: messages write NaN, TOML writes nan, and JSON falls back to null
// for infinities as well.
TEST(NumberText, NonFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(fmt_f64(nan), "NaN");
  EXPECT_EQ(toml_f64(nan), "nan");
  EXPECT_EQ(json_f64(nan), "null");
  EXPECT_EQ(fmt_f64(inf), "inf");
  EXPECT_EQ(fmt_f64(-inf), "-inf");
  EXPECT_EQ(toml_f64(-inf), "-inf");
  EXPECT_EQ(json_f64(inf), "null");
}

TEST(NumberText, F32KeepsItsOwnDigitsAndWidensOnRequest) {
  EXPECT_EQ(fmt_f32(0.254f), "0.254");
  EXPECT_EQ(toml_f32(0.35f), "0.35");
  EXPECT_EQ(json_f32(0.35f), "0.35");
  // One digit with point 3 is padded with two zeros before .0 is added.
  EXPECT_EQ(toml_f32(100.0f), "100.0");
  // Widened: the 64-bit float equal to the 32-bit value.
  EXPECT_EQ(toml_f64(static_cast<double>(0.35f)), "0.3499999940395355");
  EXPECT_EQ(toml_f64(static_cast<double>(85.3f)), "85.30000305175781");
  EXPECT_EQ(toml_f64(static_cast<double>(0.55f)), "0.550000011920929");
}

TEST(NumberText, Quoted) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"abc", "\"abc\""},
      {"a\"b", "\"a\\\"b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"tab\there\nnl\r", "\"tab\\there\\nnl\\r\""},
      {"\x1b", "\"\\u{1b}\""},
      {"\x7f", "\"\\u{7f}\""},
      {"a\xc2\x85" "b\xc2\x9f", "\"a\\u{85}b\\u{9f}\""},  // controls beyond ASCII (NEL, APC)
      {"\xc2\xa0\xc2\x7f", "\"\xc2\xa0\xc2\\u{7f}\""},     // no-break space stays; a stray lead byte too
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // other characters stay as they are
      {"it's", "\"it's\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted(c.in), c.out) << c.in;
  // The explicit length is needed because a string_view made from a plain literal would stop at
  // the NUL and be empty.
  EXPECT_EQ(quoted(std::string_view("\0x", 2)), "\"\\0x\"");
}

TEST(CheckedConversion, SaturatesAndRefuses) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 300 lies past the exclusive upper bound of 256 and clamps to 255.
  EXPECT_EQ(saturating_cast<uint8_t>(300.0), 255);
  EXPECT_EQ(saturating_cast<uint8_t>(-3.0), 0);
  EXPECT_EQ(saturating_cast<uint8_t>(nan), 0);
  EXPECT_EQ(saturating_cast<int32_t>(-2.9), -2);
  EXPECT_EQ(saturating_cast<int64_t>(1e300), std::numeric_limits<int64_t>::max());
  // This double is exactly 2^64, the exclusive upper bound itself, so it tests that the comparison
  // is >= and not >.
  EXPECT_EQ(saturating_cast<uint64_t>(1.8446744073709552e19), std::numeric_limits<uint64_t>::max());
  // Truncation comes before the range test, so the fraction above the maximum is dropped and the
  // value fits; 2^32 on the next line is the first that doesn't.
  EXPECT_EQ(checked_cast<uint32_t>(4294967295.9), 4294967295u);
  EXPECT_FALSE(checked_cast<uint32_t>(4294967296.0));
  EXPECT_FALSE(checked_cast<int32_t>(nan));
  // Just above 2^63, about 9.22e18, so it fits a uint64_t but not an int64_t.
  EXPECT_FALSE(checked_cast<int64_t>(9.3e18));
  EXPECT_EQ(checked_cast<int64_t>(-9.2e18), static_cast<int64_t>(-9.2e18));
  // Halves go away from zero; rounding to even would give 2 and -2.
  EXPECT_EQ(checked_round<int32_t>(2.5), 3);
  EXPECT_EQ(checked_round<int32_t>(-2.5), -3);
}

}  // namespace
}  // namespace vask_base
