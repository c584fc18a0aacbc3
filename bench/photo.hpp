// bench/photo.hpp: the photograph-like artwork of the RIP benchmarks.
//
//   photo  smooth colour fields with fine detail and a little grain, opaque: what a
//          photograph asks of the screens (and of a PNG decoder)
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/testkit/testkit.hpp"

namespace bench_photo {

inline corvel_core::testkit::RgbaImage photo(uint32_t width, uint32_t height) {
  corvel_core::testkit::RgbaImage img;
  img.width = width;
  img.height = height;
  img.pixels.resize(size_t{width} * height * 4);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const double fx = x / double(width), fy = y / double(height);
      const double grain = ((seed >> 24) - 128) / 16.0;
      uint8_t* p = &img.pixels[(size_t{y} * width + x) * 4];
      const auto ch = [&](double v) { return static_cast<uint8_t>(std::clamp(v + grain, 0.0, 255.0)); };
      p[0] = ch(128 + 120 * std::sin(6.0 * fx + 2.0 * std::sin(9.0 * fy)));
      p[1] = ch(128 + 120 * std::sin(5.0 * fy + 3.0 * fx * fx));
      p[2] = ch(128 + 120 * std::cos(40.0 * fx * fy));
      p[3] = 255;
    }
  return img;
}

}  // namespace bench_photo
