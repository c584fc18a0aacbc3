// core/input/artwork.hpp: one decoded artwork page, and loading it from a file.
//
//   Artwork               a page as 8-bit straight-alpha pixels: R, G, B, A (4 bytes) or,
//                         from CMYK TIFF files and CMYK JPEGs with a CMYK profile, C, M, Y,
//                         K, A (5 bytes, `cmyk` set)
//   Dpi                   pixel density, pixels per inch across and down
//   Crop                  a box as fractions of the page from its top-left corner
//   kSupportedExtensions  "png", "jpg", "jpeg", "webp", "tif", "tiff", "svg", "pdf"
//   ext                   lower-cased extension of a path's last component
//   is_supported          whether load_page reads a file of that extension
//   load_page             one page of a file, decoded (PDF pages through PDFium, pdf.hpp)
//   Artwork::trim_box, cropped, downscaled: sizes and crops (sizes.hpp has the natural sizes)
//
// load_page holds its page whole in memory (rows.hpp reads PNG and TIFF pages in rows
// instead). Decoding one page may allocate at most kDecodeBudgetBytes (512 MiB) at once; a
// larger page fails before anything big is allocated.
// All functions here may run on several threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel_core::input {

struct Dpi {
  double x = 0;
  double y = 0;
  bool operator==(const Dpi&) const = default;
};

// Fractions of the page, 0 = left or top edge, 1 = right or bottom edge.
struct Crop {
  double left = 0;
  double top = 0;
  double right = 1;
  double bottom = 1;
  bool operator==(const Crop&) const = default;
};

struct Artwork {
  uint32_t width = 0;
  uint32_t height = 0;
  bool cmyk = false;
  // Row-major, top row first, no padding; colour not premultiplied; alpha 255 is opaque;
  // CMYK samples are ink amounts as the file stores them (0 = no ink).
  std::vector<uint8_t> pixels;
  std::optional<Dpi> dpi;
  std::optional<std::vector<uint8_t>> icc_profile;
  std::filesystem::path source;
  std::vector<std::string> warnings;

  // Bytes a pixel: 5 for CMYK, else 4.
  size_t channels() const { return cmyk ? 5 : 4; }

  // The box of the page's content: non-transparent pixels on a page with transparency;
  // pixels unlike the top-left one (every byte within 8) on an opaque page whose four
  // corners agree. None when there is no content, no uniform background, or the box is the
  // whole page.
  std::optional<Crop> trim_box() const;
  // The page cut to a crop (fractions clamped to 0..1; never empty); unchanged when the
  // crop covers every pixel. Density, profile, source and warnings are kept.
  Artwork cropped(const Crop& crop) &&;
  // The page shrunk to fit max_width × max_height (limits raised to 1) keeping its aspect
  // ratio, each pixel the alpha-weighted mean of its source box; the density shrinks with
  // it. Unchanged when it fits.
  Artwork downscaled(uint32_t max_width, uint32_t max_height) &&;
};

inline constexpr std::array<std::string_view, 8> kSupportedExtensions = {"png", "jpg", "jpeg", "webp",
                                                                         "tif", "tiff", "svg", "pdf"};

// The extension of the path's last component, lower-cased in ASCII, invalid UTF-8 replaced.
// None for no name, "..", a name without a dot, or one whose only dot leads (".png");
// "photo.PNG" gives "png", "a.tar.gz" "gz", "name." the empty text.
std::optional<std::string> ext(const std::filesystem::path& path);

bool is_supported(const std::filesystem::path& path);

// One page of an artwork file. `page` (from 0) is read by PDF alone; `dpi` is the density
// at which SVG and PDF pages are rendered. Fails with "unsupported file type .E (supported:
// …)" for other extensions, with "loading P" over a reader's failure, and with
// "P is empty (0×0 pixels)" for a page without pixels.
Artwork load_page(const std::filesystem::path& path, uint32_t page, double dpi);

}  // namespace corvel_core::input
