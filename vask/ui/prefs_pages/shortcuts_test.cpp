#include "vask/ui/prefs_pages/shortcuts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vask/commands/registry.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/prefs/prefs_test_util.hpp"
#include "vask/ui/prefs_pages/pages.hpp"
#include "vask/ui/ui_text.hpp"

namespace vask_ui::prefs_pages {
namespace {

namespace tk = vask_toolkit;
namespace pk = vask_product::prefs;
using prefs::Cx;
using prefs::testing::Direct;
using prefs::testing::node;
using vask_commands::keys::Chord;
using vask_commands::keys::parse_chord;
using vask_commands::registry::Effect;
using vask_commands::registry::Row;
using vask_ui::testing::latest_rect;

Row row(std::string_view id, std::string label, std::string_view group, std::vector<std::string_view> chords,
        std::string_view scope = {}) {
  Row r;
  r.id = id;
  r.label = std::move(label);
  r.group = group;
  r.scope = scope;
  r.bare = true;
  for (std::string_view c : chords) r.defaults.push_back(*parse_chord(c));
  r.keys = r.defaults;
  return r;
}

// Close is listed apart from the rest of File; Print needs parameters and is not listed.
std::vector<Row> sample_rows() {
  std::vector<Row> rows;
  rows.push_back(row("file.open", "Open…", "File", {"Cmd+O"}));
  rows.push_back(row("file.save", "Save", "File", {"Cmd+S"}));
  rows.push_back(row("edit.undo", "Undo", "Edit", {"Cmd+Z"}));
  rows.push_back(row("file.close", "Close", "File", {"Cmd+W"}));
  rows.push_back(row("app.quit", "Quit", "App", {"Cmd+Q"}));
  rows.back().locked = true;
  rows.push_back(row("canvas.zoom", "Zoom", "View", {"Cmd+O"}, "canvas"));
  rows.push_back(row("job.send", "Send to cutter", "Jobs", {}));
  rows.back().effect = Effect::Machine;
  rows.push_back(row("job.four", "Four keys", "Jobs", {"F1", "F2", "F3", "F4"}));
  rows.push_back(row("job.print", "Print with…", "Jobs", {"Cmd+P"}));
  rows.back().bare = false;
  return rows;
}

struct ShortcutsPage {
  Direct d;
  std::vector<Row> rows = sample_rows();

  explicit ShortcutsPage(bool mac = true, std::string keys = {}) {
    d.schema = pk::shared({"a", "b", "c"});
    d.values = d.schema.defaults();
    d.values.put("shortcuts.keys", keys);
    d.host.commands = rows;
    d.host.mac = mac;
    d.draw = [](tk::Ui& ui, Cx& cx) { draw(ui, cx, "shortcuts"); };
    d.h.run_until_still();
  }
  std::string keys() const { return std::get<std::string>(*d.values.get("shortcuts.keys")); }
  tk::testing::FrameResult run() { return d.run(); }
  tk::testing::FrameResult click(std::string_view name) {
    const auto at = registry::latest_handle(name);
    EXPECT_TRUE(at) << name;
    d.h.click_at(at.value_or(tk::Vec2{-1, -1}));
    return d.run();
  }
  tk::testing::FrameResult press(tk::Key k, tk::Modifiers m = {}) {
    d.h.key(k, m);
    return d.run();
  }
  // Records one chord for a command: click, then the key press.
  void record(std::string_view start, tk::Key k, tk::Modifiers m = tk::Modifiers::cmd()) {
    click(start);
    press(k, m);
  }
};

bool has_label(const tk::TreeUpdate& t, std::string_view text) { return node(t, tk::Role::Label, text) != nullptr; }

TEST(ShortcutsText, EditsWriteTheCanonicalTextAndOnlyEdits) {
  ShortcutsPage p;
  EXPECT_EQ(p.keys(), "");
  p.record("shortcuts:add:file.open", tk::Key::O, {false, false, true, true, true});
  EXPECT_EQ(p.keys(), R"({"file.open":["Cmd+O","Cmd+Shift+O"]})");
  EXPECT_EQ(p.d.changed, std::vector<std::string>{"shortcuts.keys"});
  // Replacing the first key leaves one string's worth when the second goes.
  p.click("shortcuts:clear:file.open");
  EXPECT_EQ(p.keys(), R"({"file.open":""})");
  p.record("shortcuts:add:file.open", tk::Key::O);
  EXPECT_EQ(p.keys(), "") << "back at the defaults: no member, and never {}";
  p.record("shortcuts:add:file.save", tk::Key::D);
  EXPECT_EQ(p.keys(), R"({"file.save":["Cmd+S","Cmd+D"]})");
  p.record("shortcuts:key:file.save:0", tk::Key::E);
  EXPECT_EQ(p.keys(), R"({"file.save":["Cmd+E","Cmd+D"]})");
  p.click("shortcuts:reset:file.save");
  EXPECT_EQ(p.keys(), "");
}

TEST(ShortcutsText, ForeignMembersSurviveLockedOnesGoAndViewingNeverWrites) {
  const std::string odd = R"( {"zeta.gone":"Cmd+J", "app.quit":"Cmd+K", "file.open" : "Cmd+E"} )";
  ShortcutsPage p(true, odd);
  // Viewing, filtering and another page leave the odd text alone.
  p.d.state.shortcuts.filter = "open";
  p.run();
  p.d.frame([](tk::Ui& ui, Cx& cx) { draw(ui, cx, "appearance"); });
  p.d.frame([](tk::Ui& ui, Cx& cx) { draw(ui, cx, "shortcuts"); });
  EXPECT_EQ(p.keys(), odd);
  EXPECT_TRUE(p.d.changed.empty());
  p.d.state.shortcuts.filter.clear();
  p.run();
  p.record("shortcuts:add:file.save", tk::Key::D);
  EXPECT_EQ(p.keys(), R"({"file.open":"Cmd+E","file.save":["Cmd+S","Cmd+D"],"zeta.gone":"Cmd+J"})");
}

TEST(ShortcutsText, NoListedCommandShowsTheEmptyStateAndWritesNothing) {
  ShortcutsPage p(true, R"({"x":"Cmd+J"} )");
  p.rows.clear();
  p.d.host.commands = p.rows;
  auto r = p.run();
  EXPECT_TRUE(latest_rect("empty:Keyboard shortcuts"));
  EXPECT_FALSE(latest_rect("shortcuts:filter"));
  EXPECT_TRUE(p.d.changed.empty());
}

TEST(ShortcutsFilter, FindsByLabelIdGroupAndStoredChordAndGroupsRowsOnce) {
  struct Case {
    std::string filter;
    std::vector<std::string_view> rows;
  };
  const Case cases[] = {
      {"  CMD+O ", {"file.open", "canvas.zoom"}},  // the stored text, although the cap shows ⌘O
      {"\u00a0Undo\u3000", {"edit.undo"}},          // white space beyond ASCII is trimmed too
      {"⌘o", {"file.open", "canvas.zoom"}},
      {"UNDO", {"edit.undo"}},
      {"file.c", {"file.close"}},
      {"FILE", {"file.open", "file.save", "file.close"}},
      {"", {"file.open", "file.save", "edit.undo", "file.close", "app.quit", "canvas.zoom", "job.send", "job.four"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    ShortcutsPage p;
    p.d.state.shortcuts.filter = c.filter;
    p.run();
    for (const Row& r : p.rows) {
      const bool want = std::find(c.rows.begin(), c.rows.end(), r.id) != c.rows.end();
      EXPECT_EQ(latest_rect("shortcuts:row:" + std::string(r.id)).has_value(), want) << r.id;
    }
  }
  // File's rows are apart in the host's order: one heading, and Close sits under it.
  ShortcutsPage p;
  auto r = p.run();
  size_t file_headings = 0;
  for (const auto& [id, n] : r.tree().nodes) file_headings += n.label == "FILE" || n.label == "File";
  EXPECT_EQ(file_headings, 1u);
  EXPECT_LT(latest_rect("shortcuts:row:file.close")->min.y, latest_rect("shortcuts:row:edit.undo")->min.y);
  EXPECT_TRUE(latest_rect("shortcuts:filter"));
  EXPECT_FALSE(latest_rect("shortcuts:row:job.print"));
}

TEST(ShortcutsFilter, NoMatchKeepsTheConflictLinesAndTheField) {
  ShortcutsPage p(true, R"({"file.save":"Cmd+Z"})");
  p.d.state.shortcuts.filter = "  NOTHING ";
  auto r = p.run();
  EXPECT_TRUE(latest_rect("dialog:status:No command or key matches \u201cnothing\u201d."));
  EXPECT_TRUE(latest_rect("dialog:status:\u2318Z runs Undo and Save. Give one of them another key.") ||
              latest_rect("dialog:status:Command-Z runs Undo and Save. Give one of them another key."))
      << "the conflict line";
  EXPECT_TRUE(latest_rect("shortcuts:filter"));
  EXPECT_FALSE(latest_rect("shortcuts:row:file.open"));
}

std::vector<std::string> status_lines() {
  std::vector<std::string> out;
  registry::RECTS.with([&](auto& items) {
    for (const auto& e : items)
      if (e.name.starts_with("dialog:status:")) out.push_back(e.name.substr(14));
  });
  return out;
}

TEST(ShortcutsConflicts, AChordTwiceInOneScopeUnsavedEditsIncluded) {
  for (const bool mac : {true, false}) {
    SCOPED_TRACE(mac);
    const bool plain = !mac;
    ShortcutsPage p(mac);
    // Open and Zoom share Cmd+O in two scopes: no conflict.
    EXPECT_TRUE(status_lines().empty());
    const std::string line = parse_chord("Cmd+Z")->words(plain) + " runs Undo and Save. Give one of them another key.";
    p.d.values.put("shortcuts.keys", std::string(R"({"file.save":["Cmd+S","Cmd+Z"]})"));
    p.run();
    EXPECT_EQ(status_lines(), std::vector<std::string>{line});
    // Save takes Cmd+Z over; putting Undo's keys back makes the pair again.
    p.d.values.put("shortcuts.keys", std::string());
    p.run();
    EXPECT_TRUE(status_lines().empty());
    p.record("shortcuts:add:file.save", tk::Key::Z);
    p.run();
    p.click("shortcuts:take_over");
    p.click("shortcuts:reset:edit.undo");
    p.run();
    EXPECT_EQ(status_lines(), std::vector<std::string>{line});
  }
}

TEST(ShortcutsRows, ButtonsCapsAndMarksFollowTheKeys) {
  ShortcutsPage p(true, R"({"file.save":["Cmd+S","Cmd+D"]})");
  auto r = p.run();
  // Four keys: no add. No key: "No key" and no clear. Defaults: no reset. Changed: reset.
  EXPECT_TRUE(latest_rect("shortcuts:key:job.four:3"));
  EXPECT_FALSE(latest_rect("shortcuts:add:job.four"));
  EXPECT_TRUE(latest_rect("shortcuts:clear:job.four"));
  EXPECT_FALSE(latest_rect("shortcuts:clear:job.send"));
  EXPECT_TRUE(latest_rect("shortcuts:add:job.send"));
  EXPECT_TRUE(has_label(r.tree(), "No key"));
  EXPECT_FALSE(latest_rect("shortcuts:reset:file.open"));
  EXPECT_TRUE(latest_rect("shortcuts:reset:file.save"));
  EXPECT_TRUE(latest_rect("shortcuts:key:file.save:1"));
  // The "Only you" mark: a command that works a machine, or one agents may not run.
  EXPECT_TRUE(latest_rect("shortcuts:persons_own:job.send"));
  EXPECT_FALSE(latest_rect("shortcuts:persons_own:file.open"));
  EXPECT_FALSE(latest_rect("shortcuts:persons_own:file.save"));
  p.rows[1].agents = false;
  p.d.host.commands = p.rows;
  p.run();
  EXPECT_TRUE(latest_rect("shortcuts:persons_own:file.save"));
  p.rows[1].agents = true;
  p.d.host.commands = p.rows;
  r = p.run();
  // A locked row: its caps, the text, no buttons; its cap is a label.
  EXPECT_TRUE(latest_rect("shortcuts:key:app.quit:0"));
  EXPECT_TRUE(has_label(r.tree(), "Always this key"));
  for (const char* b : {"add", "reset", "clear"})
    EXPECT_FALSE(latest_rect("shortcuts:" + std::string(b) + ":app.quit")) << b;
  EXPECT_TRUE(has_label(r.tree(), "Quit: \u2318Q"));
  EXPECT_TRUE(node(r.tree(), tk::Role::Button, "Open\u2026: \u2318O"));
  // The caps area is at least 96 points: the add buttons of rows with one and no key line up.
  const tk::Rect open_add = *latest_rect("shortcuts:add:file.open"), send_add = *latest_rect("shortcuts:add:job.send");
  EXPECT_FLOAT_EQ(open_add.min.x, send_add.min.x);
  EXPECT_GE(open_add.min.x - latest_rect("shortcuts:row:file.open")->min.x, 96);
  EXPECT_FLOAT_EQ(latest_rect("shortcuts:add:file.open")->width(), 26);
  // Clicking a locked cap starts nothing.
  p.click("shortcuts:key:app.quit:0");
  EXPECT_FALSE(p.d.state.shortcuts.recording);
  p.press(tk::Key::J, tk::Modifiers::cmd());
  EXPECT_EQ(p.keys(), R"({"file.save":["Cmd+S","Cmd+D"]})");
}

// A cap with the keyboard is outlined as a hovered one, but only while the window is focused:
// a window in the background keeps the focus record and nothing in it has the keyboard.
TEST(ShortcutsRows, ACapShowsTheKeyboardOnlyWhileTheWindowIsFocused) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  tk::testing::Harness h({400, 200});
  tk::Response cap;
  std::vector<tk::ClippedShape> shapes;
  h.set_ui([&](tk::Ui& ui) { shapes = testing::painted_by(ui, [&] { cap = key_cap(ui, "Open", "Cmd+O", false); }); });
  h.move_to({390, 190});
  h.run();
  auto outline = [&] { return testing::shapes_of<tk::shape::RectShape>(shapes).front().stroke.color; };
  EXPECT_EQ(outline(), testing::tk(t.dialog_rule));
  h.ctx().request_focus(cap.id);
  h.run();
  h.run();
  EXPECT_EQ(outline(), testing::tk(t.form_primary));
  h.set_window_focused(false);
  h.run();
  h.run();
  EXPECT_TRUE(h.ctx().has_focus(cap.id));
  EXPECT_EQ(outline(), testing::tk(t.dialog_rule));
}

TEST(ShortcutsRows, NonMacCapsAreWords) {
  ShortcutsPage p(false);
  auto r = p.run();
  EXPECT_TRUE(node(r.tree(), tk::Role::Button, "Open\u2026: " + parse_chord("Cmd+O")->display(true)));
}

TEST(ShortcutRecording, TheFirstUsablePressOfAFrameCountsAndNoneGoesFurther) {
  ShortcutsPage p;
  p.click("shortcuts:filter");
  ASSERT_TRUE(p.d.state.shortcuts.filter.empty());
  // The filter keeps the keyboard; a recording started elsewhere still takes every key.
  p.d.state.shortcuts.recording = Recording{"file.save", RecordTarget::add()};
  p.d.h.key(tk::Key::F25, tk::Modifiers::cmd());  // no canonical name: skipped
  p.d.h.key(tk::Key::D, tk::Modifiers::cmd());
  p.d.h.key(tk::Key::X);
  p.d.h.type("x");
  p.run();
  EXPECT_FALSE(p.d.state.shortcuts.recording);
  EXPECT_EQ(p.keys(), R"({"file.save":["Cmd+S","Cmd+D"]})");
  EXPECT_EQ(p.d.state.shortcuts.filter, "");
}

// A command-key press brings its clipboard event with it; the focused filter must not paste
// or cut because the press was taken for a chord.
TEST(ShortcutRecording, TheClipboardEventOfARecordedPressGoesWithIt) {
  struct Case {
    tk::Key key;
    tk::Event clipboard;
    std::string_view stored;
  };
  const Case cases[] = {
      {tk::Key::V, tk::event::Paste{"pasted"}, R"({"file.save":["Cmd+S","Cmd+V"]})"},
      {tk::Key::X, tk::event::Cut{}, R"({"file.save":["Cmd+S","Cmd+X"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ShortcutsPage p;
    p.click("shortcuts:filter");
    p.d.h.type("save");
    p.run();
    ASSERT_EQ(p.d.state.shortcuts.filter, "save");
    p.d.h.key(tk::Key::A, tk::Modifiers::cmd());  // all of it selected, so a cut would empty it
    p.run();
    p.d.state.shortcuts.recording = Recording{"file.save", RecordTarget::add()};
    p.d.h.key(c.key, tk::Modifiers::cmd());
    p.d.h.push(c.clipboard);
    p.run();
    p.run();
    EXPECT_EQ(p.keys(), c.stored);
    EXPECT_EQ(p.d.state.shortcuts.filter, "save");
  }
}

TEST(ShortcutRecording, EscapeAloneStopsAndShiftEscapeIsAChord) {
  ShortcutsPage p;
  p.click("shortcuts:add:file.save");
  ASSERT_TRUE(p.d.state.shortcuts.recording);
  auto r = p.run();
  EXPECT_TRUE(node(r.tree(), tk::Role::Button, "Save: Press a key\u2026 (Esc to stop)"));
  p.press(tk::Key::Escape);
  EXPECT_FALSE(p.d.state.shortcuts.recording);
  EXPECT_EQ(p.keys(), "");
  p.record("shortcuts:add:file.save", tk::Key::Escape, tk::Modifiers::shift_only());
  EXPECT_EQ(p.keys(), R"({"file.save":["Cmd+S","Shift+Escape"]})");
}

TEST(ShortcutRecording, ModifiersByTheMacFlag) {
  struct Case {
    bool mac;
    tk::Modifiers mods;
    std::string_view stored;
  };
  // alt, ctrl, shift, mac_cmd, command
  const Case cases[] = {
      {true, {false, false, false, true, true}, "Cmd+D"},
      {true, {false, true, false, false, true}, "Ctrl+D"},  // command with Control is Control only
      {true, {false, false, false, false, true}, "Cmd+D"},
      {true, {false, true, false, true, true}, "Cmd+Ctrl+D"},
      {false, {false, true, false, false, true}, "Cmd+D"},  // Control folds into Command
      {false, {true, true, true, false, false}, "Cmd+Alt+Shift+D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + (c.mac ? " mac" : " plain"));
    ShortcutsPage p(c.mac);
    p.record("shortcuts:add:job.send", tk::Key::D, c.mods);
    EXPECT_EQ(p.keys(), R"({"job.send":")" + std::string(c.stored) + R"("})");
  }
}

TEST(ShortcutNotices, RefusalsShowUnderTheRow) {
  struct Case {
    std::string_view start;
    tk::Key key;
    tk::Modifiers mods;
    std::string notice;  // with {key} the chord's words
    std::string_view chord;
  };
  const tk::Modifiers cmd_shift{false, false, true, true, true};
  const Case cases[] = {
      {"shortcuts:add:file.open", tk::Key::Num3, cmd_shift, "{key} takes a screenshot", "Cmd+Shift+3"},
      {"shortcuts:add:file.open", tk::Key::Q, cmd_shift, "{key} stays with Quit, whatever else is held with it.",
       "Cmd+Shift+Q"},
  };
  for (const Case& c : cases) {
    ShortcutsPage p;
    p.record(c.start, c.key, c.mods);
    const std::string want =
        ui_text::interpolate(c.notice, {{"key", parse_chord(c.chord)->words(false)}});
    ASSERT_TRUE(p.d.state.shortcuts.notice) << want;
    EXPECT_EQ(p.d.state.shortcuts.notice->text, want);
    EXPECT_EQ(p.keys(), "");
    p.run();
    EXPECT_TRUE(latest_rect("dialog:status:" + want)) << want;
    // Reset or clear on any row ends it.
    p.click("shortcuts:clear:file.save");
    EXPECT_FALSE(p.d.state.shortcuts.notice);
  }
  // The keymap's own texts: a locked command and a fifth key.
  ShortcutsPage p;
  Cx cx(p.d.state, p.d.values, p.d.host, 0);
  vask_commands::keymap::Keymap empty;
  prefs_pages::bind(cx, empty, "nothing", *parse_chord("Cmd+J"), RecordTarget::add(), false, false);
  EXPECT_FALSE(p.d.state.shortcuts.notice) << "no such command: nothing shown";
  p.d.state.shortcuts.recording = Recording{"job.four", RecordTarget::add()};
  p.run();
  p.press(tk::Key::J, tk::Modifiers::cmd());
  ASSERT_TRUE(p.d.state.shortcuts.notice);
  EXPECT_EQ(p.d.state.shortcuts.notice->text, "a command has at most 4 keys");
  p.d.state.shortcuts.recording = Recording{"app.quit", RecordTarget::add()};
  p.run();
  p.press(tk::Key::J, tk::Modifiers::cmd());
  ASSERT_TRUE(p.d.state.shortcuts.notice);
  EXPECT_EQ(p.d.state.shortcuts.notice->text, "its keys can't be changed");
  p.click("shortcuts:clear:file.open");
  EXPECT_FALSE(p.d.state.shortcuts.notice);
}

// Off macOS the chords macOS keeps (Ctrl+H, Ctrl+M, Ctrl+Shift+3) are the user's to give: the
// row shows the key, it is saved and it is there again when the page reads the text anew.
// What this system keeps is refused while recording, with its reason.
TEST(ShortcutRecording, ElsewhereTheSystemsOwnListDecidesWhatIsRecordedAndKept) {
  struct Case {
    tk::Key key;
    tk::Modifiers mods;
    const char* cap;  // the chord as the row shows it; empty: refused
    const char* stored;
  };
  // alt, ctrl, shift, mac_cmd, command
  const tk::Modifiers ctrl{false, false, false, false, true}, ctrl_shift{false, false, true, false, true},
      alt{true, false, false, false, false};
  const Case cases[] = {
      {tk::Key::H, ctrl, "Ctrl+H", "Cmd+H"},
      {tk::Key::M, ctrl, "Ctrl+M", "Cmd+M"},
      {tk::Key::Num3, ctrl_shift, "Ctrl+Shift+3", "Cmd+Shift+3"},
      {tk::Key::F4, alt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ShortcutsPage p(false);
    p.record("shortcuts:add:job.send", c.key, c.mods);
    if (!*c.cap) {
      ASSERT_TRUE(p.d.state.shortcuts.notice);
      EXPECT_EQ(p.d.state.shortcuts.notice->text, "Alt+F4 closes the window");
      EXPECT_EQ(p.keys(), "");
      continue;
    }
    EXPECT_FALSE(p.d.state.shortcuts.notice);
    EXPECT_EQ(p.keys(), R"({"job.send":")" + std::string(c.stored) + R"("})");
    const std::string cap = std::string("Send to cutter: ") + c.cap;
    EXPECT_TRUE(node(p.run().tree(), tk::Role::Button, cap)) << cap;
    ShortcutsPage again(false, p.keys());
    EXPECT_TRUE(node(again.run().tree(), tk::Role::Button, cap)) << "read back: " << cap;
  }
}

TEST(ShortcutTakeOver, UseItHereMovesTheChordKeepItBindsNothing) {
  for (const bool mac : {true, false}) {
    SCOPED_TRACE(mac);
    ShortcutsPage p(mac);
    p.record("shortcuts:add:file.save", tk::Key::Z);
    ASSERT_TRUE(p.d.state.shortcuts.pending);
    p.run();
    const std::string prompt = parse_chord("Cmd+Z")->words(!mac) + " runs Undo now. Use it here instead?";
    EXPECT_TRUE(latest_rect("dialog:status:" + prompt)) << prompt;
    EXPECT_GT(latest_rect("shortcuts:take_over")->min.y, latest_rect("shortcuts:row:file.save")->min.y);
    EXPECT_EQ(p.keys(), "");
    p.click("dialog:button::Keep it");
    EXPECT_FALSE(p.d.state.shortcuts.pending);
    EXPECT_EQ(p.keys(), "");

    p.record("shortcuts:add:file.save", tk::Key::Z);
    p.run();
    p.click("shortcuts:take_over");
    EXPECT_EQ(p.keys(), R"({"edit.undo":"","file.save":["Cmd+S","Cmd+Z"]})");
    p.run();
    EXPECT_TRUE(status_lines().empty());
    EXPECT_FALSE(p.d.state.shortcuts.pending);
  }
}

// A prompt still up when the command's keys grew to four (its page defaults were restored, say):
// "Use it here" is refused for a fifth key, and the holder keeps the chord.
TEST(ShortcutTakeOver, ARefusedTakeOverLeavesTheHolderItsKey) {
  ShortcutsPage p;
  p.d.state.shortcuts.pending = TakeOver{RecordTarget::add(), "job.four", *parse_chord("Cmd+O"), {"file.open"}};
  p.run();
  p.click("shortcuts:take_over");
  ASSERT_TRUE(p.d.state.shortcuts.notice);
  EXPECT_EQ(p.d.state.shortcuts.notice->text, "a command has at most 4 keys");
  EXPECT_FALSE(p.d.state.shortcuts.pending);
  EXPECT_EQ(p.keys(), "");
  EXPECT_TRUE(latest_rect("shortcuts:key:file.open:0"));
}

TEST(ShortcutTakeOver, ResetOrClearAnywhereEndsThePromptAndARecordingOutlivesAPageChange) {
  ShortcutsPage p;
  p.record("shortcuts:add:file.save", tk::Key::Z);
  ASSERT_TRUE(p.d.state.shortcuts.pending);
  p.click("shortcuts:clear:file.open");
  EXPECT_FALSE(p.d.state.shortcuts.pending);
  EXPECT_FALSE(latest_rect("shortcuts:take_over"));
  // A second row's recording ends the first; a page change leaves it, and keys pressed
  // meanwhile are not recorded.
  p.click("shortcuts:add:file.save");
  p.click("shortcuts:key:edit.undo:0");
  EXPECT_EQ(p.d.state.shortcuts.recording->command, "edit.undo");
  p.d.frame([](tk::Ui& ui, Cx& cx) { draw(ui, cx, "appearance"); });
  p.press(tk::Key::Y, tk::Modifiers::cmd());
  ASSERT_TRUE(p.d.state.shortcuts.recording);
  auto r = p.d.frame([](tk::Ui& ui, Cx& cx) { draw(ui, cx, "shortcuts"); });
  EXPECT_TRUE(node(r.tree(), tk::Role::Button, "Undo: Press a key\u2026 (Esc to stop)"));
  p.press(tk::Key::Y, tk::Modifiers::cmd());
  EXPECT_EQ(p.keys(), R"({"edit.undo":"Cmd+Y","file.open":""})");
}

TEST(ShortcutRecording, AChordOnlyAnUnlistedCommandHoldsIsBoundAtOnce) {
  ShortcutsPage p;
  p.record("shortcuts:add:file.save", tk::Key::P);
  EXPECT_FALSE(p.d.state.shortcuts.pending);
  EXPECT_EQ(p.keys(), R"({"file.save":["Cmd+S","Cmd+P"]})");
  // A chord of another scope: bound without a prompt. The command's own chord: nothing.
  p.record("shortcuts:add:canvas.zoom", tk::Key::S);
  EXPECT_FALSE(p.d.state.shortcuts.pending);
  p.record("shortcuts:add:file.open", tk::Key::O);
  EXPECT_FALSE(p.d.state.shortcuts.pending || p.d.state.shortcuts.notice);
  EXPECT_EQ(p.keys(), R"({"canvas.zoom":["Cmd+O","Cmd+S"],"file.save":["Cmd+S","Cmd+P"]})");
}

}  // namespace
}  // namespace vask_ui::prefs_pages

namespace vask_ui::prefs_pages {
namespace {

TEST(ShortcutsWindow, RestorePageDefaultsEmptiesTheTextAndTheNextFrameShowsTheDefaults) {
  prefs::testing::Rig rig;
  const std::vector<Row> rows = sample_rows();
  rig.schema = pk::shared({"a", "b", "c"});
  rig.values = rig.schema.defaults();
  rig.values.put("shortcuts.keys", std::string(R"({"file.open":"","zeta.gone":"Cmd+J"})"));
  rig.host.commands = rows;
  rig.state.page = "shortcuts";
  rig.settle();
  EXPECT_FALSE(latest_rect("shortcuts:key:file.open:0"));
  rig.click("prefs:defaults");
  EXPECT_EQ(std::get<std::string>(*rig.values.get("shortcuts.keys")), "");
  EXPECT_EQ(rig.last.changed, std::vector<std::string>{"shortcuts.keys"});
  auto r = rig.run();
  EXPECT_TRUE(node(r.tree(), tk::Role::Button, "Open\u2026: \u2318O"));
  EXPECT_TRUE(rig.last.changed.empty());
  // The recording prompt, drawn in the window, takes the key before anything else.
  rig.click("shortcuts:add:file.save");
  rig.h.key(tk::Key::F25);  // skipped: the search must not have it either
  rig.h.type("q");
  rig.run();
  EXPECT_TRUE(rig.state.search.empty());
  rig.h.key(tk::Key::D, tk::Modifiers::cmd());
  rig.h.type("d");
  rig.run();
  EXPECT_EQ(std::get<std::string>(*rig.values.get("shortcuts.keys")), R"({"file.save":["Cmd+S","Cmd+D"]})");
  EXPECT_EQ(rig.last.changed, std::vector<std::string>{"shortcuts.keys"});
  EXPECT_TRUE(rig.state.search.empty());
  // Escape alone ends the recording, not the window.
  rig.click("shortcuts:add:file.save");
  ASSERT_TRUE(rig.state.shortcuts.recording);
  rig.h.key(tk::Key::Escape);
  rig.run();
  EXPECT_FALSE(rig.state.shortcuts.recording);
  EXPECT_TRUE(rig.state.open);
  EXPECT_FALSE(rig.last.outcome);
}

// A control clicked while a chord is awaited leaves the keys to the recorder: a sidebar row
// keeps the keyboard but not the keys it moves and opens with; the search field takes no
// click, so a letter is the chord and types nothing into the search.
TEST(ShortcutsWindow, TheKeysOfAControlClickedDuringARecordingAreRecorded) {
  struct Case {
    std::string_view clicked;
    tk::Key key;
    std::string_view typed, stored;
  };
  const Case cases[] = {{"prefs:page:shortcuts", tk::Key::ArrowDown, "", R"({"job.send":"Down"})"},
                        {"prefs:page:shortcuts", tk::Key::ArrowUp, "", R"({"job.send":"Up"})"},
                        {"prefs:page:shortcuts", tk::Key::Enter, "", R"({"job.send":"Enter"})"},
                        {"prefs:page:shortcuts", tk::Key::Space, " ", R"({"job.send":"Space"})"},
                        {"prefs:search", tk::Key::D, "d", R"({"job.send":"D"})"}};
  const tk::Id search = tk::Id::from("vask_preferences").with("search");
  const std::vector<Row> rows = sample_rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    prefs::testing::Rig rig;
    rig.schema = pk::shared({"a", "b", "c"});
    rig.values = rig.schema.defaults();
    rig.host.commands = rows;
    rig.state.page = "shortcuts";
    rig.settle();
    rig.click("shortcuts:add:job.send");
    rig.click(c.clicked);
    rig.run();
    ASSERT_TRUE(rig.state.shortcuts.recording);
    const auto focused = rig.h.ctx().focused();
    EXPECT_NE(focused, search);
    rig.h.key(c.key);
    if (!c.typed.empty()) rig.h.type(std::string(c.typed));
    for (int i = 0; i < 3; ++i) rig.run();
    EXPECT_FALSE(rig.state.shortcuts.recording);
    EXPECT_EQ(std::get<std::string>(*rig.values.get("shortcuts.keys")), c.stored);
    EXPECT_EQ(rig.state.search, "");
    EXPECT_EQ(rig.h.ctx().focused(), focused);
    EXPECT_EQ(rig.state.page, "shortcuts");
  }
}

}  // namespace
}  // namespace vask_ui::prefs_pages
