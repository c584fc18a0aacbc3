// gui/app/frames.hpp: the window's frames that the tabs' views open (gui/app/panels.cpp).
//
//   Side     a side panel: its name, the automation name its surface carries, default width,
//            the range a person can drag it in, inner margins
//   band     a top or bottom band of an exact height
//   side     a resizable side panel
//   central  the central area
//   named    runs contents inside a surface scope carrying the automation name
#pragma once

#include <functional>
#include <string_view>

#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/context.hpp"
#include "vask/toolkit/ui.hpp"

namespace corvel_gui::app::frames {

struct Side {
  std::string_view name, automation;
  float width = 0, min = 0, max = 0;
  vask_toolkit::Margin margin;
};

void named(vask_toolkit::Ui& ui, std::string_view automation, const std::function<void(vask_toolkit::Ui&)>& contents);
vask_toolkit::Rect band(vask_toolkit::Context& ctx, std::string_view name, std::string_view automation, bool top,
                        float height, vask_toolkit::Color fill, vask_toolkit::Margin margin,
                        const std::function<void(vask_toolkit::Ui&)>& contents = {});
vask_toolkit::Rect side(vask_toolkit::Context& ctx, const Side& s, bool left, vask_toolkit::Color fill,
                        const std::function<void(vask_toolkit::Ui&)>& contents = {});
vask_toolkit::Rect central(vask_toolkit::Context& ctx, std::string_view automation, vask_toolkit::Color fill,
                           vask_toolkit::Margin margin = {},
                           const std::function<void(vask_toolkit::Ui&)>& contents = {});

}  // namespace corvel_gui::app::frames
