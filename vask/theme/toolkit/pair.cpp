/*
 * Turns token sets into toolkit styles and paints the theme's lines, bevels and focus outlines.
 * apply_pair builds a style for each appearance through style_for and visuals_for, while sync_pair
 * picks the set in force and puts it in the shared theme state. The tab accent readers start from
 * the current tokens unless the context's temporary memory holds an override. Styles keep
 * converted copies of the colours, so apply_pair has to run again after the tokens or VISION
 * change.
 */
#include "vask/theme/toolkit/pair.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "vask/theme/contrast.hpp"
#include "vask/theme/derive.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_theme {

namespace tk = vask_toolkit;

namespace {

tk::Stroke stroke_of(const BorderRole& role) { return {role.width, to_toolkit(role.color)}; }

// a × share + b × (1 − share) per stored channel, rounded.
Color mix(Color a, Color b, double share) {
  auto ch = [&](uint8_t x, uint8_t y) { return to_channel(x * share + y * (1 - share)); };
  return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

bool readable_on_both(Color ink, const Tokens& t) {
  return contrast_ratio(ink, t.panel) >= 4.5 && contrast_ratio(ink, t.dialog_body) >= 4.5;
}

// Keeps as much of the accent as stays readable: the accent itself, then mixes with 75, 50 and 25
// percent of it, the first that passes winning. With accent 110, 140, 255 and black form ink on
// white, the first mix gives 83, 105, 191 and is taken.
Color link_color(const Tokens& t) {
  if (readable_on_both(t.accent, t)) return t.accent;
  for (double share : {0.75, 0.5, 0.25}) {
    const Color c = mix(t.accent, t.form_ink, share);
    if (readable_on_both(c, t)) return c;
  }
  // No mix passed, so the inks are compared on the surface where the accent contrasts least; the
  // panel is taken on a tie, and selected_ink when both inks contrast equally.
  const Color weaker = contrast_ratio(t.accent, t.dialog_body) < contrast_ratio(t.accent, t.panel) ? t.dialog_body : t.panel;
  return contrast_ratio(t.form_ink, weaker) > contrast_ratio(t.selected_ink, weaker) ? t.form_ink : t.selected_ink;
}

tk::Style style_for(const tk::Context& ctx, tk::Theme theme, const Tokens& tokens) {
  const bool dark = theme == tk::Theme::Dark;
  // A copy, because apply_vision changes the tokens in place; it must run before visuals_for reads
  // the colours.
  Tokens t = tokens;
  t.apply_vision(dark, VISION);
  tk::Style style = ctx.style_of(theme);
  style.visuals = visuals_for(t, dark);
  style.spacing.item_spacing = {t.space[3], t.space[2]};
  style.spacing.button_padding = {t.space[3], t.space[1]};
  style.tooltip_delay = 0.3f;
  style.tooltips_only_when_still = false;
  return style;
}

}  // namespace

tk::Visuals visuals_for(const Tokens& t, bool dark) {
  // The toolkit's defaults stay in force for whatever is not assigned below, for example the
  // active bg_fill, or the interactive outlines when there is no control role.
  tk::Visuals v = dark ? tk::Visuals::dark() : tk::Visuals::light();
  v.override_text_color = to_toolkit(t.text);
  const Color hint_fill = t.borders.bevel ? t.field : t.control_fill;
  v.weak_text_color = to_toolkit(readability::hint_ink(t, hint_fill, readability::typed_ink(hint_fill, t.text)));

  v.window_fill = v.panel_fill = to_toolkit(t.panel);
  v.window_stroke = t.borders.primary ? stroke_of(*t.borders.primary) : tk::Stroke{1, to_toolkit(t.border)};
  v.window_corner_radius = v.menu_corner_radius = tk::CornerRadius::same(t.radius_md);
  v.faint_bg_color = to_toolkit(t.panel_header);
  v.extreme_bg_color = to_toolkit(t.field);
  v.selection = {to_toolkit(t.accent_soft), {1, to_toolkit(t.accent)}};
  v.text_cursor_color = to_toolkit(t.form_primary);
  v.hyperlink_color = to_toolkit(link_color(t));

  auto& w = v.widgets;
  w.noninteractive.bg_stroke = t.borders.tertiary ? stroke_of(*t.borders.tertiary) : tk::Stroke{1, to_toolkit(t.border)};
  w.noninteractive.fg_stroke = {1, to_toolkit(t.text)};
  w.inactive.fg_stroke = {1, to_toolkit(t.text)};
  w.inactive.bg_fill = w.inactive.weak_bg_fill = to_toolkit(t.panel_header);
  w.hovered.bg_fill = w.hovered.weak_bg_fill = to_toolkit(t.hover);
  w.active.weak_bg_fill = to_toolkit(t.accent_soft);
  w.open.weak_bg_fill = to_toolkit(t.panel_header);
  if (t.borders.control) {
    const tk::Stroke control = stroke_of(*t.borders.control);
    for (tk::WidgetVisuals* s : {&w.inactive, &w.hovered, &w.active, &w.open}) s->bg_stroke = control;
  }
  const auto widget_radius = tk::CornerRadius::same(static_cast<float>(t.radius_sm / 2));
  for (tk::WidgetVisuals* s : {&w.noninteractive, &w.inactive, &w.active, &w.open}) s->corner_radius = widget_radius;
  // Hovered corners take the radius less one, 9 giving 8; zero is kept apart so the subtraction
  // does not go below it.
  w.hovered.corner_radius = tk::CornerRadius::same(t.radius_sm == 0 ? 0.0f : static_cast<float>(t.radius_sm - 1));
  return v;
}

void apply_pair(tk::Context& ctx, const Tokens& night, const Tokens& day) {
  ctx.set_style_of(tk::Theme::Dark, style_for(ctx, tk::Theme::Dark, night));
  ctx.set_style_of(tk::Theme::Light, style_for(ctx, tk::Theme::Light, day));
  ctx.request_repaint();
}

bool sync_pair(tk::Context& ctx, const Tokens& night, const Tokens& day) {
  // Context::theme resolves the preference; following the system without a report it falls
  // back to the platform's own answer.
  const bool dark = ctx.theme() == tk::Theme::Dark;
  DARK = dark;
  set_custom(Custom{dark ? night : day, dark});
  return dark;
}

float panel_motion_duration(const tk::Context& ctx) {
  const float g = ctx.style().animation_time;
  // Zero, negative and non-finite times return 0 before the clamp, which would otherwise lift a
  // style without animation to 0.12.
  if (!std::isfinite(g) || !(g > 0)) return 0;
  return std::clamp(g, 0.12f, 0.16f);
}

void Tokens::secondary_line(tk::Painter& painter, tk::Vec2 a, tk::Vec2 b, Color fallback) const {
  const float w = borders.secondary ? borders.secondary->width : 1.0f;
  const Color colour = borders.secondary ? borders.secondary->color : fallback;
  if (borders.secondary_pattern == 1) {
    const bool finite = std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y);
    if (!(w > 0) || !finite) return;
    // Dots sit at least three widths and 3 units apart, and the last term holds a long line to
    // about 4096 of them: at width 1 a length of 20000 gives a spacing of about 4.88.
    const float spacing = std::max({3 * w, 3.0f, (b - a).length() / 4096});
    painter.dotted_line({a, b}, to_toolkit(colour), spacing, w / 2);
    return;
  }
  painter.line_segment(a, b, {w, to_toolkit(colour)});
}

namespace {

// Points of a rounded rectangle's outline, clockwise from the top edge, closed.
std::vector<tk::Vec2> rounded_outline(const tk::Rect& r, const tk::CornerRadius& radius) {
  constexpr int kArcSteps = 6;
  constexpr float kQuarter = 1.5707964f;
  struct Corner {
    tk::Vec2 centre;
    float radius, start;
  };
  // With y growing downwards, rising angles run clockwise on screen, so each arc ends where the
  // next straight side begins; the first starts at -kQuarter, pointing up.
  const Corner corners[] = {
      {{r.max.x - radius.ne, r.min.y + radius.ne}, radius.ne, -kQuarter},
      {{r.max.x - radius.se, r.max.y - radius.se}, radius.se, 0},
      {{r.min.x + radius.sw, r.max.y - radius.sw}, radius.sw, kQuarter},
      {{r.min.x + radius.nw, r.min.y + radius.nw}, radius.nw, 2 * kQuarter},
  };
  std::vector<tk::Vec2> points;
  for (const Corner& c : corners) {
    // A square corner adds one point instead of seven, so a plain rectangle yields five points
    // with the closing one.
    const int steps = c.radius > 0 ? kArcSteps : 0;
    for (int i = 0; i <= steps; ++i) {
      const float angle = c.start + kQuarter * static_cast<float>(i) / kArcSteps;
      points.push_back({c.centre.x + c.radius * std::cos(angle), c.centre.y + c.radius * std::sin(angle)});
    }
  }
  points.push_back(points.front());
  return points;
}

Color faded(Color c, bool strong) {
  if (strong) return c;
  // Alpha is scaled along with the colour because the channels are premultiplied; 255 becomes
  // 114.75, rounded to 115.
  auto ch = [](uint8_t v) { return to_channel(v * 0.45); };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

}  // namespace

void Bevel::paint(tk::Painter& painter, const tk::Rect& rect, uint8_t radius, bool pressed, bool strong) const {
  paint(painter, rect, tk::CornerRadius::same(radius), pressed, strong);
}

void Bevel::paint(tk::Painter& painter, const tk::Rect& rect, const tk::CornerRadius& radius, bool pressed,
                  bool strong) const {
  const bool finite = std::isfinite(rect.min.x) && std::isfinite(rect.min.y) && std::isfinite(rect.max.x) &&
                      std::isfinite(rect.max.y);
  const float w = width;
  // isnormal refuses zero, NaN, infinity and subnormal widths such as 1e-40, but lets negative
  // ones through, hence the extra test.
  if (!finite || !std::isnormal(w) || w < 0) return;
  // The two rings take 4 * w across, and something must be left between them: at width 2 a height
  // of 8 draws nothing and 9 does.
  if (!(std::min(rect.width(), rect.height()) > 4 * w)) return;
  struct Pass {
    float inset;
    Color up_left, down_right;
  };
  // Centre lines at half and one and a half widths put the two rings side by side without overlap.
  // Pressing swaps the light and dark sides, which makes the edge look sunken.
  const Pass passes[] = {
      {w * 0.5f, pressed ? shadow : highlight, pressed ? highlight : dark_shadow},
      {w * 1.5f, pressed ? dark_shadow : light, pressed ? light : shadow},
  };
  for (const Pass& pass : passes) {
    const tk::Rect r = rect.shrink(pass.inset);
    const float half = std::min(r.width(), r.height()) / 2;
    // Taking the inset off the radius keeps the arcs of both passes concentric; the limit of half
    // the shorter side stops neighbouring corners from crossing.
    auto corner = [&](float rr) { return std::max(0.0f, std::min(rr - pass.inset, half)); };
    const tk::CornerRadius cr{corner(radius.nw), corner(radius.ne), corner(radius.sw), corner(radius.se)};
    const std::vector<tk::Vec2> points = rounded_outline(r, cr);
    const tk::Vec2 c = r.center();
    const tk::Color up_left = to_toolkit(faded(pass.up_left, strong));
    const tk::Color down_right = to_toolkit(faded(pass.down_right, strong));
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      const tk::Vec2 a = points[i], b = points[i + 1];
      if (a == b) continue;
      const tk::Vec2 m = (a + b) / 2;
      // Dividing by the sides puts the colour change on the bottom-left to top-right diagonal
      // whatever the proportions: with square corners the middle of the top edge scores -0.5 and
      // that of the right edge 0.5.
      const bool faces_up_left = (m.x - c.x) / r.width() + (m.y - c.y) / r.height() < 0;
      painter.line_segment(a, b, {w, faces_up_left ? up_left : down_right});
    }
  }
}

void Tokens::button_bevel_with_radius(tk::Ui& ui, const tk::Response& response, bool pressed, uint8_t radius) const {
  if (!borders.bevel) return;
  const bool enabled = response.enabled;
  const auto& input = ui.ctx().input();
  const bool keyed = response.has_focus && (input.key_down(tk::Key::Space) || input.key_down(tk::Key::Enter));
  // Pointer and keyboard count only while enabled, whereas the pressed argument sinks the bevel
  // even on a disabled button.
  const bool held = enabled && (response.is_pointer_button_down_on() || keyed);
  tk::Painter painter = ui.painter();
  borders.bevel->paint(painter, response.rect, radius, pressed || held, enabled);
}

TabAccent TabAccent::current(const tk::Context& ctx) {
  if (auto stored = ctx.temp<TabAccent>(tk::Id::from("vask_tab_accent"))) return *stored;
  return for_ramp(Tokens::current(), AccentRamp::Accent);
}

Color TabAccent::number_accent_color(const tk::Ui& ui) {
  if (auto ramp = ui.ctx().temp<AccentRamp>(tk::Id::from("vask_focus_ramp")))
    return for_ramp(Tokens::current(), *ramp).fill;
  return current(ui.ctx()).fill;
}

Color TabAccent::number_focus(tk::Ui& ui, const tk::Response& response) {
  const Color colour = number_accent_color(ui);
  const bool tool_accent = ui.ctx().temp<bool>(tk::Id::from("vask_tool_accent")).value_or(false);
  const Tokens t = Tokens::current();
  // The colour is returned either way; the outline needs the switch, focus and a colour other than
  // the plain accent.
  if (tool_accent && response.has_focus && colour != t.accent)
    ui.painter().rect_stroke(response.rect, tk::CornerRadius::same(t.radius_sm), {1, to_toolkit(colour)});
  return colour;
}

}  // namespace vask_theme
