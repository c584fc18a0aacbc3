// Wheel units and the command-wheel zoom, pointer movement, touch spread and text-field focus.
#include <gtest/gtest.h>

#include <cmath>

#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/widgets.hpp"

namespace vask_toolkit {
namespace {

using testing::Harness;

struct Seen {
  Vec2 scroll;
  float zoom = 0;
  Vec2 pointer_delta;
  std::optional<MultiTouch> touch;
};

Seen run_with(Harness& h, std::vector<Event> events) {
  Seen s;
  h.set_context_ui([&](Context& ctx) {
    s.scroll = ctx.input().scroll_delta();
    s.zoom = ctx.input().zoom_delta();
    s.pointer_delta = ctx.input().pointer_delta();
    s.touch = ctx.input().multi_touch();
  });
  for (Event& e : events) h.push(std::move(e));
  h.run();
  return s;
}

TEST(Input, WheelUnitsBecomePointsAndTheCommandWheelZooms) {
  const Modifiers cmd = Modifiers::cmd();
  struct Case {
    std::vector<Event> events;
    Vec2 scroll;
    float zoom_points;  // the zoom as points of command-wheel: zoom = e^(points / 200)
  };
  const std::vector<Case> cases = {
      {{event::Scroll{{3, -4}, ScrollUnit::Point, {}}}, {3, -4}, 0},
      {{event::Scroll{{1, -2}, ScrollUnit::Line, {}}}, {40, -80}, 0},
      {{event::Scroll{{0, 1}, ScrollUnit::Page, {}}}, {0, 600}, 0},  // a page is the screen's height
      {{event::Scroll{{0, 50}, ScrollUnit::Point, cmd}}, {0, 0}, 50},
      {{event::Scroll{{0, -1}, ScrollUnit::Line, cmd}, event::Scroll{{2, 2}, ScrollUnit::Point, {}}}, {2, 2}, -40},
      {{event::Scroll{{0, 30}, ScrollUnit::Point, Modifiers::shift_only()}}, {0, 30}, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Harness h({800, 600});
    Seen s = run_with(h, cases[i].events);
    EXPECT_EQ(s.scroll, cases[i].scroll) << i;
    EXPECT_NEAR(s.zoom, std::exp(cases[i].zoom_points / 200), 1e-5) << i;
  }
}

TEST(Input, WheelOptionsChangeLineSizeAndZoomSpeed) {
  Harness h({800, 600});
  h.ctx().input_mut().options_mut() = InputOptions{10, 0.01f};
  Seen s = run_with(h, {event::Scroll{{0, 2}, ScrollUnit::Line, {}}, event::Scroll{{0, 30}, ScrollUnit::Point, Modifiers::cmd()},
                        event::Zoom{2}});
  EXPECT_EQ(s.scroll, (Vec2{0, 20}));
  EXPECT_NEAR(s.zoom, 2 * std::exp(0.3f), 1e-5);
}

TEST(Input, PointerDeltaIsThisFramesMovement) {
  Harness h;
  EXPECT_EQ(run_with(h, {event::PointerMoved{{10, 10}}}).pointer_delta, (Vec2{0, 0}));  // unknown before
  EXPECT_EQ(run_with(h, {event::PointerMoved{{14, 11}}, event::PointerMoved{{20, 5}}}).pointer_delta, (Vec2{10, -5}));
  EXPECT_EQ(run_with(h, {}).pointer_delta, (Vec2{0, 0}));
  EXPECT_EQ(run_with(h, {event::PointerGone{}}).pointer_delta, (Vec2{0, 0}));
}

TEST(Input, TwoFingersSpreadingZoom) {
  Harness h;
  auto touch = [](uint64_t id, TouchPhase phase, Vec2 pos) { return event::Touch{id, phase, pos, 1}; };
  Seen one = run_with(h, {touch(1, TouchPhase::Start, {100, 100})});
  EXPECT_FALSE(one.touch);
  Seen start = run_with(h, {touch(2, TouchPhase::Start, {200, 100})});
  ASSERT_TRUE(start.touch);
  EXPECT_EQ(start.touch->touches, 2u);
  EXPECT_EQ(start.touch->zoom_delta, 1);  // a gesture's first frame has nothing to compare
  Seen spread = run_with(h, {touch(2, TouchPhase::Move, {300, 100})});
  ASSERT_TRUE(spread.touch);
  EXPECT_FLOAT_EQ(spread.touch->zoom_delta, 2);
  Seen pinch = run_with(h, {touch(1, TouchPhase::Move, {200, 100})});
  ASSERT_TRUE(pinch.touch);
  EXPECT_FLOAT_EQ(pinch.touch->zoom_delta, 0.5f);
  Seen lifted = run_with(h, {touch(2, TouchPhase::End, {300, 100})});
  EXPECT_FALSE(lifted.touch);
}

TEST(Input, OnlyATextFieldWithTheKeyboardCountsAsTyping) {
  Harness h;
  std::string text;
  bool typing = false;
  Response field, other;
  h.set_ui([&](Ui& ui) {
    field = text_edit_singleline(ui, text, "name");
    other = button(ui, "Go");
    typing = ui.ctx().text_field_has_keyboard();
  });
  h.run();
  EXPECT_NE(field.id, other.id);  // both take automatic ids
  EXPECT_FALSE(typing);
  h.click_at(field.rect.center());
  h.run();
  h.run();
  EXPECT_TRUE(typing);
  h.click_at(other.rect.center());  // a click elsewhere takes the keyboard away
  h.run();
  h.run();
  EXPECT_NE(h.ctx().focused(), field.id);
  EXPECT_FALSE(typing);
  // A focused widget that is not a text field is not typing either.
  h.ctx().request_focus(other.id);
  h.run();
  EXPECT_EQ(h.ctx().focused(), other.id);
  EXPECT_FALSE(typing);
}

// Space or Enter on a focused button presses it, once a press; in a focused text field
// Space is typed and Enter presses nothing.
TEST(Input, SpaceAndEnterPressTheFocusedButton) {
  Harness h;
  std::string text;
  int pressed = 0;
  Response field, go;
  h.set_ui([&](Ui& ui) {
    field = text_edit_singleline(ui, text, "name");
    go = button(ui, "Go");
    if (go.clicked()) ++pressed;
  });
  h.run();
  h.ctx().request_focus(go.id);
  h.run();
  for (const Key k : {Key::Space, Key::Enter}) {
    h.key(k);
    h.run();
    h.run();
  }
  EXPECT_EQ(pressed, 2);
  h.key(Key::Space, Modifiers::cmd());  // a chord is no press
  h.run();
  EXPECT_EQ(pressed, 2);

  h.click_at(field.rect.center());
  h.run();
  h.run();
  h.push(event::Key{Key::Space, true, false, {}});
  h.type(" ");
  h.push(event::Key{Key::Space, false, false, {}});
  h.key(Key::Enter);
  for (int i = 0; i < 4; ++i) h.run();
  EXPECT_EQ(text, " ");
  EXPECT_EQ(pressed, 2);
}

// Keys come a press and a release at a time into a text field; a click that came after
// them acts only once every character before it is in the field.
TEST(Input, AClickAfterTypingSeesTheWholeText) {
  Harness h;
  std::string text;
  std::vector<std::string> seen;
  Response field, go;
  h.set_ui([&](Ui& ui) {
    field = text_edit_singleline(ui, text, "path");
    go = button(ui, "Save");
    if (go.clicked()) seen.push_back(text);
  });
  h.run();
  h.click_at(field.rect.center());
  h.run();
  h.run();
  for (const char c : std::string("jobs")) {
    const Key k = *key_from_name(std::string(1, static_cast<char>(c - 'a' + 'A')));
    h.push(event::Key{k, true, false, {}});
    h.type(std::string(1, c));
    h.push(event::Key{k, false, false, {}});
  }
  h.click_at(go.rect.center());
  for (int i = 0; i < 12; ++i) h.run();
  EXPECT_EQ(text, "jobs");
  EXPECT_EQ(seen, std::vector<std::string>{"jobs"});
}

}  // namespace
}  // namespace vask_toolkit

namespace vask_toolkit {
namespace {

TEST(Input, ATextFieldIsNamedByItsLabelElseByItsHint) {
  testing::Harness h;
  std::string a = "x", b = "y";
  Response labelled, hinted;
  h.set_ui([&](Ui& ui) {
    labelled = text_edit_singleline(ui, a, "#RRGGBB", Id::from("a"), "Hex colour");
    hinted = text_edit_singleline(ui, b, "name", Id::from("b"));
  });
  auto r = h.run();
  ASSERT_TRUE(r.tree().find(labelled.id) && r.tree().find(hinted.id));
  EXPECT_EQ(r.tree().find(labelled.id)->label, "Hex colour");
  EXPECT_EQ(r.tree().find(labelled.id)->value, "x");
  EXPECT_EQ(r.tree().find(hinted.id)->label, "name");
}

}  // namespace
}  // namespace vask_toolkit
