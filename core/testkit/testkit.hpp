// core/testkit/testkit.hpp: synthetic test artwork.
//
//   RgbaImage         8-bit red, green, blue, alpha per pixel, rows top to bottom
//   logo              a colour-wheel disc with a black ring and a white dashed bar on a
//                     transparent ground; the seed turns the wheel by a sixth per unit
//   phys_chunk        the PNG "pHYs" chunk (length, type, data, CRC) for a resolution in dpi
//   save_png_with_dpi the image as a PNG with that chunk right after IHDR
//
// Failures are vask_base::Error: "cannot make a {w} x {h} pixel image" (a buffer that does
// not fit), "cannot encode an empty image as PNG", the PNG encoder's message, the system's
// message for a file that can't be written.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace corvel_core::testkit {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // 4 bytes per pixel
  const uint8_t* at(uint32_t x, uint32_t y) const { return &pixels[(size_t{y} * width + x) * 4]; }
};

RgbaImage logo(uint32_t width, uint32_t height, uint32_t seed);

std::array<uint8_t, 21> phys_chunk(double dpi);

void save_png_with_dpi(const RgbaImage& image, const std::filesystem::path& path, double dpi);

}  // namespace corvel_core::testkit
