/*
 * Checks the conversion of tokens into toolkit visuals and the drawing helpers against values
 * worked out by hand or rebuilt from the same readability functions. Tests of pure conversion call
 * visuals_for directly; those that paint go through shapes_of, which runs a harness frame and
 * returns the shapes added, so they compare shapes and not pixels. Some tests change the shared
 * appearance, colour vision or custom theme, and the fixture puts these back before the next one
 * starts.
 */
#include "vask/theme/toolkit/pair.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "vask/theme/contrast.hpp"
#include "vask/theme/derive.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_theme {
namespace {

namespace tk = vask_toolkit;
using tk::testing::Harness;

// The per-thread theme state back to the built-in defaults after each test.
class Pair : public ::testing::Test {
 protected:
  // GoogleTest calls this even when an ASSERT has ended the test early, so a failure does not
  // carry its appearance or colour vision into the next test.
  void TearDown() override {
    DARK = false;
    VISION = ColorVision::Off;
    set_custom(std::nullopt);
    PANEL_TOKENS.reset();
  }
};

// The shapes one call adds to the root layer during a frame.
std::vector<tk::Shape> shapes_of(Harness& h, const std::function<void(tk::Ui&, tk::Painter&)>& draw) {
  std::vector<tk::Shape> out;
  h.set_ui([&](tk::Ui& ui) {
    tk::Painter p = ui.painter();
    const size_t before = p.shape_count();
    draw(ui, p);
    for (auto& cs : p.shapes_since(before)) out.push_back(cs.shape);
  });
  h.run();
  return out;
}

TEST_F(Pair, WidgetCornersFollowTheSmallRadius) {
  // Plain widgets get half the radius by integer division and hovered ones the radius less one: 9
  // gives 4 and 8, while 1 gives 0 for both. At 0 the hovered value must stay 0 and not become -1.
  struct Case {
    uint8_t radius_sm;
    float widget, hovered;
  } cases[] = {{4, 2, 3}, {1, 0, 0}, {0, 0, 0}, {9, 4, 8}};
  for (const auto& c : cases) {
    Tokens t = Tokens::light();
    t.radius_sm = c.radius_sm;
    const tk::Visuals v = visuals_for(t, false);
    for (const auto* w : {&v.widgets.noninteractive, &v.widgets.inactive, &v.widgets.active, &v.widgets.open})
      EXPECT_EQ(w->corner_radius, tk::CornerRadius::same(c.widget)) << int(c.radius_sm);
    EXPECT_EQ(v.widgets.hovered.corner_radius, tk::CornerRadius::same(c.hovered)) << int(c.radius_sm);
    EXPECT_EQ(v.window_corner_radius, tk::CornerRadius::same(t.radius_md));
  }
}

TEST_F(Pair, StrokesComeFromTheBorderRolesOrTheBorderColour) {
  const tk::Visuals defaults = tk::Visuals::dark();
  const Tokens plain = Tokens::dark();
  const tk::Visuals v = visuals_for(plain, true);
  EXPECT_TRUE(v.dark_mode);
  EXPECT_EQ(v.window_stroke.width, 1);
  EXPECT_EQ(v.window_stroke.color, to_toolkit(plain.border));
  EXPECT_EQ(v.widgets.noninteractive.bg_stroke.width, 1);
  EXPECT_EQ(v.widgets.noninteractive.bg_stroke.color, to_toolkit(plain.border));
  // With no control role the outlines of the interactive states must remain those of the toolkit's
  // dark defaults.
  EXPECT_EQ(v.widgets.inactive.bg_stroke.width, defaults.widgets.inactive.bg_stroke.width);
  EXPECT_EQ(v.widgets.hovered.bg_stroke.color, defaults.widgets.hovered.bg_stroke.color);

  Tokens roles = plain;
  // Each role has its own width and colour, so a stroke taken from the wrong role shows up.
  roles.borders.primary = BorderRole{2, {1, 2, 3, 255}};
  roles.borders.tertiary = BorderRole{3, {4, 5, 6, 255}};
  roles.borders.control = BorderRole{1.5f, {7, 8, 9, 255}};
  const tk::Visuals r = visuals_for(roles, true);
  EXPECT_EQ(r.window_stroke.width, 2);
  EXPECT_EQ(r.window_stroke.color, tk::Color::rgb(1, 2, 3));
  EXPECT_EQ(r.widgets.noninteractive.bg_stroke.width, 3);
  for (const auto* w : {&r.widgets.inactive, &r.widgets.hovered, &r.widgets.active, &r.widgets.open}) {
    EXPECT_EQ(w->bg_stroke.width, 1.5f);
    EXPECT_EQ(w->bg_stroke.color, tk::Color::rgb(7, 8, 9));
  }
}

TEST_F(Pair, VisualsCarryTheTokenColours) {
  const Tokens t = Tokens::light();
  const tk::Visuals v = visuals_for(t, false);
  EXPECT_EQ(v.override_text_color, to_toolkit(t.text));
  EXPECT_EQ(v.window_fill, to_toolkit(t.panel));
  EXPECT_EQ(v.panel_fill, to_toolkit(t.panel));
  EXPECT_EQ(v.faint_bg_color, to_toolkit(t.panel_header));
  EXPECT_EQ(v.extreme_bg_color, to_toolkit(t.field));
  EXPECT_EQ(v.selection.bg_fill, to_toolkit(t.accent_soft));
  EXPECT_EQ(v.selection.stroke.color, to_toolkit(t.accent));
  EXPECT_EQ(v.text_cursor_color, to_toolkit(t.form_primary));
  EXPECT_EQ(v.widgets.inactive.weak_bg_fill, to_toolkit(t.panel_header));
  EXPECT_EQ(v.widgets.hovered.bg_fill, to_toolkit(t.hover));
  EXPECT_EQ(v.widgets.active.weak_bg_fill, to_toolkit(t.accent_soft));
  // visuals_for sets only the weak fill of the active state, so the strong one is still the
  // toolkit's.
  EXPECT_EQ(v.widgets.active.bg_fill, tk::Visuals::light().widgets.active.bg_fill);
  const Color weak = readability::hint_ink(t, t.control_fill, readability::typed_ink(t.control_fill, t.text));
  EXPECT_EQ(v.weak_text_color, to_toolkit(weak));

  // With a bevel the hint is measured on the field.
  Tokens bevelled = t;
  bevelled.field = {40, 40, 40, 255};
  bevelled.borders.bevel = Bevel{1, kWhite, kWhite, kBlack, kBlack};
  const Color on_field = readability::hint_ink(bevelled, bevelled.field, readability::typed_ink(bevelled.field, t.text));
  EXPECT_EQ(visuals_for(bevelled, false).weak_text_color, to_toolkit(on_field));
}

TEST_F(Pair, LinksStayReadableOnPanelAndDialog) {
  Tokens t = Tokens::light();
  // Equal surfaces let one contrast decide: whatever is readable on the panel is readable in the
  // dialog too.
  t.panel = t.dialog_body = kWhite;
  t.selected_ink = {0, 0, 90, 255};
  // In the second row the first mix keeps 75 percent of the accent: 110 × 0.75 is 82.5 and rounds
  // to 83. In the third the light grey fails until the last mix, 250 × 0.25 + 40 × 0.75 = 92.5,
  // which rounds to 93. In the fourth both accent and form ink are too pale for white, so the dark
  // selected_ink is used.
  struct Case {
    Color accent, form_ink, link;
  } cases[] = {
      {{0, 0, 200, 255}, kBlack, {0, 0, 200, 255}},                   // readable as it is
      {{110, 140, 255, 255}, kBlack, {83, 105, 191, 255}},            // a quarter of the ink
      {{250, 250, 250, 255}, {40, 40, 40, 255}, {93, 93, 93, 255}},     // three quarters
      {{250, 250, 250, 255}, {200, 200, 200, 255}, {0, 0, 90, 255}},  // no mix reads
  };
  for (const auto& c : cases) {
    t.accent = c.accent;
    t.form_ink = c.form_ink;
    EXPECT_EQ(visuals_for(t, false).hyperlink_color, to_toolkit(c.link)) << hex::text(c.accent);
  }
  // The form ink wins only with strictly more contrast on the weaker surface.
  t.selected_ink = {230, 230, 230, 255};
  // The accent and form ink of the last row are still set: no mix passes, and on white the grey
  // 200 contrasts more than the grey 230.
  EXPECT_EQ(visuals_for(t, false).hyperlink_color, to_toolkit(t.form_ink));
}

TEST_F(Pair, ApplyPairWritesBothStylesAndKeepsTheRest) {
  Harness h;
  tk::Context& ctx = h.ctx();
  tk::Style light = ctx.style_of(tk::Theme::Light);
  // A text style and an animation time that style_for does not set show that the existing style is
  // extended and not replaced.
  light.text_styles[tk::TextStyle{"Caption"}] = {10, "ui-semibold"};
  light.animation_time = 0.2f;
  ctx.set_style_of(tk::Theme::Light, light);

  Tokens night = Tokens::dark(), day = Tokens::light();
  night.panel = {10, 20, 30, 255};
  day.panel = {200, 210, 220, 255};
  // Only the day spacing is changed, so the light style's 7 cannot have come from the night
  // tokens.
  day.space[3] = 7;
  VISION = ColorVision::Deutan;
  apply_pair(ctx, night, day);

  Tokens night_seen = night, day_seen = day;
  night_seen.apply_vision(true, ColorVision::Deutan);
  day_seen.apply_vision(false, ColorVision::Deutan);
  const tk::Style& d = ctx.style_of(tk::Theme::Dark);
  const tk::Style& l = ctx.style_of(tk::Theme::Light);
  // The panel colour is expected to pass through the vision step unchanged, so it is compared with
  // the raw values.
  EXPECT_EQ(d.visuals.panel_fill, tk::Color::rgb(10, 20, 30));
  EXPECT_EQ(d.visuals.override_text_color, visuals_for(night_seen, true).override_text_color);
  EXPECT_EQ(l.visuals.widgets.hovered.bg_fill, visuals_for(day_seen, false).widgets.hovered.bg_fill);
  EXPECT_EQ(l.visuals.panel_fill, tk::Color::rgb(200, 210, 220));
  EXPECT_TRUE(d.visuals.dark_mode);
  EXPECT_FALSE(l.visuals.dark_mode);
  EXPECT_EQ(d.spacing.item_spacing, tk::Vec2(6, 4));
  EXPECT_EQ(d.spacing.button_padding, tk::Vec2(6, 3));
  EXPECT_EQ(l.spacing.item_spacing, tk::Vec2(7, 4));
  EXPECT_EQ(d.tooltip_delay, 0.3f);
  EXPECT_EQ(l.tooltip_delay, 0.3f);
  EXPECT_FALSE(d.tooltips_only_when_still);
  EXPECT_FALSE(l.tooltips_only_when_still);
  EXPECT_EQ(l.text_styles.at(tk::TextStyle{"Caption"}).family, "ui-semibold");
  EXPECT_EQ(l.animation_time, 0.2f);
}

TEST_F(Pair, SyncPairFollowsThePreferenceAndTheSystem) {
  Tokens night = Tokens::dark(), day = Tokens::light();
  night.panel = {1, 1, 1, 255};
  day.panel = {254, 254, 254, 255};
  const char* saved = std::getenv("VASK_APPEARANCE");
  // The variable settles the platform's answer, which matters in the last row, where following the
  // system meets no reported theme.
  setenv("VASK_APPEARANCE", "dark", 1);
  // The first two rows pair each explicit preference with the opposite system theme, to show that
  // the preference wins.
  struct Case {
    tk::ThemePreference pref;
    std::optional<tk::Theme> system;
    bool dark;
  } cases[] = {
      {tk::ThemePreference::Dark, tk::Theme::Light, true},
      {tk::ThemePreference::Light, tk::Theme::Dark, false},
      {tk::ThemePreference::System, tk::Theme::Light, false},
      {tk::ThemePreference::System, tk::Theme::Dark, true},
      {tk::ThemePreference::System, std::nullopt, true},  // the platform's fallback answer
  };
  Harness h;
  // One harness serves all rows, so each call must also overwrite the state the row before left
  // behind.
  for (const auto& c : cases) {
    h.ctx().set_theme(c.pref);
    h.ctx().set_system_theme(c.system);
    EXPECT_EQ(sync_pair(h.ctx(), night, day), c.dark);
    EXPECT_EQ(DARK, c.dark);
    ASSERT_TRUE(CUSTOM);
    EXPECT_EQ(CUSTOM->dark, c.dark);
    EXPECT_EQ(Tokens::current().panel, c.dark ? night.panel : day.panel);
  }
  if (saved) setenv("VASK_APPEARANCE", saved, 1); else unsetenv("VASK_APPEARANCE");
}

TEST_F(Pair, PanelMotionIsKeptShort) {
  // Short times are raised to 0.12 and long ones cut to 0.16, with 0.14 left alone. Zero,
  // negative, NaN and infinite times give 0, so a style without animation does not get one from
  // the clamp.
  struct Case {
    float animation, expected;
  } cases[] = {{0.083f, 0.12f}, {0.5f, 0.16f}, {0.14f, 0.14f}, {0, 0}, {-1, 0}, {NAN, 0}, {INFINITY, 0}};
  Harness h;
  for (const auto& c : cases) {
    tk::Style s = h.ctx().style();
    s.animation_time = c.animation;
    h.ctx().set_style(s);
    EXPECT_EQ(panel_motion_duration(h.ctx()), c.expected) << c.animation;
  }
}

TEST_F(Pair, SecondaryLinesAreSolidOrDotted) {
  Harness h;
  const Color fallback{9, 9, 9, 255};
  Tokens plain = Tokens::light();
  // With no secondary role the line takes width 1 and the caller's fallback colour, and a solid
  // line arrives as a path shape.
  auto shapes = shapes_of(h, [&](tk::Ui&, tk::Painter& p) { plain.secondary_line(p, {0, 0}, {10, 0}, fallback); });
  ASSERT_EQ(shapes.size(), 1u);
  const auto* path = std::get_if<tk::shape::Path>(&shapes[0]);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->stroke.width, 1);
  EXPECT_EQ(path->stroke.color, to_toolkit(fallback));

  Tokens dotted = plain;
  dotted.borders.secondary = BorderRole{1, {50, 60, 70, 255}};
  dotted.borders.secondary_pattern = 1;
  shapes = shapes_of(h, [&](tk::Ui&, tk::Painter& p) { dotted.secondary_line(p, {0, 0}, {10, 0}, fallback); });
  ASSERT_EQ(shapes.size(), 1u);
  const auto* dots = std::get_if<tk::shape::Dotted>(&shapes[0]);
  ASSERT_TRUE(dots);
  EXPECT_EQ(dots->radius, 0.5f);
  // Three widths and the floor of 3 are equal here, and 10 / 4096 is far below them.
  EXPECT_EQ(dots->spacing, 3);
  EXPECT_EQ(dots->color, tk::Color::rgb(50, 60, 70));

  shapes = shapes_of(h, [&](tk::Ui&, tk::Painter& p) { dotted.secondary_line(p, {0, 0}, {0, 20000}, fallback); });
  ASSERT_EQ(shapes.size(), 1u);
  // Over 20000 units the length term, about 4.88, overtakes the floor of 3 and so limits the
  // number of dots.
  EXPECT_EQ(std::get<tk::shape::Dotted>(shapes[0]).spacing, 20000.0f / 4096);

  // Nothing for a dotted line of no width or with a point that is not finite.
  for (float w : {0.0f, -1.0f, NAN}) {
    dotted.borders.secondary->width = w;
    EXPECT_TRUE(shapes_of(h, [&](tk::Ui&, tk::Painter& p) { dotted.secondary_line(p, {0, 0}, {5, 0}, fallback); }).empty());
  }
  // Width 1 is put back so that only the point can cause the empty result.
  dotted.borders.secondary->width = 1;
  EXPECT_TRUE(shapes_of(h, [&](tk::Ui&, tk::Painter& p) { dotted.secondary_line(p, {0, 0}, {NAN, 0}, fallback); }).empty());
}

struct Segment {
  tk::Vec2 a, b;
  tk::Color color;
};
std::vector<Segment> segments(const std::vector<tk::Shape>& shapes) {
  std::vector<Segment> out;
  for (const auto& s : shapes) {
    const auto& p = std::get<tk::shape::Path>(s);
    EXPECT_EQ(p.points.size(), 2u);
    out.push_back({p.points.front(), p.points.back(), p.stroke.color});
  }
  return out;
}

TEST_F(Pair, BevelsNeedRoomAndColourEachSideByItsFacing) {
  const Bevel bevel{2, {255, 255, 255, 255}, {200, 200, 200, 255}, {100, 100, 100, 255}, {0, 0, 0, 255}};
  Harness h;
  struct Case {
    tk::Rect rect;
    float width;
    bool draws;
  } cases[] = {
      {{{0, 0}, {40, 8}}, 2, false},
      {{{0, 0}, {40, 9}}, 2, true},
      {{{0, 0}, {40, 9}}, 0, false},
      {{{0, 0}, {40, 9}}, -2, false},
      {{{0, 0}, {40, 9}}, NAN, false},
      {{{0, 0}, {40, 9}}, 1e-40f, false},  // not a normal number
      {{{0, NAN}, {40, 9}}, 2, false},
      {{{0, 0}, {INFINITY, 9}}, 2, false},
  };
  for (const auto& c : cases) {
    Bevel b = bevel;
    b.width = c.width;
    const auto shapes = shapes_of(h, [&](tk::Ui&, tk::Painter& p) { b.paint(p, c.rect, 0, false, true); });
    EXPECT_EQ(!shapes.empty(), c.draws) << c.rect.height() << " " << c.width;
  }

  // A square-cornered rectangle: two passes of four sides; top and left face up-left.
  struct Look {
    // When pressed, the outer ring goes from highlight and dark_shadow to shadow and highlight,
    // and the inner one from light and shadow to dark_shadow and light, the up-left side named
    // first.
    bool pressed, strong;
    Color outer_up, outer_down, inner_up, inner_down;
  };
  // Fading multiplies all four channels by 0.45, so 255 becomes 114.75 and rounds to 115. In the
  // last row 200 likewise becomes 90 and 100 becomes 45, while black changes only in its alpha.
  const Color fade_white{115, 115, 115, 115};
  const Look looks[] = {
      {false, true, bevel.highlight, bevel.dark_shadow, bevel.light, bevel.shadow},
      {true, true, bevel.shadow, bevel.highlight, bevel.dark_shadow, bevel.light},
      {false, false, fade_white, {0, 0, 0, 115}, {90, 90, 90, 115}, {45, 45, 45, 115}},
  };
  for (const auto& look : looks) {
    const auto segs = segments(shapes_of(h, [&](tk::Ui&, tk::Painter& p) {
      bevel.paint(p, {{10, 10}, {50, 30}}, 0, look.pressed, look.strong);
    }));
    ASSERT_EQ(segs.size(), 8u);
    for (size_t i = 0; i < segs.size(); ++i) {
      const bool outer = i < 4;
      // At width 2 the centre lines lie 0.5 × 2 = 1 and 1.5 × 2 = 3 inside the rectangle.
      const float inset = outer ? 1 : 3;
      const tk::Vec2 m = (segs[i].a + segs[i].b) / 2;
      // Exact comparison works because square corners add a radius of 0 and leave whole
      // coordinates.
      const bool up_left = m.y == 10 + inset || m.x == 10 + inset;
      const Color want = outer ? (up_left ? look.outer_up : look.outer_down) : (up_left ? look.inner_up : look.inner_down);
      EXPECT_EQ(segs[i].color, to_toolkit(want)) << i << " pressed " << look.pressed;
    }
  }
}

TEST_F(Pair, BevelCornersShrinkWithTheirPass) {
  const Bevel bevel{2, kWhite, kWhite, kBlack, kBlack};
  Harness h;
  const tk::Rect rect{{0, 0}, {40, 20}};
  // The outer pass is inset by 1, so its north-west radius is 6 - 1 = 5, and the south-east one is
  // cut from 99 to 9, half of the ring's height of 18.
  const auto segs = segments(shapes_of(h, [&](tk::Ui&, tk::Painter& p) {
    bevel.paint(p, rect, tk::CornerRadius{6, 0, 0, 100}, false, true);
  }));
  // Every point stays on its pass's rectangle, and rounded corners cut the corner point.
  bool outer_nw_cut = true;
  for (const auto& s : segs) {
    for (tk::Vec2 q : {s.a, s.b}) {
      // The slack covers rounding in the sines and cosines; the limits are those of the outer
      // ring, which also enclose the inner one.
      EXPECT_GE(q.x, 1 - 1e-4f);
      EXPECT_LE(q.x, 39 + 1e-4f);
      EXPECT_GE(q.y, 1 - 1e-4f);
      EXPECT_LE(q.y, 19 + 1e-4f);
      if (q == tk::Vec2(1, 1)) outer_nw_cut = false;
    }
  }
  EXPECT_TRUE(outer_nw_cut);
  // Four square corners would give 4 segments a pass; two rounded ones with six steps each raise
  // that to 16.
  EXPECT_GT(segs.size(), 8u);
}

TEST_F(Pair, ButtonBevelsShowPressAndDisabledState) {
  Tokens t = Tokens::light();
  Harness h;
  tk::Response r;
  r.rect = {{0, 0}, {40, 20}};
  EXPECT_TRUE(shapes_of(h, [&](tk::Ui& ui, tk::Painter&) { t.button_bevel_with_radius(ui, r, false, 0); }).empty());

  t.borders.bevel = Bevel{1, {255, 255, 255, 255}, {200, 200, 200, 255}, {100, 100, 100, 255}, {0, 0, 0, 255}};
  // The colour of the outer pass's top edge.
  auto first_colour = [&](bool pressed) {
    const auto shapes = shapes_of(h, [&](tk::Ui& ui, tk::Painter&) { t.button_bevel_with_radius(ui, r, pressed, 0); });
    // At width 1 the outer ring is inset by 0.5, so its top edge lies at y = 0.5 and the inner one
    // at 1.5.
    for (const auto& s : segments(shapes))
      if (s.a.y == 0.5f && s.b.y == 0.5f) return s.color;
    return tk::Color{};
  };
  EXPECT_EQ(first_colour(false), tk::Color::white());          // top edge, not pressed: highlight
  EXPECT_EQ(first_colour(true), tk::Color::gray(100));         // pressed: shadow
  r.has_focus = true;
  // No release follows, so Space is still down in the disabled check below, where it must have no
  // effect.
  h.push(tk::event::Key{tk::Key::Space, true, false, {}});
  EXPECT_EQ(first_colour(false), tk::Color::gray(100));        // Space held with the keyboard
  r.enabled = false;
  EXPECT_EQ(first_colour(false), tk::Color::premultiplied(115, 115, 115, 115));  // faded, not pressed
}

TEST_F(Pair, TabAccentsComeFromTheToolkitMemory) {
  Harness h;
  tk::Context& ctx = h.ctx();
  const Tokens t = Tokens::current();
  EXPECT_EQ(TabAccent::current(ctx), TabAccent::for_ramp(t, AccentRamp::Accent));
  const TabAccent stored{{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}};
  ctx.insert_temp(tk::Id::from("vask_tab_accent"), stored);
  EXPECT_EQ(TabAccent::current(ctx), stored);

  tk::Response field;
  field.rect = {{0, 0}, {60, 20}};
  auto focus = [&](Color& colour) {
    return shapes_of(h, [&](tk::Ui& ui, tk::Painter&) { colour = TabAccent::number_focus(ui, field); });
  };
  Color colour;
  EXPECT_TRUE(focus(colour).empty());  // no tool accent switch
  EXPECT_EQ(colour, stored.fill);

  ctx.insert_temp(tk::Id::from("vask_tool_accent"), true);
  EXPECT_TRUE(focus(colour).empty());  // the field has no keyboard
  field.has_focus = true;
  auto shapes = focus(colour);
  ASSERT_EQ(shapes.size(), 1u);
  const auto& outline = std::get<tk::shape::RectShape>(shapes[0]);
  EXPECT_EQ(outline.stroke.width, 1);
  EXPECT_EQ(outline.stroke.color, to_toolkit(stored.fill));
  EXPECT_EQ(outline.radius, tk::CornerRadius::same(t.radius_sm));

  // The focus ramp takes over from the stored tab accent, and as its fill equals t.accent the
  // outline is dropped, though focus and switch are still on.
  ctx.insert_temp(tk::Id::from("vask_focus_ramp"), AccentRamp::Accent);  // the accent itself
  EXPECT_TRUE(focus(colour).empty());
  EXPECT_EQ(colour, t.accent);
  ctx.insert_temp(tk::Id::from("vask_focus_ramp"), AccentRamp::Mesh);
  EXPECT_EQ(focus(colour).size(), 1u);
  EXPECT_EQ(colour, t.mesh_fill);
  ctx.insert_temp(tk::Id::from("vask_tool_accent"), false);
  EXPECT_TRUE(focus(colour).empty());
}

}  // namespace
}  // namespace vask_theme
