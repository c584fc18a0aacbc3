// core/pipeline/internal/sheet.hpp: a layout's sheet in device pixels, as the RIP lays it out.
//
//   Rect         one placement's pixels: columns [x0, x1), rows [y0, y1), its item and turn
//   Sheet        the row width (left offset included), the rows, the left offset, the rects
//   sheet_of     the sheet of a layout on a printer (with the cutter's capabilities for a
//                contour-cut sheet); refuses content wider than the printable width and
//                sheets whose pixel counts don't fit the file's 32-bit fields; of copies on
//                the very same pixels only the last (the one painted on top) is kept
//   check_band_budget   refuses row buffers and screen state beyond kBandBudgetBytes
#pragma once

#include <cstdint>
#include <vector>

#include "core/config/printer.hpp"
#include "core/cutter/caps.hpp"
#include "core/layout/layout.hpp"

namespace corvel_core::pipeline {

struct Rect {
  int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  uint64_t item = 0;
  layout::Rotation rotation;
};

struct Sheet {
  uint32_t width_px = 1;
  uint32_t lines = 1;
  uint32_t left_px = 0;
  double content_mm = 0;
  std::vector<Rect> rects;
};

Sheet sheet_of(const layout::Layout& layout, const config::PrinterConfig& printer,
               const cutter::caps::CutterCaps* cutter);

void check_band_budget(uint32_t width, uint32_t channels, uint32_t rows);

}  // namespace corvel_core::pipeline
