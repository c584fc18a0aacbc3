// vask/ui/checks.hpp: the kit's boolean controls.
//
//   paint_check_glyph   the mark of a chosen item in a rectangle: a tick, or the dash of the
//                       mixed state, as an open stroked path (check boxes and menu entries)
#pragma once

#include "vask/toolkit/painter.hpp"

namespace vask_ui::checks {

void paint_check_glyph(vask_toolkit::Painter& painter, const vask_toolkit::Rect& rect, bool mixed,
                       vask_toolkit::Color color);

}  // namespace vask_ui::checks
