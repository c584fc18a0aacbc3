/*
 * Turns text into pixels of a fixed font and composes the sheet label that is drawn with it. UTF-8
 * is decoded to code points, each code point becomes a 64-bit glyph, and the glyph's rows are read
 * out either into a byte bitmap or as runs scaled to device pixels. Counting characters goes
 * through the same decoder, so a count agrees with the cells drawn. The label side upper-cases the
 * name, works out the date by integer arithmetic and rounds the length. The overloads without a
 * time read the clock once and pass that reading on.
 */
#include "core/marks/text.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace corvel_core::marks {

namespace {

using Rows = std::array<uint8_t, 7>;

// Declared before the table because the table's entries copy it. It is also the fallback of
// glyph(), so a character without a drawing gives the same 64 bits as a real question mark.
constexpr Rows kQuestion = {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04};

// Code points 32 to 95. The punctuation without a drawing of its own carries the question mark.
constexpr std::array<Rows, 64> kFont = {{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // space
    kQuestion,                                   // !
    kQuestion,                                   // "
    {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A},  // #
    kQuestion,                                   // $
    {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},  // %
    kQuestion,                                   // &
    kQuestion,                                   // '
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02},  // (
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},  // )
    kQuestion,                                   // *
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},  // +
    kQuestion,                                   // ,
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},  // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},  // .
    {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10},  // /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00},  // :
    kQuestion,                                   // ;
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02},  // <
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},  // =
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08},  // >
    kQuestion,                                   // ?
    kQuestion,                                   // @
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // A
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},  // B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},  // C
    {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},  // D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},  // G
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // I
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},  // J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},  // K
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // M
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},  // N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},  // Q
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},  // S
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // U
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},  // V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},  // W
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},  // X
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04},  // Y
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},  // Z
    kQuestion,                                   // [
    kQuestion,                                   // backslash
    kQuestion,                                   // ]
    kQuestion,                                   // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},  // _
}};

// The code points of a UTF-8 text; a byte that begins no valid sequence gives U+FFFD.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    char32_t cp = 0;
    // The lead byte fixes the length and supplies the top bits. Continuation bytes, 0xC0, 0xC1 and
    // bytes above 0xF4 match no branch and leave len at 0, which marks them invalid.
    if (c < 0x80) len = 1, cp = c;
    else if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    // The length test must come before the loop, which would otherwise read past the end of a
    // sequence cut short.
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      ok = (d & 0xC0) == 0x80;
      // Each continuation byte adds six bits: for C3 A9, cp starts as 3 and becomes (3 << 6) |
      // 0x29 = 0xE9.
      cp = (cp << 6) | (d & 0x3F);
    }
    // Well-shaped bytes can still be invalid: overlong forms, surrogates and values above
    // 0x10FFFF. Two-byte overlong forms need no test here, since no lead byte below 0xC2 is
    // accepted.
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      out.push_back(U'\uFFFD');
      // Moves on by one byte, not by len, so a valid character right after a broken lead byte is
      // kept. A three-byte sequence missing its last byte therefore gives two U+FFFD, one for each
      // byte.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

uint8_t glyph_row(uint64_t g, unsigned r) { return static_cast<uint8_t>(g >> (8 * r)); }

std::string upper_case(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps the result independent of the machine's language: under Turkish rules
  // "i" would become a dotted capital, which the font lacks.
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

uint64_t glyph(char32_t cp) {
  // Folds a to z only, by clearing one bit: 0x61 becomes 0x41, which is table index 33. Other
  // lower-case letters fall through to the question mark.
  if (cp >= 0x61 && cp <= 0x7A) cp &= ~char32_t{0x20};
  const Rows& rows = (cp < 32 || cp - 32 >= 64) ? kQuestion : kFont[cp - 32];
  uint64_t out = 0;
  for (unsigned r = 0; r < 7; ++r) out |= uint64_t{rows[r]} << (8 * r);
  return out;
}

TextBitmap text_bitmap(std::string_view text) {
  const auto cps = code_points(text);
  TextBitmap bm;
  // The width comes from code points, not bytes. Empty text gives width 0 and no pixels, with the
  // height still 7.
  bm.width = static_cast<uint32_t>(6 * cps.size());
  bm.pixels.assign(static_cast<size_t>(bm.width) * bm.height, 0);
  for (size_t i = 0; i < cps.size(); ++i) {
    const uint64_t g = glyph(cps[i]);
    for (unsigned r = 0; r < 7; ++r) {
      const uint8_t row = glyph_row(g, r);
      // Column 5 of each cell is never visited and keeps the 0 from assign, which is the gap
      // between characters.
      for (unsigned k = 0; k < 5; ++k)
        if (row & (0x10 >> k)) bm.pixels[r * bm.width + 6 * i + k] = 1;
    }
  }
  return bm;
}

void for_each_scaled_span(std::string_view text, uint32_t px_x, uint32_t px_y, int64_t x0, int64_t y0,
                          const std::function<void(int64_t, int64_t, int64_t)>& span) {
  // A zero scale would give no rows or empty spans, hence the minimum of 1. Both are signed 64-bit
  // so that the sums below also work with a negative x0 or y0; nothing is clipped here.
  const int64_t sx = std::max<uint32_t>(px_x, 1), sy = std::max<uint32_t>(px_y, 1);
  std::vector<uint64_t> glyphs;
  // Decoded once up front, because the loops below pass over the whole text for every device row.
  for (char32_t cp : code_points(text)) glyphs.push_back(glyph(cp));
  for (unsigned r = 0; r < 7; ++r) {
    for (int64_t dy = 0; dy < sy; ++dy) {
      const int64_t row = y0 + r * sy + dy;
      for (size_t i = 0; i < glyphs.size(); ++i) {
        const uint8_t bits = glyph_row(glyphs[i], r);
        // A cell is six font pixels wide: with x0 = 28 and sx = 24, the second character starts at
        // 28 + 144 = 172.
        const int64_t left = x0 + 6 * static_cast<int64_t>(i) * sx;
        for (unsigned k = 0; k < 5;) {
          if (!(bits & (0x10 >> k))) {
            ++k;
            continue;
          }
          // Extends the run to the first blank column, so neighbouring inked pixels come out as
          // one span. A run can't reach the next character, as the sixth column is blank.
          unsigned end = k;
          while (end < 5 && (bits & (0x10 >> end))) ++end;
          span(row, left + k * sx, left + end * sx);
          k = end;
        }
      }
    }
  }
}

std::string today_utc() { return today_utc(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())); }

std::string today_utc(std::chrono::sys_seconds now) {
  int64_t secs = now.time_since_epoch().count();
  if (secs < 0) secs = 0;
  // Civil date from a day count: eras of 146097 days beginning on 1 March of year 0.
  const int64_t z = secs / 86400 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. On the last day of an era, doe = 146096, this
  // is (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400, a year too far.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Days since 1 March. Starting the year there puts the leap day last, at 365, so month lengths
  // don't depend on leap years.
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Five months from March on take 153 days, which lets one division find the month, with 0 for
  // March. For 29 February 2000, doy = 365 gives mp = 11 and day = 365 - 337 + 1 = 29.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the year that began the March before, so they belong to the next
  // calendar year.
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

std::string label_text(const layout::Layout& layout) {
  return label_text(layout, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// Relies on label_parts returning exactly three parts in this order. An empty name still leaves
// its two separating spaces at the front.
std::string label_text(const layout::Layout& layout, std::chrono::sys_seconds now) {
  const std::vector<std::string> parts = label_parts(layout, now);
  return fmt::format("{}  {}  {}", parts[0], parts[1], parts[2]);
}

std::vector<std::string> label_parts(const layout::Layout& layout) {
  return label_parts(layout, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

std::vector<std::string> label_parts(const layout::Layout& layout, std::chrono::sys_seconds now) {
  // Full upper-casing: the font has capitals only, and letters such as "ß" become two.
  // {:.0f} rounds the exact binary value with ties to even; + 0.0 turns a -0 into 0, which
  // {:.0f} would write as "-0".
  return {upper_case(layout.name), today_utc(now), fmt::format("{:.0f}MM", std::nearbyint(layout.sheet_length_mm) + 0.0)};
}

// Count the text as it will be drawn: upper-casing can lengthen it, so "ß" counts 1 but its
// capital form "SS" counts 2.
size_t char_count(std::string_view text) { return code_points(text).size(); }

}  // namespace corvel_core::marks
