// vask/ui/white_space.hpp: Unicode white space in typed texts (the readers drop or trim it).
//
// Bytes of invalid UTF-8 are never white space: they stay in the text and fail the reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vask/base/utf8.hpp"

namespace vask_ui {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The byte length of the Unicode white-space character at s[i], 0 when there is none.
inline size_t ws_len_at(std::string_view s, size_t i) { return vask_base::white_space_at(s, i); }

inline std::string_view trim(std::string_view s) { return vask_base::trim_white_space(s); }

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
