/*
 * Checks the theme picker's labels, colours, sizes, painted shapes and clicks by running its
 * widgets in a headless harness. Simple paint tests go through painted(), which returns the shapes
 * of one call, and only() then picks out one kind of shape to compare. Tests of focus, hover or
 * clicks keep their own harness, because that state has to last over several frames. The registry
 * of named rectangles and handles is shared by the whole program, so frames clear it before
 * drawing and tests read it afterwards. Tests that depend on the current theme first drop any
 * custom one.
 */
#include "vask/ui/theme_picker.hpp"

#include <gtest/gtest.h>

#include <map>

#include "vask/theme/builtin.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/files/resolve.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/metrics.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::theme_picker {
namespace {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Vec2;
using vask_theme::Color;
using vask_theme::Tokens;
using vask_theme::accent_option::FullSwatch;
using vask_theme::accent_option::HueSwatch;
using vask_theme::accent_option::NamedSwatch;
using vask_theme::files::ThemeFile;

// Builds a minimal dark-based theme from JSON. The extra text is a list of further members without
// a leading comma; the comma is added here, and left out for an empty text because JSON allows no
// trailing comma.
ThemeFile theme(const std::string& extra) {
  return vask_theme::files::read_theme_file(
      "t", R"({"order": 1, "provenance": "made here", "format": "vask-theme/1", "name": "T", "base": "dark")" +
               (extra.empty() ? "" : ", " + extra) + "}");
}

// Names in the order the registry holds them, copied out inside the callback. Tests that compare
// the whole list rely on painted() having cleared the registry first.
std::vector<std::string> rect_names() {
  return registry::RECTS.with([](auto& v) {
    std::vector<std::string> out;
    for (const auto& e : v) out.push_back(e.name);
    return out;
  });
}

// The shapes one call paints, in a headless frame.
std::vector<tk::ClippedShape> painted(const std::function<void(tk::Ui&, tk::Painter&)>& paint) {
  // A new harness for each call, so focus, pointer and layout from an earlier call cannot affect
  // the shapes.
  tk::testing::Harness h;
  std::vector<tk::ClippedShape> shapes;
  h.set_ui([&](tk::Ui& ui) {
    registry::clear_handles();
    tk::Painter p = ui.painter();
    // The painter may already hold shapes when the closure starts. Counting them first means the
    // result has just those that paint() added.
    const size_t first = p.shape_count();
    paint(ui, p);
    // Assigned, not appended: if the closure runs more than once, the last frame's shapes are kept
    // and nothing is counted twice.
    shapes = p.shapes_since(first);
  });
  h.run();
  return shapes;
}

// Keeps the shapes of type S in paint order. They are copied, so the result may outlive a
// temporary list passed in directly from painted().
template <class S>
std::vector<S> only(const std::vector<tk::ClippedShape>& shapes) {
  std::vector<S> out;
  for (const auto& s : shapes)
    if (const S* x = std::get_if<S>(&s.shape)) out.push_back(*x);
  return out;
}

// The cases fix the order of the rules. The words "own" and "product" have their own labels, while
// other names are shown as they stand. A second number of 0 gives "Grey" although hue 250 is next
// to "Light blue". A hue with no name is cut down to a whole number, so 359.99 gives 359, and a
// negative one becomes 0.
TEST(SwatchLabel, ByKind) {
  const struct {
    vask_theme::accent_option::AccentSwatch swatch;
    const char* want;
  } cases[] = {
      {NamedSwatch{"own"}, "The theme's own"},
      {NamedSwatch{"product"}, "The app's own"},
      {NamedSwatch{"#800080"}, "#800080"},
      {FullSwatch{"#102030", {}, {}}, "#102030"},
      {HueSwatch{250.9f, 55}, "Light blue"},
      {HueSwatch{145, 40}, "Green"},
      {HueSwatch{190, 55}, "Teal"},
      {HueSwatch{300, 55}, "Lilac"},
      {HueSwatch{30, 55}, "Hue 30\u00b0"},
      {HueSwatch{-20, 55}, "Hue 0\u00b0"},
      {HueSwatch{359.99f, 55}, "Hue 359\u00b0"},
      {HueSwatch{5e9f, 55}, "Hue 5000000000\u00b0"},  // past any sane hue, still its whole number
      {HueSwatch{250, 0}, "Grey"},
  };
  for (const auto& c : cases) EXPECT_EQ(swatch_label(c.swatch), c.want);
}

// The expected colours are not written out but taken from resolve_for_tab, so the test holds the
// picker to what a theme really resolves to when that swatch is picked.
TEST(AccentChoice, OneChoicePerSwatchColouredAsPickingIt) {
  // No accent option at all.
  const ThemeFile none = theme(R"("options": [{"id": "accent", "type": "none"}])");
  auto choices = AccentChoice::for_theme(none);
  // Stops the test here on a wrong count, since the next lines index the first element.
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].label, "The theme's own");
  const Color own = vask_theme::files::resolve_for_tab(none, {}).accent;
  EXPECT_EQ(choices[0].colour, (std::array<uint8_t, 3>{own.r, own.g, own.b}));

  // An accent option without swatches: the default six.
  const ThemeFile plain = theme(R"("options": [{"id": "accent", "type": "accent"}])");
  choices = AccentChoice::for_theme(plain);
  std::vector<std::string> labels;
  for (const auto& c : choices) labels.push_back(c.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"The app's own", "Grey", "Light blue", "Teal", "Green", "Lilac"}));
  // The option's value is the swatch's index as a float: 0 stands for "The app's own", 2 for
  // "Light blue". The order of the labels above is therefore part of what is checked.
  for (size_t i = 0; i < choices.size(); ++i) {
    const Color a = vask_theme::files::resolve_for_tab(
                        plain, {{"accent", vask_theme::files::OptionValue{static_cast<float>(i)}}})
                        .accent;
    EXPECT_EQ(choices[i].colour, (std::array<uint8_t, 3>{a.r, a.g, a.b})) << labels[i];
  }
  // Without this the loop would also pass if resolving ignored the option and gave the same colour
  // each time.
  EXPECT_NE(choices[1].colour, choices[2].colour);  // the swatches really differ
}

TEST(ThemeChoice, HighContrastFromTwentyToOne) {
  // Grey 250 on black is 20.1:1, grey 249 19.9:1.
  const struct {
    uint8_t footer;
    bool high;
  } cases[] = {{250, true}, {249, false}, {255, true}};
  for (const auto& c : cases) {
    // Starts from the light theme and changes just the ink and the footer, the pair whose contrast
    // decides. Black on 255 is 21:1, the highest ratio there is.
    Tokens t = Tokens::light();
    t.form_ink = {0, 0, 0, 255};
    t.dialog_footer = {c.footer, c.footer, c.footer, 255};
    // The cast makes a failure print the grey as a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(is_high_contrast(t), c.high) << int(c.footer);
  }
  EXPECT_FALSE(is_high_contrast(Tokens::light()));

  // The second argument comes back as the imported flag, whereas dark is worked out from the file:
  // the light file below gives false.
  const ThemeChoice dark = ThemeChoice::from_file(*vask_theme::builtin::mode_file("dark"), true);
  EXPECT_EQ(dark.id, "dark");
  EXPECT_EQ(dark.name, "Dark");
  EXPECT_TRUE(dark.dark);
  EXPECT_TRUE(dark.imported);
  EXPECT_EQ(dark.sample.app_bar, Tokens::dark().app_bar);
  EXPECT_FALSE(ThemeChoice::from_file(*vask_theme::builtin::mode_file("light"), false).dark);
}

TEST(ThemeCard, HeightPillAndBadges) {
  // Going from width 8 to 132 adds 124 points of width and 76 of height, the size other tests give
  // the sample. The remaining 44 points do not depend on the width.
  EXPECT_FLOAT_EQ(card_height(132), 120);
  EXPECT_FLOAT_EQ(card_height(8), 44);

  const Tokens t = Tokens::light();
  // The pill starts 8 points in from the card's corner on both axes, so (10, 20) gives (18, 28).
  // It is 18 high, and 30 wide with the flag set or 18 without.
  EXPECT_EQ(mode_pill(t, {10, 20}, true), Rect({18, 28}, {48, 46}));
  EXPECT_EQ(mode_pill(t, {10, 20}, false), Rect({18, 28}, {36, 46}));

  // Badges are laid out from the right edge, here 200: the first centre is 13 in, at 187, and the
  // next 20 further left, at 167. Night comes before day. The check stands in only when a selected
  // card has neither of them.
  const struct {
    const char* name;
    bool selected, day, night;
    std::vector<std::pair<PickerGlyph, float>> want;  // glyph and centre x
  } cases[] = {
      {"selected night theme", true, false, true, {{PickerGlyph::Moon, 187}}},
      {"selected single theme", true, false, false, {{PickerGlyph::Check, 187}}},
      {"day and night", true, true, true, {{PickerGlyph::Moon, 187}, {PickerGlyph::Sun, 167}}},
      {"day only, not selected", false, true, false, {{PickerGlyph::Sun, 187}}},
      {"nothing", false, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThemeCard card;
    card.selected = c.selected;
    card.day = c.day;
    card.night = c.night;
    const auto got = badges(t, card, 200, 33);
    // Checked before the loop, which indexes both lists by the same i.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].glyph, c.want[i].first);
      EXPECT_FLOAT_EQ(got[i].centre.x, c.want[i].second);
      EXPECT_FLOAT_EQ(got[i].centre.y, 33);
    }
  }
}

TEST(ThemeCard, SelectedInksStayReadable) {
  Tokens t = Tokens::light();
  EXPECT_EQ(selected_text_ink(t), t.form_primary);
  // With the fill equal to the primary colour the text would be invisible, so the ink has to fall
  // back to selected_ink.
  t.selected_bg = t.form_primary;  // 1:1
  EXPECT_EQ(selected_text_ink(t), t.selected_ink);

  // Starts again from the light theme, as selected_bg was changed above.
  t = Tokens::light();
  t.form_primary = {0x20, 0x60, 0xd0, 255};
  t.on_accent = {0xff, 0xff, 0xff, 255};
  EXPECT_EQ(badge_ink(t), t.on_accent);
  // The white candidate wins: on this blue it has a contrast of about 5.8:1, the near-black
  // form_ink about 3.3:1.
  t.on_accent = t.form_primary;  // unreadable: the best of the others
  t.form_ink = {0x10, 0x10, 0x10, 255};
  t.tab_on_fill_dark = {0xff, 0xff, 0xff, 255};
  EXPECT_EQ(badge_ink(t), t.tab_on_fill_dark);
}

TEST(ThemeCard, PaintsThePillGlyphsAndBadges) {
  // Done before current() is read, so a custom theme left over from elsewhere cannot shift the
  // expected colours.
  vask_theme::set_custom(std::nullopt);
  const Tokens t = Tokens::current();
  ThemeCard card;
  card.sample = SampleColours::of(Tokens::dark());
  card.name = "Dark";
  card.subtitle = "Built in";
  card.selected = true;
  card.dark = true;
  card.high_contrast = true;
  card.night = true;
  tk::Response r;
  // The response is carried out through the captured r, because painted() returns just the shapes.
  const auto shapes = painted([&](tk::Ui& ui, tk::Painter&) { r = theme_card(ui, card, 132); });
  EXPECT_EQ(r.rect.size(), Vec2(132, 120));
  // The pill: 30 wide, fill app_bar at 85 % on every stored channel.
  bool pill = false;
  for (const auto& rs : only<tk::shape::RectShape>(shapes))
    if (rs.rect.width() == 30 && rs.rect.height() == 18) {
      pill = true;
      const Color a = t.app_bar;
      // Alpha shrinks with the colours because the channels are premultiplied: an opaque 255
      // becomes 216.75, rounded to 217.
      EXPECT_EQ(rs.fill, tk::Color::premultiplied(std::lround(a.r * 0.85f), std::lround(a.g * 0.85f),
                                                  std::lround(a.b * 0.85f), std::lround(a.a * 0.85f)));
    }
  EXPECT_TRUE(pill);
  // Two moons (the pill's and the night badge), no check; one badge disc of radius 9.
  int moons = 0, checks = 0, discs = 0;
  for (const auto& p : only<tk::shape::Path>(shapes)) {
    // The moon is recognised by its closed outline of 66 points, two arcs of 33.
    moons += p.closed && p.points.size() == 66;
    // A check is an open line of three points whose middle lies below its end. That comparison
    // tells it from the Previous and Next arrows, which also have three points but end at their
    // lowest.
    checks += !p.closed && p.points.size() == 3 && p.stroke.width > 0 && p.points[1].y > p.points[2].y;
  }
  for (const auto& c : only<tk::shape::Circle>(shapes)) discs += c.radius == 9 && c.fill == vask_theme::to_toolkit(t.form_primary);
  EXPECT_EQ(moons, 2);
  // The card is selected, but its night badge takes the place of the check.
  EXPECT_EQ(checks, 0);
  EXPECT_EQ(discs, 1);
  // The outline lies on the card's edge (the painter strokes inside the rectangle given).
  bool outline = false;
  for (const auto& rs : only<tk::shape::RectShape>(shapes))
    outline |= rs.stroke.width == 2 && rs.rect == r.rect && rs.radius == tk::CornerRadius::same(7);
  EXPECT_TRUE(outline);
}

// With the keyboard, the ring's rectangle stands 2 points outside the card and its 2-point
// outline outside that: 2 to 4 points clear of the card.
TEST(ThemeCard, TheFocusRingStandsOutsideTheCard) {
  vask_theme::set_custom(std::nullopt);
  ThemeCard card;
  card.sample = SampleColours::of(Tokens::light());
  card.name = "Light";
  // One harness serves the whole test, because the focus requested after the first frame must
  // still be there in later ones.
  tk::testing::Harness h;
  tk::Response r;
  std::vector<tk::ClippedShape> shapes;
  h.set_ui([&](tk::Ui& ui) {
    tk::Painter p = ui.painter();
    const size_t first = p.shape_count();
    r = theme_card(ui, card, 132);
    shapes = p.shapes_since(first);
  });
  h.run();
  // The id is known only once the card has been laid out, so a first frame has to run before focus
  // can be asked for.
  h.ctx().request_focus(r.id);
  h.run();
  h.run();
  ASSERT_TRUE(r.has_focus);
  bool ring = false;
  // Growing by 4 covers the 2-point gap and the 2-point line: a 132-point card has a ring
  // rectangle 140 wide, and the stroke takes its outer 2 points.
  for (const auto& rs : only<tk::shape::RectShape>(shapes))
    ring |= rs.stroke.width == 2 && rs.rect == r.rect.expand(4) && rs.radius == tk::CornerRadius::same(9) &&
            rs.stroke.color == vask_theme::to_toolkit(Tokens::current().form_primary);
  EXPECT_TRUE(ring);
  // In a window in the background nothing has the keyboard, though the focus record stays.
  h.set_window_focused(false);
  h.run();
  h.run();
  ASSERT_TRUE(r.has_focus);
  ring = false;
  // Looks for any rectangle of that size, whatever its colour or stroke, so a ring in another
  // style would fail too.
  for (const auto& rs : only<tk::shape::RectShape>(shapes)) ring |= rs.rect == r.rect.expand(4);
  EXPECT_FALSE(ring);
}

// The outline a widget strokes and, once it has the keyboard, its focus ring. The painter
// strokes inside the rectangle it is given: an outline lies inside the widget's edge when
// given the widget's own rectangle, and a ring space[0] outside it, drawn outside that edge,
// is given the widget grown by twice space[0].
TEST(PickerWidgets, OutlinesLieInsideTheEdgeAndRingsStandClearOfIt) {
  vask_theme::set_custom(std::nullopt);
  const Tokens t = Tokens::current();
  const tk::Color primary = vask_theme::to_toolkit(t.form_primary);
  ThemeSlot slot{SampleColours::of(Tokens::dark()), "Night", "Dark", "Change", 300, false, true};
  const ThemeSegment segs[] = {{std::nullopt, "Light", PickerGlyph::Sun}, {std::nullopt, "Dark", PickerGlyph::Moon}};
  const struct {
    const char* name;
    std::function<Rect(tk::Ui&)> draw;  // the widget's rectangle
    float width;
    tk::Color colour;
    tk::CornerRadius outline, ring;
  } cases[] = {
      {"slot", [&](tk::Ui& ui) { return theme_slot(ui, slot).rect; }, 1, vask_theme::to_toolkit(t.dialog_border),
       tk::CornerRadius::same(7.5f), tk::CornerRadius::same(9)},
      {"import button", [&](tk::Ui& ui) { return theme_import_button(ui, "Import theme file\u2026").rect; }, 1,
       vask_theme::to_toolkit(t.control_border), tk::CornerRadius::same(5.5f), tk::CornerRadius::same(7)},
      {"first of two segments",
       [&](tk::Ui& ui) {
         // theme_segments returns a picked index, not a rectangle. The first segment's rectangle
         // is therefore read back from the registry, under a name made of the key "tone" and the
         // index 0.
         ui.horizontal([&](tk::Ui& row) { theme_segments(row, "tone", segs, std::nullopt, false); });
         return *vask_ui::testing::latest_rect("prefs:theme_tone:0");
       },
       1, vask_theme::to_toolkit(t.control_border), tk::CornerRadius{5.5f, 0, 5.5f, 0}, tk::CornerRadius{7, 0, 7, 0}},
  };
  // Each widget gets its own harness, so the focus one case gains by clicking, and its unfocused
  // window, do not reach the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tk::testing::Harness h;
    Rect rect;
    std::vector<tk::ClippedShape> shapes;
    h.set_ui([&](tk::Ui& ui) {
      registry::clear_handles();
      tk::Painter p = ui.painter();
      const size_t first = p.shape_count();
      rect = c.draw(ui);
      shapes = p.shapes_since(first);
    });
    h.run();
    bool outline = false;
    // The rectangle has to be exactly the widget's own. Its radii are the corner's less half the
    // 1-point line: a corner of 6 gives 5.5, and square corners stay 0.
    for (const auto& rs : only<tk::shape::RectShape>(shapes))
      outline |= rs.rect == rect && rs.stroke.width == c.width && rs.stroke.color == c.colour && rs.radius == c.outline;
    EXPECT_TRUE(outline);

    // Uses the rectangle recorded by the frame above, so at least one frame must have run. The
    // frames after it let the focus show in the shapes.
    h.click_at(rect.center());  // the click gives the widget the keyboard
    h.run();
    h.run();
    bool ring = false;
    for (const auto& rs : only<tk::shape::RectShape>(shapes))
      ring |= rs.rect == rect.expand(4) && rs.stroke.width == 2 && rs.stroke.color == primary && rs.radius == c.ring;
    EXPECT_TRUE(ring);
    // In a window in the background nothing has the keyboard, though the focus record stays.
    h.set_window_focused(false);
    h.run();
    h.run();
    ring = false;
    for (const auto& rs : only<tk::shape::RectShape>(shapes)) ring |= rs.rect == rect.expand(4);
    EXPECT_FALSE(ring);
  }

  // The sample's frame and its dialog: 1-point outlines inside their edges.
  const SampleColours sc = SampleColours::of(Tokens::light());
  const Rect sample = Rect::from_min_size({10, 10}, {124, 76});
  const auto rects = only<tk::shape::RectShape>(painted([&](tk::Ui&, tk::Painter& p) { paint_theme_sample(p, sample, sc, 3); }));
  // Written in the same form as the painter's own sum, so the exact comparison below holds. The
  // left edge is 10 + 0.42 * 124 = 62.08.
  const Rect dialog({10 + 0.42f * 124, 10 + 0.3f * 76}, {10 + 0.9f * 124, 10 + 0.84f * 76});
  bool frame = false, box = false;
  for (const auto& rs : rects) {
    // Skips the fills: the panel and the dialog's background have the same rectangles as the
    // outlines looked for here.
    if (rs.stroke.width != 1) continue;
    // The radii follow from moving in by half a point: 3 gives 2.5 for the frame, 2 gives 1.5 for
    // the dialog.
    frame |= rs.rect == sample && rs.stroke.color == vask_theme::to_toolkit(sc.dialog_border) &&
             rs.radius == tk::CornerRadius::same(2.5f);
    box |= rs.rect == dialog && rs.stroke.color == vask_theme::to_toolkit(sc.control_border) &&
           rs.radius == tk::CornerRadius::same(1.5f);
  }
  EXPECT_TRUE(frame);
  EXPECT_TRUE(box);
}

TEST(ThemeSample, LinesAndCornersFollowTheSize) {
  const SampleColours c = SampleColours::of(Tokens::light());
  // A corner off the whole numbers shows the rounding in the published name. The line's 3.42 is
  // 0.045 * 76, and half of that, 1.71, rounds to a corner of 2.
  auto shapes = painted([&](tk::Ui&, tk::Painter& p) { paint_theme_sample(p, Rect::from_min_size({412.6f, 96.2f}, {124, 76}), c, 3); });
  const auto rects = only<tk::shape::RectShape>(shapes);
  // The first sidebar line: 3.42 points thick, corners of 2.
  bool line = false;
  // The height is compared with a tolerance because it is the difference of two float coordinates,
  // which lose a little when the thickness is added to the top edge.
  for (const auto& r : rects)
    if (r.fill == vask_theme::to_toolkit(c.form_dim) && std::fabs(r.rect.height() - 3.42f) < 1e-3f) {
      line = true;
      EXPECT_EQ(r.radius, tk::CornerRadius::same(2));
    }
  EXPECT_TRUE(line);
  // Radius 3 fills the canvas corner: a 3-point square in viewport_bottom.
  auto corner = [](const std::vector<tk::shape::RectShape>& rs, Color bottom) {
    // Matches by colour and size together, since the gradient's own bottom colour is in the mesh
    // and not in a rectangle.
    for (const auto& r : rs)
      if (r.fill == vask_theme::to_toolkit(bottom) && r.rect.width() == 3 && r.rect.height() == 3) return true;
    return false;
  };
  EXPECT_TRUE(corner(rects, c.viewport_bottom));
  EXPECT_EQ(only<tk::shape::MeshShape>(shapes).size(), 1u);
  EXPECT_EQ(rect_names(), (std::vector<std::string>{"theme_sample:413,96"}));

  shapes = painted([&](tk::Ui&, tk::Painter& p) { paint_theme_sample(p, Rect::from_min_size({0, 0}, {124, 76}), c, 1); });
  EXPECT_FALSE(corner(only<tk::shape::RectShape>(shapes), c.viewport_bottom));

  // No width, no height, an infinite edge and a NaN edge. The infinite one is still in order, min
  // below max, so it is the finite check that has to turn it away.
  const Rect empties[] = {Rect::from_min_size({10, 10}, {0, 40}), Rect::from_min_size({10, 10}, {40, 0}),
                          Rect({10, 10}, {std::numeric_limits<float>::infinity(), 40}),
                          Rect({10, std::nanf("")}, {50, 40})};
  for (const Rect& r : empties) {
    shapes = painted([&](tk::Ui&, tk::Painter& p) { paint_theme_sample(p, r, c, 3); });
    EXPECT_TRUE(shapes.empty());
    // The early return comes before publishing too, so no name may appear for a sample that was
    // not painted.
    EXPECT_TRUE(rect_names().empty());
  }
}

TEST(ThemeSample, PublishedUnderItsCornerInWholeNumbers) {
  const SampleColours c = SampleColours::of(Tokens::light());
  struct Case {
    Vec2 corner;
    const char* name;
  } cases[] = {
      {{412.4f, 96}, "theme_sample:412,96"},
      {{-0.4f, -2.6f}, "theme_sample:0,-3"},  // no "-0"
      // Far past what a 64-bit integer holds, yet finite: the float's own whole value.
      {{1e19f, 3e10f}, "theme_sample:9999999980506447872,30000001024"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The size has to be huge. Near 1e19 neighbouring floats are about 1.1e12 apart and near 3e10
    // they are 2048 apart, so a normal size would vanish in the sum, leaving an empty rectangle
    // that is never published.
    painted([&](tk::Ui&, tk::Painter& p) { paint_theme_sample(p, Rect::from_min_size(k.corner, {4e12f, 4e5f}), c, 3); });
    EXPECT_EQ(rect_names(), (std::vector<std::string>{k.name}));
  }
}

TEST(Glyph, ScalesIntoTheCentredSquare) {
  const tk::Color white = tk::Color::white();
  // The first check point, (5, 12) on the grid, lands at 9 + 2.5 = 11.5 and 6. The width scales as
  // well: 3.2 * 0.5 = 1.6.
  auto shapes = painted([&](tk::Ui&, tk::Painter& p) { glyph(p, Rect({0, 0}, {30, 12}), PickerGlyph::Check, white); });
  auto paths = only<tk::shape::Path>(shapes);
  ASSERT_EQ(paths.size(), 1u);
  // e = 0.5 on a grid whose origin is (9, 0).
  EXPECT_EQ(paths[0].points, (std::vector<Vec2>{{11.5f, 6}, {14, 8.5f}, {18.5f, 3.5f}}));
  EXPECT_FLOAT_EQ(paths[0].stroke.width, 1.6f);

  EXPECT_TRUE(painted([&](tk::Ui&, tk::Painter& p) { glyph(p, Rect({0, 0}, {24, 24}), PickerGlyph::None, white); }).empty());
  EXPECT_TRUE(painted([&](tk::Ui&, tk::Painter& p) {
                // A transparent colour makes the strokes empty, so neither the circle nor the rays
                // may leave a shape behind.
                glyph(p, Rect({0, 0}, {24, 24}), PickerGlyph::Sun, tk::Color::transparent());
              }).empty());

  // The screen's outline is centred on its grid rectangle (3, 4)-(21, 16): the painter strokes
  // inside what it is given, so it gets that rectangle grown by half the 2e width.
  shapes = painted([&](tk::Ui&, tk::Painter& p) { glyph(p, Rect({0, 0}, {48, 48}), PickerGlyph::Monitor, white); });
  const auto screens = only<tk::shape::RectShape>(shapes);
  ASSERT_EQ(screens.size(), 1u);
  // Here e is 2, so the grid rectangle is (6, 8)-(42, 32) before it grows by 2 on each side.
  EXPECT_EQ(screens[0].rect, Rect({4, 6}, {44, 34}));
  EXPECT_FLOAT_EQ(screens[0].stroke.width, 4);
  EXPECT_EQ(screens[0].radius, tk::CornerRadius::same(4));

  shapes = painted([&](tk::Ui&, tk::Painter& p) { glyph(p, Rect({0, 0}, {24, 24}), PickerGlyph::Carousel, white); });
  const auto bars = only<tk::shape::RectShape>(shapes);
  ASSERT_EQ(bars.size(), 3u);
  // Halving rounds up, (255 + 1) / 2 = 128, for alpha as well. The side bars are painted before
  // the full-strength middle one, which fixes the indices.
  EXPECT_EQ(bars[0].fill, tk::Color::premultiplied(128, 128, 128, 128));
  EXPECT_EQ(bars[1].fill, tk::Color::premultiplied(128, 128, 128, 128));
  EXPECT_EQ(bars[2].fill, white);
}

TEST(TextAt, RightAlignedOrCentredAndShortenedInTheMiddle) {
  const tk::FontId font{12.5f, "Proportional"};
  const Rect rect({20, 10}, {220, 40});
  for (const uint8_t align : {uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(int(align));
    const auto texts = only<tk::shape::Text>(painted([&](tk::Ui& ui, tk::Painter&) { text_at(ui, rect, "Change", font, tk::Color::white(), align); }));
    ASSERT_EQ(texts.size(), 1u);
    // The position is the text's left edge, so adding the laid-out width gives its right edge.
    const float right = texts[0].pos.x + texts[0].galley->size().x;
    if (align == 2) {
      EXPECT_NEAR(right, 220, 0.01);
    } else {
      // Any alignment but 2 centres the text, and the rectangle's middle is (20 + 220) / 2 = 120.
      EXPECT_NEAR((texts[0].pos.x + right) / 2, 120, 0.01);
    }
  }
  const auto texts = only<tk::shape::Text>(painted([&](tk::Ui& ui, tk::Painter&) {
    text_at(ui, Rect({0, 0}, {60, 20}), "Tavelon Process Light", font, tk::Color::white(), 1);
  }));
  ASSERT_EQ(texts.size(), 1u);
  const std::string shown = texts[0].galley->text();
  EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
  // rfind with position 0 can match only at the very start, so this asks whether the text begins
  // with "Ta". The ellipsis has replaced the middle, not the beginning.
  EXPECT_EQ(shown.rfind("Ta", 0), 0u) << shown;
  EXPECT_TRUE(painted([&](tk::Ui& ui, tk::Painter&) { text_at(ui, Rect({0, 0}, {0, 20}), "x", font, tk::Color::white(), 1); }).empty());
}

TEST(Segments, TextWidthsAndCorners) {
  const Tokens t = Tokens::light();
  // A count follows the label after a space; without one the label stands alone.
  EXPECT_EQ(segment_text({12, "Light", PickerGlyph::Sun}), "Light 12");
  EXPECT_EQ(segment_text({std::nullopt, "Grid", PickerGlyph::Grid}), "Grid");
  EXPECT_EQ(segment_corners(t, 0, 1), tk::CornerRadius::same(6));
  // Corners are listed top left, top right, bottom left, bottom right. The first segment rounds
  // its left side and the last its right, a single one rounds all four, and one in between stays
  // square so that neighbours join.
  EXPECT_EQ(segment_corners(t, 0, 2), (tk::CornerRadius{6, 0, 6, 0}));
  EXPECT_EQ(segment_corners(t, 1, 2), (tk::CornerRadius{0, 6, 0, 6}));
  EXPECT_EQ(segment_corners(t, 1, 3), tk::CornerRadius{});
}

TEST(Segments, AClickReturnsItsIndexOnceAndPublishesIt) {
  const ThemeSegment segs[] = {{std::nullopt, "Carousel", PickerGlyph::Carousel}, {12, "Grid", PickerGlyph::Grid}};
  tk::testing::Harness h;
  std::optional<size_t> got;
  float width = 0;
  // Captured by reference, so changing it further down switches the same row to full mode in the
  // next frame.
  bool compact = true;
  h.set_ui([&](tk::Ui& ui) {
    registry::clear_handles();
    ui.horizontal([&](tk::Ui& row) {
      // Written in every frame, so got always tells what the latest frame returned, not what was
      // picked at some earlier time.
      got = theme_segments(row, "view", segs, 0, compact);
      width = row.min_rect().width();
    });
  });
  auto frame = h.run();
  EXPECT_FLOAT_EQ(width, 68);
  const auto second = registry::latest_handle("prefs:theme_view:1");
  ASSERT_TRUE(second.has_value());
  // The click goes to the point published for index 1, which saves the test from knowing the row's
  // layout.
  h.click_at(*second);
  h.run();
  EXPECT_EQ(got, std::optional<size_t>(1));
  h.run();
  // A pick is reported in one frame only; a caller that misses it gets no second report.
  EXPECT_EQ(got, std::nullopt);
  // The keyboard's activation of the focused segment picks it too.
  h.key(tk::Key::Space);
  h.run();
  EXPECT_EQ(got, std::optional<size_t>(1));
  h.run();
  EXPECT_EQ(got, std::nullopt);

  // Full mode: the count is shown, the accessible label is the label alone.
  compact = false;
  frame = h.run();
  bool labelled = false;
  // Searches the accessibility tree. A screen reader should hear "Grid", not the painted "Grid
  // 12", and selected is false because index 0 is the selected one.
  for (const auto& [id, node] : frame.tree().nodes)
    if (node.role == tk::Role::Button && node.label == "Grid") {
      labelled = true;
      EXPECT_EQ(node.selected, std::optional<bool>(false));
    }
  EXPECT_TRUE(labelled);
}

// The ink a text shape is drawn in.
tk::Color ink_of(const tk::shape::Text& text) {
  // An override colour wins over the glyphs' own. Otherwise the first glyph speaks for the whole
  // text, which holds for text in a single colour; empty rows are passed over.
  if (text.override_color) return *text.override_color;
  for (const auto& row : text.galley->rows)
    if (!row.glyphs.empty()) return row.glyphs.front().color;
  return {};
}

TEST(Segments, TheSelectedInkStaysReadableOnTheSelectedFill) {
  const ThemeSegment segs[] = {{std::nullopt, "Light", PickerGlyph::None}, {std::nullopt, "Dark", PickerGlyph::None}};
  const Tokens light = Tokens::light();
  Tokens vanishing = light;
  // Fill and primary become the same colour, so the selected label has to switch to selected_ink
  // while the other keeps form_ink.
  vanishing.selected_bg = vanishing.form_primary;  // 1:1
  const struct {
    const char* what;
    Tokens tokens;
    Color selected, other;
  } cases[] = {
      {"readable primary", light, light.form_primary, light.form_ink},
      {"primary lost on the fill", vanishing, vanishing.selected_ink, vanishing.form_ink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Overrides the tokens for this case. The reset comes before the expectations, so the override
    // does not reach the next case or a later test.
    vask_theme::PANEL_TOKENS = c.tokens;
    const auto shapes = painted([&](tk::Ui& ui, tk::Painter&) {
      ui.horizontal([&](tk::Ui& row) { theme_segments(row, "tone", segs, 0, false); });
    });
    vask_theme::PANEL_TOKENS.reset();
    std::map<std::string, tk::Color> inks;
    // Keyed by the painted text, so the result does not depend on the order in which the segments
    // paint.
    for (const auto& text : only<tk::shape::Text>(shapes)) inks[text.galley->text()] = ink_of(text);
    EXPECT_EQ(inks["Light"], vask_theme::to_toolkit(c.selected));
    EXPECT_EQ(inks["Dark"], vask_theme::to_toolkit(c.other));
  }
}

TEST(ImportButton, TextPlusFortyByTwentyEight) {
  tk::testing::Harness h;
  tk::Response r;
  float text = 0;
  h.set_ui([&](tk::Ui& ui) {
    registry::clear_handles();
    r = theme_import_button(ui, "Import theme file\u2026");
    // Measured in the same frame as the button, so the expected width follows the font in use
    // instead of a fixed number.
    text = metrics::label_width(ui, "Import theme file\u2026");
  });
  h.run();
  EXPECT_GT(text, 0);
  EXPECT_FLOAT_EQ(r.rect.width(), text + 40);
  EXPECT_FLOAT_EQ(r.rect.height(), 28);
  EXPECT_EQ(registry::latest_handle("prefs:theme_import"), std::optional<Vec2>(r.rect.center()));
}

TEST(ThemeSlot, SizeAndSelectedLook) {
  vask_theme::set_custom(std::nullopt);
  const Tokens t = Tokens::current();
  // The width is NaN at first; a size built from it unchecked would compare unequal to everything.
  ThemeSlot slot{SampleColours::of(Tokens::dark()), "Night", "Dark", "Change", std::nanf(""), true, true};
  tk::Response r;
  auto shapes = painted([&](tk::Ui& ui, tk::Painter&) { r = theme_slot(ui, slot); });
  EXPECT_EQ(r.rect.size(), Vec2(0, 64));  // a width that is not a number counts as 0
  slot.width = 300;
  shapes = painted([&](tk::Ui& ui, tk::Painter&) { r = theme_slot(ui, slot); });
  EXPECT_EQ(r.rect.size(), Vec2(300, 64));
  const auto rects = only<tk::shape::RectShape>(shapes);
  // Guards the two indices below. The fill is painted first and the outline second.
  ASSERT_GE(rects.size(), 2u);
  EXPECT_EQ(rects[0].fill, vask_theme::to_toolkit(t.selected_bg));
  EXPECT_EQ(rects[1].stroke.width, 2);
  EXPECT_EQ(rects[1].stroke.color, vask_theme::to_toolkit(t.form_primary));
  int moons = 0;
  for (const auto& p : only<tk::shape::Path>(shapes)) moons += p.closed && p.points.size() == 66;
  EXPECT_EQ(moons, 1);
  // The registry was cleared for the second call, so the name from the first does not show up
  // beside this one.
  EXPECT_EQ(rect_names(), (std::vector<std::string>{"theme_sample:10,10"}));
}

// A slot keeps its look under the pointer; its action's width comes off the name's room.
TEST(ThemeSlot, HoverChangesNothingAndAWideActionCutsTheName) {
  vask_theme::set_custom(std::nullopt);
  const Tokens t = Tokens::current();
  ThemeSlot slot{SampleColours::of(Tokens::light()), "Day", "Tavelon Process Light", "Change", 300, false, false};
  tk::testing::Harness h;
  Rect rect;
  std::vector<tk::ClippedShape> shapes;
  float action = 0;
  h.set_ui([&](tk::Ui& ui) {
    registry::clear_handles();
    tk::Painter p = ui.painter();
    const size_t first = p.shape_count();
    rect = theme_slot(ui, slot).rect;
    // Measured again each frame, so it follows the longer action text set below.
    action = metrics::label_width(ui, slot.action);
    shapes = p.shapes_since(first);
  });
  h.run();
  // Returns the background's fill and the outline's stroke. EXPECT is used because ASSERT cannot
  // be used in a function that returns a value, so a list that is too short yields an empty pair
  // instead of an index past its end.
  const auto look = [&] {
    const auto rects = only<tk::shape::RectShape>(shapes);
    EXPECT_GE(rects.size(), 2u);
    return rects.size() < 2 ? std::pair<tk::Color, tk::Stroke>{} : std::pair{rects[0].fill, rects[1].stroke};
  };
  const auto at_rest = look();
  EXPECT_EQ(at_rest.first, vask_theme::to_toolkit(t.control_fill));
  EXPECT_EQ(at_rest.second.width, 1);
  EXPECT_EQ(at_rest.second.color, vask_theme::to_toolkit(t.dialog_border));
  h.move_to(rect.center());
  h.run();
  h.run();
  const auto hovered = look();
  EXPECT_EQ(hovered.first, at_rest.first);
  EXPECT_EQ(hovered.second.width, at_rest.second.width);
  EXPECT_EQ(hovered.second.color, at_rest.second.color);

  // Finds the name by its first letters, which are still there after it has been cut at the end.
  const auto name = [&]() -> std::optional<tk::shape::Text> {
    for (const auto& text : only<tk::shape::Text>(shapes))
      if (text.galley->text().starts_with("Tav")) return text;
    return std::nullopt;
  };
  ASSERT_TRUE(name());
  EXPECT_EQ(name()->galley->text(), "Tavelon Process Light");
  // The closure refers to slot, so the next frame already draws the longer action.
  slot.action = "Change for another";
  h.run();
  ASSERT_TRUE(name());
  EXPECT_TRUE(name()->galley->text().ends_with("\u2026")) << name()->galley->text();
  // The name must end before the action, its outer padding space[5] and the gap space[3] between
  // the two. The 0.01 allows for float rounding.
  EXPECT_LE(name()->pos.x + name()->galley->size().x, rect.max.x - t.space[5] - action - t.space[3] + 0.01f);
}

}  // namespace
}  // namespace vask_ui::theme_picker
