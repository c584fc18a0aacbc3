/*
 * Draws and runs on/off controls: a checkbox at a given rectangle, a row with box, icon and label,
 * and a sliding switch. Each takes a response for its area, passes it to one shared helper that
 * flips the caller's bool, and then paints and reports the new value in the same frame. The bool
 * belongs to the caller and nothing is kept here between frames. Colours, sizes and gaps come from
 * the current tokens on every call.
 */
#include "vask/ui/checks.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "vask/look/icons.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/tooltip.hpp"

namespace vask_ui::checks {

using vask_theme::Tokens;
using vask_theme::to_toolkit;
using vask_toolkit::Color;
using vask_toolkit::CornerRadius;
using vask_toolkit::FontId;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Sense;
using vask_toolkit::Stroke;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;

void paint_check_glyph(vask_toolkit::Painter& painter, const vask_toolkit::Rect& rect, bool mixed,
                       vask_toolkit::Color color) {
  // The mark is one open path: a level dash for mixed, otherwise a tick through three points. In a
  // 16 by 16 box at the origin with an inset of 4, the tick runs (4, 8), (8, 12), (12, 4).
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  const float inset = t.space[1];
  const float l = rect.min.x + inset, r = rect.max.x - inset;
  const float top = rect.min.y + inset, b = rect.max.y - inset;
  const float m = (top + b) / 2;
  const float width = t.space[0];
  // A zero width or an invisible colour leaves the path unstroked.
  const vask_toolkit::Stroke stroke = width > 0 && color.a != 0 ? vask_toolkit::Stroke{width, color}
                                                                : vask_toolkit::Stroke{};
  if (mixed) {
    painter.line({Vec2{l, m}, Vec2{r, m}}, stroke);
  } else {
    painter.line({Vec2{l, m}, Vec2{(l + r) / 2, b}, Vec2{r, top}}, stroke);
  }
}

namespace {

// Outlines are drawn on the rectangle itself, as the kit's other controls draw theirs.
void outline(vask_toolkit::Painter& p, const Rect& r, float radius, Stroke s) {
  if (s.width > 0) p.rect_stroke(r, CornerRadius::same(radius), s);
}

// A ring drawn outside the edge of `r`, whose corners have `radius`: the painter strokes inside
// the rectangle it is given, along a line half the stroke in, with the radius given.
void ring_outside(vask_toolkit::Painter& p, const Rect& r, float radius, Stroke s) {
  // Growing by the full width puts the stroke's inner edge on `r`. With radius 4 and width 2 the
  // stroke's middle lies 1 outside the edge, so its radius is 5.
  if (s.width > 0) p.rect_stroke(r.expand(s.width), CornerRadius::same(std::min(radius + s.width / 2, 255.0f)), s);
}

FontId body(const Tokens& t) { return {t.size[6], "Proportional"}; }

std::shared_ptr<const vask_toolkit::Galley> lay_out(Ui& ui, std::string_view text, const Tokens& t,
                                                    float wrap_width) {
  vask_toolkit::TextFormat f;
  f.font = body(t);
  f.color = to_toolkit(t.form_ink);
  vask_toolkit::LayoutJob job = vask_toolkit::LayoutJob::single(std::string(text), f);
  job.wrap_width = wrap_width;
  return ui.ctx().layout(job);
}

// Toggling: a primary click, an activation from accessibility, or Space on the focused control.
bool toggle(Ui& ui, Response& r, bool& value, bool mixed) {
  // One condition covers both inputs, so a click and a Space press in the same frame flip the
  // value once, not twice.
  if (!r.clicked() && !vask_toolkit::focused_press(ui, r, vask_toolkit::Key::Space)) return false;
  // A mixed box resolves to true whatever `value` held before; a plain one flips.
  value = mixed ? true : !value;
  r.mark_changed();
  return true;
}

// Snaps a coordinate in points to the pixel grid: at 1.5 pixels per point, 10.3 becomes 15.45,
// then 15, then 10. `ppp` must not be zero.
float round_to_pixels(float v, float ppp) { return std::round(v * ppp) / ppp; }

// A disabled area's controls are drawn at half strength, as the toolkit draws its own widgets.
constexpr float kDisabledOpacity = 0.5f;

vask_toolkit::Painter area_painter(const Ui& ui) {
  vask_toolkit::Painter p = ui.painter();
  if (!ui.is_enabled()) p.multiply_opacity(kDisabledOpacity);
  return p;
}

}  // namespace

float limit_width(float natural, float available) {
  // NaN has to be caught first, as it would pass through the max below and reach clamp as a bound.
  // An unbounded width leaves the natural one.
  if (std::isnan(available)) return natural;
  if (std::isinf(available)) return available > 0 ? natural : 0.0f;
  // The inner max keeps clamp's upper bound from falling below its lower one, which would be
  // undefined. A natural 120 gives 80 when 80 is available and 0 when -5 is.
  return std::clamp(natural, 0.0f, std::max(available, 0.0f));
}

void paint_box(Ui& ui, const Rect& rect, const Response& response, bool checked, bool mixed) {
  const Tokens t = Tokens::current();
  const bool marked = checked || mixed;
  const bool bevel = t.borders.bevel.has_value();
  // The keyboard counts only while the window itself has it.
  const bool keyed = response.has_focus && vask_toolkit::window_focused(ui.ctx());
  // A theme's own mark fill, when set, replaces both the outline and the fill colour of a marked
  // box.
  const Color primary = to_toolkit(t.chosen.mark_fill.value_or(t.form_primary));
  const Color primary_fill = to_toolkit(t.chosen.mark_fill.value_or(t.form_primary_fill));
  Color fill;
  Stroke border;
  if (marked) {
    fill = bevel ? to_toolkit(t.field) : primary_fill;
    border = {1, primary};
  } else {
    // A bevelled box keeps the field colour under the pointer; there hover shows in the border
    // alone.
    fill = bevel ? to_toolkit(t.field) : response.hovered ? to_toolkit(t.hover) : to_toolkit(t.control_fill);
    // Hover and keyboard focus win over the theme's control border, which in turn wins over the
    // plain one-point outline.
    if (response.hovered || keyed) {
      border = {1, to_toolkit(t.form_primary)};
    } else if (t.borders.control) {
      border = {t.borders.control->width, to_toolkit(t.borders.control->color)};
    } else {
      border = {1, to_toolkit(t.control_border)};
    }
  }
  vask_toolkit::Painter p = area_painter(ui);
  const float radius = t.radius_sm;
  // Painted from back to front: fill, outline, bevel, mark, ring. Moving the fill later would
  // cover the others.
  p.rect_filled(rect, CornerRadius::same(radius), fill);
  outline(p, rect, radius, border);
  // Sunken, as text fields are; the bevel has its own disabled colours.
  if (bevel) {
    vask_toolkit::Painter bp = ui.painter();
    t.borders.bevel->paint(bp, rect, t.radius_sm, true, response.enabled);
  }
  if (marked) {
    // On a bevelled box the mark lies on the field colour instead of the chosen fill, so it takes
    // the form's ink.
    const Color ink = bevel ? to_toolkit(t.form_ink) : to_toolkit(t.chosen_mark_ink());
    paint_check_glyph(p, rect, mixed, ink);
  }
  // Expanding first leaves a gap of space[0] between the box and its focus ring.
  if (keyed) ring_outside(p, rect.expand(t.space[0]), radius, {1, to_toolkit(t.form_primary)});
}

Response checkbox_at(Ui& ui, const Rect& rect, std::string_view name, bool& value) {
  // The id comes from the Ui and the name, so checkboxes within one Ui need different names to
  // keep their interaction apart.
  Response r = ui.interact(rect, ui.id().with("checkbox", name),
                           Sense::click_only());
  toggle(ui, r, value, false);
  paint_box(ui, rect, r, value, false);
  vask_toolkit::WidgetInfo info = vask_toolkit::WidgetInfo::labeled(vask_toolkit::Role::CheckBox, ui.is_enabled(),
                                                                    name);
  info.selected = value;
  info.toggled = value ? vask_toolkit::Toggled::True : vask_toolkit::Toggled::False;
  r.widget_info(info);
  return container::backing_on_hover_text(r, name);
}

// `mixed` is an input only. Once the response is marked changed, the caller has to stop passing it
// as true, or the next frame shows the dash again.
Response check_row(Ui& ui, std::string_view label, std::string_view icon, bool& value, bool mixed) {
  const Tokens t = Tokens::current();
  const float box = t.space[7];
  // The icon brings its own leading gap, so a missing icon or label takes no room at all.
  const float icon_part = icon.empty() ? 0.0f : t.space[3] + t.space[8];
  const float gap = label.empty() ? 0.0f : t.space[3];
  const float interact = ui.style().spacing.interact_size.y;
  const float available = ui.available_width();
  // Truncation wins when the style asks for both.
  const bool wrap = ui.style().wrap && !ui.style().truncate_text;
  const float wrap_width = wrap && std::isfinite(available) ? std::max(available - box - icon_part - gap, 0.0f)
                                                            : std::numeric_limits<float>::infinity();
  const auto galley = lay_out(ui, label, t, wrap_width);
  // The row is never naturally narrower than the interaction height, so a lone box still gets a
  // full-sized target. With box 16, gap 8 and text 60 it asks for 84, and gets 50 if that is what
  // remains.
  const float natural = std::max(box + icon_part + gap + (label.empty() ? 0.0f : galley->size().x), interact);
  const float width = limit_width(natural, available);
  const float height = std::max({interact, box, galley->size().y, icon.empty() ? 0.0f : t.space[8]});
  Response r = ui.allocate_response({width, height}, Sense::click_only());
  // Toggling comes before painting, so the box shows the new state in the frame of the click.
  const bool changed = toggle(ui, r, value, mixed);
  const Rect row = r.rect;
  // The box keeps to whole pixels at any scale; the wrapped label's rounding stops at half a pixel
  // per point.
  const float box_ppp = ui.ctx().pixels_per_point();
  const float ppp = std::max(box_ppp, 0.5f);
  const Vec2 box_min{round_to_pixels(row.min.x, box_ppp), round_to_pixels(row.center().y - box / 2, box_ppp)};
  const Rect box_rect = Rect::from_min_size(box_min, {box, box});
  // A click in this frame has already settled the mixed state to true, so the tick is drawn at
  // once instead of the dash.
  const bool show_mixed = mixed && !changed;
  paint_box(ui, box_rect, r, value, show_mixed);
  if (!icon.empty()) {
    vask_toolkit::Painter p = area_painter(ui);
    // The row may have been cut below its natural width; the clip stops the icon from spilling
    // past it.
    p.set_clip_rect(p.clip_rect().intersect(row));
    const float cx = box_rect.max.x + t.space[3] + t.space[8] / 2;
    vask_look::icons::paint_icon(p, Rect::from_center_size({cx, row.center().y}, {t.space[8], t.space[8]}), icon, 1);
  }
  // In a row too narrow for box and icon, the label's left edge stops at the row's right edge.
  // With the extra point below, its rectangle is then one point wide rather than inverted.
  const float left = std::min(box_rect.max.x + icon_part + gap, row.max.x);
  const Rect label_rect({left, row.min.y}, {row.max.x + 1, row.max.y});
  if (!label.empty()) {
    if (wrap) {
      vask_toolkit::Painter p = area_painter(ui);
      p.set_clip_rect(ui.clip_rect().intersect(label_rect));
      const Vec2 at{round_to_pixels(label_rect.min.x, ppp), round_to_pixels(row.center().y - galley->size().y / 2, ppp)};
      p.galley_with_color(at, galley, to_toolkit(t.form_ink));
    } else {
      const Color ink = to_toolkit(t.form_ink);
      // The elided text is painted through the Ui and not the dimmed painter, so the disabled
      // strength goes into the colour itself.
      text::paint_text_aligned_elided(ui, label_rect, label, body(t),
                                      ui.is_enabled() ? ink : ink.gamma_multiply(kDisabledOpacity), false, false);
    }
  }
  std::string name(label);
  // A row without text still needs an accessible name, so it takes the one the layout holds.
  if (name.empty()) name = layout::label(ui);
  vask_toolkit::WidgetInfo info = vask_toolkit::WidgetInfo::labeled(vask_toolkit::Role::CheckBox, ui.is_enabled(), name);
  if (show_mixed) {
    info.toggled = vask_toolkit::Toggled::Mixed;
  } else {
    info.selected = value;
    info.toggled = value ? vask_toolkit::Toggled::True : vask_toolkit::Toggled::False;
  }
  r.widget_info(info);
  layout::publish_geometry(ui, r);
  return r;
}

namespace {

Response switch_in(Ui& ui, const Rect& row, std::string_view label, bool& value) {
  // The whole row is the target, so a click on the label flips the switch too.
  Response r = ui.interact(row, ui.id().with("switch", label),
                           Sense::click_only());
  toggle(ui, r, value, false);
  return r;
}

}  // namespace

Response switch_(Ui& ui, std::string_view label, bool& value) {
  const Tokens t = Tokens::current();
  const float w = t.space[9] + t.space[4], h = t.space[8] + t.space[0];
  // The knob's radius leaves a margin of space[0] inside the track. With a height of 20 and a
  // margin of 2 it is 8, and its centre sits 10 from the track's left end when off and 10 from the
  // right end when on.
  const float knob = h / 2 - t.space[0];
  const float gap = t.space[3];
  const auto galley = lay_out(ui, label, t, std::numeric_limits<float>::infinity());
  const float width = limit_width(w + gap + galley->size().x, ui.available_width());
  const float height = std::max(ui.style().spacing.interact_size.y, h);
  // The allocation reserves space and senses hover only; clicks come from the separate interaction
  // laid over the same row.
  const Rect row = ui.allocate_response({width, height}, Sense::hover()).rect;
  Response r = switch_in(ui, row, label, value);

  const Rect track({row.min.x, row.center().y - h / 2}, {row.min.x + w, row.center().y + h / 2});
  vask_toolkit::Painter p = ui.painter();
  const float radius = std::min(std::round(h / 2), 255.0f);
  const Color on_fill = to_toolkit(t.chosen.mark_fill.value_or(t.form_primary_fill));
  const Color off_fill = r.hovered ? to_toolkit(t.form_dim) : to_toolkit(t.control_border);
  p.rect_filled(track, CornerRadius::same(radius), value ? on_fill : off_fill);
  const float cx = value ? track.max.x - t.space[0] - knob : track.min.x + t.space[0] + knob;
  p.circle_filled({cx, track.center().y}, knob, value ? to_toolkit(t.chosen_mark_ink()) : to_toolkit(t.form_ink));
  if (r.has_focus && vask_toolkit::window_focused(ui.ctx())) {
    // The ring's radius grows by the same margin as the track's rectangle, so both curves keep a
    // common centre at the rounded ends.
    const float ring = std::min(std::round(h / 2 + t.space[0]), 255.0f);
    ring_outside(p, track.expand(t.space[0]), ring, {t.space[0], to_toolkit(t.form_primary)});
  }

  vask_toolkit::WidgetInfo info = vask_toolkit::WidgetInfo::labeled(vask_toolkit::Role::CheckBox, ui.is_enabled(),
                                                                    label);
  info.selected = value;
  info.toggled = value ? vask_toolkit::Toggled::True : vask_toolkit::Toggled::False;
  r.widget_info(info);
  layout::publish_geometry(ui, r);
  r = container::backing_on_hover_text(r, label);
  // When the row is cut short of the track and gap, the label starts at the row's right edge and
  // keeps a one-point rectangle.
  const Rect label_rect({std::min(track.max.x + gap, row.max.x), row.min.y}, {row.max.x + 1, row.max.y});
  text::paint_text_aligned_elided(ui, label_rect, label, body(t), to_toolkit(t.form_ink), false, false);
  return r;
}

}  // namespace vask_ui::checks
