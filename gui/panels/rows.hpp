// gui/panels/rows.hpp: the rules the size and position rows share.
//
//   resize       a new width or height of an artwork, the other side following when the
//                proportions are kept; the derived side stays inside its field's range and
//                an old side of 0 leaves the other alone
//   position_x   the range of a piece's x: 0 to the film left beside it, 0 when wider
//   real_size    the zoom readout: "100 %" at 3.7795277 points per millimetre
//   thumb_fit    a thumbnail's drawn size in a square cell, keeping its aspect
//   size_decimals  the decimals a size row shows on both sides: one where either side has
//                a tenth to show (as its field would show it alone), else none
#pragma once

#include <optional>
#include <string>

#include "vask/toolkit/types.hpp"

namespace corvel_gui::panels {

inline constexpr double kMinWidth = 5, kMaxWidth = 5000, kMinHeight = 5, kMaxHeight = 50000;

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

Size resize(Size old, std::optional<double> width, std::optional<double> height, bool keep);
double position_x_max(double sheet_width, double across);
std::string real_size(double scale);
vask_toolkit::Vec2 thumb_fit(float cell, float width, float height);
size_t size_decimals(Size size);

}  // namespace corvel_gui::panels
