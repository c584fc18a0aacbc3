/*
 * Converts between 8-bit RGBA pixels and PNG bytes in memory through libpng's simplified API. Both
 * directions report failure by throwing, so a returned result is complete.
 */
#include "vask/toolkit/image.hpp"

#include <png.h>

#include <cstring>

#include "vask/base/error.hpp"

namespace vask_toolkit {

std::string encode_png(const ColorImage& image) {
  // The size check comes first because libpng is given only a pointer and reads width × height × 4
  // bytes from it.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
    throw vask_base::Error::format("a {}×{} image cannot hold {} bytes", image.width, image.height, image.rgba.size());
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(image.width);
  img.height = static_cast<png_uint_32>(image.height);
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call writes, and sets size
  // to the bytes used.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, image.rgba.data(), 0, nullptr))
    throw vask_base::Error::format("PNG encoding failed: {}", img.message);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, image.rgba.data(), 0, nullptr))
    throw vask_base::Error::format("PNG encoding failed: {}", img.message);
  out.resize(size);
  return out;
}

ColorImage decode_png(std::string_view bytes) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
    throw vask_base::Error::format("not a PNG image: {}", img.message);
  // The limit is 2^28 pixels, 1 GiB as RGBA, so 16384×16384 still passes. It is checked before the
  // pixel buffer is allocated.
  if (static_cast<uint64_t>(img.width) * img.height > (uint64_t{1} << 28)) {
    png_image_free(&img);
    throw vask_base::Error::format("a {}×{} PNG image is too large", img.width, img.height);
  }
  // Set after the header is read, since reading it fills in the file's own format; PNG_IMAGE_SIZE
  // depends on this value.
  img.format = PNG_FORMAT_RGBA;
  ColorImage out;
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&img);
    throw vask_base::Error::format("damaged PNG image: {}", img.message);
  }
  return out;
}

}  // namespace vask_toolkit
