// core/input/image.cpp: density scans, the choice of decoder by content, and straight alpha.
#include <cstring>

#include "core/input/internal/decode.hpp"
#include "core/input/internal/scan.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::input::internal {

namespace {

bool starts_with(Bytes d, std::string_view magic, size_t at = 0) {
  return d.size() >= at + magic.size() && std::memcmp(d.data() + at, magic.data(), magic.size()) == 0;
}

}  // namespace

std::optional<Dpi> png_phys_dpi(Bytes d) { return png_phys_dpi_in(d); }

std::optional<Dpi> jfif_dpi(Bytes d) { return jfif_dpi_in(d); }

Artwork decode_image(Bytes data, Budget& budget, JpegCmyk cmyk) {
  if (starts_with(data, "\x89PNG\r\n\x1a\n")) return decode_png(data, budget);
  if (starts_with(data, "\xFF\xD8\xFF")) return decode_jpeg(data, budget, cmyk);
  // RIFF is a container for other formats too, so the form type at byte 8, after the 4-byte size,
  // has to match as well.
  if (starts_with(data, "RIFF") && starts_with(data, "WEBP", 8)) return decode_webp(data, budget);
  if (starts_with(data, "II*\0") || starts_with(data, "MM\0*") || starts_with(data, "II+\0") ||
      starts_with(data, "MM\0+"))
    return decode_tiff_rgba(data, budget);
  throw vask_base::Error("the image format could not be determined");
}

void unpremultiply(std::span<uint8_t> rgba) {
  for (size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    const uint32_t a = rgba[i + 3];
    // Alpha 0 would divide by zero, and at 255 the formula gives the value back unchanged.
    if (a == 0 || a == 255) continue;
    for (size_t c = 0; c < 3; ++c) {
      // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A colour
      // above its alpha, which premultiplied data shouldn't hold, passes 255 (200 at alpha 100
      // gives 510) and is capped below.
      const uint32_t v = (rgba[i + c] * 255u + a / 2) / a;
      rgba[i + c] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
}

}  // namespace corvel_core::input::internal
