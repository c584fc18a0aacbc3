// core/input/internal/decode.hpp: the readers behind load_page.
//
//   png_phys_dpi, jfif_dpi   density scans over a file's bytes (no signature checks)
//   decode_png, decode_jpeg, decode_webp
//                            one image as 8-bit RGBA with its embedded ICC profile
//   open_png_rows, unfilter_png_rows
//                            decode_png's direct read opened for its rows, the image data
//                            read from the file and its rows unfiltered into place on demand
//   preview_png_rows         a reduced picture of a PNG of any length, a row held at a time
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

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/input/artwork.hpp"
#include "core/input/internal/budget.hpp"
#include "core/input/internal/idat.hpp"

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

// The direct read's state between its rows: the stored layout, where the inflated rows wait
// (at the end of the pixel buffer, or in the file) and where their RGBA goes, the row above.
struct PngRows {
  uint32_t width = 0;
  uint32_t height = 0;
  int color_type = 0;
  int bit_depth = 0;
  int palette_size = 0;
  std::array<std::array<uint8_t, 4>, 256> palette{};  // RGBA, for palette images only
  uint8_t* pixels = nullptr;                           // RGBA row y at 4 × width × y
  const uint8_t* stored = nullptr;                     // row y's filter type and bytes at (1 + row) × y
  size_t row = 0;                                      // a stored row's bytes, filter type left out
  int bpp = 1;                                         // bytes a stored pixel, at least 1
  std::vector<uint8_t> prev, cur;                      // the row above unfiltered (zeros above the first); scratch
  bool one_row = false;  // every row's RGBA goes to `pixels` itself, over the one before
  // Read from the file instead: the image data inflated a row at a time (into `raw`).
  std::optional<IdatReader> reader;
  std::vector<uint8_t> raw;
};
// What the direct read takes of a PNG without a palette (8-bit grey, grey + alpha, RGB or
// RGBA, not interlaced, no colour-key tRNS), opened from the chunks before its image data
// (`head`, the start of `file`): the page (size and profile; its pixel buffer, no row in it
// yet) and its rows, whose image data is read from the file as they are asked for
// (IdatReader). None for a file it doesn't take; libpng's failures throw. The budget is
// counted as decode_png counts it.
struct OpenedPng {
  Artwork art;
  PngRows rows;
};
std::optional<OpenedPng> open_png_rows(Bytes head, Budget& budget, const std::filesystem::path& file);
// Rows [from, to) as RGBA, `from` being where the previous call ended (0 for the first).
// False for a filter type out of range or a palette index past the palette's end and, read
// from the file, for a fault in its data or, with the last row, data that doesn't end there.
bool unfilter_png_rows(PngRows& rows, uint32_t from, uint32_t to);

// The PNG's picture at most max_width × max_height, with the pixels Artwork::downscaled gives
// an image larger than that, its rows read from the file one at a time: only a row and the
// picture's sums are held and counted. None where open_png_rows gives none.
std::optional<Artwork> preview_png_rows(Bytes head, Budget& budget, const std::filesystem::path& file,
                                        uint32_t max_width, uint32_t max_height);

Artwork decode_jpeg(Bytes data, Budget& budget);
Artwork decode_webp(Bytes data, Budget& budget);
Artwork decode_tiff_rgba(Bytes data, Budget& budget);
Artwork decode_image(Bytes data, Budget& budget);

Artwork load_tiff(const std::filesystem::path& path);
Artwork load_tiff_direct(const std::filesystem::path& path, Budget& budget);

// For every pixel with alpha in 1..254, c = min(255, (c × 255 + ⌊a / 2⌋) / a).
void unpremultiply(std::span<uint8_t> rgba);

}  // namespace corvel_core::input::internal
