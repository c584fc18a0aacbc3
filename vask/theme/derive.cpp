/*
 * Computes colours from existing tokens: an accent set, translucent or brightened surfaces, a card
 * fill, chosen colours and tab accents. The apply_ methods change the tokens in place; the rest
 * return a value. Ink choices try candidates in order of preference, take the first that reaches
 * the wanted contrast, and otherwise fall back on a colour that may miss it. Results depend on the
 * current tokens, so the order of calls matters, and brightness applied twice compounds.
 */
#include "vask/theme/derive.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "vask/theme/contrast.hpp"

namespace vask_theme {

namespace {

// round(a × wa + b × (1 − wa)) on all four stored channels.
Color blend(Color a, Color b, double wa) {
  auto m = [wa](uint8_t x, uint8_t y) { return to_channel(x * wa + y * (1 - wa)); };
  return Color{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

// The two ratios multiply to 21, so the better one is at least about 4.58 on any fill; a tie goes
// to black.
Color black_or_white_on(Color fill) {
  return contrast_ratio(kBlack, fill) >= contrast_ratio(kWhite, fill) ? kBlack : kWhite;
}

}  // namespace

Tokens Tokens::with_accent_recipe(Color accent_colour, bool dark, const AccentRecipe& recipe) const {
  if (!(recipe.reach & AccentRecipe::kControls)) return *this;
  Tokens t = *this;
  const Color a = opaque(accent_colour);
  const Color p = opaque(panel);
  t.accent = a;

  // std::clamp passes NaN through and blend would turn it into transparent black, so NaN takes the
  // default. A red of 38 over a panel red of 250 at 0.18 gives 6.84 + 205 = 211.84, stored as 212.
  float s = recipe.soft && !std::isnan(*recipe.soft) ? *recipe.soft : (dark ? 0.30f : 0.18f);
  s = std::clamp(s, 0.05f, 0.5f);
  t.accent_soft = blend(a, p, s);
  t.selected_bg = t.accent_soft;

  const Color end = dark ? kWhite : kBlack;
  // fmax drops a NaN floor, and a floor below 4.5 is raised to 4.5.
  const double floor = std::fmax(recipe.floor, 4.5);
  t.selected_ink = end;
  // The accent's share shrinks step by step, so the most coloured ink that passes wins; if none
  // does, plain black or white stays, even where it misses the floor.
  for (double k : {0.65, 0.55, 0.45, 0.35, 0.25, 0.15, 0.05}) {
    const Color ink = blend(a, end, k);
    if (contrast_ratio(ink, t.selected_bg) >= floor) {
      t.selected_ink = ink;
      break;
    }
  }

  const Color chosen = recipe.on_accent == OnAccent::Light ? kWhite : kBlack;
  t.on_accent = recipe.on_accent == OnAccent::Auto || contrast_ratio(chosen, a) < 4.5 ? black_or_white_on(a) : chosen;
  t.chip = t.form_primary = t.form_primary_fill = a;
  return t;
}

void Tokens::apply_panel_opacity(float percent) {
  if (!std::isfinite(percent) || percent >= 100) return;
  const float f = std::max(percent, 40.0f) / 100;
  const Color all[] = {text, form_ink, dialog_label, text_dim, form_dim};
  // Takes the first three entries of all, so the strong inks must stay in front there.
  const std::span<const Color> strong(all, 3);
  for (Color Tokens::*m : {&Tokens::panel, &Tokens::panel_header, &Tokens::toolbar, &Tokens::timeline,
                           &Tokens::dialog_bg, &Tokens::dialog_body, &Tokens::dialog_footer, &Tokens::overlay}) {
    // f scales the alpha the fill already has: an opaque fill at 60 % starts from 153.
    Color r = readable_fill(this->*m, all, f);
    // The dim inks can't be kept readable on a translucent fill: keep the strong ones.
    if (r.a == 255) r = readable_fill(this->*m, strong, f);
    this->*m = r;
  }
  const Color tip_ink[] = {nav_tip_ink};
  nav_tip = readable_fill(nav_tip, tip_ink, f);
}

void Tokens::apply_surface_brightness(float percent) {
  if (!std::isfinite(percent) || percent == 100) return;
  const double k = std::clamp(percent, 60.0f, 120.0f) / 100.0;
  auto scale = [k](Color& c) {
    if (c.a == 0) return;
    // Scaling the straight channels keeps the stored ones at or below alpha. White at alpha 235
    // with k = 1.2 stays at 235, where scaling the stored value would give 255.
    const Color s = straight(c);
    c = premultiplied(to_channel(s.r * k), to_channel(s.g * k), to_channel(s.b * k), c.a);
  };
  for (Color Tokens::*m :
       {&Tokens::panel, &Tokens::panel_header, &Tokens::toolbar, &Tokens::timeline, &Tokens::timeline_item,
        &Tokens::dialog_bg, &Tokens::dialog_body, &Tokens::dialog_footer, &Tokens::overlay, &Tokens::field,
        &Tokens::control_fill, &Tokens::app_bar, &Tokens::app_bar_tab_active, &Tokens::nav_tip, &Tokens::nav_field,
        &Tokens::nav_viewport, &Tokens::viewport_top, &Tokens::viewport_bottom, &Tokens::border,
        &Tokens::dialog_border, &Tokens::dialog_rule, &Tokens::control_border, &Tokens::app_bar_separator,
        &Tokens::nav_tip_key_border})
    scale(this->*m);
  // Border roles are optional; an unset one stays unset.
  for (auto* role : {&borders.primary, &borders.secondary, &borders.tertiary, &borders.container, &borders.control})
    if (*role) scale((*role)->color);
  if (borders.primary_inset) scale(borders.primary_inset->color);
}

Color Tokens::derived_card_fill() const {
  const Color ink = straight(form_ink);
  // 7650 is 10 × 765, so the ink's share runs from 0 for black ink to 0.1 for white.
  const double l = (ink.r + ink.g + ink.b) / 7650.0;
  const Color m = blend(form_ink, dialog_body, l);
  auto fade = [](uint8_t x) { return to_channel(x * 0.6); };
  return Color{fade(m.r), fade(m.g), fade(m.b), fade(m.a)};
}

Chosen Chosen::neutral(const Tokens& t) {
  const Color body = opaque(t.dialog_body);
  Chosen c;
  c.fill = t.form_ink;
  c.ink = t.dialog_body;
  // Candidates are judged over the opaque body but stored as they are, translucent or not. If none
  // reads, the inverted pair set above stays.
  for (Color candidate : {t.nav_press, t.hover, t.panel_header}) {
    if (contrast_ratio(t.form_ink, composite(candidate, body)) >= 4.5) {
      c.fill = candidate;
      c.ink = t.form_ink;
      break;
    }
  }
  c.border = t.control_border;
  c.mark_fill = t.form_ink;
  c.mark_ink = t.dialog_body;
  c.dim_ink = t.form_dim;
  return c;
}

Color Tokens::chosen_mark_ink() const {
  // An explicit mark ink is taken without a contrast check.
  if (chosen.mark_ink) return *chosen.mark_ink;
  const Color backdrop = chosen.mark_fill ? *chosen.mark_fill : form_primary_fill;
  if (contrast_ratio(on_accent, backdrop) >= 4.5) return on_accent;
  Color best = on_accent;
  double best_ratio = contrast_ratio(on_accent, backdrop);
  for (Color c : {form_ink, tab_on_fill_dark}) {
    const double r = contrast_ratio(c, backdrop);
    // Strictly greater, so a tie keeps the earlier colour; the winner may still be below 4.5.
    if (r > best_ratio) {
      best = c;
      best_ratio = r;
    }
  }
  return best;
}

TabAccent TabAccent::for_ramp(const Tokens& t, AccentRamp ramp) {
  struct Members {
    Color Tokens::*fill;
    Color Tokens::*ink;
    Color Tokens::*soft;
  };
  // The rows stand in AccentRamp's order, since its value is the index; a value past the end takes
  // row 0.
  static constexpr Members kRamps[] = {
      {&Tokens::accent, &Tokens::selected_ink, &Tokens::accent_soft},
      {&Tokens::sketch_accent, &Tokens::sketch_ink, &Tokens::sketch_soft},
      {&Tokens::surface_fill, &Tokens::surface_ink, &Tokens::surface_soft},
      {&Tokens::mesh_fill, &Tokens::mesh_ink, &Tokens::mesh_soft},
      {&Tokens::form_fill, &Tokens::form_tab_ink, &Tokens::form_soft},
      {&Tokens::sheet_fill, &Tokens::sheet_ink, &Tokens::sheet_soft},
      {&Tokens::render_fill, &Tokens::render_ink, &Tokens::render_soft},
  };
  const auto index = static_cast<size_t>(ramp);
  const Members& m = kRamps[index < std::size(kRamps) ? index : 0];
  const Color fill = t.*m.fill, ink = t.*m.ink, soft = t.*m.soft;
  Color chosen = black_or_white_on(soft);
  for (Color c : {ink, fill, t.text}) {
    if (contrast_ratio(c, soft) >= 4.5) {
      chosen = c;
      break;
    }
  }
  return TabAccent{fill, chosen, soft};
}

}  // namespace vask_theme
