/*
 * Drives the slider through rigs that draw it each frame, and checks the value and `changed` flag
 * after keys, drags and typed numbers, the shapes it paints (rail, fill, handle), and what it
 * publishes as rects, accessibility nodes and keyboard claims. Input is queued on the harness and
 * handled by the next frame. Rects come from a registry that the rigs share, so a test reads them
 * before another rig draws. Two tests swap in their own theme tokens through a global and put the
 * old ones back at the end.
 */
#include "vask/ui/slider.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/commands/keys.hpp"
#include "vask/ui/commands.hpp"
#include "vask/ui/field_test_util.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::slider {
namespace {

using vask_toolkit::Key;
using vask_toolkit::Modifiers;
using vask_toolkit::Response;
using vask_toolkit::Ui;
using vask_toolkit::shape::Circle;
using vask_toolkit::shape::RectShape;
using testing::FieldRig;
using testing::tk;

// A default Slider has no step at all; `step` is optional, and its absence is a case of its own.
Slider stepped(double step) {
  Slider o;
  o.step = step;
  return o;
}

// One slider over start..end in a 300-point form; its paint of the last frame is kept.
struct SliderRig {
  double value;
  double start, end;
  Slider options;
  std::vector<vask_toolkit::ClippedShape> paint;
  std::unique_ptr<FieldRig> rig;

  // The inner rig is made last, once the other fields are set: its first frame runs while it is
  // being built and already calls slider() through `this`. That frame can change `value`, so a
  // test may check clamping without running another one.
  SliderRig(double v, double s, double e, Slider o) : value(v), start(s), end(e), options(o) {
    rig = std::make_unique<FieldRig>([this](Ui& ui) {
      registry::RECTS.with([](auto& items) { items.clear(); });
      Response r;
      auto form = ui.child(vask_toolkit::Rect::from_min_size(ui.cursor(), {300, 60}),
                           vask_toolkit::Direction::TopDown, ui.make_id("form"));
      paint = testing::painted_by(form, [&] { r = slider(form, value, start, end, options); });
      return r;
    });
  }
  void focus() {
    rig->ctx().request_focus(rig->last().id);
    rig->frame();
    rig->frame();
  }
  // Presses in one frame.
  Response press(std::initializer_list<std::pair<Key, Modifiers>> keys) {
    // All presses are queued before the frame runs, so the slider has to count each one with its
    // own modifiers, not just notice that a key went down.
    for (auto [k, m] : keys) rig->harness().key(k, m);
    rig->frame();
    return rig->last();
  }
  Circle handle() const {
    auto circles = testing::shapes_of<Circle>(paint);
    EXPECT_FALSE(circles.empty());
    return circles.empty() ? Circle{} : circles.back();
  }
  // The rail and the fill: the last two rectangles before the handle.
  std::pair<RectShape, RectShape> rail_and_fill() const {
    auto rects = testing::shapes_of<RectShape>(paint);
    EXPECT_GE(rects.size(), 2u);
    if (rects.size() < 2) return {};
    return {rects[rects.size() - 2], rects[rects.size() - 1]};
  }
};

// The flags are positional: Alt first, Control second, Shift third.
constexpr Modifiers kNone{};
constexpr Modifiers kShift{false, false, true, false, false};
constexpr Modifiers kAltShift{true, false, true, false, false};
constexpr Modifiers kCtrlShift{false, true, true, false, false};

TEST(Slider, ArrowKeysStepByTheStep) {
  struct Case {
    const char* name;
    double start, end, value;
    std::initializer_list<std::pair<Key, Modifiers>> keys;
    double expect;
    bool changed;
  };
  // The step is 0.5, ten times that with Shift. Up and Shift+Down in one frame: 5 + 0.5 - 5 = 0.5.
  // In the range 10 to 0, Right still raises the value, 5 + 5 = 10, and Left at 0 stays: the
  // direction follows the numbers, not the order of the ends. Control with Shift gives 1.5, a
  // single step, where Shift alone would give 6.
  const Case cases[] = {
      {"two rights in a frame", 0, 10, 5, {{Key::ArrowRight, kNone}, {Key::ArrowRight, kNone}}, 6, true},
      {"shift left is ten steps", 0, 10, 8, {{Key::ArrowLeft, kShift}}, 3, true},
      {"up and down count too", 0, 10, 5, {{Key::ArrowUp, kNone}, {Key::ArrowDown, kShift}}, 0.5, true},
      {"at the end nothing changes", 0, 10, 10, {{Key::ArrowRight, kNone}}, 10, false},
      {"a reversed range steps within it", 10, 0, 5, {{Key::ArrowRight, kShift}}, 10, true},
      {"a reversed range at its low end", 10, 0, 0, {{Key::ArrowLeft, kNone}}, 0, false},
      {"alt is ignored", 0, 10, 1, {{Key::ArrowRight, kAltShift}}, 6, true},
      // Control keeps the press from the kit: the toolkit's own single step takes it.
      {"control is not the kit's", 0, 10, 1, {{Key::ArrowRight, kCtrlShift}}, 1.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SliderRig s(c.value, c.start, c.end, stepped(0.5));
    s.focus();
    // Taking the focus must not move the value, or the expectations below would start from the
    // wrong number.
    ASSERT_EQ(s.value, c.value);
    const Response r = s.press(c.keys);
    EXPECT_DOUBLE_EQ(s.value, c.expect);
    EXPECT_EQ(r.changed, c.changed);
  }
}

TEST(Slider, WithoutAStepTheArrowsReachTheToolkit) {
  SliderRig s(5, 0, 10, Slider{});
  s.focus();
  s.press({{Key::ArrowRight, kNone}});
  // The toolkit steps a hundredth of the track.
  EXPECT_NEAR(s.value, 5.1, 1e-9);
}

TEST(Slider, HandleAndFillFollowTheValue) {
  const auto t = vask_theme::Tokens::current();
  {
    Slider o = stepped(1);
    // The slider would otherwise pull 150 back to 100; with this flag the value stays and only the
    // drawing stops at the rail's end.
    o.clamp_only_edits = true;
    SliderRig s(150, 0, 100, o);
    s.rig->frame();
    EXPECT_EQ(s.value, 150);  // outside the range, left as it is
    auto [rail, fill] = s.rail_and_fill();
    EXPECT_FLOAT_EQ(fill.rect.max.x, rail.rect.max.x);
    EXPECT_FLOAT_EQ(s.handle().center.x, rail.rect.max.x);
    EXPECT_EQ(rail.fill, tk(t.dialog_rule));
    EXPECT_EQ(fill.fill, tk(t.form_primary));
  }
  {
    // An empty range leaves no span to divide by: the handle goes to the left end and the fill has
    // no width.
    SliderRig s(4, 4, 4, stepped(1));
    s.rig->frame();
    auto [rail, fill] = s.rail_and_fill();
    EXPECT_FLOAT_EQ(s.handle().center.x, rail.rect.min.x);
    EXPECT_FLOAT_EQ(fill.rect.width(), 0);
  }
  {
    SliderRig s(25, 0, 100, stepped(1));
    s.rig->frame();
    auto [rail, fill] = s.rail_and_fill();
    EXPECT_NEAR(fill.rect.max.x, rail.rect.min.x + rail.rect.width() / 4, 1e-3);
    EXPECT_EQ(s.handle().fill, tk(t.control_fill));
    EXPECT_FLOAT_EQ(s.handle().radius, t.space[4]);
    EXPECT_FLOAT_EQ(s.handle().stroke.width, t.space[0]);
  }
}

// log(10) / log(1000) is a third of the rail; a linear slider would put 10 at 9 / 999, under a
// hundredth of it.
TEST(Slider, ALogarithmicHandleSitsWhereTheToolkitMapsIt) {
  Slider o = stepped(0);
  // Resetting the step leaves a slider without one, which is not the same as a step of 0.
  o.step.reset();
  o.logarithmic = true;
  SliderRig s(10, 1, 1000, o);
  s.rig->frame();
  auto [rail, fill] = s.rail_and_fill();
  EXPECT_NEAR(s.handle().center.x, rail.rect.min.x + rail.rect.width() / 3, 0.05);
  EXPECT_FLOAT_EQ(fill.rect.max.x, s.handle().center.x);
}

TEST(Slider, ZeroMeansOffShowsAnEmptyRing) {
  const auto t = vask_theme::Tokens::current();
  Slider o = stepped(0.001);
  o.zero_means_off = true;
  SliderRig s(0, 0, 1, o);
  s.rig->frame();
  EXPECT_EQ(s.handle().fill, vask_toolkit::Color::transparent());
  EXPECT_EQ(s.handle().stroke.color, tk(t.form_dim));
  // One step above zero the handle has hardly moved, so its look alone has to tell on from off.
  s.value = 0.001;
  s.rig->frame();
  EXPECT_EQ(s.handle().fill, tk(t.form_primary));
  EXPECT_EQ(s.handle().stroke.color, tk(t.form_primary));
}

TEST(Slider, ValueBoxReadsPlainNumbers) {
  struct Case {
    const char* typed;
    double expect;
  };
  // Blanks are dropped, so " 1 2 " is 12, and the typographic minus sign works like a hyphen. A
  // comma, a sum and a half-written word are unreadable and leave 7. The literal before "3" is
  // split off because a hex escape takes in every hex digit that follows it.
  const Case cases[] = {
      {"1,5", 7}, {" 1 2 ", 12}, {"\xE2\x88\x92" "3", -3}, {"2e1", 20}, {"1+2", 7},
      // The words are read: an infinity goes to the range's end, nan leaves the value.
      {"nan", 7}, {"NaN", 7}, {"inf", 100}, {"Infinity", 100}, {"-INF", -100}, {"\xE2\x88\x92" "inf", -100},
      {"nan(1)", 7}, {"infin", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Slider o;
    o.show_value = true;
    SliderRig s(7, -100, 100, o);
    const auto box = s.rig->last().rect;
    // The value box sits at the right end of the slider's rect, so a click 8 points in from that
    // edge hits it.
    s.rig->harness().click_at({box.max.x - 8, box.center().y});
    s.rig->frame();
    // One Backspace clears the box, since the click that gave it the focus selected the whole
    // text.
    s.rig->harness().key(Key::Backspace);
    s.rig->harness().type(c.typed);
    s.rig->harness().key(Key::Enter);
    s.rig->frame();
    EXPECT_EQ(s.value, c.expect);
  }
}

TEST(Slider, ReadPlainRefusesWhatIsNotOnePlainNumber) {
  EXPECT_EQ(Slider{}.format(0.5), "0.50");
  EXPECT_EQ(Slider{}.format(12), "12.00");
  EXPECT_EQ(read_plain("+4.5"), 4.5);
  EXPECT_EQ(read_plain("-.5"), -0.5);
  EXPECT_EQ(read_plain("-Infinity"), -std::numeric_limits<double>::infinity());
  // value_or(0) turns a refusal into 0, which is not nan, so a refusal fails the check too.
  EXPECT_TRUE(std::isnan(read_plain("NaN").value_or(0)));
  // Beyond the double range it is still a number, as far out as the type goes.
  EXPECT_EQ(read_plain("1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(read_plain("-1e999"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(read_plain("1e-999"), 0.0);
  // strtod would read several of these: "0x10" as hex, "nan(7)" as nan, and "1mm", "1,5" and
  // "infinit" up to where they stop fitting. Here the whole text has to be one decimal number or
  // word, with one sign at most.
  for (const char* bad : {"", "+", "++1", "-+1", "+-1", "1,5", "nan(7)", "infinit", "1mm", "0x10"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(read_plain(bad), std::nullopt);
  }
}

// The box shows "0.12". Leaving it without typing must not store that text, which would cost the
// value its other decimals.
TEST(Slider, FocusingTheBoxAndLeavingKeepsTheExactValue) {
  Slider o;
  o.show_value = true;
  SliderRig s(0.123456, 0, 1, o);
  const auto box = s.rig->last().rect;
  s.rig->harness().click_at({box.max.x - 8, box.center().y});
  s.rig->frame();
  s.rig->click_away();
  s.rig->frame();
  EXPECT_EQ(s.value, 0.123456);
}

TEST(Slider, TheFocusedValueBoxKeepsTypingFromThePreferencesSearch) {
  Slider o;
  o.show_value = true;
  SliderRig s(0.5, 0, 1, o);
  vask_toolkit::Context& ctx = s.rig->ctx();
  EXPECT_FALSE(settings_search::key_sink(ctx));
  const auto box = s.rig->last().rect;
  s.rig->harness().click_at({box.max.x - 8, box.center().y});
  s.rig->frame();
  s.rig->frame();
  // A claim is the number of the pass it was made in, so it is current only if the box renewed it
  // in the pass just run.
  EXPECT_EQ(settings_search::key_sink(ctx), ctx.cumulative_pass_nr());
  s.rig->click_away();
  s.rig->frame();
  s.rig->frame();
  s.rig->frame();
  EXPECT_TRUE(settings_search::typing_free(ctx));
}

// Typing goes to a focused widget centred on the slider, its edges included, while the window
// is focused.
TEST(Slider, AFocusedWidgetCentredOnTheSliderKeepsTheTyping) {
  using vask_toolkit::Rect;
  using vask_toolkit::Vec2;
  const struct {
    const char* name;
    Vec2 (*at)(const Rect&);
    bool kept;
    bool window_focused = true;
  } cases[] = {
      {"inside", [](const Rect& r) { return r.center(); }, true},
      {"inside, the window in the background", [](const Rect& r) { return r.center(); }, false, false},
      {"on the right edge", [](const Rect& r) { return Vec2{r.max.x, r.center().y}; }, true},
      {"on the bottom edge", [](const Rect& r) { return Vec2{r.center().x, r.max.y}; }, true},
      {"on the bottom right corner", [](const Rect& r) { return r.max; }, true},
      {"past the right edge", [](const Rect& r) { return Vec2{r.max.x + 1, r.center().y}; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double v = 5;
    const vask_toolkit::Id other = vask_toolkit::Id::from("other");
    FieldRig rig([&](Ui& ui) {
      const Response r = slider(ui, v, 0, 10, stepped(1));
      const Vec2 at = c.at(r.rect);
      // A 20 x 8 widget centred exactly on the chosen point. In the "past the right edge" case it
      // still overlaps the slider by 9 points, but its centre lies 1 point outside, and the centre
      // decides.
      ui.interact(Rect({at.x - 10, at.y - 4}, {at.x + 10, at.y + 4}), other, vask_toolkit::Sense::focus_only());
      return r;
    });
    vask_toolkit::Context& ctx = rig.ctx();
    ctx.request_focus(other);
    rig.harness().set_window_focused(c.window_focused);
    rig.frame();
    rig.frame();
    // The focus record stays even with the window in the background, so in that case the window
    // alone is why the typing is not kept.
    ASSERT_TRUE(ctx.has_focus(other));
    EXPECT_EQ(settings_search::key_sink(ctx) == ctx.cumulative_pass_nr(), c.kept);
  }
}

TEST(Slider, RoomForTheValueBox) {
  const auto t = vask_theme::Tokens::current();
  Slider o;
  o.show_value = true;
  SliderRig with(5, 0, 10, o);
  with.rig->frame();
  const auto track = testing::latest_rect("dialog:slider_track:");
  ASSERT_TRUE(track);
  EXPECT_LE(track->width(), 300 - 52);

  SliderRig without(5, 0, 10, Slider{});
  without.rig->frame();
  const auto bare = testing::latest_rect("dialog:slider_track:");
  ASSERT_TRUE(bare);
  EXPECT_FLOAT_EQ(bare->width(), 300 - t.space[2]);

  // A value text wider than the least room: rail and box together fill the form exactly.
  SliderRig wide(1e9, 0, 1e9, o);
  wide.rig->frame();
  const auto long_track = testing::latest_rect("dialog:slider_track:");
  ASSERT_TRUE(long_track);
  // "1000000000.00" needs more than the least room of 52 points; the rail gives up the difference,
  // so nothing sticks out of the form.
  EXPECT_LT(long_track->width(), 300 - 52);
  EXPECT_FLOAT_EQ(wide.rig->last().rect.max.x - long_track->min.x, 300);
}

// named_control hands its label to the slider inside it: the rect names and the accessibility node
// both carry "Gain". Outside of it they fall back to an empty label.
TEST(Slider, PublishesUnderTheFormLabel) {
  double v = 3;
  FieldRig rig([&](Ui& ui) {
    registry::RECTS.with([](auto& items) { items.clear(); });
    return layout::named_control(ui, "Gain", [&](Ui& inner) { return slider(inner, v, 0, 10, stepped(1)); });
  });
  rig.frame();
  EXPECT_TRUE(testing::latest_rect("dialog:slider:Gain"));
  EXPECT_TRUE(testing::latest_rect("dialog:slider_track:Gain"));
  const vask_toolkit::Node* n = rig.node();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->role, vask_toolkit::Role::Slider);
  EXPECT_EQ(n->label, "Gain");
  EXPECT_EQ(n->number, 3);
  EXPECT_EQ(n->orientation, vask_toolkit::Orientation::Horizontal);

  SliderRig bare(1, 0, 2, stepped(1));
  bare.rig->frame();
  EXPECT_TRUE(testing::latest_rect("dialog:slider:"));
  ASSERT_NE(bare.rig->node(), nullptr);
  EXPECT_EQ(bare.rig->node()->label, "");
}

// The step is added in double and only the result is rounded to float on the way back. 0.25 is
// exact in both types, so the start brings no error of its own.
TEST(Slider, SinglePrecisionStoresBackRounded) {
  float v = 0.25f;
  FieldRig rig([&](Ui& ui) { return slider(ui, v, 0.0f, 1.0f, stepped(0.1)); });
  rig.ctx().request_focus(rig.last().id);
  rig.frame();
  rig.frame();
  rig.key(Key::ArrowRight);
  EXPECT_EQ(v, static_cast<float>(0.25 + 0.1));
}

TEST(Slider, DraggingTheTrackSetsTheValue) {
  SliderRig s(0, 0, 100, stepped(1));
  s.rig->frame();
  const auto track = *testing::latest_rect("dialog:slider_track:");
  // One point inside the right end. The rail is inset in the track, so the exact pick is not
  // asserted, only that it is near 100 and on a whole step.
  s.rig->harness().move_to({track.max.x - 1, track.center().y});
  s.rig->harness().press({track.max.x - 1, track.center().y});
  s.rig->frame();
  s.rig->harness().release({track.max.x - 1, track.center().y});
  s.rig->frame();
  EXPECT_GT(s.value, 95);
  EXPECT_EQ(s.value, std::round(s.value));
}

// A theme's own rail colour fills the rail; the handle's ring turns primary while it is in use.
TEST(Slider, AThemesControlAccentFillsTheRail) {
  vask_theme::Tokens t = vask_theme::Tokens::current();
  const vask_theme::Color accent = vask_theme::Color{200, 40, 120, 255};
  t.control_accent = accent;
  // PANEL_TOKENS is global: unless the saved tokens are put back on the last line, later tests
  // would draw with this theme. A fatal ASSERT in between would return before that.
  const std::optional<vask_theme::Tokens> saved = vask_theme::PANEL_TOKENS;
  vask_theme::PANEL_TOKENS = t;
  SliderRig s(25, 0, 100, stepped(1));
  s.rig->frame();
  EXPECT_EQ(s.rail_and_fill().second.fill, tk(accent));
  EXPECT_EQ(s.handle().stroke.color, tk(accent));
  s.focus();
  EXPECT_EQ(s.handle().stroke.color, tk(t.form_primary)) << "in use";
  EXPECT_EQ(s.rail_and_fill().second.fill, tk(accent));
  // A window in the background keeps the focus record, but the slider has no keyboard there.
  s.rig->harness().set_window_focused(false);
  s.rig->frame();
  s.rig->frame();
  EXPECT_TRUE(s.rig->ctx().has_focus(s.rig->last().id));
  EXPECT_EQ(s.handle().stroke.color, tk(accent));
  vask_theme::PANEL_TOKENS = saved;
}

// While a stepping slider has the keyboard the arrows are its own: no key chord reads them.
TEST(Slider, AFocusedSteppingSliderKeepsTheArrows) {
  const struct {
    std::optional<double> step;
    bool kept;
  } cases[] = {{1.0, true}, {std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    Slider o;
    o.step = c.step;
    SliderRig s(5, 0, 10, o);
    s.focus();
    EXPECT_EQ(s.rig->ctx().focus_keeps_arrows(), c.kept);
    s.rig->harness().key(Key::ArrowLeft);
    std::vector<vask_commands::keys::Chord> chords;
    // The chords are read in the same frame the Left press arrives in. With a step the list has to
    // be empty; without one the press is left for the shortcuts.
    s.rig->harness().set_context_ui([&](vask_toolkit::Context& ctx) { chords = commands::pressed_chords(ctx, false); });
    s.rig->frame();
    EXPECT_EQ(chords.empty(), c.kept);
  }
}

// The slider's own clamping into the range is a change like any other; a slider that clamps
// edits only leaves the value, and a value inside the range is no change.
TEST(Slider, AValueForcedIntoTheRangeIsAChange) {
  const struct {
    const char* name;
    double value;
    bool clamp_only_edits;
    double expect;
    bool changed;
  } cases[] = {
      {"above the range", 150, false, 100, true},
      {"below the range", -3, false, 0, true},
      {"inside the range", 40, false, 40, false},
      {"edits only", 150, true, 150, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Slider o = stepped(1);
    o.clamp_only_edits = c.clamp_only_edits;
    // The clamp happens in the frame the constructor runs, so value and flag can be read at once.
    SliderRig s(c.value, 0, 100, o);
    EXPECT_EQ(s.value, c.expect);
    EXPECT_EQ(s.rig->last().changed, c.changed);
    s.rig->frame();
    EXPECT_FALSE(s.rig->last().changed) << "the next frame";
  }
}

// The rail's inset follows the body text's height (or the control height when taller), not
// the monospace font of the value box.
TEST(Slider, TheRailInsetFollowsTheBodyText) {
  vask_theme::Tokens t = vask_theme::Tokens::current();
  // The body text is made three times as large as the other two, so an inset taken from the
  // monospace font or the control height would come out smaller.
  t.size[6] = 30;  // body
  t.size[5] = 10;  // monospace
  t.size[15] = 10;  // control height
  const std::optional<vask_theme::Tokens> saved = vask_theme::PANEL_TOKENS;
  vask_theme::PANEL_TOKENS = t;
  SliderRig s(0, 0, 100, stepped(1));
  s.rig->frame();
  const float h = std::max(s.rig->ctx().row_height({t.size[6], "Proportional"}), t.size[15]);
  const auto track = testing::latest_rect("dialog:slider_track:");
  ASSERT_TRUE(track);
  EXPECT_NEAR(s.rail_and_fill().first.rect.width(), track->width() - 0.8f * h, 1e-3);
  vask_theme::PANEL_TOKENS = saved;
}

// Text the value box can't read is dropped without a word, as Escape drops it: the box shows
// the value again and describes no reason.
TEST(Slider, AnUnreadableValueBoxTextIsDroppedQuietly) {
  for (const bool by_enter : {true, false}) {
    SCOPED_TRACE(by_enter ? "Enter" : "the keyboard going elsewhere");
    Slider o;
    o.show_value = true;
    SliderRig s(7, -100, 100, o);
    const auto box = s.rig->last().rect;
    s.rig->harness().click_at({box.max.x - 8, box.center().y});
    s.rig->frame();
    s.rig->harness().key(Key::Backspace);
    s.rig->harness().type("1,5");
    if (by_enter) {
      s.rig->harness().key(Key::Enter);
      s.rig->frame();
    } else {
      // The typing gets a frame of its own, so that the click leaves a box already holding "1,5".
      s.rig->frame();
      s.rig->click_away();
    }
    const auto f = s.rig->frame();
    EXPECT_EQ(s.value, 7);
    const vask_toolkit::Node* spin = nullptr;
    for (const auto& [id, n] : f.tree().nodes)
      if (n.role == vask_toolkit::Role::SpinButton) spin = &n;
    ASSERT_NE(spin, nullptr);
    // Unlike the typed field of a slider row, the box gives no note; it only goes back to the
    // value with two decimals.
    EXPECT_EQ(spin->description, "");
    EXPECT_EQ(spin->value, "7.00");
    EXPECT_FALSE(s.rig->ctx().text_field_has_keyboard());
  }
}

// Leaving the value box by a press on the track sets the value the press picks; the box's
// text, the old value rounded to its decimals, is not taken after it.
TEST(Slider, APressOnTheTrackWinsOverTheBoxBeingTyped) {
  const struct {
    const char* name;
    bool box_first;
    const char* typed;
  } cases[] = {{"the box not focused", false, nullptr},
               {"the box focused", true, nullptr},
               {"a number typed into the box", true, "0.3"}};
  // The first case, with the box never focused, sets the reference; the other two have to reach
  // exactly the same value, not the box's 0.12 or 0.3.
  std::optional<double> picked;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Slider o;
    o.show_value = true;
    SliderRig s(0.123456, 0, 1, o);
    const auto box = s.rig->last().rect;
    if (c.box_first) {
      s.rig->harness().click_at({box.max.x - 8, box.center().y});
      s.rig->frame();
    }
    if (c.typed) {
      s.rig->harness().key(Key::Backspace);
      s.rig->harness().type(c.typed);
    }
    s.rig->frame();
    const auto track = *testing::latest_rect("dialog:slider_track:");
    s.rig->harness().click_at({track.min.x + track.width() * 0.8f, track.center().y});
    s.rig->frame();
    s.rig->frame();
    if (!picked) picked = s.value;
    EXPECT_GT(s.value, 0.5);
    EXPECT_EQ(s.value, *picked);
  }
}

// A value typed into the box keeps to the slider's steps, counted from the start, as a value
// picked on the track does; within the range.
TEST(Slider, ATypedValueKeepsToTheSteps) {
  // 3.3 is 6.6 steps, rounded to 7, so 3.5; 3.2 is 6.4, so 3. From the start 1 in steps of 2, 4.2
  // is 1.6 steps, rounded to 2: 1 + 2 x 2 = 5, where counting from zero would give 4. 0.9 is 2.25
  // steps of 0.4, so 0.8, and the end 1 is kept though it is off the steps.
  const struct {
    double start, end, step;
    const char* typed;
    double expect;
  } cases[] = {
      {0, 10, 0.5, "3.3", 3.5}, {0, 10, 0.5, "3.2", 3}, {0, 10, 0.5, "12", 10},
      {1, 9, 2, "4.2", 5}, {0, 1, 0.4, "0.9", 0.8}, {0, 1, 0.4, "1", 1}, {0, 10, 0.5, "1,5", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Slider o = stepped(c.step);
    o.show_value = true;
    // In the ranges 0 to 1 the first frame already forces the 7 to 1, as clamp_only_edits is not
    // set.
    SliderRig s(7, c.start, c.end, o);
    const auto box = s.rig->last().rect;
    s.rig->harness().click_at({box.max.x - 8, box.center().y});
    s.rig->frame();
    s.rig->harness().key(Key::Backspace);
    s.rig->harness().type(c.typed);
    s.rig->harness().key(Key::Enter);
    s.rig->frame();
    s.rig->frame();
    EXPECT_DOUBLE_EQ(s.value, c.expect);
  }
}

}  // namespace
}  // namespace vask_ui::slider
