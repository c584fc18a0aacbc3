// gui/cut/draw.hpp: the Cut canvas's picture of a worked cut.
//
//   draw_plan     the sheet, pages, marks and codes, the paths by pass and cutting order, the
//                 travel, the knife at the playback position and the knife view; changes
//                 nothing. Everything maps through the camera about the view's middle
//   readable      a colour when it reads at 3:1 on the checkerboard's light cells, else #191919
//   pass_colour   the theme colour of a pass (draw, score, perforate, kiss, weed, through)
//   play_time     a duration as the cut bar and the stats show it: "59.9 s", "2 min 00 s"
#pragma once

#include <string>

#include "core/cutter/config/config.hpp"
#include "gui/cut/cut.hpp"
#include "gui/theme/theme.hpp"
#include "vask/toolkit/painter.hpp"

namespace corvel_gui::cut {

inline constexpr vask_toolkit::Color kInk = vask_toolkit::Color::rgb(0x19, 0x19, 0x19);

vask_toolkit::Color readable(vask_toolkit::Color c, const theme::Palette& palette);
vask_toolkit::Color pass_colour(corvel_core::cutter::plan::Pass pass, const theme::Palette& palette);
// All four premultiplied channels times k, rounded, at most 255.
vask_toolkit::Color strength(vask_toolkit::Color c, double k);
std::string play_time(double seconds);

void draw_plan(vask_toolkit::Painter& painter, const vask_canvas::Camera2d& camera, const vask_canvas::Rect2d& view,
               const Worked& worked, const theme::Palette& palette, double position, bool knife,
               const corvel_core::cutter::config::CutterConfig* cutter);

}  // namespace corvel_gui::cut
