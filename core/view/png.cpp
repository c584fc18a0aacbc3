/*
 * Checks the picture's shape, then runs libpng's simplified writer twice, first to learn the size
 * and then to fill a string of that size.
 */
#include "core/view/png.hpp"

#include <png.h>

#include "vask/base/error.hpp"

namespace corvel_core::view {

std::string encode_png(uint32_t width, uint32_t height, int channels, std::span<const uint8_t> pixels) {
  if (width == 0 || height == 0) throw vask_base::Error("cannot encode an empty image as PNG");
  if (channels != 1 && channels != 3) throw vask_base::Error::format("a PNG has 1 or 3 channels, not {}", channels);
  // Only a lower bound: surplus bytes are ignored.
  if (pixels.size() < uint64_t{width} * height * static_cast<uint64_t>(channels))
    throw vask_base::Error::format("{} bytes are too few for a {} x {} picture", pixels.size(), width, height);
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = width;
  img.height = height;
  img.format = channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  std::string bytes;
  // With a null buffer libpng only reports the size needed; the row stride of 0 means tightly
  // packed rows.
  bool ok = png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0, nullptr);
  if (ok) {
    bytes.resize(size);
    ok = png_image_write_to_memory(&img, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
  }
  if (!ok) {
    std::string msg = img.message[0] ? img.message : "PNG write failed";
    png_image_free(&img);
    throw vask_base::Error(std::move(msg));
  }
  // The second call sets size to the bytes actually written.
  bytes.resize(size);
  return bytes;
}

}  // namespace corvel_core::view
