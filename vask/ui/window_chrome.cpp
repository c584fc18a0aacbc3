/*
 * Turns pointer and keyboard input on the title bar and the window border into window actions, and
 * sends each action's viewport command in the same call. The three entry points work alike: they
 * return early when the chrome mode rules them out, register their interactions, remember at most
 * one action and pass it to send, which asks WindowAction::command what to send. No state is kept
 * here between frames; the maximised flag is read again from the input on each call. The drag area
 * and the caption buttons share the same bar rectangle, so the order in which they are called
 * decides which one gets the pointer.
 */
#include "vask/ui/window_chrome.hpp"

#include <array>
#include <string>

#include "vask/look/glyphs.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/bar_look.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/tooltip.hpp"
#include "vask/ui/ui_text.hpp"

namespace vask_ui::window_chrome {

namespace tk = vask_toolkit;
using vask_theme::Color;
using vask_theme::Tokens;
using vask_theme::to_toolkit;

std::optional<tk::ViewportCommand> WindowAction::command(bool maximized) const {
  using D = tk::ResizeDirection;
  // Indexed by the action's numeric value, so the order must match the enum's first eight values:
  // ResizeEast is 2 and picks D::East. Reordering one side alone would resize from the wrong edge.
  static constexpr std::array<D, 8> kDirections = {D::North,     D::South,     D::East,      D::West,
                                                   D::NorthEast, D::SouthEast, D::NorthWest, D::SouthWest};
  // is_resize admits only 0 to 7, which keeps the index inside the table.
  if (is_resize()) return tk::command::BeginResize{kDirections[value_]};
  switch (value_) {
    case Minimize: return tk::command::Minimized{true};
    case ToggleMaximize: return tk::command::Maximized{!maximized};
    case Close: return tk::command::Close{};
    case Move: return tk::command::StartDrag{};
    // TitleBarDoubleClick ends here: without a command, send does nothing and the action is only
    // returned.
    default: return std::nullopt;
  }
}

bool maximized(const tk::Context& ctx) { return ctx.input().maximized().value_or(false); }

namespace {

void send(tk::Context& ctx, WindowAction a, bool was_maximized) {
  if (auto c = a.command(was_maximized)) ctx.send_command(*c);
}

}  // namespace

std::optional<WindowAction> caption_buttons(tk::Ui& ui, const tk::Rect& bar, ChromeMode mode) {
  if (mode != ChromeMode::DrawnButtons) return std::nullopt;
  const Tokens t = Tokens::current();
  // Read once, so the glyph, the label and the command sent all follow the same state.
  const bool is_max = maximized(ui.ctx());
  struct Button {
    const char* name;
    vask_look::glyphs::CaptionGlyph glyph;
    WindowAction action;
  };
  static constexpr std::array<Button, 3> kButtons = {{
      {"window:minimize", vask_look::glyphs::CaptionGlyph::Minimize, WindowAction::Minimize},
      {"window:maximize", vask_look::glyphs::CaptionGlyph::Maximize, WindowAction::ToggleMaximize},
      {"window:close", vask_look::glyphs::CaptionGlyph::Close, WindowAction::Close},
  }};
  std::optional<WindowAction> result;
  tk::Painter painter = ui.painter();
  for (size_t i = 0; i < kButtons.size(); ++i) {
    const Button& b = kButtons[i];
    // Three buttons of 46 make 138. With a bar ending at 800 they start at 662, 708 and 754, and
    // the last one ends flush with the bar.
    const float x = bar.max.x - 138 + 46 * static_cast<float>(i);
    const tk::Rect r({x, bar.min.y}, {x + 46, bar.max.y});
    const tk::Id id = ui.make_id(b.name);
    tk::Response resp = ui.interact(r, id, tk::Sense::click_only());
    const bool pressed = resp.is_pointer_button_down_on();
    // Keyboard focus shows only while the window itself has the keyboard.
    const bool lit = resp.hovered || (tk::window_focused(ui.ctx()) && ui.ctx().has_focus(id));
    std::optional<Color> fill;
    Color glyph = t.app_bar_text;
    // Pressed is tested before lit in both branches, because a button held down is normally
    // hovered too. Only the close button changes its glyph colour, chosen against the fill it
    // really has.
    if (b.action == WindowAction::Close) {
      if (pressed) fill = bar_look::mixed(0.88, t.form_error, 0.12, t.form_ink);
      else if (lit) fill = t.form_error;
      if (fill) glyph = bar_look::readable_ink(t, *fill);
    } else if (pressed) {
      fill = t.app_bar_hover_subtle;
    } else if (lit) {
      fill = t.app_bar_hover_button;
    }
    if (fill) painter.rect_filled(r, {}, to_toolkit(*fill));
    // Only the middle button has a second form; its glyph and label change with the state, while
    // its id and registry name stay "window:maximize".
    const bool restore = b.action == WindowAction::ToggleMaximize && is_max;
    vask_look::glyphs::paint_glyph_scaled(painter, b.glyph, restore, {1, to_toolkit(glyph)}, r.center(), 1);
    const std::string_view label = ui_text::tr_by_id(b.action == WindowAction::Minimize  ? "ui.window_minimize"
                                                     : b.action == WindowAction::Close ? "ui.close"
                                                     : is_max                          ? "ui.window_restore"
                                                                                       : "ui.window_maximize");
    resp.widget_info(tk::WidgetInfo::labeled(tk::Role::Button, true, label));
    registry::publish_both(b.name, r);
    container::backing_on_hover_text(resp, label);
    if (resp.clicked()) result = b.action;
  }
  // is_max is still the state from before the click, which the toggle needs in order to ask for
  // the opposite.
  if (result) send(ui.ctx(), *result, is_max);
  return result;
}

std::optional<WindowAction> drag_area(tk::Ui& ui, const tk::Rect& bar, ChromeMode mode) {
  if (mode == ChromeMode::NoChrome) return std::nullopt;
  const tk::Response r = ui.interact(bar, ui.make_id("vask_window_drag_area"), tk::Sense::click_and_drag());
  tk::WidgetInfo info;
  info.label = std::string(ui_text::tr_by_id("ui.window_move"));
  r.widget_info(info);
  registry::publish_rect("window:drag", bar);
  std::optional<WindowAction> result;
  // The double click is tested first, so one frame yields one action and never both a toggle and a
  // move. A move also needs the primary button down, so a drag with another button leaves the
  // window in place.
  if (r.double_clicked())
    result = mode == ChromeMode::NativeButtons ? WindowAction::TitleBarDoubleClick : WindowAction::ToggleMaximize;
  else if (r.drag_started && ui.ctx().input().button_down(tk::PointerButton::Primary))
    result = WindowAction::Move;
  if (result) send(ui.ctx(), *result, maximized(ui.ctx()));
  return result;
}

std::optional<WindowAction> resize_edges(tk::Context& ctx, ChromeMode mode) {
  if (mode != ChromeMode::DrawnButtons || maximized(ctx)) return std::nullopt;
  const tk::Rect w = ctx.screen_rect();
  const float l = w.min.x, t = w.min.y, r = w.max.x, b = w.max.y;
  using C = tk::CursorIcon;
  struct Zone {
    tk::Rect rect;
    WindowAction action;
    C cursor;
  };
  // Edges are 5 thick and corners 10 square, so they overlap. Corners come last so that their
  // layers lie above the edges: a point 2 in from the left and 2 up from the bottom is in the
  // west, south and south-west zones, and the south-west one must get it.
  const std::array<Zone, 8> zones = {{
      {{{l, t}, {r, t + 5}}, WindowAction::ResizeNorth, C::ResizeVertical},
      {{{l, b - 5}, {r, b}}, WindowAction::ResizeSouth, C::ResizeVertical},
      {{{l, t}, {l + 5, b}}, WindowAction::ResizeWest, C::ResizeHorizontal},
      {{{r - 5, t}, {r, b}}, WindowAction::ResizeEast, C::ResizeHorizontal},
      {{{l, t}, {l + 10, t + 10}}, WindowAction::ResizeNorthWest, C::ResizeNwSe},
      {{{r - 10, t}, {r, t + 10}}, WindowAction::ResizeNorthEast, C::ResizeNeSw},
      {{{l, b - 10}, {l + 10, b}}, WindowAction::ResizeSouthWest, C::ResizeNeSw},
      {{{r - 10, b - 10}, {r, b}}, WindowAction::ResizeSouthEast, C::ResizeNwSe},
  }};
  std::optional<WindowAction> result;
  for (size_t i = 0; i < zones.size(); ++i) {
    const Zone& z = zones[i];
    // The id comes from the position in the list, so the order has to stay the same from frame to
    // frame for a running drag to keep its zone.
    const tk::Id id = tk::Id::from("vask_resize_edge").with(static_cast<uint64_t>(i));
    // A layer exactly the zone's size: an area would take the pointer below its content too.
    ctx.show_layer({tk::Order::Foreground, id}, z.rect, [&](tk::Ui& ui) {
      const tk::Response resp = ui.interact(z.rect, id.with("zone"), tk::Sense::drag_only());
      // Testing dragged as well keeps the resize cursor when the pointer leaves the thin zone
      // during a drag.
      if (resp.hovered || resp.dragged) ctx.set_cursor(z.cursor);
      if (resp.drag_started && ctx.input().button_down(tk::PointerButton::Primary)) result = z.action;
    });
  }
  // A maximised window returned at the top, so false is the true state here; resize commands don't
  // use it anyway.
  if (result) send(ctx, *result, false);
  return result;
}

}  // namespace vask_ui::window_chrome
