// vask/ui/paint_color.hpp: a token colour as the toolkit paints it. Both are premultiplied
// RGBA8, so this is a copy of the channels.
#pragma once

#include "vask/theme/color.hpp"
#include "vask/toolkit/types.hpp"

namespace vask_ui {

constexpr vask_toolkit::Color paint_color(vask_theme::Color c) {
  return vask_toolkit::Color::premultiplied(c.r, c.g, c.b, c.a);
}

}  // namespace vask_ui
