/*
 * Checks a text field's context menu by sending pointer, key, typing and paste events through a
 * test harness and looking at text, selection, focus and clipboard afterwards. FieldMenu rebuilds
 * the field and its menu on each frame and gathers what the frames put out, because one action
 * takes several frames and a copy or a paste request shows in a single frame's result. Events only
 * queue up until the next frame runs, so the helpers send input first, then run frames, and only
 * then are expectations checked. The table at the end, and half of the hidden-text test, call
 * apply() directly without any UI.
 */
#include "vask/ui/text_menu.hpp"

#include <gtest/gtest.h>

#include "vask/base/utf8.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/ui/menu.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::text_menu {
namespace {

using vask_toolkit::Id;
using vask_toolkit::Key;
using vask_toolkit::Modifiers;
using vask_toolkit::PointerButton;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;

// One text field with its menu, driven as a person would.
class FieldMenu {
 public:
  // Runs one frame at once, so the field has been laid out before the first input. The UI callback
  // holds `this` and runs on every later frame, so the object must stay where it was built.
  explicit FieldMenu(std::string text, bool editable = true, bool hidden = false)
      : text_(std::move(text)), editable_(editable), hidden_(hidden) {
    h_.set_ui([this](Ui& ui) {
      registry::clear_handles();
      Response r = vask_toolkit::text_edit_singleline(ui, text_, {}, field_);
      // The buffer works on text_ itself, the same string the field edits; what the menu cuts is
      // gone from the field without copying anything back.
      StringBuffer buf(text_, editable_);
      menu(ui, r, buf, hidden_);
      // Looked at only after menu() has had the response, and kept from then on: the response is
      // new each frame, while the helpers run several frames per call.
      if (r.changed) changed_ = true;
    });
    frame();
  }
  vask_toolkit::testing::Harness& h() { return h_; }
  vask_toolkit::Context& ctx() { return h_.ctx(); }
  const std::string& text() const { return text_; }
  Id field() const { return field_; }
  bool changed() const { return changed_; }
  bool menu_open() { return menu::Menu::is_open(h_.ctx(), menu::menu_id(field_)); }
  const vask_toolkit::testing::FrameResult& last() const { return last_; }
  std::optional<std::string> copied() const { return copied_; }
  bool paste_asked() const { return paste_asked_; }

  // Every helper has to run its frames through here and not through h_.run(), or a copy made in
  // between is lost. copied_ keeps the latest copy and paste_asked_ is never reset, so both speak
  // for the whole life of the object.
  vask_toolkit::testing::FrameResult& frame() {
    last_ = h_.run();
    if (last_.clipboard()) copied_ = last_.clipboard();
    for (const auto& c : last_.commands())
      if (std::holds_alternative<vask_toolkit::command::RequestPaste>(c)) paste_asked_ = true;
    return last_;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // The x of the boundary before character `i` of the text (monospaced Hack at the body size).
  float x_of(size_t i) {
    // The text begins 4 points from the left edge, and each character adds the advance measured on
    // "0". With an advance of 7, the boundary before character 3 is at 4 + 21 = 25. This holds
    // only for left-to-right text in one monospaced font.
    const float advance =
        ctx().layout_no_wrap("0", ctx().style().font(vask_toolkit::TextStyle::body()), vask_toolkit::Color::white())->size().x;
    return 4 + advance * static_cast<float>(i);
  }
  // Two points past the boundary, so that a press puts the cursor before character `i` and not
  // after it.
  Vec2 at_char(size_t i) { return {x_of(i) + 2, 10}; }

  // The click also puts the cursor before the first character and drops any selection. A failed
  // ASSERT leaves only this helper, not the test that called it.
  void focus() {
    h_.click_at(at_char(0));
    frames(4);
    ASSERT_TRUE(ctx().has_focus(field_));
  }
  void key(Key k, Modifiers m = {}) {
    h_.key(k, m);
    frames(2);
  }
  // Press and release of the secondary button, in separate frames.
  void secondary_click(Vec2 p) {
    h_.move_to(p);
    frame();
    h_.press(p, PointerButton::Secondary);
    frame();
    h_.release(p, PointerButton::Secondary);
    frames(3);
  }
  // Rows are found here by command name, such as "text_copy", while row_enabled() wants the
  // visible label, such as "Copy".
  std::optional<Rect> row(std::string_view command) {
    return vask_ui::testing::latest_rect("menu:" + std::string(command));
  }
  // Reads the accessibility tree of the last frame. A missing row is recorded as a failure, since
  // the false returned here would otherwise satisfy an EXPECT_FALSE for a row that isn't there.
  bool row_enabled(std::string_view label) const {
    for (const auto& [id, node] : last_.tree().nodes)
      if (node.label == label && node.role == vask_toolkit::Role::MenuItem) return !node.disabled;
    ADD_FAILURE() << "no row " << label;
    return false;
  }
  void choose(std::string_view command) {
    auto r = row(command);
    ASSERT_TRUE(r) << command;
    // The pointer rests on the row before the click, and the frames after it give the command time
    // to reach the field and the clipboard.
    h_.move_to(r->center());
    frames(2);
    h_.click_at(r->center());
    frames(4);
  }
  // Press and release of the secondary button in one frame, as the X server may send them.
  void quick_secondary_click(Vec2 p) {
    h_.move_to(p);
    frame();
    h_.press(p, PointerButton::Secondary);
    h_.release(p, PointerButton::Secondary);
    frames(3);
  }
  // Selects characters [lo, hi) with the cursor ending at lo.
  void select(size_t lo, size_t hi) {
    // For select(6, 11) in "hello world", End puts the cursor at 11, the first loop has nothing to
    // do, and five Shift+Left presses take the cursor to 6. The anchor stays at 11, so Selection
    // names the cursor first and the anchor second. `hi` must not exceed the number of characters.
    focus();
    key(Key::End);
    for (size_t i = vask_base::utf8_chars(text_); i > hi; --i) key(Key::ArrowLeft);
    for (size_t i = hi; i > lo; --i) key(Key::ArrowLeft, Modifiers::shift_only());
    auto s = vask_toolkit::text_edit_selection(ctx(), field_);
    ASSERT_TRUE(s);
    ASSERT_EQ(*s, (Selection{lo, hi}));
  }

 private:
  vask_toolkit::testing::Harness h_{{400, 300}};
  std::string text_;
  bool editable_, hidden_;
  Id field_ = Id::from("field");
  bool changed_ = false, paste_asked_ = false;
  std::optional<std::string> copied_;
  vask_toolkit::testing::FrameResult last_;
};

TEST(TextMenu, ASecondaryClickInsideTheSelectionKeepsItForCopy) {
  FieldMenu f("hello world");
  f.select(6, 11);
  // Character 8 is the "r" of "world", inside [6, 11).
  f.secondary_click(f.at_char(8));
  ASSERT_TRUE(f.menu_open());
  EXPECT_TRUE(f.row_enabled("Cut"));
  EXPECT_TRUE(f.row_enabled("Copy"));
  f.choose("text_copy");
  EXPECT_EQ(f.copied(), "world");
  EXPECT_FALSE(f.menu_open());
  EXPECT_EQ(f.text(), "hello world");
}

TEST(TextMenu, AQuickSecondaryClickInsideTheSelectionKeepsItToo) {
  FieldMenu f("hello world");
  f.select(6, 11);
  f.quick_secondary_click(f.at_char(8));
  ASSERT_TRUE(f.menu_open());
  EXPECT_TRUE(f.row_enabled("Copy"));
  f.choose("text_copy");
  EXPECT_EQ(f.copied(), "world");
}

// The menu's keys read the way the host writes chords: plainly off macOS.
TEST(TextMenu, ItsKeysReadAsTheHostWritesThem) {
  vask_toolkit::testing::Harness h({400, 300});
  std::string text = "hello";
  const Id field = Id::from("field");
  std::vector<std::string> texts;
  h.set_ui([&](Ui& ui) {
    Response r = vask_toolkit::text_edit_singleline(ui, text, {}, field);
    StringBuffer buf(text, true);
    menu(ui, r, buf, false);
    texts.clear();
    // Reads the menu's own layer from its first shape, which works only after menu() has painted
    // in this frame. The list is emptied on each frame, so the check below sees the last frame
    // alone.
    const vask_toolkit::Painter p(ui.ctx(), {vask_toolkit::Order::Foreground, menu::level_id(menu::menu_id(field), 0)},
                                  Rect::everything());
    for (const auto& cs : p.shapes_since(0))
      if (const auto* t = std::get_if<vask_toolkit::shape::Text>(&cs.shape)) texts.push_back(t->galley->text());
  });
  h.run();
  h.press({20, 10}, PointerButton::Secondary);
  h.run();
  h.release({20, 10}, PointerButton::Secondary);
  for (int i = 0; i < 4; ++i) h.run();
  ASSERT_TRUE(menu::Menu::is_open(h.ctx(), menu::menu_id(field)));
  for (const char* key : {"Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), menu::kPlainChords ? key : menu::chord_label(key)), texts.end())
        << key;
}

// The field keeps the keyboard while the window is in the background, and so does the kept
// selection: a secondary click that brings the window forward still copies what was selected.
TEST(TextMenu, ASecondaryClickThatBringsTheWindowForwardKeepsTheSelection) {
  FieldMenu f("hello world");
  f.select(6, 11);
  f.h().set_window_focused(false);
  f.h().move_to(f.at_char(8));
  f.frames(3);
  // Focus comes back and the button goes down before the same frame, so the field learns of both
  // at once.
  f.h().set_window_focused(true);
  f.h().press(f.at_char(8), PointerButton::Secondary);
  f.frame();
  f.h().release(f.at_char(8), PointerButton::Secondary);
  f.frames(3);
  ASSERT_TRUE(f.menu_open());
  EXPECT_TRUE(f.row_enabled("Copy"));
  f.choose("text_copy");
  EXPECT_EQ(f.copied(), "world");
}

TEST(TextMenu, ASecondaryClickOutsideTheSelectionCollapsesIt) {
  FieldMenu f("hello world");
  f.select(6, 11);
  // Character 2 lies before the selection, so the press moves the cursor there. Cut and Copy have
  // nothing left to act on; Paste and Select All don't need a selection.
  f.secondary_click(f.at_char(2));
  ASSERT_TRUE(f.menu_open());
  EXPECT_FALSE(f.row_enabled("Cut"));
  EXPECT_FALSE(f.row_enabled("Copy"));
  EXPECT_TRUE(f.row_enabled("Paste"));
  EXPECT_TRUE(f.row_enabled("Select All"));
}

TEST(TextMenu, CutTakesTheSelectionOutOfTheField) {
  FieldMenu f("hello world");
  f.select(5, 11);
  f.secondary_click(f.at_char(8));
  f.choose("text_cut");
  EXPECT_EQ(f.copied(), " world");
  EXPECT_EQ(f.text(), "hello");
  EXPECT_TRUE(f.changed());
  // Typing goes on at the cut, in the field's own buffer.
  f.frames(3);
  // The "!" ends up after "hello" only if the field's cursor followed the cut to character 5.
  f.h().type("!");
  f.frames(3);
  EXPECT_EQ(f.text(), "hello!");
}

TEST(TextMenu, AReadOnlyFieldCopiesButDoesNotCut) {
  // Only the StringBuffer is told that the text is read-only; the field is built the same way as
  // an editable one.
  FieldMenu f("hello world", false);
  f.select(0, 5);
  f.secondary_click(f.at_char(2));
  ASSERT_TRUE(f.menu_open());
  EXPECT_FALSE(f.row_enabled("Cut"));
  EXPECT_FALSE(f.row_enabled("Paste"));
  f.choose("text_copy");
  EXPECT_EQ(f.copied(), "hello");
}

TEST(TextMenu, SelectAllIsOffOnAnEmptyFieldAndElseSelectsEverything) {
  FieldMenu empty("");
  empty.focus();
  empty.secondary_click(empty.at_char(0));
  ASSERT_TRUE(empty.menu_open());
  EXPECT_FALSE(empty.row_enabled("Select All"));

  FieldMenu f("abc");
  f.focus();
  f.secondary_click(f.at_char(1));
  f.choose("text_select_all");
  f.frames(3);
  // The cursor is at the end and the anchor at the start, the reverse of what select() leaves.
  EXPECT_EQ(vask_toolkit::text_edit_selection(f.ctx(), f.field()), (Selection{3, 0}));
  EXPECT_TRUE(f.ctx().has_focus(f.field()));
}

TEST(TextMenu, PastedTextArrivesInTheFocusedField) {
  FieldMenu f("ab");
  f.focus();
  f.key(Key::End);
  f.secondary_click(f.at_char(2));
  f.choose("text_paste");
  EXPECT_TRUE(f.paste_asked());
  f.frames(2);
  EXPECT_TRUE(f.ctx().has_focus(f.field()));
  // Choosing Paste only asks the host for the clipboard. The test plays the host and sends the
  // text later, which is why the field must have the keyboard again by then.
  f.h().push(vask_toolkit::event::Paste{"XY"});
  f.frames(3);
  EXPECT_EQ(f.text(), "abXY");
}

TEST(TextMenu, HiddenTextNeverLeavesTheField) {
  FieldMenu f("secret", true, true);
  f.select(0, 6);
  f.secondary_click(f.at_char(2));
  ASSERT_TRUE(f.menu_open());
  EXPECT_FALSE(f.row_enabled("Cut"));
  EXPECT_FALSE(f.row_enabled("Copy"));

  std::string s = "secret";
  StringBuffer buf(s);
  for (Edit e : {Edit::Cut, Edit::Copy}) {
    // The selection runs backwards over all six characters, so only the last argument, which marks
    // the text as hidden, keeps Cut and Copy from acting.
    EditOutcome o = apply(buf, Selection{6, 0}, e, true);
    EXPECT_FALSE(o.copy);
    EXPECT_FALSE(o.changed);
  }
  EXPECT_EQ(s, "secret");
}

// The Escape is the menu's: the field neither lets go of the keyboard nor takes back what
// was typed into it since it took the keyboard.
TEST(TextMenu, EscapeClosesAndGivesTheFieldTheKeyboard) {
  FieldMenu f("abc");
  f.focus();
  f.key(Key::End);
  f.h().type("xy");
  f.frames(2);
  ASSERT_EQ(f.text(), "abcxy");
  f.secondary_click(f.at_char(1));
  ASSERT_TRUE(f.menu_open());
  f.key(Key::Escape);
  f.frames(2);
  EXPECT_FALSE(f.menu_open());
  EXPECT_TRUE(f.ctx().has_focus(f.field()));
  EXPECT_EQ(f.text(), "abcxy");
  f.h().type("z");
  f.frames(2);
  EXPECT_EQ(f.text(), "azbcxy") << "the cursor stays where the secondary press put it";
}

// The menu's keys move through the menu only: End and Home don't move the field's cursor
// out of the selection the menu acts on.
TEST(TextMenu, KeysThatWalkTheMenuLeaveTheFieldAlone) {
  FieldMenu f("hello world");
  f.select(6, 11);
  f.key(Key::F10, Modifiers::shift_only());
  ASSERT_TRUE(f.menu_open());
  // The last End lands on the bottom row and two steps up reach Copy, the row that Enter then
  // picks.
  for (Key k : {Key::End, Key::Home, Key::End, Key::ArrowUp, Key::ArrowUp}) f.key(k);
  EXPECT_EQ(vask_toolkit::text_edit_selection(f.ctx(), f.field()), (Selection{6, 11}));
  f.key(Key::Enter);
  EXPECT_EQ(f.copied(), "world");
  EXPECT_FALSE(f.menu_open());
  EXPECT_TRUE(f.ctx().has_focus(f.field()));
}

// A field of right-to-left text steps its cursor by the arrows itself (not through ImGui).
TEST(TextMenu, ArrowsOfAnOpenMenuDontStepARightToLeftField) {
  FieldMenu f("\u05e9\u05dc\u05d5\u05dd abc");
  f.focus();
  f.key(Key::A, Modifiers::cmd());
  const auto all = vask_toolkit::text_edit_selection(f.ctx(), f.field());
  ASSERT_TRUE(all && !all->collapsed());
  f.key(Key::F10, Modifiers::shift_only());
  ASSERT_TRUE(f.menu_open());
  // The same key would collapse the selection if the field saw it too.
  f.key(Key::ArrowLeft);
  EXPECT_FALSE(f.menu_open()) << "Left closes a menu without submenus";
  EXPECT_EQ(vask_toolkit::text_edit_selection(f.ctx(), f.field()), all);
}

TEST(TextMenu, ShiftF10OpensTheMenuOfTheFocusedField) {
  FieldMenu f("abc");
  f.focus();
  f.key(Key::F10, Modifiers::shift_only());
  EXPECT_TRUE(f.menu_open());
}

TEST(TextMenuApply, EditsCountCharactersNotBytes) {
  const struct {
    std::string text;
    std::optional<Selection> sel;
    Edit edit;
    bool editable;
    std::string text_after;
    std::optional<std::string> copy;
    Selection sel_after;
    bool changed, paste;
  } cases[] = {
      {"a\u00e9\u2713b", Selection{3, 1}, Edit::Cut, true, "ab", "\u00e9\u2713", {1, 1}, true, false},
      {"a\u00e9\u2713b", Selection{1, 3}, Edit::Copy, true, "a\u00e9\u2713b", "\u00e9\u2713", {1, 3}, false, false},
      {"abc", Selection{1, 1}, Edit::Cut, true, "abc", std::nullopt, {1, 1}, false, false},
      {"abc", Selection{0, 2}, Edit::Cut, false, "abc", std::nullopt, {0, 2}, false, false},
      {"abc", Selection{0, 99}, Edit::Copy, true, "abc", "abc", {0, 3}, false, false},
      {"abc", std::nullopt, Edit::Paste, true, "abc", std::nullopt, {3, 3}, false, true},
      {"abc", std::nullopt, Edit::Paste, false, "abc", std::nullopt, {3, 3}, false, false},
      {"\u00e9t\u00e9", Selection{1, 1}, Edit::SelectAll, true, "\u00e9t\u00e9", std::nullopt, {3, 0}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " edit " + std::to_string(static_cast<int>(c.edit)));
    std::string s = c.text;
    StringBuffer buf(s, c.editable);
    EditOutcome o = apply(buf, c.sel, c.edit, false);
    EXPECT_EQ(s, c.text_after);
    EXPECT_EQ(o.copy, c.copy);
    EXPECT_EQ(o.selection, c.sel_after);
    EXPECT_EQ(o.changed, c.changed);
    EXPECT_EQ(o.paste, c.paste);
  }
}

}  // namespace
}  // namespace vask_ui::text_menu
