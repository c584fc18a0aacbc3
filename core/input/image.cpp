// core/input/image.cpp: density scans, the choice of decoder by content, and straight alpha.
#include <cstring>

#include "core/input/internal/decode.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::input::internal {

namespace {

uint32_t be32_at(Bytes d, size_t at) { return internal::be32(d.data() + at); }
uint32_t be16_at(Bytes d, size_t at) { return uint32_t{d[at]} << 8 | uint32_t{d[at + 1]}; }

bool starts_with(Bytes d, std::string_view magic, size_t at = 0) {
  return d.size() >= at + magic.size() && std::memcmp(d.data() + at, magic.data(), magic.size()) == 0;
}

}  // namespace

std::optional<Dpi> png_phys_dpi(Bytes d) {
  if (d.size() < 16) return std::nullopt;
  // Chunks from offset 8, whatever the signature says; 64-bit offsets cannot overflow here.
  for (uint64_t u = 8; u + 8 <= d.size();) {
    const uint64_t length = be32_at(d, u);
    if (starts_with(d, "pHYs", u + 4)) {
      if (u + 8 + 9 > d.size()) return std::nullopt;
      const uint32_t x = be32_at(d, u + 8), y = be32_at(d, u + 12);
      if (d[u + 16] != 1 || x == 0 || y == 0) return std::nullopt;
      return Dpi{x * 0.0254, y * 0.0254};
    }
    if (starts_with(d, "IDAT", u + 4)) return std::nullopt;
    u += length + 12;
  }
  return std::nullopt;
}

std::optional<Dpi> jfif_dpi(Bytes d) {
  if (d.size() < 20 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
  for (uint64_t i = 2;;) {
    if (d[i] != 0xFF) return std::nullopt;
    const uint8_t marker = d[i + 1];
    const uint64_t length = be16_at(d, i + 2);
    if (marker == 0xDA) return std::nullopt;
    if (marker == 0xE0 && i + 16 <= d.size() && std::memcmp(d.data() + i + 4, "JFIF\0", 5) == 0) {
      const uint8_t unit = d[i + 11];
      const double x = be16_at(d, i + 12), y = be16_at(d, i + 14);
      if (x == 0 || y == 0) return std::nullopt;
      if (unit == 1) return Dpi{x, y};
      if (unit == 2) return Dpi{x * 2.54, y * 2.54};
      return std::nullopt;
    }
    i += 2 + length;
    if (i + 4 >= d.size()) return std::nullopt;
  }
}

Artwork decode_image(Bytes data, Budget& budget) {
  if (starts_with(data, "\x89PNG\r\n\x1a\n")) return decode_png(data, budget);
  if (starts_with(data, "\xFF\xD8\xFF")) return decode_jpeg(data, budget);
  if (starts_with(data, "RIFF") && starts_with(data, "WEBP", 8)) return decode_webp(data, budget);
  if (starts_with(data, "II*\0") || starts_with(data, "MM\0*") || starts_with(data, "II+\0") ||
      starts_with(data, "MM\0+"))
    return decode_tiff_rgba(data, budget);
  throw vask_base::Error("the image format could not be determined");
}

void unpremultiply(std::span<uint8_t> rgba) {
  for (size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    const uint32_t a = rgba[i + 3];
    if (a == 0 || a == 255) continue;
    for (size_t c = 0; c < 3; ++c) {
      const uint32_t v = (rgba[i + c] * 255u + a / 2) / a;
      rgba[i + c] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
}

}  // namespace corvel_core::input::internal
