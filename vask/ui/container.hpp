// vask/ui/container.hpp: the frames of the kit's surfaces.
//
//   LayoutMode   Floating (separate rounded cards with shadows) or Joined (edge to edge:
//                square corners toward neighbours, no shadow, strokes overlapping them);
//                published once per frame under "vask_container_layout"
//   Container    a surface: its layout, the sides that meet a neighbour (absent: all) and
//                its kind, 0 to 12; frame() turns it into the toolkit's frame with the
//                current tokens
//   EdgePanel    the settings of a side, top or bottom panel, before it is shown
//   menu_frame, tooltip_frame, popover   the frames of menus, tooltips and popovers
//   separator_stroke   the separator line, swapped for a visible colour when a theme's
//                      own would vanish on the dialog body (under 1.18:1)
//   one_point    a 1-point stroke, or the theme's primary border when it has one
//   show_combo   runs a drop-down list's rows in the toolkit combo's list: separators take
//                separator_stroke and labels stay on one row
//
// Metrics go into the frame truncated toward zero and clamped to the 8-bit ranges a frame
// description holds (−128..127 for margins and offsets, 0..255 for radii, blur and spread).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/ui/notes.hpp"

namespace vask_ui::container {

enum class LayoutMode : uint8_t { Floating = 0, Joined = 1 };

void publish(vask_toolkit::Context& ctx, LayoutMode mode);
std::optional<LayoutMode> current(const vask_toolkit::Context& ctx);

struct Edges {
  bool left = false, right = false, top = false, bottom = false;
  friend bool operator==(const Edges&, const Edges&) = default;
};

using SurfaceKind = uint8_t;

struct EdgePanel {
  uint8_t side = 0;  // 0 left, 1 right, 2 top, 3 bottom
  vask_toolkit::Id id;
  bool resizable = false;
  std::optional<float> default_width;  // side panels
  float min_size = 0;                  // width of a side panel, height of a band
  bool separator_line = true;
  vask_toolkit::SidePanel side_panel(const vask_toolkit::Frame& frame) const;
  vask_toolkit::TopBottomPanel top_bottom_panel(const vask_toolkit::Frame& frame) const;
};

struct Container {
  LayoutMode layout = LayoutMode::Floating;
  std::optional<Edges> edges;
  SurfaceKind kind = 0;

  // The published mode copied in.
  static Container of(const vask_toolkit::Context& ctx, std::optional<Edges> edges, SurfaceKind kind);

  vask_toolkit::Frame frame(const vask_toolkit::Context& ctx, vask_toolkit::Color fill) const;
  vask_toolkit::Frame frame_with(const vask_theme::Tokens& tokens, const vask_toolkit::Style& style,
                                 vask_toolkit::Color fill) const;
  EdgePanel edge(std::string_view id, uint8_t side) const;

  // Shows the panel (or the central area) with this container's frame around `contents`,
  // which run as the surface named by the panel's id. Returns the panel's rectangle.
  vask_toolkit::Rect show_edge(vask_toolkit::Context& ctx, std::string_view id, uint8_t side,
                               vask_toolkit::Color fill, const std::function<void(vask_toolkit::Ui&)>& contents) const;
  vask_toolkit::Rect show_central(vask_toolkit::Context& ctx, std::string_view id, vask_toolkit::Color fill,
                                  const std::function<void(vask_toolkit::Ui&)>& contents) const;

  static vask_toolkit::Frame menu_frame(const vask_theme::Tokens& tokens);
  static vask_toolkit::Frame menu_frame();
  static vask_toolkit::Frame tooltip_frame(const vask_toolkit::Context& ctx, const vask_theme::Tokens& tokens);
  static vask_toolkit::Frame tooltip_frame(const vask_toolkit::Context& ctx);
  static vask_toolkit::Frame popover_frame(const vask_theme::Tokens& tokens);
  // The popup of `anchor`: toggled by a click on the anchor, closed by a click outside it.
  // Returns true when it showed.
  static bool popover(const vask_toolkit::Response& anchor, const std::function<void(vask_toolkit::Ui&)>& contents);
  // Whether this pass presses outside a popover `shown` below `anchor`, which closes it. A press
  // while a menu is open is the menu's: a menu opened from inside (a text field's) lies outside.
  static bool pressed_outside(const vask_toolkit::Context& ctx, const vask_toolkit::Rect& shown,
                              const vask_toolkit::Rect& anchor);
};
static_assert(sizeof(Container) <= 8);

vask_toolkit::Stroke separator_stroke(const vask_theme::Tokens& tokens);
// The 1-point stroke in `c`, or the theme's primary border role when it has one.
vask_toolkit::Stroke one_point(const vask_theme::Tokens& t, vask_theme::Color c);

// `scope` is the list's scope (what vask_toolkit::ComboBox::show hands its contents).
void show_combo(vask_toolkit::Ui& scope, const std::function<void(vask_toolkit::Ui&)>& contents);

// Frame fields from token metrics: truncated toward zero, clamped; NaN gives 0.
float to_i8(float v);
float to_u8(float v);

}  // namespace vask_ui::container
