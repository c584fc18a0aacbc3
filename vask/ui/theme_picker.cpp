/*
 * Turns theme files into the labels and colours a picker offers, and paints one theme as a
 * clickable card. A theme file is first resolved to tokens, and a choice keeps just the colours
 * its sample needs, so a card can show another theme while its own outline, text and badges follow
 * the current tokens. The measuring functions and the painter share the same space tokens:
 * card_height reserves the room, mode_pill and badges place the marks, and theme_card draws by
 * them. A changed distance in one has to be matched in the others.
 */
#include "vask/ui/theme_picker.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "vask/theme/contrast.hpp"
#include "vask/theme/files/resolve.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/ui/tooltip.hpp"

namespace vask_ui::theme_picker {

namespace tk = vask_toolkit;
using vask_theme::Color;
using vask_theme::Tokens;
using vask_theme::contrast_ratio;
using vask_theme::to_toolkit;
using vask_theme::files::ThemeFile;

namespace {

std::array<uint8_t, 3> rgb(Color c) { return {c.r, c.g, c.b}; }

tk::Stroke stroke_of(float width, Color c) { return {width, to_toolkit(c)}; }

}  // namespace

SampleColours SampleColours::of(const Tokens& t) {
  // Filled by position, and all twelve members have the same type, so a swapped pair would still
  // compile and colour the wrong part of the sample. The order has to follow the declaration.
  return {t.app_bar,      t.panel,          t.viewport_top, t.viewport_bottom, t.control_fill, t.control_border,
          t.form_primary, t.on_accent,      t.form_ink,     t.form_dim,        t.selected_bg,  t.dialog_border};
}

std::string swatch_label(const vask_theme::accent_option::AccentSwatch& swatch) {
  using namespace vask_theme::accent_option;
  if (const auto* named = std::get_if<NamedSwatch>(&swatch)) {
    if (named->name == "own") return "The theme's own";
    if (named->name == "product") return "The app's own";
    return named->name;
  }
  if (const auto* full = std::get_if<FullSwatch>(&swatch)) return full->colour;
  // Whatever is neither named nor full has to be a HueSwatch here, since std::get throws on any
  // other alternative.
  const auto& hue = std::get<HueSwatch>(swatch);
  // Tested before the hue, so hue 145 with vividness 0 reads Grey and not Green.
  if (hue.vividness == 0) return "Grey";
  // Truncated toward zero; a negative (or unreadable) hue counts as 0, an endless one as the
  // largest float. Printed in full: every float that large is already whole.
  const double whole =
      hue.hue > 0 ? std::trunc(std::fmin(double{hue.hue}, double{std::numeric_limits<float>::max()})) : 0;
  // The fraction is already cut off, so 145.9 still reads Green, while 146 falls through to the
  // printed form.
  if (whole == 145) return "Green";
  if (whole == 190) return "Teal";
  if (whole == 250) return "Light blue";
  if (whole == 300) return "Lilac";
  // The largest float has 39 digits before the point, so 64 bytes hold every value printed here.
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.0f", whole);
  return std::string("Hue ") + digits + "\u00b0";
}

std::vector<AccentChoice> AccentChoice::for_theme(const ThemeFile& theme) {
  const auto spec = vask_theme::files::accent_spec(theme);
  if (!spec) return {{"The theme's own", rgb(vask_theme::files::resolve_for_tab(theme, {}).accent)}};
  // The defaults apply only when the theme gives no list; a list that is present but empty yields
  // no choices.
  const auto swatches = spec->swatches ? *spec->swatches : vask_theme::accent_option::default_swatches();
  std::vector<AccentChoice> out;
  out.reserve(swatches.size());
  for (size_t i = 0; i < swatches.size(); ++i) {
    // The option's value is the swatch's index, passed as a float. Resolving the theme once per
    // swatch gives the accent that choosing it would produce, which the swatch alone does not
    // tell.
    const Tokens t = vask_theme::files::resolve_for_tab(
        theme, {{"accent", vask_theme::files::OptionValue{static_cast<float>(i)}}});
    out.push_back({swatch_label(swatches[i]), rgb(t.accent)});
  }
  return out;
}

bool is_high_contrast(const Tokens& t) { return contrast_ratio(t.form_ink, t.dialog_footer) >= 20; }

ThemeChoice ThemeChoice::from_file(const ThemeFile& theme, bool imported) {
  const Tokens t = vask_theme::files::resolve_for_tab(theme, {});
  return {theme.id, theme.name, SampleColours::of(t), !theme.light, is_high_contrast(t), imported};
}

float card_height(float width) {
  const Tokens t = Tokens::current();
  const auto& s = t.space;
  // The sample keeps a 124 to 76 shape: a card s[4] + 124 wide has a sample 76 high. The rest is
  // s[3] between sample and title, s[8] for the title, s[7] for the subtitle, and s[4] for the
  // margins above and below.
  return s[3] + s[4] + s[7] + s[8] + (width - s[4]) * 76 / 124;
}

Color selected_text_ink(const Tokens& t) {
  return contrast_ratio(t.form_primary, t.selected_bg) < 1.5 ? t.selected_ink : t.form_primary;
}

Color badge_ink(const Tokens& t) {
  if (contrast_ratio(t.on_accent, t.form_primary) >= 4.5) return t.on_accent;
  // Below 4.5 the strongest of three inks wins, even if none reaches 4.5. The comparison is
  // strict, so a tie keeps the earlier one: ratios of 3, 4 and 4 pick form_ink.
  Color best = t.on_accent;
  double best_ratio = contrast_ratio(t.on_accent, t.form_primary);
  for (Color c : {t.form_ink, t.tab_on_fill_dark}) {
    const double r = contrast_ratio(c, t.form_primary);
    if (r > best_ratio) {
      best = c;
      best_ratio = r;
    }
  }
  return best;
}

tk::Rect mode_pill(const Tokens& t, tk::Vec2 card_min, bool high_contrast) {
  const auto& s = t.space;
  const float h = s[8] + s[0];
  // With one glyph the width equals the height, so the rounded pill is a circle. With two it holds
  // a margin, a glyph, a gap of s[0], a glyph and a margin.
  const float w = high_contrast ? 2 * s[2] + s[0] + 2 * s[5] : s[8] + s[0];
  const tk::Vec2 min{card_min.x + 2 * s[2], card_min.y + 2 * s[2]};
  return tk::Rect::from_min_size(min, {w, h});
}

std::vector<Badge> badges(const Tokens& t, const ThemeCard& card, float sample_right, float centre_y) {
  const auto& s = t.space;
  const float r = (s[8] + s[0]) / 2;
  std::vector<Badge> out;
  // Centres run from right to left, the first one s[2] plus a radius inside the sample's edge.
  // Each step is a diameter plus a gap of s[0], so a card with both slots has the moon outermost
  // and the sun to its left.
  float x = sample_right - s[2] - r;
  auto add = [&](PickerGlyph g) {
    out.push_back({g, {x, centre_y}});
    x -= s[8] + 2 * s[0];
  };
  if (card.night) add(PickerGlyph::Moon);
  if (card.day) add(PickerGlyph::Sun);
  // The check appears only when no slot badge already marks the card.
  if (card.selected && !card.day && !card.night) add(PickerGlyph::Check);
  return out;
}

tk::Response theme_card(tk::Ui& ui, const ThemeCard& card, float width) {
  const Tokens t = Tokens::current();
  const auto& s = t.space;
  const tk::Response r = ui.allocate_response({width, card_height(width)}, tk::Sense::click_only());
  const tk::Rect rect = r.rect;
  tk::Painter p = ui.painter();
  const float lg = t.radius_lg;

  // Selection wins over hover, so pointing at the selected card leaves its fill alone.
  const Color fill = card.selected ? t.selected_bg : r.hovered ? t.hover : t.control_fill;
  const float edge = card.selected ? 2.0f : 1.0f;
  p.rect_filled(rect, tk::CornerRadius::same(lg), to_toolkit(fill));
  // The painter strokes inside the rectangle it is given, along a line half the stroke in: the
  // outline lies inside the card's edge, its outer corners those of the fill.
  p.rect_stroke(rect, tk::CornerRadius::same(std::fmax(lg - edge / 2, 0.0f)),
                stroke_of(edge, card.selected ? t.form_primary : t.dialog_border));

  const float sample_w = width - s[4];
  const tk::Rect sample = tk::Rect::from_min_size({rect.min.x + s[2], rect.min.y + s[2]}, {sample_w, sample_w * 76 / 124});
  paint_theme_sample(p, sample, card.sample, std::fmax(lg - (card.selected ? 2.0f : 1.0f), 0.0f));

  const tk::Rect title({rect.min.x + s[2], sample.max.y + s[3]}, {rect.max.x - s[2], sample.max.y + s[3] + s[8]});
  if (card.selected) {
    text_at(ui, title, card.name, {t.size[6], "ui-semibold"}, to_toolkit(selected_text_ink(t)), 1);
  } else {
    text_at(ui, title, card.name, {t.size[6], "Proportional"}, to_toolkit(t.form_ink), 1);
  }
  const tk::Rect subtitle({title.min.x, title.max.y}, {title.max.x, title.max.y + s[7]});
  text_at(ui, subtitle, card.subtitle, {t.size[3], "Proportional"}, to_toolkit(t.form_dim), 1);

  const tk::Rect pill = mode_pill(t, rect.min, card.high_contrast);
  tk::Color pill_fill = to_toolkit(t.app_bar);
  // Alpha is scaled by the same factor as the colour channels, as fading a premultiplied colour
  // requires; 255 becomes 217.
  for (uint8_t* c : {&pill_fill.r, &pill_fill.g, &pill_fill.b, &pill_fill.a})
    *c = static_cast<uint8_t>(std::lround(*c * 0.85f));
  p.rect_filled(pill, tk::CornerRadius::same(std::round(pill.height() / 2)), pill_fill);
  const float cy = pill.center().y;
  const tk::Vec2 mark{pill.min.x + s[2] + s[5] / 2, cy};
  glyph(p, tk::Rect::from_center_size(mark, tk::Vec2::splat(s[5])), card.dark ? PickerGlyph::Moon : PickerGlyph::Sun,
        to_toolkit(t.app_bar_text));
  if (card.high_contrast)
    glyph(p, tk::Rect::from_center_size({mark.x + s[6], cy}, tk::Vec2::splat(s[5])), PickerGlyph::HalfCircle,
          to_toolkit(t.app_bar_text));

  // Has to equal the radius badges() spaces the centres by, or neighbouring circles would touch or
  // drift apart.
  const float radius = (s[8] + s[0]) / 2;
  for (const Badge& b : badges(t, card, sample.max.x, cy)) {
    p.circle_filled(b.centre, radius, to_toolkit(t.form_primary));
    glyph(p, tk::Rect::from_center_size(b.centre, tk::Vec2::splat(s[5] + 1)), b.glyph, to_toolkit(badge_ink(t)));
  }

  // The ring's rectangle is space[0] outside the card, its outline drawn outside that edge.
  if (r.has_focus && tk::window_focused(ui.ctx()))
    p.rect_stroke(rect.expand(2 * s[0]), tk::CornerRadius::same(lg + s[0] / 2), stroke_of(s[0], t.form_primary));

  // The painted text says nothing to assistive tools, so the name and the selected state are
  // reported separately.
  tk::WidgetInfo info = tk::WidgetInfo::labeled(tk::Role::Button, ui.is_enabled(), card.name);
  info.selected = card.selected;
  r.widget_info(info);
  if (r.hovered) ui.ctx().set_cursor(tk::CursorIcon::PointingHand);
  std::string tip(card.name);
  tip += " (";
  tip += card.subtitle;
  tip += ")";
  return container::backing_on_hover_text(r, tip);
}

}  // namespace vask_ui::theme_picker
