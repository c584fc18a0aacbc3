/*
 * Builds the frames, edge panels and popovers around the UI's surfaces from the theme's tokens. A
 * layout mode stored in the context by publish is picked up by Container::of, and frame_with
 * combines it with the surface kind and the joined edges to choose stroke, corners, shadow and
 * margins. show_edge and show_central put that frame on a panel and run the contents in a surface
 * scope. Menus, tooltips and popovers have frame builders of their own. publish has to come before
 * of, which copies the mode it finds at that moment.
 */
#include "vask/ui/container.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vask/theme/contrast.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/ui/menu.hpp"

namespace vask_ui::container {

using vask_theme::Tokens;
using vask_toolkit::Context;
using vask_toolkit::CornerRadius;
using vask_toolkit::Frame;
using vask_toolkit::Id;
using vask_toolkit::Margin;
using vask_toolkit::Shadow;
using vask_toolkit::Stroke;
using vask_toolkit::Vec2;

namespace {

Id layout_key() { return Id::from("vask_container_layout"); }

// NaN is handled first because std::clamp would pass it through. Fractions are cut towards zero,
// so -1.5 becomes -1.
float clamp_trunc(float v, float lo, float hi) {
  if (std::isnan(v)) return 0;
  return std::clamp(std::trunc(v), lo, hi);
}

vask_toolkit::Color shadow_color(const Tokens& t) {
  auto ch = [](uint8_t v) { return static_cast<uint8_t>(std::min(255.0f, std::trunc(v * 0.18f + 0.5f))); };
  return vask_toolkit::Color::premultiplied(ch(t.app_bar.r), ch(t.app_bar.g), ch(t.app_bar.b), ch(t.app_bar.a));
}

Shadow standard_shadow(const Tokens& t) {
  Shadow s;
  s.offset = {0, to_i8(t.space[0])};
  s.blur = to_u8(t.space[4]);
  s.spread = 0;
  s.color = shadow_color(t);
  return s;
}

// The colour pointers point into the Tokens passed to look_of, so a KindLook must not outlive
// them.
struct KindLook {
  const vask_theme::Color* stroke = nullptr;  // none when null
  float radius = 0;
  bool shadow = false;
  const vask_theme::Color* joined_stroke = nullptr;  // kinds with a joined form
};

// A kind with a null joined_stroke has no joined form and keeps its floating look in either
// layout. Kind 6 doesn't come here, as frame_with answers it from the toolkit's style.
KindLook look_of(const Tokens& t, uint8_t kind) {
  switch (kind) {
    case 0:
    case 3: return {&t.border, static_cast<float>(t.radius_lg), true, &t.border};
    case 1: return {&t.dialog_border, static_cast<float>(t.radius_xl), true, &t.dialog_border};
    case 2: return {&t.border, static_cast<float>(t.radius_xl), true, &t.dialog_border};
    case 5: return {&t.dialog_border, static_cast<float>(t.radius_xl), true, nullptr};
    case 8: return {&t.border, static_cast<float>(t.radius_md), true, nullptr};
    case 9: return {&t.border, static_cast<float>(t.radius_md), false, nullptr};
    case 10: return {&t.border, std::min(255.0f, t.space[2] + t.size[15] / 2), false, nullptr};
    default: return {};  // 4, 7, 11, 12: no stroke, square, flat
  }
}

}  // namespace

// A primary border in the theme overrides both the width and the colour, and `c` is then ignored.
// Without one the stroke is 1 wide in `c`.
Stroke one_point(const Tokens& t, vask_theme::Color c) {
  if (t.borders.primary) return {t.borders.primary->width, vask_theme::to_toolkit(t.borders.primary->color)};
  return {1, vask_theme::to_toolkit(c)};
}

float to_i8(float v) { return clamp_trunc(v, -128, 127); }
float to_u8(float v) { return clamp_trunc(v, 0, 255); }

void publish(Context& ctx, LayoutMode mode) { ctx.insert_temp(layout_key(), mode); }
std::optional<LayoutMode> current(const Context& ctx) { return ctx.temp<LayoutMode>(layout_key()); }

// Falls back to Floating when no mode has been published in this context.
Container Container::of(const Context& ctx, std::optional<Edges> edges, SurfaceKind kind) {
  return {current(ctx).value_or(LayoutMode::Floating), edges, kind};
}

Frame Container::frame(const Context& ctx, vask_toolkit::Color fill) const {
  return frame_with(Tokens::current(), ctx.style(), fill);
}

Frame Container::frame_with(const Tokens& t, const vask_toolkit::Style& style, vask_toolkit::Color fill) const {
  Frame f;
  f.fill = fill;
  // Kinds above 12 are treated as 12, which has no stroke, radius or shadow.
  const uint8_t k = std::min<uint8_t>(kind, 12);
  if (k == 6) {
    const auto& v = style.visuals;
    // The empty colour is never seen, because one_point ignores it whenever a primary border is
    // set, and that is the condition here.
    f.stroke = t.borders.primary ? one_point(t, {}) : v.window_stroke;
    f.corner_radius = v.window_corner_radius;
    f.shadow = v.window_shadow;
    f.inner_margin = style.spacing.window_margin;
    return f;
  }
  const KindLook look = look_of(t, k);
  if (layout == LayoutMode::Joined && look.joined_stroke) {
    f.stroke = one_point(t, *look.joined_stroke);
    // Margins are whole numbers, so the stroke width is rounded up before it is negated: 1.5 gives
    // -2. The negative left and top margins pull the frame over its neighbours by that much, so
    // borders that meet overlap instead of doubling.
    const float m = to_i8(-std::ceil(f.stroke.width));
    f.outer_margin = Margin{m, 0, m, 0};
    // With no edges given, all four count as joined and every corner is square.
    const Edges e = edges.value_or(Edges{true, true, true, true});
    const float r = to_u8(t.radius_lg);
    // A corner is rounded only if neither of its two sides is joined. With only left joined, both
    // left corners are 0 and both right ones get r.
    f.corner_radius = CornerRadius{(e.left || e.top) ? 0 : r, (e.right || e.top) ? 0 : r,
                                   (e.left || e.bottom) ? 0 : r, (e.right || e.bottom) ? 0 : r};
    return f;
  }
  if (look.stroke) f.stroke = one_point(t, *look.stroke);
  f.corner_radius = CornerRadius::same(to_u8(look.radius));
  if (look.shadow) f.shadow = standard_shadow(t);
  return f;
}

// Sides are 0 left, 1 right, 2 top and 3 bottom, with larger values taken as bottom. Only left and
// right panels can be resized.
EdgePanel Container::edge(std::string_view id, uint8_t side) const {
  EdgePanel p;
  p.side = std::min<uint8_t>(side, 3);
  p.id = Id::from(id);
  if (p.side <= 1) {
    p.resizable = true;
    p.default_width = 200;
    p.min_size = 96;
  } else {
    p.resizable = false;
    p.min_size = 20;
  }
  // Kinds 0 to 3 are the ones with a joined form. Their own border marks the boundary in that
  // layout, so the panel's line would be a second one.
  p.separator_line = !(layout == LayoutMode::Joined && kind <= 3);
  return p;
}

vask_toolkit::SidePanel EdgePanel::side_panel(const Frame& frame) const {
  vask_toolkit::SidePanel panel(side == 0 ? vask_toolkit::Side::Left : vask_toolkit::Side::Right, id);
  panel.default_width(default_width.value_or(200))
      .width_range(min_size, std::numeric_limits<float>::infinity())
      .resizable(resizable)
      .show_separator_line(separator_line)
      .frame(frame);
  return panel;
}

vask_toolkit::TopBottomPanel EdgePanel::top_bottom_panel(const Frame& frame) const {
  vask_toolkit::TopBottomPanel panel(side == 2 ? vask_toolkit::TopBottom::Top : vask_toolkit::TopBottom::Bottom,
                                     id);
  panel.min_height(min_size).show_separator_line(separator_line).frame(frame);
  return panel;
}

// The panel and its surface scope share the id made from `id`, so each edge needs an id of its
// own.
vask_toolkit::Rect Container::show_edge(Context& ctx, std::string_view id, uint8_t side, vask_toolkit::Color fill,
                                        const std::function<void(vask_toolkit::Ui&)>& contents) const {
  const EdgePanel panel = edge(id, side);
  const Frame f = frame(ctx, fill);
  auto body = [&](vask_toolkit::Ui& ui) { surface::surface_scope(ui, panel.id, contents); };
  if (panel.side <= 1) return panel.side_panel(f).show(ctx, body);
  return panel.top_bottom_panel(f).show(ctx, body);
}

vask_toolkit::Rect Container::show_central(Context& ctx, std::string_view id, vask_toolkit::Color fill,
                                           const std::function<void(vask_toolkit::Ui&)>& contents) const {
  const Id surface = Id::from(id);
  return vask_toolkit::CentralPanel().frame(frame(ctx, fill)).show(ctx, [&](vask_toolkit::Ui& ui) {
    surface::surface_scope(ui, surface, contents);
  });
}

Frame Container::menu_frame(const Tokens& t) {
  Frame f;
  f.fill = vask_theme::to_toolkit(t.dialog_body);
  f.stroke = one_point(t, t.dialog_border);
  f.corner_radius = CornerRadius::same(to_u8(t.radius_xl));
  f.inner_margin = Margin::same(to_i8(t.space[3]));
  f.shadow.offset = {0, to_i8(t.space[7])};
  f.shadow.blur = to_u8(t.space[9] + t.space[6]);
  f.shadow.color = shadow_color(t);
  return f;
}
Frame Container::menu_frame() { return menu_frame(Tokens::current()); }

// Kind 8 has no joined form, so the result is the same in both layouts. Its stroke is then
// replaced, because a tooltip uses the dialog border colour.
Frame Container::tooltip_frame(const Context& ctx, const Tokens& t) {
  const Container c{current(ctx).value_or(LayoutMode::Floating), std::nullopt, 8};
  Frame f = c.frame_with(t, ctx.style(), vask_theme::to_toolkit(t.dialog_body));
  f.stroke = one_point(t, t.dialog_border);
  const float lr = to_i8(t.space[4]), tb = to_i8(t.space[2]);
  f.inner_margin = Margin{lr, lr, tb, tb};
  return f;
}
Frame Container::tooltip_frame(const Context& ctx) { return tooltip_frame(ctx, Tokens::current()); }

Frame Container::popover_frame(const Tokens& t) {
  Frame f;
  f.fill = vask_theme::to_toolkit(t.control_fill);
  f.stroke = one_point(t, t.border);
  f.shadow = standard_shadow(t);
  f.inner_margin = Margin::same(to_i8(t.space[6]));
  f.corner_radius = CornerRadius::same(to_u8(t.radius_xl));
  return f;
}

// Call this each frame with the anchor's response. A click on the anchor toggles the popup, and
// the result tells whether it was shown in this frame, so it is still true in the frame where a
// press outside closes it.
bool Container::popover(const vask_toolkit::Response& anchor, const std::function<void(vask_toolkit::Ui&)>& contents) {
  Context& ctx = anchor.ctx();
  const Id popup = anchor.id.with("popup");
  if (anchor.clicked()) {
    if (vask_toolkit::is_popup_open(ctx, popup)) {
      vask_toolkit::close_popup(ctx);
    } else {
      vask_toolkit::open_popup(ctx, popup);
    }
  }
  if (!vask_toolkit::is_popup_open(ctx, popup)) return false;
  const Tokens t = Tokens::current();
  // The popup sits below the anchor with a gap of space[2], and flip_above gets the matching
  // position above it with the same gap.
  const vask_toolkit::Area area = vask_toolkit::Area(popup)
                                      .order(vask_toolkit::Order::Foreground)
                                      .fixed_pos({anchor.rect.min.x, anchor.rect.max.y + t.space[2]})
                                      .flip_above(anchor.rect.min.y - t.space[2]);
  const Frame f = popover_frame(t);
  const vask_toolkit::Rect shown = area.show(ctx, [&](vask_toolkit::Ui& ui) { f.show(ui, contents); });
  if (pressed_outside(ctx, shown, anchor.rect)) vask_toolkit::close_popup(ctx);
  return true;
}

// Presses on the anchor don't count as outside. Otherwise the press would close the popup and the
// click that follows would open it again.
bool Container::pressed_outside(const Context& ctx, const vask_toolkit::Rect& shown, const vask_toolkit::Rect& anchor) {
  // An open menu can reach beyond the popover, so a press made while one is open must not close
  // the popover beneath it.
  if (menu::Menu::any_open(ctx)) return false;
  for (const vask_toolkit::Event& e : ctx.input().events()) {
    const auto* b = std::get_if<vask_toolkit::event::PointerButton>(&e);
    if (b && b->pressed && !shown.contains(b->pos) && !anchor.contains(b->pos)) return true;
  }
  return false;
}

// Returns the theme's separator, but swaps its colour if it would hardly show on the dialog body.
// The width is kept in every case.
Stroke separator_stroke(const Tokens& t) {
  const auto& tertiary = t.borders.tertiary;
  const Stroke base = tertiary ? Stroke{tertiary->width, vask_theme::to_toolkit(tertiary->color)}
                               : Stroke{1, vask_theme::to_toolkit(t.dialog_rule)};
  const vask_toolkit::Color bc = base.color;
  // A width that isn't above zero or a fully zero colour means no line at all, so it is returned
  // before a visible colour could replace it.
  if (!(base.width > 0) || (bc.r == 0 && bc.g == 0 && bc.b == 0 && bc.a == 0)) return base;
  auto visible = [&](vask_theme::Color c) {
    return vask_theme::contrast_ratio(vask_theme::composite(c, t.dialog_body), t.dialog_body) >= 1.18;
  };
  if (visible({bc.r, bc.g, bc.b, bc.a})) return base;
  // The first candidate to reach 1.18 wins, so the order is the preference. If dialog_rule fails
  // and dialog_border passes, the latter is used; if none passes, the base stays.
  for (const vask_theme::Color* c : {&t.dialog_rule, &t.dialog_border, &t.border, &t.form_dim}) {
    if (visible(*c)) return {base.width, vask_theme::to_toolkit(*c)};
  }
  return base;
}

// The style has to be changed before contents runs, since widgets take their look from it as they
// are added.
void show_combo(vask_toolkit::Ui& scope, const std::function<void(vask_toolkit::Ui&)>& contents) {
  vask_toolkit::Style& style = scope.style_mut();
  style.visuals.widgets.noninteractive.bg_stroke = separator_stroke(Tokens::current());
  style.wrap = false;
  contents(scope);
}

}  // namespace vask_ui::container
