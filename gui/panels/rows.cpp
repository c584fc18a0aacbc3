#include "gui/panels/rows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "vask/toolkit/style.hpp"

namespace corvel_gui::panels {

Size resize(Size old, std::optional<double> width, std::optional<double> height, bool keep) {
  Size out = old;
  // Without an old ratio there is nothing to keep: the other side stays.
  const bool ratio = keep && old.width > 0 && old.height > 0;
  if (width) {
    out.width = *width;
    if (ratio) out.height = std::clamp(old.height / old.width * *width, kMinHeight, kMaxHeight);
  }
  if (height) {
    out.height = *height;
    if (ratio) out.width = std::clamp(*height / (old.height / old.width), kMinWidth, kMaxWidth);
  }
  return out;
}

size_t size_decimals(Size size) {
  // The field's own rule (at most one decimal, none where the whole number reads back).
  const auto tenths = [](double v) { return vask_toolkit::format_number(v, {0, 1}).find('.') != std::string::npos; };
  return tenths(size.width) || tenths(size.height) ? 1 : 0;
}

double position_x_max(double sheet_width, double across) { return std::max(sheet_width - across, 0.0); }

std::string real_size(double scale) { return fmt::format("{:.0f} %", scale / 3.7795277 * 100); }

vask_toolkit::Vec2 thumb_fit(float cell, float width, float height) {
  if (width <= 0 || height <= 0) return {0, 0};
  const float k = std::min(cell / width, cell / height);
  return {width * k, height * k};
}

}  // namespace corvel_gui::panels
