/*
 * Runs the check mark, check box, check row and switch in a test harness and compares what a frame
 * leaves behind with expected values: painted shapes, responses and accessibility nodes. The UI
 * closures write into locals captured by reference, so an assertion after run() sees the latest
 * frame. Expected colours come from the light tokens, which TokensInForce puts in force for the
 * length of a test. State changes between frames, by a click, a focus request or a changed local,
 * and show once the next frame has run.
 */
#include "vask/ui/checks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/layout.hpp"

namespace vask_ui::checks {
namespace {

using vask_toolkit::Color;
using vask_toolkit::Rect;
using vask_toolkit::Vec2;
namespace shape = vask_toolkit::shape;

// The one path painting the mark into (10, 20)–(26, 36) leaves in the layer.
shape::Path painted(bool mixed, Color color) {
  vask_toolkit::testing::Harness h;
  std::vector<vask_toolkit::ClippedShape> shapes;
  h.set_ui([&](vask_toolkit::Ui& ui) {
    vask_toolkit::Painter p = ui.painter();
    // Counting first marks where the glyph's own shapes begin, so anything the Ui painted earlier
    // stays out of the result.
    const size_t first = p.shape_count();
    paint_check_glyph(p, Rect({10, 20}, {26, 36}), mixed, color);
    shapes = p.shapes_since(first);
  });
  h.run();
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value. Execution goes on after a failure, hence the checks for an empty list and a null path
  // below.
  EXPECT_EQ(shapes.size(), 1u);
  const auto* path = shapes.empty() ? nullptr : std::get_if<shape::Path>(&shapes[0].shape);
  EXPECT_TRUE(path);
  return path ? *path : shape::Path{};
}

// The tick goes from the middle of the left edge down to the bottom edge, then up to the top right
// corner. Its lowest point lies halfway across the inset box: (13 + 23) / 2 = 18.
TEST(CheckGlyph, TickAndDashInsetByThreePointsStrokedTwoWide) {
  const Color ink = Color::rgb(20, 90, 200);
  const shape::Path tick = painted(false, ink);
  // Inset by 3: l 13, t 23, r 23, b 33, middle 28.
  EXPECT_EQ(tick.points, (std::vector<Vec2>{{13, 28}, {18, 33}, {23, 23}}));
  // A closed or filled path would turn the three points into a triangle.
  EXPECT_FALSE(tick.closed);
  EXPECT_EQ(tick.fill.a, 0);
  EXPECT_FLOAT_EQ(tick.stroke.width, 2);
  EXPECT_EQ(tick.stroke.color, ink);

  // The dash keeps the same inset and runs level from edge to edge at the middle height, so it has
  // two points where the tick has three. Later tests tell the marks apart by that count.
  const shape::Path dash = painted(true, ink);
  EXPECT_EQ(dash.points, (std::vector<Vec2>{{13, 28}, {23, 28}}));
  EXPECT_FLOAT_EQ(dash.stroke.width, 2);
}

// painted() still expects one path here: transparent ink leaves a path with an empty stroke, not
// an empty layer.
TEST(CheckGlyph, ATransparentColourLeavesItUnstroked) {
  EXPECT_TRUE(painted(false, Color::transparent()).stroke.is_empty());
  EXPECT_TRUE(painted(true, Color::transparent()).stroke.is_empty());
}


using vask_theme::Tokens;
using vask_toolkit::Response;
using vask_toolkit::Ui;
using vask_ui::testing::painted_by;
using vask_ui::testing::shapes_of;
using vask_ui::testing::tk;
using vask_ui::testing::TokensInForce;
using RectShape = shape::RectShape;

// Looks up the accessibility node of a response's id. Callers check for null before use, and look
// the node up again once a later frame has replaced the result.
const vask_toolkit::Node* node_of(const vask_toolkit::testing::FrameResult& f, vask_toolkit::Id id) {
  return f.tree().find(id);
}

TEST(CheckBox, FillBorderAndMarkPerState) {
  struct Case {
    const char* name;
    bool bevel, checked, hover;
    Color fill, border, mark;  // mark transparent: none
  };
  const Tokens light = Tokens::light();
  const Tokens bevelled = vask_ui::testing::with_bevel(light);
  const Case cases[] = {
      {"unmarked", false, false, false, tk(light.control_fill), tk(light.control_border), Color::transparent()},
      {"unmarked hovered", false, false, true, tk(light.hover), tk(light.form_primary), Color::transparent()},
      {"checked", false, true, false, tk(light.form_primary_fill), tk(light.form_primary), tk(light.chosen_mark_ink())},
      {"bevel checked", true, true, false, tk(light.field), tk(light.form_primary), tk(light.form_ink)},
  };
  // A new harness per case keeps the pointer and the stored state of one case out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TokensInForce in_force(c.bevel ? bevelled : light);
    vask_toolkit::testing::Harness h({200, 100});
    const Rect box({10, 10}, {24, 24});
    std::vector<vask_toolkit::ClippedShape> shapes;
    bool value = c.checked;
    h.set_ui([&](Ui& ui) { shapes = painted_by(ui, [&] { checkbox_at(ui, box, "Borders", value); }); });
    if (c.hover) h.move_to(box.center());
    // The closure overwrites `shapes` on each run, so the assertions below read the second frame.
    h.run();
    h.run();
    // Shapes come in painting order: the fill first, then the border over it. The test relies on
    // that order when it reads them by index.
    const auto rects = shapes_of<RectShape>(shapes);
    ASSERT_GE(rects.size(), 2u);
    EXPECT_EQ(rects[0].fill, c.fill);
    EXPECT_EQ(rects[0].radius.nw, 4);
    EXPECT_EQ(rects[1].stroke.color, c.border);
    EXPECT_FLOAT_EQ(rects[1].stroke.width, 1);
    const auto marks = shapes_of<shape::Path>(shapes);
    bool found = false;
    // Three points mean a tick. Where no mark is expected, c.mark is transparent, so a tick
    // painted in transparent ink would match it and fail the case as well.
    for (const auto& m : marks) found |= m.points.size() == 3 && m.stroke.color == c.mark;
    EXPECT_EQ(found, c.mark.a != 0);
    if (c.bevel) {
      EXPECT_TRUE(vask_ui::testing::bevel_pressed(shapes).has_value());
    }
  }
}

// Follows one box through a click and then through focus. The first frame lays the box out so that
// the click has something to land on.
TEST(CheckBox, ClickTogglesFocusRingsAndNamesTheNode) {
  TokensInForce in_force(Tokens::light());
  vask_toolkit::testing::Harness h({200, 100});
  const Rect box({10, 10}, {24, 24});
  bool value = false;
  Response r;
  std::vector<vask_toolkit::ClippedShape> shapes;
  h.set_ui([&](Ui& ui) { shapes = painted_by(ui, [&] { r = checkbox_at(ui, box, "Borders", value); }); });
  h.run();
  h.click_at(box.center());
  auto f = h.run();
  EXPECT_TRUE(value);
  // `changed` belongs to the frame that handles the click. It is false again one frame later,
  // while the value stays true.
  EXPECT_TRUE(r.changed);
  const auto* n = node_of(f, r.id);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->label, "Borders");
  EXPECT_EQ(n->role, vask_toolkit::Role::CheckBox);
  EXPECT_EQ(n->selected, std::optional<bool>(true));
  f = h.run();
  EXPECT_FALSE(r.changed);
  // The request is made between frames, and the ring is looked for in the second frame after it.
  h.ctx().request_focus(r.id);
  h.run();
  h.run();
  // The ring stands on the box grown by 2 points, drawn outside that edge: the painter strokes
  // inside the rectangle it is given, so that rectangle is a point wider still.
  bool ring = false;
  // The box (10, 10)–(24, 24) grown by 3 is (7, 7)–(27, 27). These numbers are exact in binary, so
  // plain equality is enough.
  for (const RectShape& s : shapes_of<RectShape>(shapes))
    ring |= s.rect == box.expand(2 + 1) && s.stroke.width == 1 && s.radius.nw == 4 + 0.5f;
  EXPECT_TRUE(ring);
}

// A mixed row is drawn from both flags: with the value false it shows the dash, and once a click
// has made the value true the same frame shows the tick, though `mixed` is still passed as true.
TEST(CheckRow, MixedShowsADashAndAClickSetsTrueThatFrame) {
  TokensInForce in_force(Tokens::light());
  vask_toolkit::testing::Harness h({300, 100});
  bool value = false;
  Response r;
  std::vector<vask_toolkit::ClippedShape> shapes;
  h.set_ui([&](Ui& ui) { shapes = painted_by(ui, [&] { r = check_row(ui, "Mirror", "", value, true); }); });
  auto f = h.run();
  auto marks = shapes_of<shape::Path>(shapes);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].points.size(), 2u);
  const auto* n = node_of(f, r.id);
  ASSERT_TRUE(n);
  // The mixed state is reported through `toggled` and leaves `selected` empty, since neither true
  // nor false would describe it.
  EXPECT_FALSE(n->selected.has_value());
  EXPECT_EQ(n->toggled, std::optional(vask_toolkit::Toggled::Mixed));

  // The row itself takes the click: its centre is used here, not the centre of the box.
  h.click_at(r.rect.center());
  f = h.run();
  EXPECT_TRUE(value);
  EXPECT_TRUE(r.changed);
  marks = shapes_of<shape::Path>(shapes);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].points.size(), 3u);
  n = node_of(f, r.id);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->selected, std::optional<bool>(true));
  // Still mixed: another click keeps it true.
  h.click_at(r.rect.center());
  // A plain toggle would turn the value from true to false here. With `mixed` set, a click assigns
  // true instead.
  h.run();
  EXPECT_TRUE(value);
}

// Lays out four controls in one frame: a row with no label, a row named by its surroundings, and a
// row and a switch in a child without a right edge.
TEST(CheckRow, WidthsLabelsAndUnlimitedRoom) {
  TokensInForce in_force(Tokens::light());
  vask_toolkit::testing::Harness h({300, 100});
  bool value = true;
  Response bare, labelled, unlimited, sw_unlimited;
  float interact = 0;
  vask_toolkit::testing::FrameResult f;
  h.set_ui([&](Ui& ui) {
    interact = ui.style().spacing.interact_size.y;
    bare = check_row(ui, "", "", value, false);
    // The row's own label is empty, so its node takes the name of the enclosing named control.
    vask_ui::layout::named_control(ui, "Nesting", [&](Ui& inner) { labelled = check_row(inner, "", "", value, false); });
    const float inf = std::numeric_limits<float>::infinity();
    // The infinite right edge makes the available width infinite. A control that simply filled the
    // room would come out infinitely wide.
    auto wide = ui.child(Rect({0, 60}, {inf, 100}), vask_toolkit::Direction::LeftToRight);
    unlimited = check_row(wide, "Mirror", "", value, false);
    sw_unlimited = switch_(wide, "Mirror", value);
  });
  f = h.run();
  // Without a label the row is as wide as the 14-point box, or as the style's interaction height
  // if that is larger, so it stays easy to hit.
  EXPECT_FLOAT_EQ(bare.rect.width(), std::max(14.0f, interact));
  const auto* n = node_of(f, labelled.id);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->label, "Nesting");
  // No limit is not no room: the natural widths.
  EXPECT_GT(unlimited.rect.width(), 14 + 6);
  EXPECT_TRUE(std::isfinite(unlimited.rect.width()));
  // The same check for the switch, counted from its 32-point track. A width above the sum shows
  // that the label was given room.
  EXPECT_GT(sw_unlimited.rect.width(), 32 + 6);
  EXPECT_TRUE(std::isfinite(sw_unlimited.rect.width()));
}

// The box's corner sits on whole physical pixels at any scale: at 0.25 pixels per point a row
// starting at x = 5 has its box at 4 (one pixel), not at 6.
TEST(CheckRow, TheBoxSitsOnWholePixelsAtAnyScale) {
  TokensInForce in_force(Tokens::light());
  struct Case {
    float ppp, left, box_left;
  };
  // The left edge is rounded in pixels and turned back into points. At 2 pixels per point, 5.3 is
  // 10.6 pixels, which rounds to 11 and gives 5.5. At 1 pixel per point, 5.25 rounds to 5.
  const Case cases[] = {{1, 5.25f, 5}, {2, 5.3f, 5.5f}, {0.25f, 5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ppp);
    vask_toolkit::testing::Harness h({400, 100}, c.ppp);
    bool value = false;
    std::vector<vask_toolkit::ClippedShape> shapes;
    h.set_ui([&](Ui& ui) {
      // The child's left edge is where the row starts, which puts the unrounded position under the
      // test's control.
      auto row = ui.child(Rect({c.left, 0}, {300, 40}), vask_toolkit::Direction::LeftToRight);
      shapes = painted_by(row, [&] { check_row(row, "Mirror", "", value, false); });
    });
    h.run();
    const auto rects = shapes_of<shape::RectShape>(shapes);
    ASSERT_FALSE(rects.empty());
    EXPECT_FLOAT_EQ(rects[0].rect.min.x, c.box_left);
    // Only the position is rounded. The width stays 14 points even at 0.25 pixels per point, where
    // that is 3.5 pixels.
    EXPECT_FLOAT_EQ(rects[0].rect.width(), 14);
  }
}

// In a disabled area a check row is greyed out: box, mark, icon and label at half strength,
// with wrapped and with one-line labels, and a click changes nothing.
TEST(CheckRow, InADisabledAreaItIsDrawnAtHalfStrength) {
  TokensInForce in_force(Tokens::light());
  // Each shape's colours, as drawn (a text's colour is its section's, faded by its opacity).
  const auto colours = [](const std::vector<vask_toolkit::ClippedShape>& shapes) {
    // Colours are collected in painting order, two for a rectangle or path and one for a text, so
    // two rows painted alike give lists that can be compared entry by entry.
    std::vector<Color> out;
    for (const auto& s : shapes) {
      if (const auto* r = std::get_if<RectShape>(&s.shape)) {
        out.push_back(r->fill);
        out.push_back(r->stroke.color);
      } else if (const auto* p = std::get_if<shape::Path>(&s.shape)) {
        out.push_back(p->fill);
        out.push_back(p->stroke.color);
      } else if (const auto* t = std::get_if<shape::Text>(&s.shape)) {
        // An override colour wins over the section's own. at(0) throws for a text without sections
        // instead of reading past the end.
        const Color c = t->override_color.value_or(t->galley->job.sections.at(0).format.color);
        out.push_back(c.gamma_multiply(t->opacity));
      }
    }
    return out;
  };
  for (const bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "wrapped" : "one line");
    vask_toolkit::testing::Harness h({300, 100});
    // The two rows have separate values, so a click that got through to the disabled row would
    // show in `off`.
    bool on = true, off = true;
    Response disabled;
    std::vector<vask_toolkit::ClippedShape> enabled_shapes, disabled_shapes;
    h.set_ui([&](Ui& ui) {
      ui.style_mut().wrap = wrap;
      enabled_shapes = painted_by(ui, [&] { check_row(ui, "Mirror", "", on, false); });
      ui.scope([&](Ui& in) {
        in.set_enabled(false);
        disabled_shapes = painted_by(in, [&] { disabled = check_row(in, "Mirror", "", off, false); });
      });
    });
    h.run();
    const auto full = colours(enabled_shapes), faded = colours(disabled_shapes);
    // The lengths must match before the loop indexes both lists; a disabled row that dropped a
    // shape would fail here.
    ASSERT_EQ(full.size(), faded.size());
    ASSERT_GE(full.size(), 4u);  // box, border, mark, label
    for (size_t i = 0; i < full.size(); ++i) EXPECT_EQ(faded[i], full[i].gamma_multiply(0.5f)) << i;
    h.click_at(disabled.rect.center());
    h.run();
    // `off` starts as true, so a toggle by the click would have made it false.
    EXPECT_TRUE(off);
  }
}

// A label longer than its row keeps its beginning: the row is cut at its end with "…".
TEST(CheckRow, LongLabelsOfRowsAndSwitchesAreCutAtTheirEnd) {
  TokensInForce in_force(Tokens::light());
  vask_toolkit::testing::Harness h({300, 100});
  bool value = true;
  const std::string label = "Mirror every piece before it is printed";
  std::vector<std::string> row, sw;
  h.set_ui([&](Ui& ui) {
    // At 110 points the row is too narrow for the label, and truncation is switched on in this
    // child's style for both controls.
    auto narrow = ui.child(Rect({0, 0}, {110, 100}), vask_toolkit::Direction::TopDown);
    narrow.style_mut().truncate_text = true;
    row = vask_ui::testing::texts(painted_by(narrow, [&] { check_row(narrow, label, "", value, false); }));
    sw = vask_ui::testing::texts(painted_by(narrow, [&] { switch_(narrow, label, value); }));
  });
  h.run();
  for (const auto& painted : {row, sw}) {
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_TRUE(painted[0].starts_with("Mirror")) << painted[0];
    EXPECT_TRUE(painted[0].ends_with("\u2026")) << painted[0];
    // size() counts bytes and "…" takes three in UTF-8, so passing means that at least four bytes
    // of the label were dropped.
    EXPECT_LT(painted[0].size(), label.size());
  }
}

// The natural width is 40 throughout. A finite limit caps it, a negative one gives 0, and positive
// infinity or NaN counts as no limit. Negative infinity goes with the negative limits, not with
// the missing ones.
TEST(LimitWidth, FiniteLimitsAndNoLimit) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float available, expected;
  } cases[] = {{100, 40}, {30, 30}, {0, 0}, {-5, 0}, {inf, 40}, {nan, 40}, {-inf, 0}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(limit_width(40, c.available), c.expected) << c.available;
}

// Sets the value from outside for both positions, then clicks, then asks for focus. The loop ends
// with the value true, which is why the click is expected to make it false.
TEST(Switch, TrackKnobAndFocusRing) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  vask_toolkit::testing::Harness h({300, 100});
  bool value = false;
  Response r;
  std::vector<vask_toolkit::ClippedShape> shapes;
  h.set_ui([&](Ui& ui) { shapes = painted_by(ui, [&] { r = switch_(ui, "Snap", value); }); });
  h.run();
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    value = on;
    // One frame after the change the knob must already be at its end of the track.
    h.run();
    const auto rects = shapes_of<RectShape>(shapes);
    ASSERT_FALSE(rects.empty());
    const Rect track = rects[0].rect;
    EXPECT_FLOAT_EQ(track.width(), 32);
    EXPECT_FLOAT_EQ(track.height(), 18);
    EXPECT_EQ(rects[0].fill, on ? tk(t.form_primary_fill) : tk(t.control_border));
    const auto knobs = shapes_of<shape::Circle>(shapes);
    ASSERT_EQ(knobs.size(), 1u);
    EXPECT_FLOAT_EQ(knobs[0].radius, 7);
    // The knob keeps 2 points from the track's edge: 2 + 7 + 7 + 2 is the height of 18. Its centre
    // is therefore 9 points from either end and moves 32 - 18 = 14 points between off and on.
    EXPECT_FLOAT_EQ(knobs[0].center.x, on ? track.max.x - 2 - 7 : track.min.x + 2 + 7);
  }
  h.click_at(r.rect.center());
  h.run();
  EXPECT_FALSE(value);
  h.ctx().request_focus(r.id);
  h.run();
  h.run();
  // A ring 2 points outside the track with corner radius 11, drawn outside that edge: clear of
  // the track by 2 points, its outer edge 4 points out, its centre line at radius 12.
  bool ring = false;
  // Four points out on both sides make the ring's rectangle 32 + 8 = 40 wide.
  for (const RectShape& s : shapes_of<RectShape>(shapes))
    ring |= s.stroke.width == 2 && s.radius.nw == 12 && s.rect.width() == 32 + 2 * 4 && s.stroke.color == tk(t.form_primary);
  EXPECT_TRUE(ring);
}

// A window in the background keeps its focus record, but nothing in it has the keyboard: the
// box's strong border and the rings of both controls go with the window's focus.
TEST(CheckBox, KeyboardLooksOnlyWhileTheWindowIsFocused) {
  const Tokens t = Tokens::light();
  TokensInForce in_force(t);
  vask_toolkit::testing::Harness h({300, 100});
  const Rect box({10, 10}, {24, 24});
  // Both controls start off. A checked box has a `form_primary` border even without focus, so its
  // count could not fall to 0.
  bool checked = false, on = false;
  Response box_r, switch_r;
  std::vector<vask_toolkit::ClippedShape> box_shapes, switch_shapes;
  h.set_ui([&](Ui& ui) {
    box_shapes = painted_by(ui, [&] { box_r = checkbox_at(ui, box, "Borders", checked); });
    // Keeps the switch clear of the box, which stands at a fixed rectangle.
    ui.add_space(40);
    switch_shapes = painted_by(ui, [&] { switch_r = switch_(ui, "Snap", on); });
  });
  // Parks the pointer away from both controls: a hovered box also gets the `form_primary` border
  // and would be counted as focused.
  h.move_to({290, 90});
  h.run();
  // Rectangles stroked in `form_primary`: the box's border and ring, the switch's ring.
  auto primary = [&](const std::vector<vask_toolkit::ClippedShape>& shapes) {
    size_t n = 0;
    // Adds one for a rectangle that matches. The width test leaves out fills that carry a colour
    // but have no stroke.
    for (const RectShape& s : shapes_of<RectShape>(shapes)) n += s.stroke.width > 0 && s.stroke.color == tk(t.form_primary);
    return n;
  };
  const struct {
    const char* name;
    const Response* r;
    const std::vector<vask_toolkit::ClippedShape>* shapes;
    // The pointers lead to the locals the closure writes, so the loop reads the latest frame's ids
    // and shapes. `keyed` is the count expected while the window has focus.
    size_t keyed;
  } cases[] = {{"check box", &box_r, &box_shapes, 2}, {"switch", &switch_r, &switch_shapes, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case left the window without focus, so it is given back before the next control
    // is tried.
    h.set_window_focused(true);
    h.ctx().request_focus(c.r->id);
    h.run();
    h.run();
    EXPECT_EQ(primary(*c.shapes), c.keyed);
    h.set_window_focused(false);
    h.run();
    h.run();
    // The control still has its focus record, so the missing rings can only come from the window's
    // state.
    EXPECT_TRUE(h.ctx().has_focus(c.r->id));
    EXPECT_EQ(primary(*c.shapes), 0u);
  }
}

}  // namespace
}  // namespace vask_ui::checks
