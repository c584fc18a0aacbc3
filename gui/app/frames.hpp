// gui/app/frames.hpp: the window's frames that the tabs' views open (gui/app/panels.cpp).
//
//   Side     a side panel: its name, the automation name its surface carries, default width,
//            the range a person can drag it in, inner margins, what its fold strip calls it
//   folds    which panels fold to a strip so the canvas keeps its least width
//   make_room  the fold strips with their buttons, and the panels left to show, given way
//   band     a top or bottom band of an exact height
//   paint_band  a band's frame inside a view
//   side     a resizable side panel, or an opened fold over the canvas
//   central  the central area
//   named    runs contents inside a surface scope carrying the automation name
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/context.hpp"
#include "vask/toolkit/ui.hpp"

namespace corvel_gui::app::frames {

struct Side {
  std::string_view name, automation;
  float width = 0, min = 0, max = 0;
  vask_toolkit::Margin margin;
  std::string_view title = {};  // "the inspector": "Show the inspector" on its fold strip
  // The surface kind it is framed as (an outlined, joined surface); without one, a plain
  // fill with the toolkit's separator line.
  std::optional<uint8_t> kind = std::nullopt;
  // A folded panel the user opened lies over the canvas here, beside its strip.
  std::optional<vask_toolkit::Rect> overlay = std::nullopt;
};

// The two side panels of a workspace in `content` points: where they would leave the canvas
// narrower than `canvas`, they give way first, each at most down to its `floor` (shared in
// proportion to what each can give); their widths, least and most widths are capped to
// match, so a panel the user widened gives way too.
struct SideFloors {
  float left = 0, right = 0;
};
std::pair<Side, Side> give_way(Side left, Side right, float content, float canvas, SideFloors floors);

// Where the panels at their floors still leave the canvas under `canvas`, the one the user
// needs less (the right one when `right_first`) folds to a strip of kFoldStrip points, then
// the other if that is not enough. An absent panel (nullptr) takes no room and never folds.
inline constexpr float kFoldStrip = 30;
// The canvas between the side panels keeps at least this width where the window has it.
inline constexpr float kMinCanvas = 420;
struct Folds {
  bool left = false, right = false;
  bool operator==(const Folds&) const = default;
};
Folds folds(const Side* left, const Side* right, float content, float canvas, SideFloors floors, bool right_first);

// Shows the strips of the panels `folds` folds, at the window's edges, each with a button
// that opens its panel over the canvas beside it or folds it again (the choice is kept while
// the content stays as wide); gives the panels to show: those that stand beside the canvas
// given way for it in what is left, an opened fold with its `overlay`.
struct Room {
  std::optional<Side> left, right;
};
Room make_room(vask_toolkit::Context& ctx, std::optional<Side> left, std::optional<Side> right, float content,
               float canvas, SideFloors floors, bool right_first, vask_toolkit::Color fill);

void named(vask_toolkit::Ui& ui, std::string_view automation, const std::function<void(vask_toolkit::Ui&)>& contents);
// A band `height` high, or without one as high as its content, framed as a surface of `kind`.
vask_toolkit::Rect band(vask_toolkit::Context& ctx, std::string_view name, std::string_view automation, bool top,
                        uint8_t kind, std::optional<float> height, vask_toolkit::Color fill,
                        vask_toolkit::Margin margin, const std::function<void(vask_toolkit::Ui&)>& contents = {});
// The frame of a band of `kind` painted over `band` inside another surface (a view's own bar).
void paint_band(vask_toolkit::Ui& ui, const vask_toolkit::Rect& band, uint8_t kind, vask_toolkit::Color fill);
vask_toolkit::Rect side(vask_toolkit::Context& ctx, const Side& s, bool left, vask_toolkit::Color fill,
                        const std::function<void(vask_toolkit::Ui&)>& contents = {});
vask_toolkit::Rect central(vask_toolkit::Context& ctx, std::string_view automation, vask_toolkit::Color fill,
                           vask_toolkit::Margin margin = {},
                           const std::function<void(vask_toolkit::Ui&)>& contents = {});

}  // namespace corvel_gui::app::frames
