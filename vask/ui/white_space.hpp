// vask/ui/white_space.hpp: Unicode white space in typed texts (the readers drop or trim it).
//
// Bytes of invalid UTF-8 are never white space: they stay in the text and fail the reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vask_ui {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The byte length of the Unicode white-space character at s[i], 0 when there is none.
// Invalid UTF-8 is never white space; it stays and fails later.
inline size_t ws_len_at(std::string_view s, size_t i) {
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

inline std::string_view trim(std::string_view s) {
  size_t a = 0;
  while (a < s.size()) {
    size_t n = ws_len_at(s, a);
    if (n == 0) break;
    a += n;
  }
  s.remove_prefix(a);
  for (bool cut = true; cut && !s.empty();) {
    cut = false;
    for (size_t k = 1; k <= 3 && k <= s.size(); ++k) {
      if (ws_len_at(s, s.size() - k) == k) {
        s.remove_suffix(k);
        cut = true;
        break;
      }
    }
  }
  return s;
}

inline std::string without_ws(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (size_t n = ws_len_at(s, i)) {
      i += n;
    } else {
      out += s[i++];
    }
  }
  return out;
}

}  // namespace vask_ui
