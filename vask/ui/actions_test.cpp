/*
 * Checks the kit's buttons at two levels. Pure helpers for colours, icon squares and label widths
 * are compared with values worked out from the theme tokens. Widgets are drawn in a test harness,
 * one pass per run, while painted_by captures their shapes for inspection after the run. Looks
 * depend on the state of the previous pass, so tests that move the pointer or the focus usually
 * run two passes before looking at the paint. Published names live in a registry outside the
 * harness, so the drawing callbacks that use it clear it at the start of a pass.
 */
#include "vask/ui/actions.hpp"

#include <gtest/gtest.h>

#include "vask/theme/contrast.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/notes.hpp"

namespace vask_ui::actions {
namespace {

using vask_theme::Color;
using vask_theme::Tokens;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;
using vask_toolkit::shape::RectShape;
using vask_ui::testing::bevel_pressed;
using vask_ui::testing::latest_rect;
using vask_ui::testing::painted_by;
using vask_ui::testing::shapes_of;
using vask_ui::testing::TokensInForce;

// The two replacements expected when a fill leaves the theme's own text colour too faint.
constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kBlack{0, 0, 0, 255};

// Each row gives one look in one state with the fill, text and outline it must produce. Expected
// values are built from tokens rather than written as literals, so a palette change does not break
// the table.
TEST(ButtonColors, TintedAndUntintedLooksPerState) {
  const Tokens light = Tokens::light(), dark = Tokens::dark();
  Tokens flat = light;  // a theme whose hover is the rest fill
  flat.hover = flat.control_fill;
  // A pressed button is hovered as well, since the pointer is over it. The rows with both flags
  // set therefore also show that pressing wins: the primary fill moves 0.24 toward the ink, not
  // 0.12.
  const Interaction rest{}, hovered{true, false, false}, pressed{true, false, true};
  // Rows hold their tokens by reference, so light, dark and flat must be declared before the table
  // and outlive it.
  const struct {
    const char* name;
    const Tokens& t;
    ButtonLook look;
    Interaction state;
    Color fill, text, outline;
  } cases[] = {
      {"light primary", light, ButtonLook::Primary, rest, light.form_primary_fill, kWhite, light.form_primary_fill},
      {"light primary hovered", light, ButtonLook::Primary, hovered, mix(light.form_primary_fill, light.form_ink, 0.12),
       kWhite, light.form_primary},
      {"light primary pressed", light, ButtonLook::Primary, pressed, mix(light.form_primary_fill, light.form_ink, 0.24),
       kWhite, light.form_primary},
      {"light danger", light, ButtonLook::Danger, rest, light.form_error, kWhite, light.form_error},
      {"light plain hovered", light, ButtonLook::Plain, hovered, light.hover, light.form_ink, light.form_primary},
      {"plain hovered, hover = rest fill", flat, ButtonLook::Plain, hovered, mix(flat.hover, flat.form_ink, 0.12),
       flat.form_ink, flat.form_primary},
      {"light plain pressed", light, ButtonLook::Plain, pressed, light.selected_bg, light.selected_ink, light.form_primary},
      // White on the dark fills is short of 4.5:1; black is the most readable.
      {"dark primary", dark, ButtonLook::Primary, rest, dark.form_primary_fill, kBlack, dark.form_primary_fill},
      {"dark danger", dark, ButtonLook::Danger, rest, dark.form_error, kBlack, dark.form_error},
      {"dark plain", dark, ButtonLook::Plain, rest, dark.control_fill, dark.form_ink, dark.control_border},
      {"danger outline", light, ButtonLook::DangerOutline, rest, light.control_fill, light.form_error, light.form_error},
      {"frameless hovered", light, ButtonLook::Frameless, hovered, light.hover, light.form_primary, light.form_primary},
      {"frameless pressed", light, ButtonLook::Frameless, pressed, light.selected_bg,
       mix(light.form_primary, light.form_ink, 0.24), light.form_primary},
  };
  // The trace adds the row's name to a failure, as the three comparisons look the same for all
  // rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ButtonColors got = button_colors(c.t, c.look, c.state, true);
    EXPECT_EQ(got.fill, c.fill);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.outline, c.outline);
  }
  // The table computes its tinted colours with mix itself and would still agree if mix were wrong.
  // This literal pins the arithmetic independently.
  EXPECT_EQ(mix(light.form_primary_fill, light.form_ink, 0.12), (Color{34, 101, 158, 255}));
}

// Covers three cases that override the usual colours: a bevel theme, a disabled button and a theme
// with its own control border.
TEST(ButtonColors, BevelThemesDisabledButtonsAndTheControlBorderRole) {
  const Tokens bevel = vask_ui::testing::with_bevel(Tokens::light());
  // With a bevel, relief marks these two looks instead of colour, so both fall back to the
  // ordinary control fill and ink.
  for (ButtonLook look : {ButtonLook::Primary, ButtonLook::Selected}) {
    const ButtonColors c = button_colors(bevel, look, {}, true);
    EXPECT_EQ(c.fill, bevel.control_fill);
    EXPECT_EQ(c.text, bevel.form_ink);
  }
  // Disabled: form_dim text on the base fill, even where the dim text is hard to read.
  const Tokens light = Tokens::light();
  // Primary is used here because its text would normally be swapped for a readable one; a disabled
  // button must skip that replacement.
  const ButtonColors off = button_colors(light, ButtonLook::Primary, {}, false);
  EXPECT_EQ(off.fill, light.form_primary_fill);
  EXPECT_EQ(off.text, light.form_dim);
  Tokens bordered = light;
  // The button is hovered on purpose. Without the role its outline would be form_primary, so
  // getting 9, 9, 9 at width 2 proves that the role also beats the hover colour.
  bordered.borders.control = vask_theme::BorderRole{2, {9, 9, 9, 255}};
  const ButtonColors role = button_colors(bordered, ButtonLook::Plain, {true, false, false}, true);
  EXPECT_EQ(role.outline, (Color{9, 9, 9, 255}));
  EXPECT_EQ(role.outline_width, 2);
}

// A tone that already reads comes back unchanged; otherwise it moves toward the ink in steps of a
// quarter, and the first readable step is taken.
TEST(ToneInk, KeepsReadableTonesAndDarkensPaleOnes) {
  const Tokens t = Tokens::light();
  EXPECT_EQ(tone_ink(t, t.form_ink), t.form_ink);
  const Color yellow{255, 240, 140, 255};
  const Color got = tone_ink(t, yellow);
  bool was_mix = false;
  // Walks the steps in the order they should be tried. Steps before the returned colour must fail
  // the contrast test and the returned one must pass, so a result darker than necessary is caught
  // too.
  for (double k : {0.25, 0.5, 0.75}) {
    const Color m = mix(yellow, t.form_ink, k);
    // Both surfaces must reach 4.5:1, because the same tone may be drawn on either; passing on one
    // is not enough.
    const bool reads = vask_theme::contrast_ratio(m, t.panel) >= 4.5 && vask_theme::contrast_ratio(m, t.dialog_body) >= 4.5;
    if (m == got) {
      was_mix = true;
      EXPECT_TRUE(reads) << k;
      break;
    }
    EXPECT_FALSE(reads) << "an earlier mix reads already: " << k;
  }
  // Without this, a result matching none of the three steps would go unnoticed whenever none of
  // them reads.
  EXPECT_TRUE(was_mix);
  // An ink that cannot darken the tone enough gives up and returns the ink itself.
  Tokens pale = t;
  // Even the last step stays pale: at 0.75 the yellow 255, 240, 140 becomes 214, 210, 185.
  pale.form_ink = {200, 200, 200, 255};
  EXPECT_EQ(tone_ink(pale, yellow), pale.form_ink);
  // Translucent surfaces count as made opaque.
  Tokens clear = t;
  clear.panel = {0, 0, 0, 0};
  EXPECT_EQ(tone_ink(clear, t.form_ink), t.form_ink);
}

// One button per frame; what it painted and returned.
struct ButtonRig {
  // Members are initialised in declaration order, and the constructor's closure uses draw, last
  // and shapes through this. A rig must therefore stay where it was built; a copy or a move would
  // leave the closure pointing at the old object.
  vask_toolkit::testing::Harness h{{400, 200}};
  std::function<Response(Ui&)> draw;
  Response last;
  std::vector<vask_toolkit::ClippedShape> shapes;
  // Runs one pass straight away, so that last.rect is known and a test can aim the pointer at the
  // button.
  explicit ButtonRig(std::function<Response(Ui&)> d) : draw(std::move(d)) {
    h.set_ui([this](Ui& ui) {
      registry::clear_handles();
      ui.add_space(20);
      shapes = painted_by(ui, [&] { last = draw(ui); });
    });
    h.run();
  }
  // Two passes are the usual number after an input change: the first takes in the new state, the
  // second paints with it.
  void frames(int n) {
    for (int i = 0; i < n; ++i) h.run();
  }
  // The button's background is taken to be the first rectangle painted. No rectangle at all gives
  // nullopt, which is how a frameless button is recognised.
  std::optional<vask_toolkit::Color> fill() const {
    auto rects = shapes_of<RectShape>(shapes);
    if (rects.empty()) return std::nullopt;
    return rects.front().fill;
  }
};

// Takes one button through rest, hover, press and release, checking the paint at each stage and
// the click at the end.
TEST(Button, HoverAndPressTintThePrimaryFill) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  ButtonRig rig([](Ui& ui) { return primary_button(ui, "OK"); });
  EXPECT_EQ(rig.fill(), testing::tk(t.form_primary_fill));
  rig.h.move_to(rig.last.rect.center());
  rig.frames(2);
  EXPECT_EQ(rig.fill(), testing::tk(mix(t.form_primary_fill, t.form_ink, 0.12)));
  EXPECT_EQ(shapes_of<RectShape>(rig.shapes).front().stroke.color, testing::tk(t.form_primary));
  // The button is held down without a release, so the pressed look lasts over both passes.
  rig.h.press(rig.last.rect.center());
  rig.frames(2);
  EXPECT_EQ(rig.fill(), testing::tk(mix(t.form_primary_fill, t.form_ink, 0.24)));
  rig.h.release(rig.last.rect.center());
  // Just one pass here: last is overwritten in each pass, and a second one would replace the
  // response that reports the click.
  rig.h.run();
  EXPECT_TRUE(rig.last.clicked());
}

// The callback captures kind by reference, so assigning to it changes the button in the next pass
// while the rig stays the same.
TEST(Button, BevelsFollowTheKind) {
  TokensInForce in_force(vask_ui::testing::with_bevel(Tokens::light()));
  ButtonKind kind = ButtonKind::Selected;
  ButtonRig rig([&](Ui& ui) { return button(ui, "Grid", kind); });
  EXPECT_EQ(bevel_pressed(rig.shapes), true);  // a selected button is always pressed in
  kind = ButtonKind::Primary;
  // One pass is enough, since the kind is passed in directly and is not read back from an earlier
  // pass.
  rig.h.run();
  EXPECT_EQ(bevel_pressed(rig.shapes), false);
  rig.h.move_to(rig.last.rect.center());
  rig.h.press(rig.last.rect.center());
  rig.frames(2);
  EXPECT_EQ(bevel_pressed(rig.shapes), true);  // only while held
  rig.h.release(rig.last.rect.center());
  // The pointer goes to an empty corner, so the check after the release sees neither a press nor a
  // hover.
  rig.h.move_to({390, 190});
  rig.frames(2);
  EXPECT_EQ(bevel_pressed(rig.shapes), false);
  kind = ButtonKind::Frameless;
  rig.h.move_to(rig.last.rect.center());
  rig.frames(2);
  // nullopt means that no bevel was painted, which differs from false, a bevel that stands out.
  EXPECT_EQ(bevel_pressed(rig.shapes), std::nullopt);
  EXPECT_FALSE(rig.fill());  // no fill, not even hovered
}

TEST(Button, ADisabledButtonIsInertAndStillPublished) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  int clicks = 0;
  ButtonRig rig([&](Ui& ui) {
    Response r = button(ui, "Apply", ButtonKind::enabled_if(false));
    // Clicks are summed over all passes because last keeps only the newest response, and a click
    // reported in an earlier pass would be lost.
    clicks += r.clicked();
    return r;
  });
  rig.h.click_at(rig.last.rect.center());
  rig.frames(3);
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(rig.last.enabled);
  // The double colon is the empty form label: the button is drawn outside a row, so nothing stands
  // between the two separators.
  EXPECT_TRUE(latest_rect("dialog:button::Apply"));
  auto texts = shapes_of<vask_toolkit::shape::Text>(rig.shapes);
  // The asserts stop the test before front() is called on an empty list, which would be undefined
  // behaviour.
  ASSERT_FALSE(texts.empty());
  ASSERT_FALSE(texts.front().galley->job.sections.empty());
  EXPECT_EQ(texts.front().galley->job.sections.front().format.color, testing::tk(t.form_dim));
}

// Inside the row the form label is part of the name, giving Copies:OK, while outside it is empty,
// giving :Done. A primary button also gets the short name without a label, so OK and Done each
// appear twice in the list.
TEST(Button, NamesInAndOutsideRows) {
  TokensInForce in_force(Tokens::light());
  vask_toolkit::testing::Harness h({600, 300});
  std::vector<std::string> primaries;
  h.set_ui([&](Ui& ui) {
    registry::clear_handles();
    layout::row(ui, "Copies", [](Ui& area) { return primary_button(area, "OK"); });
    primary_button(ui, "Done");
    text_button(ui, "Undo", true);
    icon_button_with_id(ui, Rect({300, 200}, {320, 220}), ui.make_id("close"), {"cross", "Close", {}, false});
    // Read at the end of the pass, after both primary buttons have been noted under the current
    // surface.
    if (auto rec = ui.ctx().temp<surface::Primaries>(surface::primaries_key(surface::current(ui))))
      primaries = rec->names;
  });
  h.run();
  for (const char* name : {"dialog:button:OK", "dialog:button:Copies:OK", "dialog:button:Done", "dialog:button::Done",
                           "dialog:action:Undo", "dialog:icon:Close"}) {
    EXPECT_TRUE(latest_rect(name)) << name;
    EXPECT_TRUE(registry::latest_handle(name)) << name;
  }
  // The handle of a published control is the centre of its rectangle: 300 to 320 gives 310, and
  // 200 to 220 gives 210.
  EXPECT_EQ(registry::latest_handle("dialog:icon:Close"), Vec2(310, 210));
  // Names are kept in drawing order, the button inside the row first.
  EXPECT_EQ(primaries, (std::vector<std::string>{"OK", "Done"}));
  // Leaves no names behind for tests that run later in the same process.
  registry::clear_handles();
}

// Compact halves a side of 24 to 12, while Inset and Mirrored both give 15. Bare is tried on a
// rectangle that is not square, 30 by 40, to show that the icon stays square and centred.
TEST(IconButton, IconSquaresPerPresentation) {
  const Tokens t = Tokens::light();
  const Rect r24 = Rect::from_min_size({10, 10}, {24, 24});
  EXPECT_EQ(icon_square(t, r24, IconPresentation::Compact), Rect::from_center_size(r24.center(), {12, 12}));
  EXPECT_EQ(icon_square(t, r24, IconPresentation::Inset).width(), 15);
  EXPECT_EQ(icon_square(t, r24, IconPresentation::Mirrored).width(), 15);
  const Rect tall = Rect::from_min_size({0, 0}, {30, 40});
  EXPECT_EQ(icon_square(t, tall, IconPresentation::Bare), Rect::from_center_size(tall.center(), {22, 22}));
  // The three sizes cover the middle and both limits. The results fit a side 9 shorter than the
  // rectangle: 20 gives 11, 6 would go negative and stops at 0, and 40 would give 31 but is held
  // at 19.
  EXPECT_EQ(icon_square_with_id(t, Rect::from_min_size({0, 0}, {20, 20})).width(), 11);
  EXPECT_EQ(icon_square_with_id(t, Rect::from_min_size({0, 0}, {40, 40})).width(), 19);
  EXPECT_EQ(icon_square_with_id(t, Rect::from_min_size({0, 0}, {6, 6})).width(), 0);
}

TEST(IconButton, IdentifiersHoverAndFocus) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  vask_toolkit::testing::Harness h({400, 200});
  // The rectangles do not overlap, so pointing at one cannot hover another.
  const Rect bare({10, 10}, {40, 50}), inset({60, 10}, {84, 34}), with_id({100, 10}, {120, 30});
  Response a, b, c, bare_r, ided;
  std::vector<vask_toolkit::ClippedShape> bare_shapes, id_shapes;
  const vask_toolkit::Id id = vask_toolkit::Id::from("tool");
  h.set_ui([&](Ui& ui) {
    // The first three buttons share one rectangle and one icon, so only the tooltip can tell them
    // apart: equal tooltips give equal ids, and a different one gives a new id.
    registry::clear_handles();
    a = icon_button_presentation(ui, inset, "cross", "Close", {}, IconPresentation::Inset);
    b = icon_button_presentation(ui, inset, "cross", "Close", {}, IconPresentation::Inset);
    c = icon_button_presentation(ui, inset, "cross", "Dismiss", {}, IconPresentation::Inset);
    bare_shapes = painted_by(ui, [&] { bare_r = icon_button_presentation(ui, bare, "cross", "Pin", {}, IconPresentation::Bare); });
    id_shapes = painted_by(ui, [&] { ided = icon_button_with_id(ui, with_id, id, {"cross", "Tool", {}, true}); });
  });
  h.run();
  EXPECT_EQ(a.id, b.id);
  EXPECT_NE(a.id, c.id);
  // A selected button is filled with the selection colour.
  ASSERT_FALSE(shapes_of<RectShape>(id_shapes).empty());
  EXPECT_EQ(shapes_of<RectShape>(id_shapes).front().fill, testing::tk(t.selected_bg));
  h.move_to(bare.center());
  h.run();
  h.run();
  EXPECT_TRUE(bare_r.hovered);
  // A bare button paints no background even while hovered, so the hover has to be checked on the
  // response.
  EXPECT_TRUE(shapes_of<RectShape>(bare_shapes).empty());
  // A click gives an icon button the keyboard.
  h.click_at(bare.center());
  h.run();
  h.run();
  EXPECT_TRUE(h.ctx().has_focus(bare_r.id));
  // A focused button with an id shows its ring 2 points outside.
  h.ctx().request_focus(id);
  h.run();
  h.run();
  bool ring = false;
  // The selection fill is a rectangle too, so all of them are searched. The ring around 100, 10 to
  // 120, 30 runs from 98, 8 to 122, 32.
  for (const RectShape& s : shapes_of<RectShape>(id_shapes))
    ring |= s.rect == with_id.expand(2) && s.stroke.color == testing::tk(t.form_primary) && s.stroke.width == 1;
  EXPECT_TRUE(ring);
}

// The ink and the extent of the lines of the painted "cross" icon.
struct IconLines {
  // Stays empty when no path was painted, so a missing icon fails a colour comparison instead of
  // matching by chance.
  std::optional<vask_toolkit::Color> ink;
  // Starts as the empty rectangle; starting from a zero rectangle would pull the origin into the
  // bounds.
  Rect bounds = Rect::nothing();
};
IconLines icon_lines(const std::vector<vask_toolkit::ClippedShape>& shapes) {
  IconLines out;
  for (const auto& p : shapes_of<vask_toolkit::shape::Path>(shapes)) {
    out.ink = p.stroke.color;
    // Only the points are measured, not the width of the stroke, so a line may look slightly
    // larger than these bounds.
    for (Vec2 v : p.points) out.bounds = out.bounds.union_with(Rect(v, v));
  }
  return out;
}

TEST(IconButton, InkFollowsThePresentationAndTheFocus) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  vask_toolkit::testing::Harness h({400, 200});
  const Rect compact = Rect::from_min_size({20, 20}, {24, 24});
  Response r;
  std::vector<vask_toolkit::ClippedShape> shapes;
  h.set_ui([&](Ui& ui) {
    shapes = painted_by(ui, [&] { r = icon_button_presentation(ui, compact, "cross", "Close", {}, IconPresentation::Compact); });
  });
  h.run();
  IconLines lines = icon_lines(shapes);
  // At rest a compact icon is fainter than the others: its dim ink is mixed 0.35 toward the
  // control fill.
  EXPECT_EQ(lines.ink, testing::tk(mix(t.form_dim, t.control_fill, 0.35)));
  // The 24-point button at 20, 20 has its centre at 32, 32, so its 12-point icon must stay between
  // 26 and 38 on both axes.
  const Rect square = icon_square(t, compact, IconPresentation::Compact);
  EXPECT_GE(lines.bounds.min.x, square.min.x);
  EXPECT_LE(lines.bounds.max.x, square.max.x);
  EXPECT_GE(lines.bounds.min.y, square.min.y);
  EXPECT_LE(lines.bounds.max.y, square.max.y);
  // Clicked, it keeps the keyboard and the strong ink after the pointer has gone.
  h.click_at(compact.center());
  h.run();
  // Moving the pointer away separates the two causes of strong ink: hover is gone, so only focus
  // can explain it.
  h.move_to({390, 190});
  h.run();
  h.run();
  EXPECT_FALSE(r.hovered);
  EXPECT_EQ(icon_lines(shapes).ink, testing::tk(t.form_ink));
}

// A window in the background keeps its focus record, but nothing in it has the keyboard: the
// looks that mark the keyboard go with the window's focus and come back with it.
TEST(Button, KeyboardLooksOnlyWhileTheWindowIsFocused) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  ButtonRig rig([](Ui& ui) { return button(ui, "Apply", ButtonKind::Plain); });
  // Reads the shapes afresh at each call, because a run replaces them.
  auto outline = [&] { return shapes_of<RectShape>(rig.shapes).front().stroke.color; };
  rig.h.ctx().request_focus(rig.last.id);
  rig.frames(2);
  EXPECT_EQ(outline(), testing::tk(t.form_primary));
  rig.h.set_window_focused(false);
  rig.frames(2);
  // The focus record must survive; otherwise the outline would change for the wrong reason and
  // could not come back later.
  EXPECT_TRUE(rig.h.ctx().has_focus(rig.last.id));
  EXPECT_EQ(outline(), testing::tk(t.control_border));
  rig.h.set_window_focused(true);
  rig.frames(2);
  EXPECT_EQ(outline(), testing::tk(t.form_primary));
}

TEST(IconButton, KeyboardLooksOnlyWhileTheWindowIsFocused) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  vask_toolkit::testing::Harness h({400, 200});
  const Rect plain({10, 10}, {40, 40}), with_id({100, 10}, {120, 30});
  const vask_toolkit::Id id = vask_toolkit::Id::from("tool");
  Response a, b;
  std::vector<vask_toolkit::ClippedShape> plain_shapes, id_shapes;
  h.set_ui([&](Ui& ui) {
    registry::clear_handles();
    plain_shapes = painted_by(ui, [&] { a = icon_button_presentation(ui, plain, "cross", "Pin", {}, IconPresentation::Inset); });
    id_shapes = painted_by(ui, [&] { b = icon_button_with_id(ui, with_id, id, {"cross", "Tool", {}, false}); });
  });
  // Hovering also strengthens the ink, so the pointer is parked away from both buttons. The run
  // that follows also fills in a.id, which the cases below need.
  h.move_to({390, 190});
  h.run();
  auto ring = [&] {
    for (const RectShape& s : shapes_of<RectShape>(id_shapes))
      if (s.rect == with_id.expand(2) && s.stroke.color == testing::tk(t.form_primary)) return true;
    return false;
  };
  struct Case {
    vask_toolkit::Id focus;
    // A pointer rather than a copy, since the vectors are refilled in each pass and the loop must
    // see the newest shapes.
    const std::vector<vask_toolkit::ClippedShape>* shapes;
    bool has_ring;
  };
  // Both buttons get the strong ink with the keyboard, but only the one with an explicit id draws
  // a ring.
  for (const Case& c : {Case{a.id, &plain_shapes, false}, Case{id, &id_shapes, true}}) {
    // The previous round ends with the window in the background, so the focus has to be given back
    // first.
    h.set_window_focused(true);
    h.ctx().request_focus(c.focus);
    h.run();
    h.run();
    EXPECT_EQ(icon_lines(*c.shapes).ink, testing::tk(t.form_ink));
    EXPECT_EQ(ring(), c.has_ring);
    h.set_window_focused(false);
    h.run();
    h.run();
    EXPECT_TRUE(h.ctx().has_focus(c.focus));
    EXPECT_EQ(icon_lines(*c.shapes).ink, testing::tk(t.form_dim));
    EXPECT_FALSE(ring());
  }
}

TEST(IconLabel, ADisabledPrimaryActionKeepsThePlainLookDimmed) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  vask_toolkit::testing::Harness h({400, 200});
  bool enabled = true;
  std::vector<vask_toolkit::ClippedShape> shapes;
  h.set_ui([&](Ui& ui) {
    registry::clear_handles();
    shapes = painted_by(ui, [&] { icon_label_action(ui, "Send", {}, enabled, true); });
  });
  h.run();
  ASSERT_FALSE(shapes_of<RectShape>(shapes).empty());
  // The enabled action is filled with form_primary, not with the form_primary_fill that
  // primary_button uses.
  EXPECT_EQ(shapes_of<RectShape>(shapes).front().fill, testing::tk(t.form_primary));
  enabled = false;
  h.run();
  const RectShape off = shapes_of<RectShape>(shapes).front();
  // Disabled, it drops the primary fill altogether: the plain fill and border are used, both at
  // half strength.
  EXPECT_EQ(off.fill, testing::tk(t.control_fill).gamma_multiply(0.5f));
  EXPECT_EQ(off.stroke.color, testing::tk(t.control_border).gamma_multiply(0.5f));
  EXPECT_TRUE(latest_rect("dialog:button::Send"));
}

TEST(Button, SmallAndOutlinedSizes) {
  vask_toolkit::testing::Harness h({400, 200});
  Response plain, small, outline;
  h.set_ui([&](Ui& ui) {
    TokensInForce in_force(Tokens::light());
    plain = button(ui, "Keep", ButtonKind::Plain);
    small = button(ui, "Keep", ButtonKind::Small);
    outline = button(ui, "Remove", ButtonKind::DangerOutline);
  });
  h.run();
  // A small button saves height only; its width for the same text must match the plain one.
  EXPECT_LT(small.rect.height(), plain.rect.height());
  EXPECT_EQ(small.rect.width(), plain.rect.width());
  EXPECT_GE(outline.rect.height(), 28);  // also where the toolkit's controls are lower
}

TEST(IconLabel, WidthsAndTheLargeAction) {
  const Tokens t = Tokens::light();
  // Without an icon the padding is 12 on each side, so 60 becomes 84. With one, both paddings
  // together drop to 20 and the icon with its gap adds 20, giving 100.
  EXPECT_EQ(icon_label_metrics(t, 60, false, false).total, 84);
  EXPECT_EQ(icon_label_metrics(t, 60, true, false).total, 100);
  // The text width is rounded up before anything is added: 59.2 becomes 60, and a primary action
  // pads 16 on each side, for a total of 112.
  EXPECT_EQ(icon_label_metrics(t, 59.2f, true, true).total, 60 + 2 * 16 + 20);
  EXPECT_EQ(icon_label_metrics(t, 60, true, false).padding, 20);
  TokensInForce in_force(t);
  vask_toolkit::testing::Harness h({600, 300});
  Response normal, large, off;
  h.set_ui([&](Ui& ui) {
    registry::clear_handles();
    normal = icon_label_action(ui, "Export", "cross", true, false);
    large = icon_label_action_sized(ui, "Export", "cross", true, false, true);
    off = icon_label_action(ui, "Send", {}, false, true);
  });
  h.run();
  EXPECT_EQ(normal.rect.height(), 28);
  EXPECT_EQ(large.rect.height(), 34);
  // The larger action is 6 points taller but just 2 wider for the same label and icon.
  EXPECT_EQ(large.rect.width() - normal.rect.width(), 2);
  EXPECT_FALSE(off.enabled);
  EXPECT_TRUE(latest_rect("dialog:button::Send"));
}

}  // namespace
}  // namespace vask_ui::actions
