#include "vask/ui/value_focus.hpp"

#include <gtest/gtest.h>

#include "vask/ui/expr.hpp"
#include "vask/ui/field_test_util.hpp"

namespace vask_ui::value_focus {
namespace {

using testing::FieldRig;
using vask_toolkit::DragValue;
using vask_toolkit::Key;
using vask_toolkit::Response;
using vask_toolkit::Ui;

// A field showing two decimals of 1.23456.
struct Rounded : ::testing::Test {
  double value = 1.23456;
  FieldRig rig{[this](Ui& ui) { return add_plain_number(ui, DragValue(value).max_decimals(2)); }};
};

TEST_F(Rounded, ShowsTheRoundedText) {
  ASSERT_NE(rig.node(), nullptr);
  EXPECT_EQ(rig.node()->value, "1.23");
  EXPECT_EQ(rig.node()->number, 1.23456);
}

TEST_F(Rounded, FocusAndLeaveKeepTheExactValue) {
  rig.click_field();
  EXPECT_TRUE(rig.last().has_focus);
  rig.click_away();
  EXPECT_FALSE(rig.last().has_focus);
  EXPECT_EQ(value, 1.23456);
}

TEST_F(Rounded, EnterOnTheUnchangedTextKeepsTheExactValue) {
  rig.click_field();
  rig.key(Key::Enter);
  EXPECT_EQ(value, 1.23456);
  EXPECT_FALSE(rig.last().changed);
}

TEST_F(Rounded, TypedTextsAgainstTheShownOne) {
  const std::pair<std::string, double> cases[] = {
      {"1.23", 1.23456},    // the shown text stands for the exact value
      {" 1.23 ", 1.23456},  // spaces around it do not count
      {"\u00a01.23\u3000", 1.23456},  // nor do other white-space characters
      {"1.230", 1.23},      // another text is read
      {"7,5", 7.5},
      {"x", 1.23456},       // unreadable: kept
  };
  for (const auto& [typed, want] : cases) {
    value = 1.23456;
    rig.frame();
    rig.type_in(typed);
    EXPECT_EQ(value, want) << typed;
    for (int i = 0; i < 4; ++i) rig.frame();  // let the record go before the next case
  }
}

TEST_F(Rounded, EditingAwayAndBackStillMeansTheShownValue) {
  rig.click_field();
  rig.harness().key(Key::Backspace);
  rig.harness().type("9");
  rig.frame();
  rig.harness().key(Key::Backspace);
  rig.harness().type("1.23");
  rig.harness().key(Key::Enter);
  rig.frame();
  EXPECT_EQ(value, 1.23456);
}

TEST_F(Rounded, TheRecordGoesThreePassesAfterTheFocusLeft) {
  const auto key = shown_key(rig.last().id);
  EXPECT_FALSE(rig.ctx().temp<Shown>(key)) << "no record before the field had the keyboard";
  rig.click_field();
  auto rec = rig.ctx().temp<Shown>(key);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->text, "1.23");
  EXPECT_EQ(rec->value, 1.23456);
  rig.click_away();  // the focus leaves at the start of this pass; the last focused pass was before
  const uint64_t last_focused = rig.ctx().temp<Shown>(key)->pass;
  while (rig.ctx().cumulative_pass_nr() < last_focused + 2) {
    rig.frame();
    EXPECT_TRUE(rig.ctx().temp<Shown>(key)) << "pass " << rig.ctx().cumulative_pass_nr();
  }
  rig.frame();
  EXPECT_FALSE(rig.ctx().temp<Shown>(key));
  // A later focus starts from the value then current.
  value = 4.56789;
  rig.frame();
  rig.click_field();
  EXPECT_EQ(rig.ctx().temp<Shown>(key)->value, 4.56789);
}

TEST_F(Rounded, TheNoteStaysOnTheLastFocusedField) {
  EXPECT_FALSE(value_focus(rig.ctx()));
  rig.click_field();
  EXPECT_EQ(value_focus(rig.ctx()), rig.last().id);
  rig.click_away();
  rig.frame();
  EXPECT_EQ(value_focus(rig.ctx()), rig.last().id);
}

// Answers a fixed number of wheel steps and remembers what it was asked.
struct Stepper : expr::Language {
  mutable int64_t steps = 0;
  mutable bool hovered = false;
  int64_t wheel_steps(Ui&, vask_toolkit::Id, bool over) const override {
    hovered = over;
    return steps;
  }
};

TEST(WheelSteps, BecomeClampedUpAndDownPresses) {
  auto stepper = std::make_shared<Stepper>();
  double value = 0;
  FieldRig rig{[&](Ui& ui) {
    return add_plain_number(ui, DragValue(value).range(-1000, 1000).speed(1));
  }};
  fields::install_expressions(rig.ctx(), stepper);
  rig.click_field();
  const std::pair<int64_t, double> cases[] = {{250, 100}, {-7, 93}, {0, 93}, {-250, -7}};
  for (auto [steps, want] : cases) {
    stepper->steps = steps;
    rig.frame();
    stepper->steps = 0;
    EXPECT_EQ(value, want) << steps;
  }
  EXPECT_TRUE(stepper->hovered);  // the pointer rests where the field was clicked
  rig.harness().move_to({390, 190});
  rig.frame();
  EXPECT_FALSE(stepper->hovered);
}

TEST(WheelSteps, TheInstalledLanguageInjectsNone) {
  double value = 5;
  FieldRig rig{[&](Ui& ui) { return add_plain_number(ui, DragValue(value).speed(1)); }};
  fields::install_expressions(rig.ctx(), std::make_shared<expr::Language>());
  rig.click_field();
  rig.frame();
  EXPECT_EQ(value, 5);
}

// A numeric text editor stand-in: a focusable widget whose text the test sets.
struct Editors : ::testing::Test {
  std::string text_a, text_b;
  bool changed = false, stop = false;
  bool note_b = false;
  Response a, b;
  vask_toolkit::testing::Harness h{{400, 200}};
  Editors() {
    fields::install_expressions(h.ctx(), std::make_shared<expr::Language>());
    h.set_ui([this](Ui& ui) {
      a = ui.allocate_response({100, 20}, vask_toolkit::Sense::click_only());
      note_numeric_edit(ui, a, text_a, changed, stop);
      b = ui.allocate_response({100, 20}, vask_toolkit::Sense::click_only());
      if (note_b) note_numeric_edit(ui, b, text_b, changed, stop);
    });
    h.run();
  }
  void focus(const Response& r) {
    h.click_at(r.rect.center());
    h.run();
  }
  std::optional<NumericEdit> note() { return numeric_edit(h.ctx()); }
};

TEST_F(Editors, ANoteWhileAUnitIsTypedAfterANumber) {
  focus(a);
  const std::pair<std::string, bool> cases[] = {
      {"12 m", true}, {"12m", true}, {"(1+2)c", true}, {"3i", true}, {"1,5 c", true},
      {"12mm", false}, {"12", false}, {"12 x", false}, {"m", false}, {"x m", false}, {"12 mx", false},
      {"2*3 m", true}, {"", false},
      {"1\u03452m", true},  // a combining mark is no letter: the number is the 2 after it
  };
  for (const auto& [t, want] : cases) {
    text_a = t;
    changed = true;
    h.run();
    EXPECT_EQ(note().has_value(), want) << t;
    if (want) {
      EXPECT_EQ(note()->text, t);
      EXPECT_EQ(note()->editor, a.id);
    }
  }
}

TEST_F(Editors, AnUnchangedFrameKeepsTheTimeOrDropsAChangedText) {
  focus(a);
  text_a = "12 m";
  changed = true;
  h.run();
  const double written = note()->time;
  changed = false;
  h.advance(1);
  h.run();
  ASSERT_TRUE(note());
  EXPECT_EQ(note()->time, written);
  EXPECT_EQ(note()->pass, h.ctx().cumulative_pass_nr());
  text_a = "12 c";  // a different text without a change: the note is stale
  h.run();
  EXPECT_FALSE(note());
}

TEST_F(Editors, EnterStopAndLeavingRemoveTheEditorsOwnNote) {
  auto start = [&] {
    focus(a);
    text_a = "12 m";
    changed = true;
    h.run();
    ASSERT_TRUE(note());
  };
  start();
  h.key(Key::Enter);
  h.run();
  EXPECT_FALSE(note()) << "Enter";
  start();
  stop = true;
  h.run();
  stop = false;
  EXPECT_FALSE(note()) << "stop";
  start();
  h.click_at({390, 190});
  h.run();
  EXPECT_FALSE(note()) << "focus left";
  start();
  // The window's focus is the frame's own flag (the harness keeps it on): a frame without it.
  vask_toolkit::RawInput raw;
  raw.focused = false;
  raw.time = h.time() + 1;
  h.ctx().run(std::move(raw), [&](vask_toolkit::Context& c) {
    c.show_root([&](Ui& ui) {
      a = ui.allocate_response({100, 20}, vask_toolkit::Sense::click_only());
      note_numeric_edit(ui, a, text_a, changed, stop);
    });
  });
  EXPECT_FALSE(note()) << "window lost the keyboard";
}

TEST_F(Editors, OnlyAFocusedEditorRemovesAnotherEditorsNote) {
  focus(a);
  text_a = "12 m";
  changed = true;
  h.run();
  note_b = true;
  text_b = "12";
  h.run();  // b has no focus: it leaves a's note alone
  ASSERT_TRUE(note());
  EXPECT_EQ(note()->editor, a.id);
  focus(b);  // now b has the keyboard and its text ends in no unit
  EXPECT_FALSE(note());
}

TEST_F(Editors, NothingWithoutAnInstalledLanguage) {
  fields::install_expressions(h.ctx(), nullptr);
  focus(a);
  text_a = "12 m";
  changed = true;
  h.run();
  EXPECT_FALSE(note());
}

}  // namespace
}  // namespace vask_ui::value_focus
