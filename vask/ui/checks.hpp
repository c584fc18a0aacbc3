// vask/ui/checks.hpp: the kit's boolean controls.
//
//   paint_check_glyph   the mark of a chosen item in a rectangle: a tick, or the dash of the
//                       mixed state, as an open stroked path (check boxes and menu entries)
//   paint_box           a check box for a response: fill, border, bevel, mark, focus ring
//   checkbox_at         a check box in a given rectangle, named (label and tooltip)
//   check_row           a check box, an optional icon and a label as one row; mixed shows a
//                       dash and a click sets true
//   switch_             an on/off switch followed by its label (`switch` is a keyword)
#pragma once

#include <string_view>

#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_ui::checks {

void paint_check_glyph(vask_toolkit::Painter& painter, const vask_toolkit::Rect& rect, bool mixed,
                       vask_toolkit::Color color);

void paint_box(vask_toolkit::Ui& ui, const vask_toolkit::Rect& rect, const vask_toolkit::Response& response,
               bool checked, bool mixed);

vask_toolkit::Response checkbox_at(vask_toolkit::Ui& ui, const vask_toolkit::Rect& rect, std::string_view name,
                                   bool& value);

vask_toolkit::Response check_row(vask_toolkit::Ui& ui, std::string_view label, std::string_view icon, bool& value,
                                 bool mixed);

vask_toolkit::Response switch_(vask_toolkit::Ui& ui, std::string_view label, bool& value);

// A width limit: not finite means none (`natural`), otherwise at least 0 and at most natural.
float limit_width(float natural, float available);

}  // namespace vask_ui::checks
