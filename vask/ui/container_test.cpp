/*
 * Pins down the frames, edge panels, popover and separator stroke that the container code derives
 * from theme tokens. The plain frame tests hand tokens and style straight to the code and compare
 * single fields of the result, so they need no window. The tests of panels, the popover and the
 * combo list drive a toolkit harness instead: a callback draws the interface and stores rectangles
 * in locals, the test injects pointer input, runs frames, and then reads those locals. Input takes
 * effect only in a later run, so each check follows at least one.
 */
#include "vask/ui/container.hpp"

#include <gtest/gtest.h>

#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/theme/toolkit/pair.hpp"

namespace vask_ui::container {
namespace {

using vask_theme::Tokens;
using vask_toolkit::Color;
using vask_toolkit::CornerRadius;
using vask_toolkit::Frame;
using vask_toolkit::Id;
using vask_toolkit::Rect;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;

constexpr Color kFill = Color::rgb(1, 2, 3);

// One row of the table: a container and the frame it must give. The stroke colour is a pointer to
// a token field, so the expected colour is read from the same tokens the frame was built from.
// Left and top margins share one number because each row expects them equal.
struct FrameCase {
  const char* what;
  Container c;
  float stroke_width;
  vask_theme::Color Tokens::*stroke;  // null: no stroke
  CornerRadius radius;
  bool shadow;
  float outer_left_top;
};

TEST(Container, FramesOfTheKindsWithBuiltInTokens) {
  const Tokens t = Tokens::light();
  const vask_toolkit::Style style = vask_toolkit::Style::light();
  const Edges left_only{true, false, false, false};
  // Absent edges, written {}, mean that all sides meet a neighbour, while Edges{} means that none
  // does. The radii run top left, top right, bottom left, bottom right, and a joined corner stays
  // round only if neither of its sides meets a neighbour: with just the left side meeting, both
  // left corners are 0 and both right ones 8. The −1 margin pulls a joined surface over its left
  // and top neighbours by the stroke's width, whichever edges are set.
  const FrameCase cases[] = {
      {"0 floating", {LayoutMode::Floating, {}, 0}, 1, &Tokens::border, CornerRadius::same(8), true, 0},
      {"0 joined, all sides meet", {LayoutMode::Joined, {}, 0}, 1, &Tokens::border, CornerRadius::same(0), false, -1},
      {"0 joined, left edge", {LayoutMode::Joined, left_only, 0}, 1, &Tokens::border, {0, 8, 0, 8}, false, -1},
      {"3 joined, top and right", {LayoutMode::Joined, Edges{false, true, true, false}, 3}, 1, &Tokens::border,
       {0, 0, 8, 0}, false, -1},
      {"1 floating", {LayoutMode::Floating, {}, 1}, 1, &Tokens::dialog_border, CornerRadius::same(10), true, 0},
      {"2 floating", {LayoutMode::Floating, {}, 2}, 1, &Tokens::border, CornerRadius::same(10), true, 0},
      {"2 joined, nothing meets", {LayoutMode::Joined, Edges{}, 2}, 1, &Tokens::dialog_border, CornerRadius::same(8),
       false, -1},
      {"4", {LayoutMode::Floating, {}, 4}, 0, nullptr, CornerRadius::same(0), false, 0},
      {"4 joined", {LayoutMode::Joined, {}, 4}, 0, nullptr, CornerRadius::same(0), false, 0},
      {"12", {LayoutMode::Joined, {}, 12}, 0, nullptr, CornerRadius::same(0), false, 0},
      {"5 joined keeps its card", {LayoutMode::Joined, {}, 5}, 1, &Tokens::dialog_border, CornerRadius::same(10),
       true, 0},
      {"8", {LayoutMode::Joined, {}, 8}, 1, &Tokens::border, CornerRadius::same(6), true, 0},
      {"9", {LayoutMode::Floating, {}, 9}, 1, &Tokens::border, CornerRadius::same(6), false, 0},
      {"10", {LayoutMode::Floating, {}, 10}, 1, &Tokens::border, CornerRadius::same(18), false, 0},
  };
  for (const FrameCase& k : cases) {
    SCOPED_TRACE(k.what);
    const Frame f = k.c.frame_with(t, style, kFill);
    EXPECT_EQ(f.fill, kFill);
    EXPECT_EQ(f.stroke.width, k.stroke_width);
    // A row without a stroke expects width 0 and leaves the colour unchecked, since nothing is
    // drawn with it.
    if (k.stroke) {
      EXPECT_EQ(f.stroke.color, vask_theme::to_toolkit(t.*k.stroke));
    }
    EXPECT_EQ(f.corner_radius, k.radius);
    EXPECT_EQ(f.outer_margin.left, k.outer_left_top);
    EXPECT_EQ(f.outer_margin.top, k.outer_left_top);
    EXPECT_EQ(f.outer_margin.right, 0);
    EXPECT_EQ(f.outer_margin.bottom, 0);
    EXPECT_EQ(f.inner_margin.sum(), Vec2(0, 0));
    // The expected shadow is premultiplied: 0x34 is 52, and 52 × 0.18 = 9.36 gives 9; 64 × 0.18 =
    // 11.52 gives 12; the alpha is 255 × 0.18 = 45.9, so 46.
    if (k.shadow) {
      // app_bar #343840 at 0.18, each channel rounded
      EXPECT_EQ(f.shadow.color, Color::premultiplied(9, 10, 12, 46));
      EXPECT_EQ(f.shadow.offset, Vec2(0, 2));
      EXPECT_EQ(f.shadow.blur, 8);
      EXPECT_EQ(f.shadow.spread, 0);
    } else {
      // Zero alpha is enough to mean no shadow; offset and blur may hold anything then.
      EXPECT_EQ(f.shadow.color.a, 0);
    }
  }
}

// A primary border role replaces both the width and the colour of the stroke. The joined overlap
// has to cover the wider line in whole points, so 1.5 gives −2, not the −1 that truncation alone
// would leave.
TEST(Container, PrimaryBorderRoleSetsStrokeAndJoinedOverlap) {
  Tokens t = Tokens::light();
  t.borders.primary = vask_theme::BorderRole{1.5f, vask_theme::Color{10, 20, 30, 255}};
  const auto style = vask_toolkit::Style::light();
  const Frame joined = Container{LayoutMode::Joined, {}, 0}.frame_with(t, style, kFill);
  EXPECT_EQ(joined.stroke.width, 1.5f);
  EXPECT_EQ(joined.stroke.color, Color::rgb(10, 20, 30));
  EXPECT_EQ(joined.outer_margin.left, -2);
  EXPECT_EQ(joined.outer_margin.top, -2);
  // The window kind takes the role over the style's window stroke, the rest from the style.
  const Frame window = Container{LayoutMode::Floating, {}, 6}.frame_with(t, style, kFill);
  EXPECT_EQ(window.stroke.width, 1.5f);
  EXPECT_EQ(window.corner_radius, style.visuals.window_corner_radius);
  EXPECT_EQ(window.inner_margin.left, style.spacing.window_margin.left);
  // Without the role, kind 6 falls back to the style's own window stroke, and the Joined layout
  // does not change that.
  const Frame plain_window = Container{LayoutMode::Joined, {}, 6}.frame_with(Tokens::light(), style, kFill);
  EXPECT_EQ(plain_window.stroke.width, style.visuals.window_stroke.width);
  EXPECT_EQ(plain_window.stroke.color, style.visuals.window_stroke.color);
}

TEST(Container, MetricsGoIntoFramesTruncatedAndClamped) {
  // The two ranges differ below zero: −2.9 truncates to −2 as a signed field but is held at 0 as
  // an unsigned one. NaN needs its own row because it compares false with both bounds, so an
  // ordinary clamp would not settle it.
  const struct {
    float in, i8, u8;
  } cases[] = {{2.9f, 2, 2}, {-2.9f, -2, 0}, {300, 127, 255}, {-300, -128, 0}, {NAN, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(to_i8(c.in), c.i8) << c.in;
    EXPECT_EQ(to_u8(c.in), c.u8) << c.in;
  }
  // Half of size[15] adds 14 here, so 200 gives 214, just a sum, while 400 gives 414 and is held
  // at 255. The clamp therefore applies to the finished sum, not to space[2] on its own.
  Tokens t = Tokens::light();
  const Container ten{LayoutMode::Floating, {}, 10};
  t.space[2] = 200;  // kind 10's radius is space[2] + size[15] / 2, at most 255
  EXPECT_EQ(ten.frame_with(t, vask_toolkit::Style::light(), kFill).corner_radius, CornerRadius::same(214));
  t.space[2] = 400;
  EXPECT_EQ(ten.frame_with(t, vask_toolkit::Style::light(), kFill).corner_radius, CornerRadius::same(255));
}

// The order matters: the first checks need a context to which no mode has been published, and
// publish() then changes that same context for everything after it. The floating tooltip is kept
// so that the joined one can be compared with it field by field.
TEST(Container, UnpublishedModeFramesAsFloating) {
  vask_toolkit::testing::Harness h;
  auto& ctx = h.ctx();
  const Tokens t = Tokens::light();
  EXPECT_EQ(current(ctx), std::nullopt);
  EXPECT_EQ(Container::of(ctx, {}, 0).layout, LayoutMode::Floating);
  const Frame floating_tip = Container::tooltip_frame(ctx, t);
  EXPECT_EQ(floating_tip.fill, vask_theme::to_toolkit(t.dialog_body));
  EXPECT_EQ(floating_tip.stroke.color, vask_theme::to_toolkit(t.dialog_border));
  EXPECT_EQ(floating_tip.corner_radius, CornerRadius::same(6));
  EXPECT_GT(floating_tip.shadow.color.a, 0);
  EXPECT_EQ(floating_tip.inner_margin.left, 8);
  EXPECT_EQ(floating_tip.inner_margin.right, 8);
  EXPECT_EQ(floating_tip.inner_margin.top, 4);
  EXPECT_EQ(floating_tip.inner_margin.bottom, 4);
  publish(ctx, LayoutMode::Joined);
  EXPECT_EQ(current(ctx), LayoutMode::Joined);
  EXPECT_EQ(Container::of(ctx, {}, 0).layout, LayoutMode::Joined);
  const Frame joined_tip = Container::tooltip_frame(ctx, t);  // kind 8 has no joined form
  EXPECT_EQ(joined_tip.corner_radius, floating_tip.corner_radius);
  EXPECT_EQ(joined_tip.shadow.color, floating_tip.shadow.color);
  EXPECT_EQ(joined_tip.outer_margin.left, 0);
}

// Both frames are built from explicit tokens, so the theme in force plays no part. Menus take the
// dialog colours and a deep shadow, popovers the control fill, the plain border and the same small
// shadow offset as a floating card.
TEST(Container, MenuAndPopoverFrames) {
  const Tokens t = Tokens::light();
  const Frame menu = Container::menu_frame(t);
  EXPECT_EQ(menu.fill, vask_theme::to_toolkit(t.dialog_body));
  EXPECT_EQ(menu.stroke.color, vask_theme::to_toolkit(t.dialog_border));
  EXPECT_EQ(menu.corner_radius, CornerRadius::same(10));
  EXPECT_EQ(menu.inner_margin.top, 6);
  EXPECT_EQ(menu.shadow.offset, Vec2(0, 14));
  EXPECT_EQ(menu.shadow.blur, 36);
  const Frame pop = Container::popover_frame(t);
  EXPECT_EQ(pop.fill, vask_theme::to_toolkit(t.control_fill));
  EXPECT_EQ(pop.stroke.color, vask_theme::to_toolkit(t.border));
  EXPECT_EQ(pop.inner_margin.left, 12);
  EXPECT_EQ(pop.corner_radius, CornerRadius::same(10));
  EXPECT_EQ(pop.shadow.offset, Vec2(0, 2));
}

// Sides 0 and 1 are panels with a width that the user can drag; sides 2 and 3 are bands with only
// a least height. The panel's own separator line goes away in the rows where the joined frame
// already draws a stroke over its neighbour. Kind 4 has no stroke and kind 5 keeps its separate
// card, so both keep the line.
TEST(Container, EdgePanels) {
  const struct {
    Container c;
    uint8_t side;
    bool resizable;
    float min_size;
    bool separator;
  } cases[] = {
      {{LayoutMode::Floating, {}, 0}, 0, true, 96, true},
      {{LayoutMode::Joined, {}, 0}, 1, true, 96, false},
      {{LayoutMode::Joined, {}, 3}, 2, false, 20, false},
      {{LayoutMode::Joined, {}, 4}, 3, false, 20, true},
      {{LayoutMode::Joined, {}, 5}, 2, false, 20, true},
  };
  for (const auto& k : cases) {
    const EdgePanel p = k.c.edge("strip", k.side);
    EXPECT_EQ(p.id, Id::from("strip"));
    EXPECT_EQ(p.resizable, k.resizable);
    EXPECT_EQ(p.min_size, k.min_size);
    // The kind is a uint8_t, which a stream would print as a character; the cast makes a failure
    // show its number.
    EXPECT_EQ(p.separator_line, k.separator) << int(k.c.kind);
    EXPECT_EQ(p.default_width, k.side <= 1 ? std::optional<float>(200) : std::nullopt);
  }
}

TEST(Container, SidePanelStartsAt200AndStopsAt96AsItsSurface) {
  vask_toolkit::testing::Harness h({800, 600});
  Rect panel;
  Id surface;
  h.set_context_ui([&](vask_toolkit::Context& ctx) {
    panel = Container{LayoutMode::Floating, {}, 0}.show_edge(ctx, "inspector", 1, kFill, [&](Ui& ui) {
      // A name before :: is looked up among namespaces and types only, so this reaches the
      // namespace although a local variable is also called surface.
      surface = surface::current(ui);
    });
  });
  h.run();
  EXPECT_NEAR(panel.width(), 200, 1);
  EXPECT_EQ(surface, Id::from("inspector"));
  // Dragging the inner edge far to the right stops at 96 points.
  const Vec2 grip{panel.min.x, 300};
  h.move_to(grip);
  h.run();
  h.press(grip);
  h.run();
  for (float x = grip.x; x <= 790; x += 60) {
    h.move_to({x, 300});
    h.run();
  }
  h.release({790, 300});
  h.run();
  h.run();
  EXPECT_NEAR(panel.width(), 96, 1);
}

// The least height set by edge() outlives a later exact_height(): a request for 10 is raised to
// 20, while 44 is above the minimum and stays.
TEST(Container, BandsKeepTheirLeastHeight) {
  vask_toolkit::testing::Harness h({800, 600});
  Rect thin, tall;
  h.set_context_ui([&](vask_toolkit::Context& ctx) {
    const Container band{LayoutMode::Joined, {}, 3};
    const vask_toolkit::Frame f = band.frame(ctx, kFill);
    thin = band.edge("top", 2).top_bottom_panel(f).exact_height(10).show(ctx, [](Ui&) {});
    tall = band.edge("bottom", 3).top_bottom_panel(f).exact_height(44).show(ctx, [](Ui&) {});
  });
  h.run();
  EXPECT_FLOAT_EQ(thin.height(), 20);
  EXPECT_FLOAT_EQ(tall.height(), 44);
}

TEST(Container, PopoverTogglesOnTheAnchorAndClosesOnAClickOutside) {
  vask_toolkit::testing::Harness h;
  vask_toolkit::Response anchor;
  bool shown = false;
  Rect inside;
  h.set_ui([&](Ui& ui) {
    anchor = ui.allocate_rect(Rect({20, 20}, {80, 40}), vask_toolkit::Sense::click_only());
    // Assigned on every frame, so it tells whether the popover showed in the latest one. In
    // contrast, the inner rectangle keeps its last value while the popover is closed.
    shown = Container::popover(anchor, [&](Ui& p) { inside = p.allocate_space({60, 30}); });
  });
  h.run();
  EXPECT_FALSE(shown);
  h.click_at({50, 30});
  h.run();
  EXPECT_TRUE(shown);
  EXPECT_EQ(inside.min.y, 40 + 4 + 12);  // 4 below the anchor, then the 12-point margin
  h.run();
  // A click on the popover's own contents must leave it open; the second frame would reveal a
  // close that arrives one frame late.
  h.click_at(inside.center());
  h.run();
  h.run();
  EXPECT_TRUE(shown);
  // A second click on the anchor has to end closed. If it counted both as a press outside and as a
  // toggle, the popover would close and open again.
  h.click_at({50, 30});
  h.run();
  h.run();
  EXPECT_FALSE(shown);
  h.click_at({50, 30});
  h.run();
  h.click_at({500, 500});
  h.run();
  h.run();
  EXPECT_FALSE(shown);
}

TEST(Container, SeparatorStrokeStaysVisibleOnTheDialogBody) {
  const Tokens base = Tokens::light();
  const vask_theme::Color body = base.dialog_body;
  const vask_theme::Color faint{250, 250, 250, 255};  // under 1.18:1 on white
  // The change is a plain function pointer, so its lambdas cannot capture anything; the body and
  // faint colours reach them as arguments.
  struct Case {
    const char* what;
    void (*change)(Tokens&, vask_theme::Color, vask_theme::Color);
    float width;
    vask_theme::Color Tokens::*expected;
  };
  // Each row hides one more candidate, which fixes the order of the search: dialog_rule,
  // dialog_border, border, form_dim. When none can be seen, the original colour comes back rather
  // than the last one tried.
  const Case cases[] = {
      {"visible rule kept", [](Tokens&, vask_theme::Color, vask_theme::Color) {}, 1, &Tokens::dialog_rule},
      {"invisible rule: dialog_border", [](Tokens& t, vask_theme::Color b, vask_theme::Color) { t.dialog_rule = b; },
       1, &Tokens::dialog_border},
      {"then border",
       [](Tokens& t, vask_theme::Color b, vask_theme::Color f) {
         t.dialog_rule = b;
         t.dialog_border = f;
       },
       1, &Tokens::border},
      {"then form_dim",
       [](Tokens& t, vask_theme::Color b, vask_theme::Color f) {
         t.dialog_rule = b;
         t.dialog_border = f;
         // Over a white body this leaves 255 × 252 / 255 = 252 in each channel. Contrast must be
         // measured after blending, since black taken at face value would pass easily.
         t.border = vask_theme::Color{0, 0, 0, 3};  // nearly transparent: blended, it vanishes
       },
       1, &Tokens::form_dim},
      {"none visible: own colour",
       [](Tokens& t, vask_theme::Color b, vask_theme::Color f) {
         t.dialog_rule = f;
         t.dialog_border = f;
         t.border = b;
         t.form_dim = f;
       },
       1, &Tokens::dialog_rule},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A fresh copy for each row keeps one row's hidden colours out of the next.
    Tokens t = base;
    k.change(t, body, faint);
    const vask_toolkit::Stroke s = separator_stroke(t);
    EXPECT_EQ(s.width, k.width);
    EXPECT_EQ(s.color, vask_theme::to_toolkit(t.*k.expected));
  }
  // The tertiary role is the base; a zero-width one comes back untouched.
  Tokens t = base;
  t.borders.tertiary = vask_theme::BorderRole{0, body};
  EXPECT_EQ(separator_stroke(t).width, 0);
  EXPECT_EQ(separator_stroke(t).color, vask_theme::to_toolkit(body));
  // The same body colour that passed untouched at width 0 is swapped once the line has a width.
  t.borders.tertiary = vask_theme::BorderRole{2, body};
  EXPECT_EQ(separator_stroke(t).width, 2);  // the width stays when the colour is swapped
  EXPECT_EQ(separator_stroke(t).color, vask_theme::to_toolkit(t.dialog_rule));
  // Swapping a fully transparent colour would draw a line where the theme shows none.
  t.borders.tertiary = vask_theme::BorderRole{2, vask_theme::Color{0, 0, 0, 0}};
  EXPECT_EQ(separator_stroke(t).color, Color::transparent());  // fully transparent: untouched
}

// The list of an open combo: its separators in the kit's stroke (a theme whose rule vanishes
// on the dialog body gets a visible one), its rows on one line, the box's scope untouched.
TEST(Container, ShowComboGivesTheListTheSeparatorStrokeAndOneRowLabels) {
  Tokens t = Tokens::light();
  t.dialog_rule = t.dialog_body;
  // This sets the tokens in force for the whole process, because show_combo() takes no tokens as
  // an argument. They must be in place before the first frame.
  vask_theme::PANEL_TOKENS = t;
  vask_toolkit::testing::Harness h;
  vask_toolkit::Response box, row;
  std::vector<vask_toolkit::shape::Path> lines;
  bool ran = false, outer_wraps = false;
  vask_toolkit::Stroke outer_stroke;
  h.set_ui([&](Ui& ui) {
    box = vask_toolkit::ComboBox(Id::from("units")).selected_text("mm").width(60)
              .show(ui, [&](Ui& list) {
                show_combo(list, [&](Ui& rows) {
                  ran = true;
                  vask_toolkit::Painter p = rows.painter();
                  // Only shapes added after this count are inspected, which singles out the
                  // separator's path. The list is drawn on several frames, so the collected lines
                  // are cleared each time and hold just the last frame's.
                  const size_t before = p.shape_count();
                  vask_toolkit::separator(rows);
                  lines.clear();
                  for (const auto& cs : p.shapes_since(before))
                    if (const auto* path = std::get_if<vask_toolkit::shape::Path>(&cs.shape)) lines.push_back(*path);
                  row = vask_toolkit::label(rows, "millimetres and a long tail of words");
                });
              })
              .response;
    // Read after the combo has been shown, to prove that the list's wrap and stroke settings do
    // not leak into the surrounding scope.
    outer_wraps = ui.style().wrap;
    outer_stroke = ui.style().visuals.widgets.noninteractive.bg_stroke;
  });
  // The first frame only supplies the box's rectangle to click on; the list opens in the frames
  // after it.
  h.run();
  h.click_at(box.rect.center());
  h.run_until_still();
  // Reset before the first ASSERT, which returns from the test on failure and would leave these
  // tokens to the tests that follow.
  vask_theme::PANEL_TOKENS.reset();
  ASSERT_TRUE(ran);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].stroke.color, vask_theme::to_toolkit(t.dialog_border));
  EXPECT_EQ(lines[0].stroke.width, 1);
  // The text is far wider than the 60-point box, so a wrapping label would take at least two rows.
  EXPECT_LT(row.rect.height(), 2 * h.ctx().row_height(h.ctx().style().font(vask_toolkit::TextStyle::body())));
  EXPECT_TRUE(outer_wraps);
  const vask_toolkit::Stroke own = h.ctx().style().visuals.widgets.noninteractive.bg_stroke;
  EXPECT_EQ(outer_stroke.width, own.width);
  EXPECT_EQ(outer_stroke.color, own.color);
}

}  // namespace
}  // namespace vask_ui::container
