// core/cutter/contour/lines.hpp: the cut-contour lines drawn in artwork files.
//
//   ContourKind   Svg, Pdf (also .ai) or Dxf, by file name alone.
//   ContourLine   a polyline and whether it closes.
//   PdfFrame      a PDF page's crop and visible boxes, rotation, user unit, displayed size.
//   kind          the kind of a file name, if any.
//   read_lines    one file's (one PDF page's) cut lines in fractions of the visible page:
//                 u from the left edge, v from the top edge.
//   has_lines     whether an SVG or PDF page has a cut line; never fails.
//   pdf_frame     the frame of one PDF page.
//   item_lines    a job item's lines in millimetres on the item as printed (cropped,
//                 origin top-left, y downwards).
//   kMaxLinePoints  the most points the lines of one file may flatten to.
//   flatten_within  geom::flatten drawing on a point budget, failing plainly past it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/layout/layout.hpp"
#include "vask/artwork/geom.hpp"

namespace corvel_core::cutter::contour {

enum class ContourKind { Svg, Pdf, Dxf };

struct ContourLine {
  std::vector<std::pair<double, double>> points;
  bool closed = false;
  bool operator==(const ContourLine&) const = default;
};

struct PdfFrame {
  std::array<double, 4> crop_box{};
  std::array<double, 4> visible_box{};
  std::uint32_t rotation = 0;
  double user_unit = 1;
  std::pair<float, float> displayed_size{};
};

// A file of many tiny arcs could flatten to billions of points at 0.005 mm.
inline constexpr std::size_t kMaxLinePoints = 20'000'000;

// Fails with "these CutContour lines have more than {kMaxLinePoints} points" past `budget`.
std::vector<vask_artwork::geom::Pt> flatten_within(std::span<const vask_artwork::geom::Node> nodes, bool closed,
                                                   double tolerance, std::size_t& budget);

std::optional<ContourKind> kind(const std::filesystem::path& path);
bool has_lines(const std::filesystem::path& path, std::uint32_t page);
std::vector<ContourLine> read_lines(const std::filesystem::path& path, std::uint32_t page,
                                    std::optional<std::pair<double, double>> artwork_mm);
PdfFrame pdf_frame(std::span<const std::uint8_t> bytes, std::uint32_t page);

// `dpi` is the density the item's page is rasterised at to print (for a vector page,
// input::placed_dpi of the printer's vector resolution); `fallback_dpi` that of a raster
// file recording none, used only for the size of the artwork under a DXF cut file.
// `roots`, when given, confines the item's source and cut file (after resolving links and
// "..") to those folders, as layouts from outside are confined.
std::vector<ContourLine> item_lines(const layout::JobItem& item, double dpi, double fallback_dpi,
                                    std::optional<std::span<const std::filesystem::path>> roots = std::nullopt);

}  // namespace corvel_core::cutter::contour
