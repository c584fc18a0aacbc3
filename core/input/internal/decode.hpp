// core/input/internal/decode.hpp: the readers behind load_page.
//
//   png_phys_dpi, jfif_dpi   density scans over a file's bytes (no signature checks)
//   decode_png, decode_jpeg, decode_webp
//                            one image as 8-bit RGBA with its embedded ICC profile (a CMYK
//                            JPEG with a CMYK profile as CMYK, unless asked for RGBA)
//   open_png_rows, unfilter_png_rows
//                            decode_png's direct read opened for its rows, the image data
//                            read from the file and its rows unfiltered into place on demand
//   decode_tiff_rgba         any TIFF libtiff can read, as RGBA; no density, no profile
//   decode_image             by the content's signature: PNG, JPEG, WebP or TIFF
//   load_tiff                the direct TIFF reader (CMYK, 16 bits, profile, density),
//                            falling back to decode_tiff_rgba for what it can't handle
//   load_tiff_direct         the direct reader alone
//   tiff_header              a TIFF's size and density from its directory
//   unpremultiply            straight alpha from premultiplied R, G, B, A pixels
//   file_orientation, orient the Orientation a raster file records (orientation_in), and a
//                            page turned and mirrored as it says, to the page it shows
//
// Each returns an Artwork without `source`; failures throw vask_base::Error. Every large
// allocation is counted against the Budget first. The C libraries' error jumps never
// cross a C++ frame that holds anything to destroy.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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

// The colour a PNG without iCCP or sRGB describes with gAMA (and cHRM), brought to sRGB.
class PngColour;

// The direct read's state between its rows: the stored layout, where the inflated rows wait
// (at the end of the pixel buffer, or in the file) and where their RGBA goes, the row above.
struct PngRows {
  uint32_t width = 0;
  uint32_t height = 0;
  int color_type = 0;
  int bit_depth = 0;
  int palette_size = 0;
  std::array<std::array<uint8_t, 4>, 256> palette{};  // RGBA, for palette images only
  uint8_t* pixels = nullptr;                           // RGBA row y at 4 × width × line(y)
  uint32_t held = 0;                                   // rows `pixels` holds, a ring's (0: all)
  const uint8_t* stored = nullptr;                     // row y's filter type and bytes at (1 + row) × y
  size_t row = 0;                                      // a stored row's bytes, filter type left out
  int bpp = 1;                                         // bytes a stored pixel, at least 1
  std::vector<uint8_t> prev, cur;                      // the row above unfiltered (zeros above the first); scratch
  std::shared_ptr<const PngColour> colour;            // applied to each row made RGBA, if any
  // Read from the file instead: the image data inflated a row at a time (into `raw`).
  std::optional<IdatReader> reader;
  std::vector<uint8_t> raw;
};
// What the direct read takes of a PNG without a palette (8- or 16-bit grey, grey + alpha, RGB
// or RGBA, not interlaced, no colour-key tRNS), opened from the chunks before its image data
// (`head`, the start of `file`): the page (size and profile; its pixel buffer, no row in it
// yet) and its rows, whose image data is read from the file as they are asked for
// (IdatReader). None for a file it doesn't take; libpng's failures throw. The budget is
// counted as decode_png counts it.
struct OpenedPng {
  Artwork art;
  PngRows rows;
};
// The rows to hold at once of a page of the size given (0, or its height or more: all).
using RowsHeld = std::function<uint32_t(uint32_t width, uint32_t height)>;
// With `held`, the pixel buffer is a ring of that many rows, row y at y mod held, and only
// it counts against the budget.
std::optional<OpenedPng> open_png_rows(Bytes head, Budget& budget, const std::filesystem::path& file,
                                       const RowsHeld& held = {});
// Rows [from, to) as RGBA, `from` being where the previous call ended (0 for the first).
// False for a filter type out of range or a palette index past the palette's end and, read
// from the file, for a fault in its data or, with the last row, data that doesn't end there.
bool unfilter_png_rows(PngRows& rows, uint32_t from, uint32_t to);

// A CMYK JPEG is kept as CMYK ink only with a CMYK profile to say what the ink means; without
// one, or where the caller drops the profile, it becomes RGBA.
enum class JpegCmyk { keep_with_profile, rgba };
Artwork decode_jpeg(Bytes data, Budget& budget, JpegCmyk cmyk = JpegCmyk::keep_with_profile);
Artwork decode_webp(Bytes data, Budget& budget);
Artwork decode_tiff_rgba(Bytes data, Budget& budget);
Artwork decode_image(Bytes data, Budget& budget, JpegCmyk cmyk = JpegCmyk::keep_with_profile);

// What the direct TIFF reader takes of a file whose samples lie together (Gray, GrayA, RGB,
// RGBA, CMYK, CMYKA at 8 or 16 bits, in strips or tiles), opened for its rows: the page (its
// fields and a buffer of held rows, row y at y mod held) and its rows, read as they are
// asked for, the same pixels load_tiff_direct gives. None for any other file, or one libtiff
// can't open; the buffers are counted against the budget.
class TiffRows;
struct OpenedTiff;
class TiffRows {
 public:
  static std::optional<OpenedTiff> open(const std::filesystem::path& path, Budget& budget, const RowsHeld& held = {});
  TiffRows() = default;
  TiffRows(TiffRows&&) noexcept;
  TiffRows& operator=(TiffRows&&) noexcept;
  ~TiffRows();
  uint32_t held() const;
  // Rows [from, to), from where the last call ended; false at a fault, after which the page
  // is to be read whole (it says what was wrong).
  bool read(uint32_t from, uint32_t to);

 private:
  struct State;
  explicit TiffRows(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};
struct OpenedTiff {
  Artwork art;
  TiffRows rows;
};

Artwork load_tiff(const std::filesystem::path& path);
// The first page's size and density from its directory alone, for a page read_direct takes
// by its header; none for any other (or a file libtiff can't open).
struct TiffHeader {
  uint32_t width = 0, height = 0;
  std::optional<Dpi> dpi;
};
std::optional<TiffHeader> tiff_header(const std::filesystem::path& path);
Artwork load_tiff_direct(const std::filesystem::path& path, Budget& budget);

// Artwork::downscaled's size for a page (width 0: it fits as it is) and its box means, the
// page's rows asked for in order, top to bottom, each once.
struct Reduction {
  uint32_t width = 0, height = 0;
  double factor = 1;
};
Reduction reduction(uint32_t width, uint32_t height, uint32_t max_width, uint32_t max_height);
std::vector<uint8_t> box_means(uint32_t width, uint32_t height, size_t channels, const Reduction& r,
                               const std::function<const uint8_t*(uint32_t y)>& row);

// Artwork::trim_box over a page's rows given in order, top to bottom, each once.
class TrimScan {
 public:
  TrimScan(uint32_t width, uint32_t height, size_t channels) : width_(width), height_(height), ch_(channels) {}
  void row(uint32_t y, const uint8_t* pixels);
  std::optional<Crop> result() const;

 private:
  struct Box {
    uint32_t min_x = UINT32_MAX, min_y = UINT32_MAX, max_x = 0, max_y = 0;
    void add(uint32_t x, uint32_t y) {
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
  };
  uint32_t width_, height_;
  size_t ch_;
  std::array<uint8_t, 5> ref_{};  // the top-left pixel
  bool opaque_ = true, corners_ = false;
  Box seen_, unlike_;  // of pixels not transparent, and unlike the top-left one
};

// 1 to 8; 1 for a file without one, or one that can't be read.
uint16_t file_orientation(const std::filesystem::path& path);
// The page as its stored Orientation shows it: 2 to 4 mirror or turn it in place, 5 to 8 lay
// it on its side (width and height swapped, and the density's two directions), into a new
// buffer counted against the budget; 1 and any other value leave it as it is.
void orient(Artwork& art, uint16_t orientation, Budget& budget);

// For every pixel with alpha in 1..254, c = min(255, (c × 255 + ⌊a / 2⌋) / a).
void unpremultiply(std::span<uint8_t> rgba);

}  // namespace corvel_core::input::internal
