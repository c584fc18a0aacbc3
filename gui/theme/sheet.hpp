// gui/theme/sheet.hpp: the modal sheet every dialog of the program is drawn in.
//
//   SheetMode     closable (close button; Escape and the backdrop close too), dismissable
//                 (Escape and the backdrop only) or required (nothing closes it)
//   sheet_width   the width a width factor asks for: min(factor, 16) dialog units, or the
//                 framework's default when the factor is not a positive number
//   sheet         one frame of a sheet: header, scrolling body, footer; true when closing
//                 was asked for this frame. The footer's right group is drawn left to right
//                 against the footer's right edge, its left group from the left edge.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "vask/toolkit/context.hpp"
#include "vask/toolkit/ui.hpp"

namespace corvel_gui::theme {

enum class SheetMode : uint8_t { closable = 0, dismissable = 1, required = 2 };

float sheet_width(float factor, float unit);
// The body's height limit on a screen `screen_height` high.
float sheet_body_limit(float screen_height);

struct SheetContent {
  std::function<void(vask_toolkit::Ui&)> body;
  std::function<void(vask_toolkit::Ui&)> footer_left;
  std::function<void(vask_toolkit::Ui&)> footer_right;
};

bool sheet(vask_toolkit::Context& ctx, std::string_view id, std::string_view icon, std::string_view title,
           SheetMode mode, float factor, const SheetContent& content);

}  // namespace corvel_gui::theme
