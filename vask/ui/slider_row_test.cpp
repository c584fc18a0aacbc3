/*
 * Drives one slider row with pointer, key and text input, frame by frame, and reads back the
 * value, the named rects, the accessibility tree, the cursor and the shapes on the note layer.
 * Input is queued on the harness and handled by the next frame, so checks follow a frame. Rects
 * come from a registry that the rigs share and that is emptied at each pass: a rig's rects have to
 * be read before another rig draws. Expected numbers start from basic(), 0 to 100 in steps of 0.5
 * with two decimals.
 */
#include "vask/ui/slider_row.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::slider_row {
namespace {

using vask_toolkit::Key;
using vask_toolkit::Modifiers;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;

constexpr Modifiers kShift{false, false, true, false, false};
constexpr Modifiers kAlt{true, false, false, false, false};
constexpr Modifiers kCommand{false, true, false, false, true};

SliderRow basic(std::string_view label = "Gain") {
  SliderRow r;
  r.label = label;
  r.slider_range = {0, 100};
  r.value_range = {0, 100};
  r.step = 0.5;
  r.decimals = 2;
  return r;
}

// One row in a form `width` points wide, a frame at a time, with the clock in the test's hands.
struct RowRig {
  double value;
  SliderRow row;
  float width;
  // The row's response carries the typed field's id; the tests look the field up again through it.
  Response last;
  size_t note_shapes = 0;  // what the field painted on its note layer
  std::vector<vask_toolkit::shape::RectShape> note_boxes;
  double repaint = 0;
  vask_toolkit::CursorIcon cursor{};
  vask_toolkit::TreeUpdate tree;
  vask_toolkit::testing::Harness h{{800, 300}};

  // The callback reads value, row and width through `this` at each pass, so a test may change them
  // between frames, but the rig must stay where it was built. One frame runs here, so rects and
  // tree are ready at once.
  RowRig(double v, SliderRow r, float w = 500) : value(v), row(r), width(w) {
    h.set_ui([this](Ui& ui) {
      // Emptied first, so a name found later was published by this pass; only then can has() prove
      // that a reset button is absent.
      registry::RECTS.with([](auto& items) { items.clear(); });
      registry::HANDLES.with([](auto& items) { items.clear(); });
      auto form = ui.child(Rect::from_min_size({10, 10}, {width, 200}), vask_toolkit::Direction::TopDown,
                           ui.make_id("form"));
      last = slider_row(form, value, row);
      const vask_toolkit::LayerId notes{vask_toolkit::Order::Tooltip, last.id.with("unread note")};
      const vask_toolkit::Painter p(ui.ctx(), notes, ui.ctx().screen_rect());
      note_shapes = p.shape_count();
      note_boxes = testing::shapes_of<vask_toolkit::shape::RectShape>(p.shapes_since(0));
    });
    frame();
  }
  void frame() {
    auto r = h.run();
    tree = r.tree();
    repaint = r.output.repaint_delay;
    cursor = r.cursor();
  }
  Rect rect(std::string_view prefix) const {
    auto r = testing::latest_rect(std::string(prefix) + std::string(row.label));
    EXPECT_TRUE(r) << prefix;
    return r.value_or(Rect{});
  }
  bool has(std::string_view prefix) const {
    return testing::latest_rect(std::string(prefix) + std::string(row.label)).has_value();
  }
  // The slider and the typed field carry the same label, so the role tells them apart. The pointer
  // goes into `tree`, which the next frame() replaces; it is not to be kept past that.
  const vask_toolkit::Node* node(vask_toolkit::Role role) const {
    for (const auto& [id, n] : tree.nodes)
      if (n.role == role && n.label == row.label) return &n;
    return nullptr;
  }
  // Starts a drag on the label, puts the value back to `from` and moves dx more.
  void drag_label(float dx, Modifiers mods = {}) {
    // The first 8 points only get the drag going. Whatever they scrubbed is undone by restoring
    // `from`, so the result depends on dx alone: five moves of dx / 5, each in its own frame.
    const double from = value;
    Vec2 c = rect("dialog:label:").center();
    h.set_modifiers(mods);
    h.move_to(c);
    h.press(c);
    frame();
    c.x += 8;
    h.move_to(c);
    frame();
    frame();
    value = from;
    for (int i = 1; i <= 5; ++i) {
      h.move_to({c.x + dx * static_cast<float>(i) / 5, c.y});
      frame();
    }
    h.release({c.x + dx, c.y});
    frame();
    h.set_modifiers({});
  }
  void focus_field() {
    h.click_at(rect("dialog:widget:").center());
    frame();
  }
  // After the focusing click, Backspace, text and Enter are handled in one frame. A single
  // Backspace empties the field because taking the focus selected the whole text; otherwise "abc"
  // would be noted together with rests of the old number.
  void type_in(const std::string& text) {
    focus_field();
    h.key(Key::Backspace);
    h.type(text);
    h.key(Key::Enter);
    frame();
  }
};

TEST(SliderRow, WideOrStacked) {
  const auto t = vask_theme::Tokens::current();
  RowRig wide(10, basic(), 500);
  EXPECT_FLOAT_EQ(wide.rect("dialog:row:").height(), t.size[15]);

  RowRig narrow(10, basic(), 200);
  EXPECT_FLOAT_EQ(narrow.rect("dialog:row:").height(), 2 * t.size[15] + t.space[0]);
  const Rect field = narrow.rect("dialog:widget:"), slider = narrow.rect("dialog:slider:");
  EXPECT_GT(slider.min.y, field.max.y);  // the slider is on the second line

  narrow.width = 500;
  narrow.frame();
  narrow.frame();
  EXPECT_FLOAT_EQ(narrow.rect("dialog:row:").height(), t.size[15]);

  // The form is as wide as the first one, so the label's length alone forces the second line.
  RowRig long_label(10, basic("A label far wider than any column could be"), 500);
  EXPECT_FLOAT_EQ(long_label.rect("dialog:row:").height(), 2 * t.size[15] + t.space[0]);
}

// 76 is the least width a field gets. A long number widens it, and the width is remembered in the
// toolkit context, so going back to 1 leaves it wide. A fresh rig has its own context and starts
// at 76 again.
TEST(SliderRow, FieldNeverNarrowsDuringARun) {
  RowRig r(1, basic());
  EXPECT_GE(r.rect("dialog:widget:").width(), 76);
  r.row.value_range = r.row.slider_range = {0, 1e9};
  r.value = 123456789.56;
  r.frame();
  const float wide = r.rect("dialog:widget:").width();
  EXPECT_GT(wide, 76);
  r.value = 1;
  r.frame();
  EXPECT_FLOAT_EQ(r.rect("dialog:widget:").width(), wide);

  RowRig fresh(1, basic());
  EXPECT_FLOAT_EQ(fresh.rect("dialog:widget:").width(), 76);
}

TEST(SliderRow, ScrubbingTheLabel) {
  struct Case {
    const char* name;
    Modifiers mods;
    double start, expect;
    double step = 0.5;
    std::optional<double> rate = std::nullopt;
  };
  // The negative step shows that each frame's move snaps on its own. At 0.2 a point, five moves of
  // 2 points add 0.4 each: 10.4 snaps to 10.5, then 10.9 to 11, 11.4 to 11.5, 11.9 to 12 and 12.4
  // to 12.5. Snapping the whole travel of 2 once would end at 12.
  const Case cases[] = {
      {"plain", {}, 10, 15},
      {"shift is a tenth, snapped to a tenth step", kShift, 10.02, 10.5},
      {"command is ten times", kCommand, 10, 60},
      {"clamped to the value range", kCommand, 90, 100},
      {"a step below zero snaps as its size does", {}, 10, 12.5, -0.5, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SliderRow row = basic();
    row.step = c.step;
    row.scrub_rate = c.rate;
    RowRig r(c.start, row);
    r.drag_label(10, c.mods);
    EXPECT_NEAR(r.value, c.expect, 1e-9);
  }
}

TEST(SliderRow, ScrubWithoutAStepIsNotDropped) {
  SliderRow row = basic();
  row.step = 0;
  row.scrub_rate = 1;
  RowRig r(10, row);
  r.drag_label(10);
  EXPECT_NEAR(r.value, 20, 1e-9);
}

TEST(SliderRow, MixedState) {
  SliderRow row = basic();
  row.mixed = true;
  // Equal to the value, so without `mixed` there would be no reset button.
  row.default_value = 10;
  RowRig r(10, row);
  EXPECT_TRUE(r.has("dialog:reset:"));  // shown whatever the value
  r.drag_label(20);
  EXPECT_EQ(r.value, 10);
  const vask_toolkit::Node* n = r.node(vask_toolkit::Role::SpinButton);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->value, "Mixed");
  EXPECT_EQ(n->number, 10);
  // The slider says "Mixed" too and keeps the number it holds.
  const vask_toolkit::Node* s = r.node(vask_toolkit::Role::Slider);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->value, "Mixed");
  EXPECT_EQ(s->number, 10);

  // Dragging the field does nothing; a typed number is taken.
  const Vec2 c = r.rect("dialog:widget:").center();
  r.h.move_to(c);
  r.h.press(c);
  r.frame();
  r.h.move_to({c.x + 30, c.y});
  r.frame();
  r.h.release({c.x + 30, c.y});
  r.frame();
  EXPECT_EQ(r.value, 10);
  r.type_in("5");
  EXPECT_EQ(r.value, 5);
}

TEST(SliderRow, ResetButton) {
  struct Case {
    double def;
    bool shown;
  };
  for (Case c : {Case{10.004, false}, Case{10.006, true}}) {
    SCOPED_TRACE(c.def);
    SliderRow row = basic();
    row.default_value = c.def;
    RowRig r(10, row);
    EXPECT_EQ(r.has("dialog:reset:"), c.shown);
  }
  SliderRow row = basic();
  // More decimals than the row shows, and off its 0.5 grid: the reset has to store the default
  // exactly, not 42.13 or 42.
  row.default_value = 42.125;
  RowRig r(10, row);
  r.h.click_at(r.rect("dialog:reset:").center());
  r.frame();
  EXPECT_EQ(r.value, 42.125);
  EXPECT_TRUE(r.last.changed);
}

TEST(SliderRow, UnreadableTextKeepsTheValueAndShowsANote) {
  RowRig r(10, basic());
  r.type_in("abc");
  EXPECT_EQ(r.value, 10);
  const Response field = *r.h.ctx().read_response(r.last.id);
  auto note = unread_note(r.h.ctx(), field);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->text, "abc");
  EXPECT_EQ(note->time, r.h.time());
  EXPECT_GT(r.note_shapes, 0u);
  // Without input no frame would come to take the note away, so the row has to ask for one itself.
  EXPECT_LE(r.repaint, 0.5);
  const Rect f = r.rect("dialog:widget:");
  // Right-aligned under the field, in a box outlined in the warning colour.
  const auto t = vask_theme::Tokens::current();
  ASSERT_EQ(r.note_boxes.size(), 1u);
  EXPECT_NEAR(r.note_boxes[0].rect.max.x, f.max.x + t.space[3], 0.5);
  EXPECT_NEAR(r.note_boxes[0].rect.min.y, f.max.y + t.space[0] - t.space[1], 0.5);
  EXPECT_EQ(r.note_boxes[0].stroke.color, testing::tk(t.warning));
  r.h.advance(3.9);
  r.frame();
  EXPECT_GT(r.note_shapes, 0u);
  r.h.advance(0.2);
  r.frame();
  EXPECT_EQ(r.note_shapes, 0u);  // gone after four seconds without further input
  EXPECT_EQ(r.rect("dialog:widget:"), f);

  // "Mixed" itself, and a field emptied of its number, keep the value without a note.
  for (const char* typed : {"Mixed", "", "\u00A0 "}) {
    RowRig m(10, basic());
    m.type_in(typed);
    EXPECT_EQ(m.value, 10) << '"' << typed << '"';
    EXPECT_FALSE(unread_note(m.h.ctx(), *m.h.ctx().read_response(m.last.id))) << '"' << typed << '"';
  }

  // The note quotes the committed text as typed, blanks and all; only "Mixed" itself is no
  // mistake to note.
  for (const char* typed : {" abc\u00A0", " Mixed"}) {
    RowRig b(10, basic());
    b.type_in(typed);
    EXPECT_EQ(b.value, 10);
    const auto quoted = unread_note(b.h.ctx(), *b.h.ctx().read_response(b.last.id));
    ASSERT_TRUE(quoted) << typed;
    EXPECT_EQ(quoted->text, typed);
  }
}

TEST(SliderRow, TheFocusedValueFieldKeepsTypingFromThePreferencesSearch) {
  RowRig r(40, basic());
  EXPECT_TRUE(settings_search::typing_free(r.h.ctx()));
  r.focus_field();
  r.frame();
  // key_sink equals the current pass number only if the field claimed the keyboard in the pass
  // just run, so the claim has to be renewed at each pass.
  EXPECT_EQ(settings_search::key_sink(r.h.ctx()), r.h.ctx().cumulative_pass_nr());
  EXPECT_FALSE(settings_search::typing_free(r.h.ctx()));
}

// Shift: 10 x 0.5 = 5, so 10 becomes 15, and 98 stops at 100 instead of 103. Alt: 0.5 / 10 = 0.05,
// so 10 becomes 9.95.
TEST(SliderRow, KeySteps) {
  struct Case {
    const char* name;
    Modifiers mods;
    Key key;
    double start, expect;
  };
  const Case cases[] = {
      {"shift up is ten steps", kShift, Key::ArrowUp, 10, 15},
      {"alt down is a tenth step", kAlt, Key::ArrowDown, 10, 9.95},
      {"clamped", kShift, Key::ArrowUp, 98, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowRig r(c.start, basic());
    r.focus_field();
    r.h.key(c.key, c.mods);
    r.frame();
    EXPECT_NEAR(r.value, c.expect, 1e-9);
  }
}

// With a step of 0 the slider's arrow keys are still its own, and move nothing.
TEST(SliderRow, ARowWithoutAStepKeepsItsValueOnTheSlidersArrowKeys) {
  SliderRow row = basic();
  row.step = 0;
  RowRig r(10, row);
  vask_toolkit::Id slider;
  for (const auto& [id, n] : r.tree.nodes)
    if (n.role == vask_toolkit::Role::Slider) slider = id;
  r.h.ctx().request_focus(slider);
  r.frame();
  // Right and Up against one Left: with Up counted as an increase they would not cancel out, so an
  // unchanged value means that no key stepped.
  for (Key k : {Key::ArrowRight, Key::ArrowUp, Key::ArrowLeft}) r.h.key(k);
  r.frame();
  r.frame();
  EXPECT_EQ(r.value, 10);
  EXPECT_FALSE(r.last.changed);
  // The arrows did not carry the focus off to another widget either.
  EXPECT_TRUE(r.h.ctx().has_focus(slider));
}

// Stepped while its text is being typed, the field shows the stepped value and Enter keeps it.
TEST(SliderRow, AKeyStepWhileTypingShowsTheNewValueAndEnterKeepsIt) {
  RowRig r(40, basic());
  r.focus_field();
  r.frame();
  r.h.key(Key::ArrowUp, kShift);  // ten steps of 0.5
  r.frame();
  EXPECT_NEAR(r.value, 45, 1e-9);
  // Enter commits the field's text. Had the step left "40.00" in it, the value would fall back to
  // 40 here.
  r.h.key(Key::Enter);
  r.frame();
  EXPECT_NEAR(r.value, 45, 1e-9) << "Enter keeps what the keys made";
}

TEST(SliderRow, TypedNumbers) {
  // Static, because the row only borrows the suffix list through a span.
  static constexpr std::string_view kPercent[] = {" %"};
  struct Case {
    const char* typed;
    double start, expect;
    bool length = false;
    bool suffix = false;
    double scale = 1;
  };
  // "+0.2" counts from the value at focus: 10 + 0.2. An eighth of an inch is 25.4 / 8 = 3.175 mm.
  // At scale 100, "50" is 50 / 100 = 0.5 and "+10" adds 0.1 to 0.1. 10.2, 3.175 and 3.2 are no
  // multiples of the step 0.5: typed numbers are not snapped.
  const Case cases[] = {
      {"50 %", 10, 50, false, true},
      {"50 % %", 10, 50, false, true},
      {"+0.2", 10, 10.2},
      {"1/8in", 10, 3.175, true},
      {"2*1.6", 10, 3.2},
      // Shown as value × 100: what is typed is in shown units.
      {"50", 0.1, 0.5, false, false, 100},
      {"+10", 0.1, 0.2, false, false, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SliderRow row = basic();
    if (c.length) row.unit_kind = Length{false};
    if (c.suffix) row.suffixes = kPercent;
    row.scale = c.scale;
    RowRig r(c.start, row);
    r.type_in(c.typed);
    EXPECT_NEAR(r.value, c.expect, 1e-9);
    EXPECT_TRUE(r.last.changed);
  }
}

// 0.123456 x 100 = 12.3456, with three decimals 12.346. Field and slider both report that shown
// number to the tree, not the stored value.
TEST(SliderRow, AccessibilityAndNames) {
  SliderRow row = basic();
  row.scale = 100;
  row.decimals = 3;
  row.unit = " %";
  row.value_range = row.slider_range = {0, 1};
  RowRig r(0.123456, row);
  const vask_toolkit::Node* n = r.node(vask_toolkit::Role::SpinButton);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->value, "12.346 %");
  EXPECT_EQ(n->number, 12.346);
  const vask_toolkit::Node* s = r.node(vask_toolkit::Role::Slider);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->number, 12.346);
  for (const char* name : {"dialog:row:", "dialog:label:", "dialog:widget:", "dialog:slider:", "dialog:slider_track:"})
    EXPECT_TRUE(r.has(name)) << name;
  EXPECT_FALSE(r.has("dialog:reset:"));
  EXPECT_TRUE(registry::HANDLES.with([](auto& items) {
    for (const auto& i : items)
      if (*i.name == "dialog:Gain") return true;
    return false;
  }));
}

TEST(SliderRow, EndTextsShowWhileTheSliderHasTheKeyboard) {
  SliderRow row = basic();
  row.ends = std::pair<std::string_view, std::string_view>{"Soft", "Hard"};
  size_t painted = 0;
  RowRig r(10, row);
  ASSERT_TRUE(r.node(vask_toolkit::Role::Slider));
  vask_toolkit::Id slider;
  for (const auto& [id, n] : r.tree.nodes)
    if (n.role == vask_toolkit::Role::Slider) slider = id;
  // The layer id has to be built just as the slider builds it; with another one the checks for 0
  // shapes would pass whatever was painted.
  auto ends_painted = [&] {
    return vask_toolkit::Painter(r.h.ctx(), {vask_toolkit::Order::Tooltip, slider.with("ends")}, r.h.ctx().screen_rect())
        .shape_count();
  };
  // Replaces the rig's callback to count the shapes within the pass, right after the row has
  // painted. Rect and "form" id are the same as in the rig, so the slider id found above stays
  // valid.
  r.h.set_ui([&](Ui& ui) {
    registry::RECTS.with([](auto& items) { items.clear(); });
    auto form = ui.child(Rect::from_min_size({10, 10}, {r.width, 200}), vask_toolkit::Direction::TopDown,
                         ui.make_id("form"));
    r.last = slider_row(form, r.value, r.row);
    painted = ends_painted();
  });
  r.frame();
  EXPECT_EQ(painted, 0u);
  r.h.ctx().request_focus(slider);
  r.frame();
  r.frame();
  EXPECT_EQ(painted, 4u);  // two boxes, two texts
  // A window in the background keeps the focus record, but the slider has no keyboard there.
  r.h.set_window_focused(false);
  r.frame();
  r.frame();
  EXPECT_TRUE(r.h.ctx().has_focus(slider));
  EXPECT_EQ(painted, 0u);
}

TEST(SliderRow, HoveringTheFieldOrLabelShowsTheResizeCursor) {
  RowRig r(10, basic());
  r.h.move_to(r.rect("dialog:widget:").center());
  r.frame();
  r.frame();
  EXPECT_EQ(r.cursor, vask_toolkit::CursorIcon::ResizeHorizontal);
  r.focus_field();
  r.frame();
  EXPECT_NE(r.cursor, vask_toolkit::CursorIcon::ResizeHorizontal);
  r.h.move_to(r.rect("dialog:label:").center());
  r.frame();
  r.frame();
  EXPECT_EQ(r.cursor, vask_toolkit::CursorIcon::ResizeHorizontal);
}

// The help text is the hover text of the label, the field and the slider; without one only the
// label has a hover text, its own.
TEST(SliderRow, HoverTextsFollowTheHelpText) {
  const struct {
    const char* help;
    const char* prefix;
    const char* want;  // null: no tooltip
  } cases[] = {
      {"", "dialog:label:", "Gain"},          {"", "dialog:widget:", nullptr},
      {"", "dialog:slider:", nullptr},        {"Boost", "dialog:label:", "Boost"},
      {"Boost", "dialog:widget:", "Boost"},   {"Boost", "dialog:slider:", "Boost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.help) + " " + c.prefix);
    SliderRow row = basic();
    row.help = c.help;
    RowRig r(10, row);
    r.h.move_to(r.rect(c.prefix).center());
    r.frame();
    r.h.advance(1);
    r.frame();
    r.frame();
    const vask_toolkit::Node* tip = nullptr;
    for (const auto& [id, n] : r.tree.nodes)
      if (n.role == vask_toolkit::Role::Tooltip) tip = &n;
    if (!c.want) {
      // The message is evaluated only when the check fails, and then tip is not null.
      EXPECT_EQ(tip, nullptr) << tip->label;
      continue;
    }
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->label, c.want);
  }
}

TEST(SliderRow, DisplayAndRounding) {
  SliderRow row = basic();
  row.unit = "mm";
  EXPECT_EQ(display_text(row, 3.5), "3.50mm");
  row.mixed = true;
  EXPECT_EQ(display_text(row, 3.5), "Mixed");
  // Halves go away from zero; rounding to even would give 2 and -2.
  EXPECT_EQ(round_places(2.5, 0), 3);
  EXPECT_EQ(round_places(-2.5, 0), -3);
  EXPECT_EQ(round_places(1.0 / 3, 40), std::round(1.0 / 3 * 1e12) / 1e12);
}

}  // namespace
}  // namespace vask_ui::slider_row

