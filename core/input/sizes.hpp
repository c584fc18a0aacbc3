// core/input/sizes.hpp: the physical size of artwork files, in millimetres.
//
//   NaturalItem           a size and an optional crop, as a new job item takes them
//   natural_size_mm       a file's first page: SVG document size, PDF page points, or
//                         pixels over the raster's density (else `fallback_dpi`)
//   natural_page_size_mm  as natural_size_mm, but a given PDF page
//   natural_item          the size, trimmed to the content's box when asked
//
// 1 inch = 25.4 mm; a PDF point is 1/72 inch and an SVG user unit 1/96 inch. Errors of
// reading, parsing, PDFium and load_page pass through unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "core/input/artwork.hpp"

namespace corvel_core::input {

struct NaturalItem {
  double width_mm = 0;
  double height_mm = 0;
  std::optional<Crop> crop;
};

std::pair<double, double> natural_size_mm(const std::filesystem::path& path, double fallback_dpi);
std::pair<double, double> natural_page_size_mm(const std::filesystem::path& path, std::optional<uint32_t> page,
                                               double fallback_dpi);
// With `trim`, the page is loaded (SVG and PDF at 150 dpi) and its trim_box, when there is
// one, becomes the crop and scales the size.
NaturalItem natural_item(const std::filesystem::path& path, std::optional<uint32_t> page, bool trim,
                         double fallback_dpi);

}  // namespace corvel_core::input
