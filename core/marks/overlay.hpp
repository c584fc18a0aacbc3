// core/marks/overlay.hpp: the print marks of one sheet, as pixel spans per row and ink.
//
//   Span          columns [start, end) of one row; may reach outside the sheet
//   Layer         one ink at one level: a span list per sheet row
//     rect_except the spans of a row minus a column interval
//   PlacedCode    one QR code drawn: its modules, where, how big, which layers
//   Overlay       the layers (in paint order) and the codes
//     layer       the layer of an ink and level, appended when there is none
//     apply_row   paints one row of the layers into channel planes
//   CutContext    what switches the cutter's marks on: the cutter's capabilities and filter
//                 settings, the media kind and the job's code
//   build, build_at   the overlay of a layout at a printer's resolution: crop marks, the label
//                 strip, registration marks and QR codes; none when every mark is off
//   label_columns the columns from the sheet's left edge to the end of the label's whole text
//                 at full size (what the sheet holds when the printer prints that far across);
//                 a narrower sheet gets the label in smaller type or with fewer parts
//
// Device pixels: a length v mm is round(v / 25.4 × dpi) (halves away from zero, at least 0)
// with the printer's xdpi across and ydpi along. An overlay is read-only once built: any
// number of threads may paint rows from it at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/config/ink.hpp"
#include "core/config/printer.hpp"
#include "core/cutter/caps.hpp"
#include "core/cutter/filter/settings.hpp"
#include "core/layout/layout.hpp"

namespace corvel_core::marks {

// A crop mark's ticks start this far from the piece's corner and run this long, so they
// reach kCropMarkReachMm beyond its edges; the sheet must hold them.
inline constexpr double kCropMarkGapMm = 1;
inline constexpr double kCropMarkTickMm = 3;
inline constexpr double kCropMarkReachMm = kCropMarkGapMm + kCropMarkTickMm;

using Span = std::pair<int64_t, int64_t>;

struct Layer {
  std::vector<std::vector<Span>> rows;  // one entry per sheet row
  float level = 1.0f;
  config::InkKind ink;

  // Each span minus [x0, x1): the parts left and right of it, empty parts dropped.
  static std::vector<Span> rect_except(std::span<const Span> spans, int64_t x0, int64_t x1);
};

struct PlacedCode {
  std::string payload;
  std::vector<uint8_t> matrix;  // size × size, non-zero: dark
  uint32_t size = 0;
  std::vector<size_t> layers;
  int64_t x = 0;
  int64_t y = 0;
  int64_t module_w = 1;
  int64_t module_h = 1;
  uint32_t quiet = 0;
  bool mirrored = false;
};

struct Overlay {
  std::vector<Layer> layers;
  std::vector<PlacedCode> codes;

  size_t layer(const config::InkKind& ink, uint32_t rows, float level);

  // `planes`: channel c, column x at c × width + x. Column x is written at width − 1 − x when
  // `mirror` is set. Each layer paints into the first channel of its ink; later layers win.
  void apply_row(uint32_t row, std::span<float> planes, uint32_t width, bool mirror,
                 std::span<const config::InkKind> inks) const noexcept;
};

struct CutContext {
  const cutter::caps::CutterCaps& caps;
  const cutter::filter::FilterSettings& filters;  // its tile_mm and page_gap_mm
  std::optional<std::string> media_kind;
  std::optional<std::string> code;  // the job's cut code; none in previews
};

// `column_offset` is added to every column worked out from millimetres.
std::optional<Overlay> build(const layout::Layout& layout, const config::PrinterConfig& printer,
                             const std::optional<CutContext>& cut, uint32_t width, uint32_t rows,
                             uint32_t column_offset);
// The same at a resolution of its own (the soft proof's, which need not be whole dots per inch).
std::optional<Overlay> build_at(const layout::Layout& layout, const config::PrinterConfig& printer,
                                const std::optional<CutContext>& cut, uint32_t width, uint32_t rows,
                                uint32_t column_offset, double xdpi, double ydpi);

// `cutter` is the cutter whose marks are printed when the layout cuts.
int64_t label_columns(const layout::Layout& layout, const cutter::caps::CutterCaps* cutter, double xdpi);

}  // namespace corvel_core::marks
