/*
 * Draws three small widgets in immediate mode: a colour disc to pick, a tinted status chip and a
 * progress bar. Each widget reads the current theme tokens, allocates its rectangle, paints into
 * it and attaches accessibility info to the response it returns. The chip gets its colours from a
 * contrast search over the two backgrounds it has to read on, and its width can be asked for
 * without drawing. The bar's fill and its number come from the same clamped fraction. The disc and
 * the bar also publish their places in the registry under a prefixed name.
 */
#include "vask/ui/swatches.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "vask/look/text.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/tooltip.hpp"
#include "vask/ui/ui_text.hpp"

namespace vask_ui::swatches {

using vask_theme::Tokens;
using vask_theme::to_toolkit;
using namespace vask_toolkit;

Response swatch(Ui& ui, Color colour, bool selected, std::string_view name, float diameter) {
  const Tokens t = Tokens::current();
  // The extra 6 leaves 3 on each side for the rings. At diameter 20 the square is 26, and the
  // focus ring of radius 12 and width 2 reaches exactly 13, half of that.
  Response r = ui.allocate_response(Vec2::splat(diameter + 6), Sense::click_only());
  const Vec2 c = r.rect.center();
  const float radius = diameter / 2 - 1;
  WidgetInfo info = WidgetInfo::labeled(Role::Button, r.enabled, name);
  info.selected = selected;
  r.widget_info(info);
  Painter p = ui.painter();
  // Only r, g and b are taken over, so a translucent colour still shows as an opaque disc.
  p.circle_filled(c, radius, Color::rgb(colour.r, colour.g, colour.b));
  p.circle_stroke(c, radius, Stroke{1, to_toolkit(t.control_border)});
  if (r.hovered || selected) p.circle_stroke(c, radius + 2.5f, Stroke{1.5f, to_toolkit(t.form_ink)});
  if (r.has_focus && window_focused(ui.ctx())) p.circle_stroke(c, diameter / 2 + 2, Stroke{2, to_toolkit(t.form_primary)});
  const std::string reg = "swatch:" + std::string(name);
  registry::publish_handle(reg, c);
  registry::publish_rect(reg, r.rect);
  if (r.hovered) ui.ctx().set_cursor(CursorIcon::PointingHand);
  return r;
}

namespace {

// Scales alpha together with the colour channels, which keeps a premultiplied colour
// premultiplied, and rounds to the nearest step: 0x8a at 0.16 is 138 × 0.16 = 22.08, stored as 22,
// and an alpha of 255 becomes 41.
vask_theme::Color faded(vask_theme::Color c, float alpha) {
  auto ch = [alpha](uint8_t v) { return static_cast<uint8_t>(std::min(255.0f, std::trunc(v * alpha + 0.5f))); };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

}  // namespace

ChipColours tone_chip_colours(const Tokens& t, vask_theme::Color tone) {
  using actions::mix;
  const vask_theme::Color inks[] = {tone, mix(tone, t.form_ink, 0.25), mix(tone, t.form_ink, 0.5),
                                    mix(tone, t.form_ink, 0.75), t.form_ink};
  // Strength is the outer loop, so a strong fill with a mixed ink wins over a weaker fill with the
  // pure tone. Within one strength the ink stays as close to the tone as the contrast allows.
  for (float alpha : {0.16f, 0.10f, 0.05f, 0.0f}) {
    const vask_theme::Color fill = alpha > 0 ? faded(tone, alpha) : vask_theme::Color{};
    // The fill is see-through, so contrast is measured against what it looks like once laid over
    // each opaque background.
    const vask_theme::Color over_panel = vask_theme::composite(fill, vask_theme::opaque(t.panel));
    const vask_theme::Color over_body = vask_theme::composite(fill, vask_theme::opaque(t.dialog_body));
    for (const vask_theme::Color& ink : inks) {
      if (vask_theme::contrast_ratio(ink, over_panel) >= 4.5 && vask_theme::contrast_ratio(ink, over_body) >= 4.5)
        return {fill, ink};
    }
  }
  return {vask_theme::Color{}, t.form_ink};
}

Response tone_chip(Ui& ui, std::string_view text, vask_theme::Color tone) {
  const Tokens t = Tokens::current();
  const ChipColours colours = tone_chip_colours(t, tone);
  auto g = ui.ctx().layout_no_wrap(text, FontId{t.size[3], "Proportional"}, to_toolkit(colours.ink));
  const Response r = ui.allocate_response({g->size().x + t.space[5], t.space[8] + t.space[0]}, Sense::hover());
  Painter p = ui.painter();
  p.rect_filled(r.rect, CornerRadius::same(t.radius_sm + 1.0f), to_toolkit(colours.fill));
  // An empty text keeps its padded fill but adds no text shape.
  if (!g->text().empty()) {
    const Vec2 c = r.rect.center();
    const float rise = vask_look::text::galley_cap_ink_rise(p, *g);
    p.galley({c.x - g->size().x / 2, c.y - g->size().y / 2 - rise}, g);
  }
  r.widget_info(WidgetInfo::labeled(Role::Label, r.enabled, text));
  return r;
}

// Uses the same font and padding as tone_chip; if one changes without the other, columns sized
// here no longer match the chips. White is arbitrary, as only the width is read.
float tone_chip_width(Context& ctx, std::string_view text) {
  const Tokens t = Tokens::current();
  return ctx.layout_no_wrap(text, FontId{t.size[3], "Proportional"}, Color::white())->size().x + t.space[5];
}

uint32_t progress_percent(float fraction) {
  // The finite test comes before the clamp, otherwise +∞ would turn into 100 percent.
  const float f = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
  // Rounding down keeps 100 for finished work: 0.999 shows 99.
  return static_cast<uint32_t>(std::floor(f * 100));
}

Response progress(Ui& ui, std::string_view name, float fraction) {
  const Tokens t = Tokens::current();
  const float f = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
  const uint32_t percent = progress_percent(fraction);
  const std::string number = std::to_string(percent);
  // The closure hands back the bar's response rather than the row's, so callers get the bar's
  // rectangle and id.
  return ui.horizontal([&](Ui& row) {
    row.spacing_mut().item_spacing.x = t.space[3];
    auto g = row.ctx().layout_no_wrap(number + "%", FontId{t.size[3], "Proportional"}, to_toolkit(t.form_dim));
    // The bar takes what the number and the gap before it leave over; on a narrow row the minimum
    // wins.
    const float width = std::max(row.available_width() - g->size().x - t.space[3], 2 * t.space[9]);
    const Response bar = row.allocate_response({width, t.size[15]}, Sense::hover());
    Painter p = row.painter();
    const Rect track = Rect::from_center_size(bar.rect.center(), {bar.rect.width(), t.space[3]});
    const CornerRadius corners = CornerRadius::same(std::round(t.space[1]));
    const Stroke stroke = t.borders.container
                              ? Stroke{t.borders.container->width, to_toolkit(t.borders.container->color)}
                              : Stroke{1, to_toolkit(t.control_border)};
    p.rect_filled(track, corners, to_toolkit(t.control_fill));
    p.rect_stroke(track, corners, stroke);
    if (f > 0) {
      // Uses the fraction before it is floored, so the fill moves between whole percents.
      const Rect done(track.min, {track.min.x + f * track.width(), track.max.y});
      p.rect_filled(done, corners, to_toolkit(t.form_primary_fill));
    }
    // The percent sits on the bar's middle line, as the row centres its items.
    const Response text = row.allocate_response(g->size(), Sense::hover());
    p.galley({text.rect.min.x, bar.rect.center().y - g->size().y / 2}, g);
    const std::string spoken =
        ui_text::interpolate(ui_text::tr_by_id("ui.progress"), {{"name", name}, {"percent", number}});
    WidgetInfo info = WidgetInfo::labeled(Role::ProgressIndicator, bar.enabled, name);
    info.number = percent;
    bar.widget_info(info);
    registry::publish_rect("progress:" + std::string(name), bar.rect);
    return container::backing_on_hover_text(bar, spoken);
  });
}

}  // namespace vask_ui::swatches
