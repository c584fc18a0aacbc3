/*
 * Converts rows pixel by pixel over the whole pixels that both buffers hold; Wrapped lets its
 * inner converter fill the row first and then overwrites the pixels whose source colour is pure.
 */
#include "core/color/convert.hpp"

#include <algorithm>
#include <cstring>

namespace corvel_core::color {

void Passthrough::convert(Bytes src, std::span<uint8_t> dst) const noexcept {
  const size_t n = std::min(src.size() / 5, dst.size() / 4);
  for (size_t i = 0; i < n; ++i) std::memcpy(&dst[4 * i], &src[5 * i], 4);
}

void Wrapped::convert(Bytes src, std::span<uint8_t> dst) const noexcept {
  inner_->convert(src, dst);
  if (!pure_colors_) return;
  if (cmyk_) {
    const size_t n = std::min(src.size() / 5, dst.size() / 4);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* s = &src[5 * i];
      // Paper white counts zero inks, so it is copied too and the inner converter can't tint it.
      const int inks = (s[0] != 0) + (s[1] != 0) + (s[2] != 0) + (s[3] != 0);
      if (inks <= 1) std::memcpy(&dst[4 * i], s, 4);
    }
  } else {
    const size_t n = std::min(src.size() / 4, dst.size() / 4);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* s = &src[4 * i];
      if (s[0] == s[1] && s[1] == s[2]) {
        uint8_t* d = &dst[4 * i];
        d[0] = d[1] = d[2] = 0;
        d[3] = static_cast<uint8_t>(255 - s[0]);
      }
    }
  }
}

}  // namespace corvel_core::color
