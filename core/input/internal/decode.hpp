// core/input/internal/decode.hpp: the readers behind load_page.
//
//   png_phys_dpi, jfif_dpi   density scans over a file's bytes (no signature checks)
//   decode_png, decode_jpeg, decode_webp
//                            one image as 8-bit RGBA with its embedded ICC profile
//   decode_tiff_rgba         any TIFF libtiff can read, as RGBA; no density, no profile
//   decode_image             by the content's signature: PNG, JPEG, WebP or TIFF
//   load_tiff                the direct TIFF reader (CMYK, 16 bits, profile, density),
//                            falling back to decode_tiff_rgba for what it can't handle
//   load_tiff_direct         the direct reader alone
//   unpremultiply            straight alpha from premultiplied R, G, B, A pixels
//
// Each returns an Artwork without `source`; failures throw vask_base::Error. Every large
// allocation is counted against the Budget first. The C libraries' error jumps never
// cross a C++ frame that holds anything to destroy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "core/input/artwork.hpp"
#include "core/input/internal/budget.hpp"

namespace corvel_core::input::internal {

using Bytes = std::span<const uint8_t>;

// The big-endian 32-bit number at p, as PNG stores its lengths and fields.
inline uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

std::optional<Dpi> png_phys_dpi(Bytes data);
std::optional<Dpi> jfif_dpi(Bytes data);

// How decode_png reads the image data: directly where it can (the same pixels, faster), or
// all through libpng.
enum class PngRoute { direct, libpng };
Artwork decode_png(Bytes data, Budget& budget, PngRoute want = PngRoute::direct, PngRoute* taken = nullptr);
Artwork decode_jpeg(Bytes data, Budget& budget);
Artwork decode_webp(Bytes data, Budget& budget);
Artwork decode_tiff_rgba(Bytes data, Budget& budget);
Artwork decode_image(Bytes data, Budget& budget);

Artwork load_tiff(const std::filesystem::path& path);
Artwork load_tiff_direct(const std::filesystem::path& path, Budget& budget);

// For every pixel with alpha in 1..254, c = min(255, (c × 255 + ⌊a / 2⌋) / a).
void unpremultiply(std::span<uint8_t> rgba);

}  // namespace corvel_core::input::internal
