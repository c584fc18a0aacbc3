/*
 * Moves text between UTF-8 and code points and classifies, trims, compares and splits it. The
 * splitters work on code points, so a caller decodes first, and the views they return point into
 * the caller's text, which must outlive them.
 */
#include "vask/commands/internal/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "vask/base/utf8.hpp"
#include "vask/product/text.hpp"

namespace vask_commands::internal {

std::u32string decode(std::string_view text) {
  // The byte length is an upper bound on the number of code points, so one reservation is enough.
  std::u32string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    // U8_NEXT advances `i` itself, which is why the loop has no increment; a negative `c` marks an
    // ill-formed sequence.
    U8_NEXT(s, i, n, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) vask_base::append_utf8(out, c);
  return out;
}

bool is_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alnum(char32_t c) {
  // Setting bit 0x20 maps A-Z onto a-z: 'A' is 0x41 and becomes 0x61.
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string_view trim(std::string_view text) { return vask_base::trim_white_space(text); }

std::string lower(std::string_view text) { return vask_product::text::lower_full(text); }

// Ill-formed input counts too, by the U+FFFD characters it decodes to.
size_t char_count(std::string_view text) { return decode(text).size(); }

bool same_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + ('a' - 'A'));
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + ('a' - 'A'));
    if (x != y) return false;
  }
  return true;
}

std::vector<std::u32string_view> split_space(std::u32string_view text) {
  std::vector<std::u32string_view> out;
  size_t start = 0;
  // The end of the text acts as a last separator, so the final piece is pushed by the same branch.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_space(text[i])) {
      if (i > start) out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::vector<std::u32string_view> split_words(std::u32string_view text, bool drop_empty) {
  std::vector<std::u32string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || !is_alnum(text[i])) {
      // With empties kept, "a--b" gives "a", "", "b", and an empty text gives one empty piece.
      if (!drop_empty || i > start) out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace vask_commands::internal
