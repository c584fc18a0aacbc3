#include "core/marks/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvel_core::marks {
namespace {

using std::chrono::seconds;

std::chrono::sys_seconds at(int64_t unix_seconds) { return std::chrono::sys_seconds(seconds(unix_seconds)); }

// A glyph's rows as "0E 11 ..." top row first.
std::string rows(uint64_t g) {
  std::string out;
  for (int r = 0; r < 7; ++r) out += fmt::format("{}{:02X}", r ? " " : "", (g >> (8 * r)) & 0xFF);
  return out;
}

// A bitmap as text: "#" inked, "." blank, one line a row.
std::string picture(const TextBitmap& bm) {
  std::string out;
  for (uint32_t y = 0; y < bm.height; ++y) {
    for (uint32_t x = 0; x < bm.width; ++x) out += bm.pixels[y * bm.width + x] ? '#' : '.';
    out += '\n';
  }
  return out;
}

constexpr const char* kQuestion = "0E 11 01 02 04 00 04";

TEST(BitmapText, GlyphRows) {
  struct Case {
    char32_t cp;
    const char* rows;
  };
  const Case cases[] = {
      {U' ', "00 00 00 00 00 00 00"}, {U'#', "0A 0A 1F 0A 1F 0A 0A"}, {U'%', "18 19 02 04 08 13 03"},
      {U'/', "01 01 02 04 08 10 10"}, {U'0', "0E 11 13 15 19 11 0E"}, {U'3', "1F 02 04 02 01 11 0E"},
      {U'9', "0E 11 11 0F 01 02 0C"}, {U':', "00 0C 0C 00 0C 0C 00"}, {U'=', "00 00 1F 00 1F 00 00"},
      {U'A', "0E 11 11 1F 11 11 11"}, {U'G', "0E 11 10 17 11 11 0F"}, {U'J', "07 02 02 02 02 12 0C"},
      {U'Q', "0E 11 11 11 15 12 0D"}, {U'S', "0F 10 10 0E 01 01 1E"}, {U'W', "11 11 11 15 15 15 0A"},
      {U'Z', "1F 01 02 04 08 10 1F"}, {U'_', "00 00 00 00 00 00 1F"}, {U'?', kQuestion},
      // Lower case folds to upper case.
      {U'a', "0E 11 11 1F 11 11 11"}, {U'z', "1F 01 02 04 08 10 1F"},
      // No drawing of their own, or outside the table: the question mark.
      {U'!', kQuestion}, {U'"', kQuestion}, {U'$', kQuestion}, {U'&', kQuestion}, {U'\'', kQuestion},
      {U'*', kQuestion}, {U',', kQuestion}, {U';', kQuestion}, {U'@', kQuestion}, {U'[', kQuestion},
      {U'\\', kQuestion}, {U']', kQuestion}, {U'^', kQuestion}, {U'`', kQuestion}, {U'{', kQuestion},
      {U'}', kQuestion}, {U'~', kQuestion}, {0x7F, kQuestion}, {0x07, kQuestion}, {0x00, kQuestion},
      {U'é', kQuestion}, {0x1F600, kQuestion}, {0xFFFFFFFF, kQuestion},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(glyph(c.cp)), c.rows) << std::hex << uint32_t(c.cp);
  // Row 0 in the lowest byte, the top byte zero.
  EXPECT_EQ(glyph(U'A'), 0x001111111F11110Eull);
}

TEST(BitmapText, TextBitmap) {
  const TextBitmap ab = text_bitmap("AB");
  EXPECT_EQ(ab.width, 12u);
  EXPECT_EQ(ab.height, 7u);
  ASSERT_EQ(ab.pixels.size(), 84u);
  EXPECT_EQ(picture(ab),
            ".###..####..\n"
            "#...#.#...#.\n"
            "#...#.#...#.\n"
            "#####.####..\n"
            "#...#.#...#.\n"
            "#...#.#...#.\n"
            "#...#.####..\n");

  const TextBitmap empty = text_bitmap("");
  EXPECT_EQ(empty.width, 0u);
  EXPECT_EQ(empty.height, 7u);
  EXPECT_TRUE(empty.pixels.empty());

  // Characters, not bytes: a two-byte letter is one fallback glyph; so is a stray byte.
  for (const char* one : {"\xc3\xa9", "\xff", "?"}) {
    const TextBitmap bm = text_bitmap(one);
    EXPECT_EQ(bm.width, 6u) << one;
    EXPECT_EQ(picture(bm), picture(text_bitmap("?"))) << one;
  }
  EXPECT_EQ(text_bitmap("\xf0\x9f\x98\x80x").width, 12u);
  EXPECT_EQ(picture(text_bitmap("ab")), picture(ab));
}

TEST(BitmapText, ScaledSpansMatchTheBitmapScaledUp) {
  const std::string text = "AB-1%";
  const uint32_t sx = 3, sy = 2;
  const int64_t x0 = 5, y0 = 4;
  const TextBitmap bm = text_bitmap(text);
  const int64_t w = x0 + bm.width * sx + 2, h = y0 + 7 * sy + 2;
  std::vector<int> grid(static_cast<size_t>(w * h), 0);
  int64_t last_row = -1;
  for_each_scaled_span(text, sx, sy, x0, y0, [&](int64_t row, int64_t begin, int64_t end) {
    EXPECT_GE(row, last_row);  // rows come top to bottom
    last_row = row;
    ASSERT_LT(begin, end);
    for (int64_t x = begin; x < end; ++x) ++grid[static_cast<size_t>(row * w + x)];
  });
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const bool inside = x >= x0 && y >= y0 && x < x0 + bm.width * sx && y < y0 + 7 * sy;
      const int want = inside ? bm.pixels[static_cast<size_t>((y - y0) / sy * bm.width + (x - x0) / sx)] : 0;
      ASSERT_EQ(grid[static_cast<size_t>(y * w + x)], want) << x << "," << y;
    }

  // A glyph row's set bits form one span: the bar of "-" at 2 × 1 cells.
  std::vector<std::string> spans;
  for_each_scaled_span("-", 2, 1, 10, 0, [&](int64_t row, int64_t b, int64_t e) {
    spans.push_back(fmt::format("{}:{}-{}", row, b, e));
  });
  EXPECT_EQ(spans, std::vector<std::string>{"3:10-20"});
}

TEST(BitmapText, TodayUtc) {
  struct Case {
    int64_t unix_seconds;
    const char* date;
  };
  const Case cases[] = {
      {951868799, "2000-02-29"},    // 2000-02-29T23:59:59Z, a leap day of a century year
      {951868800, "2000-03-01"},    // 2000-03-01T00:00:00Z
      {4107542399, "2100-02-28"},   // 2100 is not a leap year
      {4107542400, "2100-03-01"},
      {0, "1970-01-01"},
      {-86400, "1970-01-01"},       // 1969-12-31: a clock before 1970 counts as 1970-01-01
      {-1, "1970-01-01"},
      {1741176000, "2025-03-05"},
      {253402300799, "9999-12-31"},
      {253402300800, "10000-01-01"},  // at least four digits
  };
  for (const auto& c : cases) EXPECT_EQ(today_utc(at(c.unix_seconds)), c.date) << c.unix_seconds;
  EXPECT_EQ(today_utc().size(), 10u);
}

TEST(BitmapText, LabelText) {
  layout::Layout l;
  l.name = "Order 17";
  l.sheet_length_mm = 1234.4;
  const auto day = at(1741176000);  // 2025-03-05
  EXPECT_EQ(label_text(l, day), "ORDER 17  2025-03-05  1234MM");

  struct Case {
    const char* name;
    double length_mm;
    const char* expected;
  };
  const Case cases[] = {
      {"", 10, "  2025-03-05  10MM"},
      {"a", 999.5, "A  2025-03-05  1000MM"},   // ties to even
      {"a", 1000.5, "A  2025-03-05  1000MM"},
      {"a", 0.5, "A  2025-03-05  0MM"},
      {"a", 1.5, "A  2025-03-05  2MM"},
      {"a", 1000.5000001, "A  2025-03-05  1001MM"},
      {"a", -0.0, "A  2025-03-05  0MM"},  // a layout may hold -0 (it passes the range check)
      {"Straße", 1, "STRASSE  2025-03-05  1MM"},   // full upper-casing: one letter becomes two
      {"ﬁle", 1, "FILE  2025-03-05  1MM"},
      {"Café", 1, "CAFÉ  2025-03-05  1MM"},
  };
  for (const auto& c : cases) {
    l.name = c.name;
    l.sheet_length_mm = c.length_mm;
    EXPECT_EQ(label_text(l, day), c.expected) << c.name << " " << c.length_mm;
  }
  l.name = "Straße";
  EXPECT_EQ(text_bitmap(label_text(l, day)).width, 6u * 24);
}

}  // namespace
}  // namespace corvel_core::marks
