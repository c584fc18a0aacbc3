// vask/base/utf8.hpp: small UTF-8 helpers shared by the readers.
//
//   append_utf8   appends one code point as UTF-8; values that are no Unicode scalar value
//                 (surrogates, above U+10FFFF) become U+FFFD.
//   valid_utf8    strict: no overlong forms, surrogates, values above U+10FFFF or cut-off
//                 sequences.
//   utf8_chars, utf8_byte_of_char, utf8_char_of_byte   character counts and offsets, where
//                 text fields count characters and strings hold bytes; offsets past the end
//                 give the end
//   trim_white_space   the text without the Unicode white space (the White_Space property)
//                 at either end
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

// The White_Space property.
inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Whether s is exactly one well-formed white-space character (all are below U+10000).
inline bool is_one_white_space(std::string_view s) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  char32_t cp;
  if (s.size() == 1 && b(0) < 0x80) cp = b(0);
  else if (s.size() == 2 && (b(0) & 0xE0) == 0xC0 && utf8_continuation(s[1])) cp = (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
  else if (s.size() == 3 && (b(0) & 0xF0) == 0xE0 && utf8_continuation(s[1]) && utf8_continuation(s[2]))
    cp = (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  else return false;
  const bool overlong = (s.size() == 2 && cp < 0x80) || (s.size() == 3 && cp < 0x800);
  return !overlong && is_white_space(cp);
}

inline std::string_view trim_white_space(std::string_view s) {
  for (;;) {
    size_t n = 1;
    while (n < s.size() && utf8_continuation(s[n])) ++n;
    if (s.empty() || !is_one_white_space(s.substr(0, n))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && utf8_continuation(s[start])) --start;
    if (!is_one_white_space(s.substr(start))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

}  // namespace vask_base
