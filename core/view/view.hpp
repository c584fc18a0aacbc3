// core/view/view.hpp: pictures of a PRN file.
//
//   render            a downscaled colour composite of the whole file plus one grey coverage
//                     map per channel (255 where no ink falls, 0 at full coverage)
//   crop_levels       a rectangle of one channel at full resolution, grey 255 − 85 × level,
//                     resampled across so rectangular device pixels show at their true aspect
//   default_channels  channel definitions for a file without its printer: ch0.. with cyan,
//                     magenta, yellow, black, then white
//   scale_for         the block of file pixels behind one composite pixel, and the output size
//
// Both views read the file line by line through the PRN reader, so any length is viewed in
// the memory of one line plus the output. Reader failures come back as its PrnError; the
// views' own failures are vask_base::Error with these messages:
//   "file has {} channels but {} channel definitions were given"
//   "no channel {}"
//   "crop is outside the file"
//   "a view of {} x {} pixels is too large"     (beyond kMaxViewBytes of output and tables)
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/config/ink.hpp"
#include "core/prn/header.hpp"

namespace corvel_core::view {

// No view of a real sheet comes near this (a 2000-pixel composite of 8 channels is 44 MB);
// only headers with extreme resolution ratios or crops of whole sheets do.
inline constexpr uint64_t kMaxViewBytes = uint64_t{1} << 28;

struct ViewOptions {
  uint32_t max_side_px = 0;                 // the composite's longer side at most (0 counts as 1)
  std::array<float, 3> level_weights{};     // optical weight of a small, medium, large drop
  std::array<uint8_t, 3> background{};      // the film or garment under the inks (sRGB)
  bool mirror = false;                      // flip left to right
};

struct GrayImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // row by row
  uint8_t at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // row by row, 3 bytes per pixel
};

struct Rendered {
  RgbImage composite;
  std::vector<GrayImage> channels;  // file channel order, each the composite's size
  prn::PrnHeader header;
};

struct Scale {
  uint64_t fx = 1;  // file columns per output column
  uint64_t fy = 1;  // file lines per output row
  uint64_t width = 0;
  uint64_t height = 0;
};

Scale scale_for(const prn::PrnHeader& h, uint32_t max_side_px);

Rendered render(const std::filesystem::path& path, std::span<const config::ChannelDef> channels,
                const ViewOptions& options);

GrayImage crop_levels(const std::filesystem::path& path, uint32_t channel, uint32_t x, uint32_t y, uint32_t w,
                      uint32_t h);

std::vector<config::ChannelDef> default_channels(uint32_t n);

}  // namespace corvel_core::view
