/*
 * Pins the header's three outward forms (48 file bytes, debug-style text, JSON) and the hex helper
 * by comparing them with literal expected values. The JSON tests go both ways: good input must
 * read back equal, and bad input must give an exact message with line and column. header_json
 * builds the input and read_error turns the thrown error into text, so a change in the spacing of
 * header_json moves the expected columns.
 */
#include "core/prn/header.hpp"

#include <gtest/gtest.h>

#include "core/prn/test_util.hpp"

namespace corvel_core::prn {
namespace {

using vask_base::from_json;
using vask_base::to_json;

// Gives "no error" when the JSON reads, so an input that is wrongly accepted fails the comparison
// with its expected message.
std::string read_error(std::string_view json) {
  try {
    (void)from_json<PrnHeader>(json);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "no error";
}

std::string header_json(std::string_view magic) {
  return fmt::format(R"({{"magic": {}, "xdpi": 720, "ydpi": 720, "bytes_per_row": 4, "lines": 1, "width": 1,
    "width_m": 0.0, "channels": 1, "bpp": 2, "passes": 1, "field_0x28": 0, "field_0x2c": 0}})",
                     magic);
}

TEST(PrnHeader, FileFormIsLittleEndianAtFixedOffsets) {
  PrnHeader h;
  h.magic = {'H', 'S', 'N', '1'};
  h.xdpi = 0x01020304;
  h.ydpi = 720;
  h.bytes_per_row = 252;
  h.lines = 100;
  h.width = 1000;
  h.width_m = 1.0f;  // 0x3F800000
  h.channels = 4;
  h.bpp = 2;
  h.passes = 6;
  h.field_0x28 = 0xAABBCCDD;
  h.field_0x2c = 0;
  const auto b = to_bytes(h);
  // Low byte first: 720 is 0x02D0 and gives D0 02, 1000 is 0x03E8 and gives E8 03, and the float
  // 1.0 gives 00 00 80 3F.
  const std::vector<uint8_t> want = {'H', 'S', 'N', '1', 4, 3,    2,    1,    0xD0, 2, 0, 0, 252, 0, 0, 0,
                                     100, 0,   0,   0,   0xE8, 3, 0, 0, 0, 0, 0x80, 0x3F, 4, 0, 0, 0,
                                     2,   0,   0,   0,   6, 0, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), want);
  EXPECT_EQ(header_from_bytes(b), h);
}

TEST(PrnHeader, TextForm) {
  // 7200 pixels make 450 groups of 16, so a row is 1800 bytes; at 720 dpi they span 10 inches,
  // which is 0.254 m.
  const PrnHeader h = testing::header_for(7200, 3, 4);
  EXPECT_EQ(text(h),
            "PrnHeader { magic: [65, 66, 67, 68], xdpi: 720, ydpi: 720, bytes_per_row: 1800, lines: 3, width: 7200, "
            "width_m: 0.254, channels: 4, bpp: 2, passes: 1, field_0x28: 0, field_0x2c: 0 }");
}

TEST(PrnHeader, MagicTextForms) {
  struct Case {
    std::array<uint8_t, 4> bytes;
    const char* text;
  };
  // The edges of the printable range are covered: "!" and "~" stay text, while the space just
  // below and 0x7F just above force the hex form. "!~0x" stays text because "0x" matters at the
  // start alone.
  const Case cases[] = {
      {{'A', 'B', 'C', 'D'}, "ABCD"},
      {{0, 1, 2, 3}, "0x00010203"},
      {{'A', 'B', ' ', 'D'}, "0x41422044"},  // a space is not printable here
      {{'!', '~', '0', 'x'}, "!~0x"},
      {{0x7F, 'A', 'B', 'C'}, "0x7f414243"},
      // Written as it stands, "0x1A" would read back as one hex byte.
      {{'0', 'x', '1', 'A'}, "0x30783141"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(magic_str(c.bytes), c.text);
    EXPECT_EQ(magic_from_str(c.text), c.bytes) << c.text;
  }
  // Reading takes hex digits of either case, though magic_str writes lower case, so this input is
  // checked in one direction.
  EXPECT_EQ(magic_from_str("0xDEADbeef"), (std::array<uint8_t, 4>{0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST(PrnHeader, MagicReadErrors) {
  struct Case {
    const char* magic;
    const char* message;
  };
  // The columns mark the end of the magic value: "ABC" with its quotes is 5 characters from column
  // 11, so it ends at 15. Hex forms with 7 or 9 digits are refused for length, and a plus sign is
  // refused as a digit.
  const Case cases[] = {
      {R"("ABC")", "magic must be 4 bytes at line 1 column 15"},
      {R"("ABCDE")", "magic must be 4 bytes at line 1 column 17"},
      {R"("0x")", "magic must be 4 bytes at line 1 column 14"},
      {R"("0x0001020")", "magic must be 4 bytes at line 1 column 21"},
      {R"("0x000102030")", "magic must be 4 bytes at line 1 column 23"},
      {R"("0xZZ010203")", "invalid digit found in string at line 1 column 22"},
      {R"("0x+1010203")", "invalid digit found in string at line 1 column 22"},
      {R"(1234)", "invalid type: integer `1234`, expected a string at line 1 column 14"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(header_json(c.magic)), c.message) << c.magic;
}

TEST(PrnHeader, RecordReading) {
  struct Case {
    const char* json;
    const char* message;
  };
  // A missing key is noticed at the closing brace (column 30), a duplicate right after the second
  // key's name (column 35), before its value is read.
  const Case cases[] = {
      {R"({"magic": "ABCD", "ydpi": 720})", "missing field `xdpi` at line 1 column 30"},
      {R"({"magic": "ABCD", "xdpi": 1, "xdpi": 2})", "duplicate field `xdpi` at line 1 column 35"},
      {R"(["ABCD", 720, 720])", "invalid length 3, expected struct PrnHeader with 12 elements at line 1 column 18"},
      {R"({"magic": "ABCD", "xdpi": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 28"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.json), c.message) << c.json;
  // Unknown keys are skipped, and the array form takes the values in key order.
  const PrnHeader h = from_json<PrnHeader>(header_json(R"("0x00010203", "extra": [1, {}])"));
  // The "extra" key came in through the raw magic argument, and its nested array and object had to
  // be skipped whole for the later keys to be found.
  EXPECT_EQ(h.magic, (std::array<uint8_t, 4>{0, 1, 2, 3}));
  EXPECT_EQ(from_json<PrnHeader>(R"(["0x00010203", 720, 720, 4, 1, 1, 0.0, 1, 2, 1, 0, 0])"), h);
}

TEST(PrnSummary, JsonForm) {
  PrnSummary s;
  s.header = testing::header_for(7200, 2, 2);
  s.sha256 = std::string(64, 'a');
  // Ten thousand million does not fit in 32 bits, so this count shows that drops are written and
  // read at 64 bits.
  s.drops.per_channel = {{0, 1, 2, 3}, {0, 0, 0, 10000000000}};
  const std::string json = to_json(s);
  EXPECT_EQ(json, R"({
  "header": {
    "magic": "ABCD",
    "xdpi": 720,
    "ydpi": 720,
    "bytes_per_row": 1800,
    "lines": 2,
    "width": 7200,
    "width_m": 0.254,
    "channels": 2,
    "bpp": 2,
    "passes": 1,
    "field_0x28": 0,
    "field_0x2c": 0
  },
  "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
  "drops": {
    "per_channel": [
      [
        0,
        1,
        2,
        3
      ],
      [
        0,
        0,
        0,
        10000000000
      ]
    ]
  }
})");
  EXPECT_EQ(from_json<PrnSummary>(json), s);
  auto summary_error = [](std::string_view text) {
    try {
      (void)from_json<PrnSummary>(text);
    } catch (const vask_base::Error& e) {
      return e.display();
    }
    return std::string("no error");
  };
  // The faulty part is reported where it stands, ahead of the keys that are also missing from
  // these two inputs.
  EXPECT_EQ(summary_error(R"({"header": [], "sha256": "x"})"),
            "invalid length 0, expected struct PrnHeader with 12 elements at line 1 column 13");
  EXPECT_EQ(summary_error(R"({"drops": {"per_channel": [[0, 1, 2]]}})"),
            "invalid length 3, expected an array of length 4 at line 1 column 36");
  EXPECT_EQ(summary_error(R"({"header": )" + header_json(R"("ABCD")") + R"(, "drops": {"per_channel": []}})"),
            "missing field `sha256` at line 2 column 122");
}

TEST(PrnHex, LowerCaseTwoDigitsPerByte) {
  const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex(std::span<const uint8_t>(bytes)), "000fa0ff");
  // A default string_view has a null data pointer, so this covers the empty span made from it.
  EXPECT_EQ(hex(std::string_view()), "");
}

}  // namespace
}  // namespace corvel_core::prn
