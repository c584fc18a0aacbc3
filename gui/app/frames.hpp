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

// The two side panels of a workspace in `content` points: where they would leave the canvas
// narrower than `canvas`, they give way first, each at most down to its `floor` (shared in
// proportion to what each can give); their widths, least and most widths are capped to
// match, so a panel the user widened gives way too.
struct SideFloors {
  float left = 0, right = 0;
};
std::pair<Side, Side> give_way(Side left, Side right, float content, float canvas, SideFloors floors);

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
