// core/view/png.hpp: pictures as PNG bytes.
//
//   encode_png   8-bit grey (1 channel) or RGB (3 channels) rows, through libpng's simplified
//                writer, into memory; written out through write_atomic by the callers, so a
//                picture cut off halfway never stands under its final name
//
// Errors: "cannot encode an empty image as PNG", "a PNG has 1 or 3 channels, not N", and
// libpng's own message.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace corvel_core::view {

std::string encode_png(uint32_t width, uint32_t height, int channels, std::span<const uint8_t> pixels);

}  // namespace corvel_core::view
