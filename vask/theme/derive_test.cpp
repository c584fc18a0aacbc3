/*
 * Checks the token derivations against fixed colours and contrast bounds. The tests start from
 * Tokens::light() or Tokens::dark(), and the literal colours rest on those values, so a change to
 * the tables moves the expected numbers too. Several fallbacks are reached by making a candidate
 * equal to its background, which gives it a contrast of 1:1 and rules it out.
 */
#include "vask/theme/derive.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "vask/theme/contrast.hpp"
#include "vask/theme/test_support.hpp"

namespace vask_theme {
namespace {

using test_support::hexc;
Color rgb(uint8_t r, uint8_t g, uint8_t b) { return Color{r, g, b, 255}; }

TEST(Derive, AccentRecipe) {
  const Tokens light = Tokens::light();
  const Color accent = hexc("#2678da");

  AccentRecipe no_controls;
  // The equality below needs kControls to be outside this mask; the red accent must then leave no
  // trace in the tokens.
  no_controls.reach = 0b111110;
  EXPECT_EQ(light.with_accent_recipe(hexc("#ff0000"), false, no_controls), light);

  // The soft share: 18 % on light tokens, clamped to 0.05..0.5.
  struct Case {
    std::optional<float> soft;
    Color want;
  };
  // The accent's red is 38 and the panel's 250. A share of 0.9 acts as 0.5 and gives 144; 0.01
  // acts as 0.05 and gives 239.4, stored as 239. NaN counts as unset.
  const Case cases[] = {
      {std::nullopt, rgb(212, 227, 246)},
      {0.9f, rgb(144, 186, 235)},
      {0.5f, rgb(144, 186, 235)},
      {0.01f, rgb(239, 244, 250)},
      {std::nanf(""), rgb(212, 227, 246)},
  };
  for (const auto& c : cases) {
    AccentRecipe r;
    r.soft = c.soft;
    const Tokens t = light.with_accent_recipe(accent, false, r);
    EXPECT_EQ(t.accent_soft, c.want) << (c.soft ? *c.soft : -1);
    EXPECT_EQ(t.selected_bg, t.accent_soft);
    EXPECT_EQ(t.accent, accent);
    EXPECT_EQ(t.chip, accent);
    EXPECT_EQ(t.form_primary, accent);
    EXPECT_EQ(t.form_primary_fill, accent);
    EXPECT_GE(contrast_ratio(t.selected_ink, t.selected_bg), 4.5);
  }

  // A translucent accent is made opaque; dark tokens mix toward white at 30 %.
  const Tokens dark = Tokens::dark().with_accent_recipe(hexc("#3a88ee80"), true, {});
  EXPECT_EQ(dark.accent.a, 255);
  // Any mix toward white raises the accent's red, so this fails if the ink went toward black.
  EXPECT_GT(dark.selected_ink.r, dark.accent.r);

  // A harder floor for selected_ink; an impossible one gives plain black.
  AccentRecipe hard;
  hard.floor = 9;
  EXPECT_GE(contrast_ratio(light.with_accent_recipe(accent, false, hard).selected_ink,
                           light.with_accent_recipe(accent, false, hard).selected_bg), 9);
  // No two colours exceed 21:1, so a floor of 30 rules out each mix tried.
  hard.floor = 30;
  EXPECT_EQ(light.with_accent_recipe(accent, false, hard).selected_ink, kBlack);

  // on_accent: the asked ink when it reads on the accent, else the better of black and white.
  AccentRecipe ink;
  ink.on_accent = OnAccent::Light;
  // Light and Dark are both asked on a dark and on a light accent, so that each wish is granted
  // once and overruled once.
  EXPECT_EQ(light.with_accent_recipe(hexc("#103060"), false, ink).on_accent, kWhite);
  EXPECT_EQ(light.with_accent_recipe(hexc("#f0f0a0"), false, ink).on_accent, kBlack);
  ink.on_accent = OnAccent::Dark;
  EXPECT_EQ(light.with_accent_recipe(hexc("#f0f0a0"), false, ink).on_accent, kBlack);
  EXPECT_EQ(light.with_accent_recipe(hexc("#103060"), false, ink).on_accent, kWhite);
}

TEST(Derive, PanelOpacity) {
  const Tokens light = Tokens::light();
  for (float p : {100.0f, 120.0f, std::nanf(""), INFINITY}) {
    Tokens t = light;
    t.apply_panel_opacity(p);
    EXPECT_EQ(t, light) << p;
  }
  Tokens at20 = light, at40 = light;
  // 20 is raised to the lower limit of 40.
  at20.apply_panel_opacity(20);
  at40.apply_panel_opacity(40);
  EXPECT_EQ(at20, at40);

  Tokens t = light;
  t.apply_panel_opacity(60);
  EXPECT_LT(t.panel.a, 255);
  // The search for a readable alpha starts at 0.6 × 255 = 153, so the result can't be lower.
  EXPECT_GE(t.panel.a, 153);
  for (Color back : {kBlack, kWhite}) {
    const Color f = composite(t.panel, back);
    EXPECT_GE(contrast_ratio(composite(t.text, f), f), 4.5);
  }
  EXPECT_EQ(t.border, light.border);
}

TEST(Derive, SurfaceBrightness) {
  Tokens light = Tokens::light();
  // The roles are set here so that border scaling has colours to work on: one fully transparent,
  // which must come through untouched, and one half transparent.
  light.borders.primary = BorderRole{1, Color{0, 0, 0, 0}};
  light.borders.control = BorderRole{1, hexc("#80808080")};
  for (float p : {100.0f, std::nanf("")}) {
    Tokens t = light;
    t.apply_surface_brightness(p);
    EXPECT_EQ(t, light);
  }
  auto at = [&](float p) {
    Tokens t = light;
    t.apply_surface_brightness(p);
    return t;
  };
  EXPECT_EQ(at(50), at(60));
  EXPECT_EQ(at(150), at(120));
  const Tokens dim = at(80);
  EXPECT_EQ(dim.panel, rgb(200, 201, 202));              // #fafbfc × 0.8
  EXPECT_EQ(dim.overlay, premultiplied(204, 204, 204, 235));
  EXPECT_EQ(dim.borders.primary->color, (Color{0, 0, 0, 0}));
  // Straight 0x80 is 128, and 128 × 0.8 = 102.4 rounds to 102; alpha stays 128.
  EXPECT_EQ(dim.borders.control->color, premultiplied(102, 102, 102, 128));
  EXPECT_EQ(dim.text, light.text);
  EXPECT_EQ(dim.accent, light.accent);
}

TEST(Derive, CardFillAndChosen) {
  // Alpha is 0.6 × 255 = 153; the channels are scaled by the same share, so they stay at or below
  // it.
  EXPECT_EQ(Tokens::light().derived_card_fill(), (Color{151, 151, 151, 153}));

  const Tokens light = Tokens::light();
  const Chosen c = Chosen::neutral(light);
  EXPECT_EQ(c.fill, hexc("#dce2ea"));
  EXPECT_EQ(c.ink, light.form_ink);
  EXPECT_EQ(c.border, light.control_border);
  EXPECT_EQ(c.mark_fill, light.form_ink);
  EXPECT_EQ(c.mark_ink, light.dialog_body);
  EXPECT_EQ(c.dim_ink, light.form_dim);

  Tokens flat = light;
  // With the candidates equal to the ink itself, none can read, and the inverted pair is left.
  flat.nav_press = flat.hover = flat.panel_header = flat.form_ink;
  const Chosen fallback = Chosen::neutral(flat);
  EXPECT_EQ(fallback.fill, flat.form_ink);
  EXPECT_EQ(fallback.ink, flat.dialog_body);
}

TEST(Derive, ChosenMarkInk) {
  Tokens t = Tokens::light();
  EXPECT_EQ(t.chosen_mark_ink(), t.on_accent);
  // An on_accent equal to the mark's backdrop is at 1:1, so the better of form_ink and
  // tab_on_fill_dark is taken.
  t.on_accent = t.form_primary_fill;
  EXPECT_EQ(t.chosen_mark_ink(), t.tab_on_fill_dark);
  // On a black mark fill neither on_accent nor black reads; form_ink is the brightest left.
  t.chosen.mark_fill = kBlack;
  t.on_accent = hexc("#202020");
  EXPECT_EQ(t.chosen_mark_ink(), t.form_ink);
  t.chosen.mark_ink = hexc("#123456");
  EXPECT_EQ(t.chosen_mark_ink(), hexc("#123456"));
}

TEST(Derive, RampInks) {
  const Tokens light = Tokens::light();
  const TabAccent a = TabAccent::for_ramp(light, AccentRamp::Accent);
  EXPECT_EQ(a, (TabAccent{light.accent, hexc("#1a507f"), light.accent_soft}));

  Tokens t = light;
  t.mesh_ink = t.mesh_soft;  // unreadable ink: the fill, then text, then black or white
  // mesh_ink stays unreadable from here on; the fill and then the text are spoiled in turn, so
  // each step exposes the next candidate.
  t.mesh_fill = hexc("#8a6d00");
  EXPECT_EQ(TabAccent::for_ramp(t, AccentRamp::Mesh).ink, t.mesh_fill);
  t.mesh_fill = t.mesh_soft;
  EXPECT_EQ(TabAccent::for_ramp(t, AccentRamp::Mesh).ink, t.text);
  t.text = t.mesh_soft;
  EXPECT_EQ(TabAccent::for_ramp(t, AccentRamp::Mesh).ink, kBlack);
  // Covers the seven ramps by value; a ramp added to the enum needs this bound raised to be
  // checked.
  for (int r = 0; r < 7; ++r) {
    const TabAccent x = TabAccent::for_ramp(light, static_cast<AccentRamp>(r));
    EXPECT_GE(contrast_ratio(x.ink, x.soft), 4.5) << r;
  }
}

}  // namespace
}  // namespace vask_theme
