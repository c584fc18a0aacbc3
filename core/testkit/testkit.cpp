/*
 * Draws a synthetic picture pixel by pixel and saves it as a PNG with a resolution chunk spliced
 * in by hand. The encoder works wholly in memory: one function owns the buffers, another makes the
 * libpng calls, and PngOut carries bytes and error text from the callbacks back to the owner. The
 * file is opened only after encoding and splicing, so an image that can't be encoded leaves an
 * existing file untouched.
 */
#include "core/testkit/testkit.hpp"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "vask/base/error.hpp"

namespace corvel_core::testkit {
namespace {

uint8_t channel_byte(float v) {
  const float s = std::round(v * 255.0f);
  return static_cast<uint8_t>(s >= 255.0f ? 255.0f : (s <= 0.0f ? 0.0f : s));
}

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// PNG's CRC-32 (reflected polynomial 0xEDB88320), over the chunk's type and data.
uint32_t crc32_png(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

// Serves libpng as both its I/O and its error pointer; it lives in encode_png's frame, so its
// contents survive the longjmp.
struct PngOut {
  std::vector<uint8_t> bytes;
  std::string error;
};

void png_write_cb(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<PngOut*>(png_get_io_ptr(png));
  out->bytes.insert(out->bytes.end(), data, data + n);
}
void png_flush_cb(png_structp) {}
// libpng requires that this never return, so the message is stored before the jump back into
// encode_raw.
void png_error_cb(png_structp png, png_const_charp msg) {
  auto* out = static_cast<PngOut*>(png_get_error_ptr(png));
  out->error = msg ? msg : "PNG encoding failed";
  png_longjmp(png, 1);
}
void png_warning_cb(png_structp, png_const_charp) {}

// libpng reports through longjmp, so nothing with a destructor lives in this frame.
bool encode_raw(const RgbaImage& image, PngOut* out, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, out, png_error_cb, png_warning_cb);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Must come before the first call that can fail, since png_error_cb jumps here. png and info
  // don't change afterwards, so both are still valid for the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, png_write_cb, png_flush_cb);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::vector<uint8_t> encode_png(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0) throw vask_base::Error("cannot encode an empty image as PNG");
  std::vector<png_bytep> rows(image.height);
  for (uint32_t y = 0; y < image.height; ++y)
    rows[y] = const_cast<png_bytep>(image.pixels.data() + size_t{y} * image.width * 4);
  PngOut out;
  if (!encode_raw(image, &out, rows.data()))
    throw vask_base::Error(out.error.empty() ? std::string("PNG encoding failed") : out.error);
  // A member isn't moved implicitly on return; without the move the whole PNG would be copied.
  return std::move(out.bytes);
}

}  // namespace

RgbaImage logo(uint32_t width, uint32_t height, uint32_t seed) {
  RgbaImage img;
  if (width == 0 || height == 0) return img;
  const uint64_t bytes = uint64_t{width} * height * 4;
  if (bytes > std::numeric_limits<size_t>::max() / 2)
    throw vask_base::Error::format("cannot make a {} x {} pixel image", width, height);
  try {
    img.pixels.assign(static_cast<size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    throw vask_base::Error::format("cannot make a {} x {} pixel image", width, height);
  }
  // The size is set only once the buffer exists; its zero fill is the transparent ground.
  img.width = width;
  img.height = height;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float R = 0.45f * std::min(w, h);
  const float two_pi = 6.28318530717958647692f;
  const float turn = static_cast<float>(seed % 6);  // a whole turn adds nothing to hue modulo 6
  for (uint32_t r = 0; r < height; ++r) {
    const float dy = static_cast<float>(r) - h / 2.0f;
    for (uint32_t c = 0; c < width; ++c) {
      const float dx = static_cast<float>(c) - w / 2.0f;
      const float d = std::sqrt(dy * dy + dx * dx);
      if (!(d <= R)) continue;
      // With dx first, the angle starts straight down and reaches half a turn straight up. At seed
      // 0, up gives hue 0 (red) and down gives hue 3 (cyan).
      const float a = std::atan2(dx, dy);
      const float hue = std::fmod((a / two_pi + 0.5f) * 6.0f + turn, 6.0f);
      const float s = std::min(d / R, 1.0f);
      // HSV to RGB at full brightness: saturation grows from 0 at the centre to 1 at the rim.
      // Halfway down, hue 3 gives cc = x = m = 0.5, hence bytes 128, 255, 255.
      const float cc = s;
      const float x = cc * (1.0f - std::fabs(std::fmod(hue, 2.0f) - 1.0f));
      const float m = 1.0f - cc;
      float rgb[3];
      switch (std::min(static_cast<int>(hue), 5)) {
        case 0: rgb[0] = cc, rgb[1] = x, rgb[2] = 0; break;
        case 1: rgb[0] = x, rgb[1] = cc, rgb[2] = 0; break;
        case 2: rgb[0] = 0, rgb[1] = cc, rgb[2] = x; break;
        case 3: rgb[0] = 0, rgb[1] = x, rgb[2] = cc; break;
        case 4: rgb[0] = x, rgb[1] = 0, rgb[2] = cc; break;
        default: rgb[0] = cc, rgb[1] = 0, rgb[2] = x; break;
      }
      uint8_t out[4] = {channel_byte(rgb[0] + m), channel_byte(rgb[1] + m), channel_byte(rgb[2] + m), 255};
      // Black from 0.76 R to 0.84 R. The bar stays within about 0.61 R, so the two never overlap.
      if (std::fabs(d - 0.8f * R) < 0.04f * R) out[0] = out[1] = out[2] = 0;
      if (std::fabs(dy) < 0.08f * R && std::fabs(dx) < 0.6f * R) {
        float mm = std::fmod(dx / (0.1f * R), 2.0f);
        // fmod keeps the sign of dx; adding 2 continues the dashes left of the centre. At dx =
        // -0.05 R, -0.5 becomes 1.5, a gap, while +0.05 R falls on a dash.
        if (mm < 0) mm += 2.0f;
        if (mm < 1.0f) out[0] = out[1] = out[2] = 255;
      }
      // Opacity falls linearly from full at 0.97 R to zero at R, which softens the edge.
      if (d > 0.97f * R) {
        const float alpha = (R - d) / (0.03f * R) * 255.0f;
        out[3] = static_cast<uint8_t>(alpha <= 0 ? 0.0f : (alpha >= 255.0f ? 255.0f : alpha));
      }
      std::memcpy(&img.pixels[(size_t{r} * width + c) * 4], out, 4);
    }
  }
  return img;
}

std::array<uint8_t, 21> phys_chunk(double dpi) {
  // pHYs counts pixels per metre: 300 / 0.0254 rounds to 11811, or 0x2E23.
  const double ppm = std::round(dpi / 0.0254);
  // The negated test also sends NaN to 0, and the upper clamp keeps the cast in range; converting
  // an out-of-range double is undefined.
  const uint32_t v = !(ppm >= 0) ? 0 : (ppm >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(ppm));
  std::array<uint8_t, 21> c{};
  // The length covers the data alone: two 4-byte densities and the unit byte, where 1 means
  // metres.
  put_be32(c.data(), 9);
  std::memcpy(c.data() + 4, "pHYs", 4);
  put_be32(c.data() + 8, v);
  put_be32(c.data() + 12, v);
  c[16] = 1;
  // The CRC skips the length field: 4 type bytes plus 9 data bytes.
  put_be32(c.data() + 17, crc32_png(c.data() + 4, 13));
  return c;
}

void save_png_with_dpi(const RgbaImage& image, const std::filesystem::path& path, double dpi) {
  std::vector<uint8_t> png = encode_png(image);
  const auto chunk = phys_chunk(dpi);
  // The signature takes 8 bytes and IHDR 25 (length 4, type 4, data 13, CRC 4), so 33 is the first
  // byte after IHDR. pHYs has to stand before the image data.
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw vask_base::os_error(errno);
  size_t done = 0;
  // write may accept fewer bytes than asked, so each pass resumes at done; an interrupted call is
  // repeated.
  while (done < png.size()) {
    const ssize_t n = ::write(fd, png.data() + done, png.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close can overwrite errno.
      const int e = errno;
      ::close(fd);
      throw vask_base::os_error(e);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw vask_base::os_error(errno);
}

}  // namespace corvel_core::testkit
