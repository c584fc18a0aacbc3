// vask/canvas/ui/rulers.hpp: the ruler frame painted over a canvas.
//
//   RulerOptions  what a canvas passes: the content's extent, the minor tick colour, the unit,
//                 where the rulers count from, the band thickness, reversed directions
//   rulers        paints, over the canvas rectangle and after its content: the top and left
//                 bands in panel_header, their separators, the extent strips, ticks (majors
//                 labelled, a label that would cross the far edge left out), the pointer
//                 marker and the unit's name in the corner square
#pragma once

#include <optional>

#include "vask/canvas/camera.hpp"
#include "vask/canvas/rulers.hpp"
#include "vask/theme/color.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_canvas_ui {

struct RulerOptions {
  std::optional<vask_canvas::Rect2d> extent;        // world rectangle marked on both rulers
  std::optional<vask_theme::Color> minor_colour;    // control_border when absent
  vask_canvas::rulers::RulerUnit unit = vask_canvas::rulers::RulerUnit::millimetres();
  vask_canvas::Vec2d origin;                        // world point the rulers count from
  float thickness = 22;                             // band width in points; at least 1 is used
  bool reverse_x = false, reverse_y = false;
};

void rulers(vask_toolkit::Ui& ui, const vask_canvas::Camera2d& camera, const vask_toolkit::Rect& canvas,
            const RulerOptions& options);

}  // namespace vask_canvas_ui
