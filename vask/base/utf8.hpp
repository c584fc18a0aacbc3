// vask/base/utf8.hpp: small UTF-8 helpers shared by the readers.
//
//   append_utf8   appends one code point as UTF-8; values that are no Unicode scalar value
//                 (surrogates, above U+10FFFF) become U+FFFD.
//   valid_utf8    strict: no overlong forms, surrogates, values above U+10FFFF or cut-off
//                 sequences.
//   utf8_chars, utf8_byte_of_char, utf8_char_of_byte   character counts and offsets, where
//                 text fields count characters and strings hold bytes; offsets past the end
//                 give the end
//   pad_to_chars  the text followed by blanks up to a width in characters; fmt's "{:<N}"
//                 counts terminal columns instead (a CJK character as two)
//   white_space_at, trim_white_space   Unicode white space (the White_Space property): the
//                 length of the character at an offset; the text without it at either end
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vask_base {

inline void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

inline bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
    else return false;
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

inline bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

inline size_t utf8_chars(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += !utf8_continuation(c);
  return n;
}

inline size_t utf8_byte_of_char(std::string_view s, size_t chars) {
  size_t i = 0;
  for (; i < s.size() && chars > 0; --chars) {
    ++i;
    while (i < s.size() && utf8_continuation(s[i])) ++i;
  }
  return i;
}

inline size_t utf8_char_of_byte(std::string_view s, size_t bytes) {
  return utf8_chars(s.substr(0, bytes < s.size() ? bytes : s.size()));
}

inline std::string pad_to_chars(std::string_view s, size_t width) {
  std::string out(s);
  const size_t n = utf8_chars(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

// The byte length of the Unicode white-space character (the White_Space property) at s[i],
// 0 when there is none. Invalid UTF-8 is never white space; it stays and fails later.
inline size_t white_space_at(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80) {
    const unsigned d = b(2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;  // U+2000..
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

inline std::string_view trim_white_space(std::string_view s) {
  size_t a = 0;
  while (size_t n = white_space_at(s, a)) a += n;
  s.remove_prefix(a);
  // From the back: a white-space character ends at the end, 1 to 3 bytes long.
  for (bool cut = true; cut && !s.empty();) {
    cut = false;
    for (size_t k = 1; k <= 3 && k <= s.size(); ++k) {
      if (white_space_at(s, s.size() - k) == k) {
        s.remove_suffix(k);
        cut = true;
        break;
      }
    }
  }
  return s;
}

}  // namespace vask_base
