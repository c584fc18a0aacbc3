// vask/toolkit/cursors.hpp: the pointer shapes GLFW 3.3 does not have, drawn by us.
//
//   drawn_cursor   grab, grabbing, zoom in and out, both diagonal resizes, move and
//                  not-allowed as a 24×24 straight-alpha image (black with a white rim) and
//                  its hot spot; nothing for shapes GLFW has
#pragma once

#include <optional>

#include "vask/toolkit/output.hpp"

namespace vask_toolkit {

struct CursorImage {
  ColorImage image;
  int hot_x = 0, hot_y = 0;
};

std::optional<CursorImage> drawn_cursor(CursorIcon icon);

}  // namespace vask_toolkit
