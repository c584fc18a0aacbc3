/*
 * Checks the menu conversion, the chord reading and consuming, and the painted caps, all in a
 * headless harness. The menu test feeds the fixture from bar through menu_items and compares the
 * resulting tree. The chord tests push raw events, run a frame and look at what ChordRig recorded,
 * or at the text of a focused field. The cap tests lay out the same text themselves and compare
 * its size plus the token padding with the painted shapes.
 */
#include "vask/ui/commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "vask/commands/menu.hpp"
#include "vask/look/fonts.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/ui_text.hpp"

namespace vask_ui::commands {
namespace {

using vask_commands::keys::Chord;
using vask_commands::keys::parse_chord;
using vask_toolkit::Key;
using vask_toolkit::Modifiers;
using vask_toolkit::Rect;
using vask_toolkit::Ui;
namespace cm = vask_commands::menu;
namespace event = vask_toolkit::event;

// MenuItem::command is a view: the ids live here for the whole test.
const std::string kIds[] = {"edit.undo", "edit.rename", "edit.cut", "view.grid", "view.mm", "file.pdf", "file.svg"};

// Builds an enabled, unmarked command entry from kIds[i]. Passing a reason disables it after
// conversion, and an empty string is still a reason, which differs from passing none.
cm::Entry by_id(size_t i, std::optional<std::string> reason = {}, std::optional<std::string> chord = {}) {
  cm::MenuItem item;
  item.key = kIds[i];
  item.command = kIds[i];
  item.label = "Label of " + kIds[i];
  item.reason = std::move(reason);
  if (chord) item.chord = parse_chord(*chord);
  return {std::move(item)};
}

// check takes the same codes that command_item reads: 1 for a toggle, 2 for a radio entry.
cm::Entry checked(size_t i, uint8_t check, bool on) {
  cm::Entry e = by_id(i);
  std::get<cm::MenuItem>(e.item).check = check;
  std::get<cm::MenuItem>(e.item).checked = on;
  return e;
}

// Three menus that together hold every kind of entry. The expectations address them by position,
// so inserting an entry shifts the indices used in the test.
std::vector<cm::Menu> bar() {
  cm::Entry grid = checked(3, 1, true), mm = checked(4, 2, false);
  // Export holds a command and a nested PDF submenu, which gives a path three titles deep.
  cm::Menu pdf_only{"Export", {by_id(5), cm::Entry{cm::Menu{"PDF", {by_id(6)}}}}};
  // Nothing in Recent can be chosen: its one command has a reason, and the rest is a separator and
  // a note.
  cm::Menu dead{"Recent", {by_id(6, "No files yet"), cm::Entry{cm::Entry::Separator{}}, cm::Entry{cm::Entry::Note{"Empty"}}}};
  return {
      cm::Menu{"Edit",
               {by_id(0, {}, "Cmd+Z"), by_id(1, "Select a piece first"), by_id(2, ""), cm::Entry{cm::Entry::Separator{}},
                cm::Entry{cm::Entry::Note{"Typing edits the field"}}}},
      cm::Menu{"View", {grid, mm}},
      cm::Menu{"File", {cm::Entry{pdf_only}, cm::Entry{dead}}},
  };
}

// Walks the converted tree menu by menu: Edit for shortcuts, reasons, separators and notes, View
// for check marks, File for nested paths and for whether a submenu is enabled.
TEST(CommandMenus, MenusBecomeSubmenusOfItems) {
  const auto menus = bar();
  const auto items = menu_items(menus, false);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].command, "menu:Edit");
  EXPECT_EQ(items[2].command, "menu:File");
  EXPECT_EQ(items[2].label, "File");
  EXPECT_TRUE(items[2].icon.empty());

  const auto& edit = items[0].children;
  ASSERT_EQ(edit.size(), 5u);
  EXPECT_EQ(edit[0].command, "edit.undo");
  EXPECT_EQ(edit[0].label, "Label of edit.undo");
  EXPECT_EQ(edit[0].shortcut, "\u2318Z");
  EXPECT_TRUE(edit[0].enabled);
  EXPECT_FALSE(edit[0].help);
  EXPECT_FALSE(edit[1].enabled);
  EXPECT_EQ(edit[1].help, "Select a piece first");
  EXPECT_FALSE(edit[2].enabled) << "an empty reason still disables";
  EXPECT_TRUE(edit[3].is_separator());
  EXPECT_FALSE(edit[3].enabled);
  EXPECT_TRUE(edit[4].is_note());
  EXPECT_EQ(edit[4].label, "Typing edits the field");

  const auto& view = items[1].children;
  EXPECT_TRUE(view[0].keep_open);
  EXPECT_FALSE(view[0].radio);
  EXPECT_EQ(view[0].check, menu::Check::Checked);
  EXPECT_TRUE(view[1].radio);
  EXPECT_FALSE(view[1].keep_open) << "choosing a radio entry closes the menu";
  EXPECT_EQ(view[1].check, menu::Check::Unchecked);
  // A command with check 0 must carry no mark at all, which is different from an unchecked one.
  EXPECT_EQ(edit[0].check, menu::Check::None);

  const auto& file = items[2].children;
  EXPECT_EQ(file[0].command, "sub:File/Export");
  // entries never sets enabled on a submenu, so this and the Recent check below pin what
  // menu::Item::submenu derives from the children.
  EXPECT_TRUE(file[0].enabled);
  EXPECT_EQ(file[0].children[1].command, "sub:File/Export/PDF");
  EXPECT_EQ(file[0].children[1].label, "PDF");
  EXPECT_EQ(file[1].command, "sub:File/Recent");
  EXPECT_FALSE(file[1].enabled) << "only a disabled entry, a separator and a note";

  // The same stored chord, Cmd+Z, is written with the symbol when words is false and as Ctrl+Z
  // when it is true.
  EXPECT_EQ(menu_items(menus, true)[0].children[0].shortcut, "Ctrl+Z");
  EXPECT_TRUE(menu_items({}, false).empty());
}

// One frame's key event, read as chords and then consumed, in a headless context.
struct ChordRig {
  // The callback set in the constructor captures `this`, so a rig has to stay where it was built.
  // Set words and consume before running the harness; seen and removed are overwritten each time
  // the callback runs.
  vask_toolkit::testing::Harness h;
  std::vector<Chord> seen;
  std::optional<Chord> consume;
  bool words = false;
  size_t removed = 0;  // events consuming took
  ChordRig() {
    h.set_ui([this](Ui& ui) {
      // The chords are read before anything is consumed, so seen also holds the presses that
      // consume_chord then takes out.
      seen = pressed_chords(ui.ctx(), words);
      const size_t before = ui.ctx().input().events().size();
      if (consume) consume_chord(ui.ctx(), words, *consume);
      removed = before - ui.ctx().input().events().size();
    });
  }
};

// Each case pushes a press and its release with the same modifiers. Exactly one chord may result,
// or none when the keymap doesn't name the key.
TEST(CommandChords, KeyPressesBecomeChords) {
  const Modifiers none{};
  // The first argument is the physical Ctrl key and the second is Super. With words false the
  // table expects them to come out as Cmd and Control respectively.
  const Modifiers ctrl_key = vask_toolkit::modifiers_from_physical(true, false, false, false);
  const Modifiers super_key = vask_toolkit::modifiers_from_physical(false, true, false, false);
  const Modifiers ctrl_shift_alt = vask_toolkit::modifiers_from_physical(true, false, true, true);
  Modifiers command_and_ctrl;  // the platform's command modifier together with ctrl
  command_and_ctrl.command = command_and_ctrl.ctrl = true;
  const struct {
    Key key;
    Modifiers mods;
    bool words;
    std::optional<std::string> chord;
  } cases[] = {
      {Key::Z, super_key, false, "Ctrl+Z"},          // Control on the Mac layout
      {Key::Z, ctrl_key, false, "Cmd+Z"},            // the command key
      {Key::Z, Modifiers::cmd(), false, "Cmd+Z"},
      {Key::Z, command_and_ctrl, false, "Ctrl+Z"},   // no macOS command key: Control only
      {Key::S, ctrl_shift_alt, false, "Cmd+Alt+Shift+S"},
      {Key::Z, super_key, true, "Cmd+Z"},            // in words Ctrl is the command key
      {Key::Z, command_and_ctrl, true, "Cmd+Z"},
      {Key::Num1, none, false, "1"},
      {Key::ArrowDown, none, false, "Down"},
      {Key::Enter, none, false, "Enter"},
      {Key::Comma, ctrl_key, false, "Cmd+Comma"},
      {Key::F30, none, false, std::nullopt},         // no key of the keymap
      {Key::BrowserBack, ctrl_key, false, std::nullopt},
  };
  ChordRig rig;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(vask_toolkit::key_name(c.key)) + (c.words ? " in words" : ""));
    rig.words = c.words;
    rig.h.push(event::Key{c.key, true, false, c.mods});
    rig.h.push(event::Key{c.key, false, false, c.mods});
    rig.h.run();
    // An empty expectation means that neither the press nor the release may give a chord, even
    // with a modifier held as for BrowserBack.
    if (!c.chord) {
      EXPECT_TRUE(rig.seen.empty());
      continue;
    }
    ASSERT_EQ(rig.seen.size(), 1u) << "the release is no chord";
    EXPECT_EQ(rig.seen[0].text(), *c.chord);
  }
}

// The keymap binds by its own key names: each of them must come from exactly one key of the
// toolkit, or a chord on that key could never run (or two keys would run it).
TEST(CommandChords, EveryKeymapKeyComesFromOneToolkitKey) {
  // Maps the text of each chord to the toolkit keys that gave it. No modifiers are set, so the
  // text is the bare key name and can be looked up by key.name below.
  std::map<std::string, std::vector<std::string_view>> from;
  for (Key k : vask_toolkit::all_keys())
    if (auto c = key_chord(event::Key{k, true, false, {}}, false)) from[c->text()].push_back(vask_toolkit::key_name(k));
  for (const auto& key : vask_commands::keys::key_list()) {
    const auto it = from.find(std::string(key.name));
    ASSERT_NE(it, from.end()) << key.name << " is pressed by no toolkit key";
    EXPECT_EQ(it->second.size(), 1u) << key.name;
  }
  // The loop above has found every keymap name in the map, so equal sizes mean that the map holds
  // no further text and that no name is listed twice.
  EXPECT_EQ(from.size(), vask_commands::keys::key_list().size());
}

// key_chord ignores the repeat flag, so holding Cmd+Z gives the same chord again. A, Cmd+Z and its
// repeat make three chords in the order they were pushed.
TEST(CommandChords, RepeatsCountAndOrderIsKept) {
  ChordRig rig;
  const Modifiers cmd = Modifiers::cmd();
  rig.h.push(event::Key{Key::A, true, false, {}});
  rig.h.push(event::Key{Key::Z, true, false, cmd});
  rig.h.push(event::Key{Key::Z, true, true, cmd});
  rig.h.run();
  ASSERT_EQ(rig.seen.size(), 3u);
  EXPECT_EQ(rig.seen[0].text(), "A");
  EXPECT_EQ(rig.seen[1].text(), "Cmd+Z");
  EXPECT_EQ(rig.seen[2], rig.seen[1]);
}

// The same seven events are pushed for each chord, and only the number taken out differs. For
// Cmd+Z that is the first press and the repeat, while the release stays.
TEST(CommandChords, ConsumingTakesOnlyThatChordsPresses) {
  const Modifiers cmd = Modifiers::cmd();
  struct Case {
    std::string name;
    std::string chord;
    size_t removed;
  };
  // Events: Cmd+Z press, its release, Z press with its text, Cmd+Z repeat, a pointer move, F30.
  const Case cases[] = {
      {"both presses of Cmd+Z", "Cmd+Z", 2},
      {"plain Z and its text", "Z", 2},
      {"nothing of Ctrl+Z", "Ctrl+Z", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChordRig rig;
    rig.consume = parse_chord(c.chord);
    rig.h.push(event::Key{Key::Z, true, false, cmd});
    rig.h.push(event::Key{Key::Z, false, false, cmd});
    rig.h.push(event::Key{Key::Z, true, false, {}});
    // The text comes straight after the plain Z press, as typing delivers it. Consuming Z
    // therefore removes two events, the press and this one.
    rig.h.push(event::Text{"z"});
    rig.h.push(event::Key{Key::Z, true, true, cmd});
    rig.h.push(event::PointerMoved{{5, 5}});
    rig.h.push(event::Key{Key::F30, true, false, {}});
    rig.h.run();
    EXPECT_EQ(rig.removed, c.removed);
  }
  // A key the keymap doesn't name is never consumed, whatever the chord.
  ChordRig rig;
  // F20 is the wanted chord but F30 is pressed. F30 gives no chord, so there is nothing to compare
  // and the event stays.
  rig.consume = parse_chord("F20");
  rig.h.push(event::Key{Key::F30, true, false, {}});
  rig.h.run();
  EXPECT_EQ(rig.removed, 0u);
}

// The run without consuming is the control: it shows that the field does take the typed x, so the
// empty text in the other run is due to consume_chord.
TEST(CommandChords, AConsumedPressNeverReachesAFocusedField) {
  for (const bool consume : {false, true}) {
    SCOPED_TRACE(consume ? "consumed" : "left");
    vask_toolkit::testing::Harness h;
    std::string text;
    const vask_toolkit::Id field = vask_toolkit::Id::from("field");
    bool now = false;
    h.set_ui([&](Ui& ui) {
      // Consuming has to come before the field is built in the same frame. Afterwards the field
      // would already have read the press and its text.
      if (now) consume_chord(ui.ctx(), false, *parse_chord("X"));
      vask_toolkit::text_edit_singleline(ui, text, {}, field);
    });
    h.ctx().request_focus(field);
    // These frames let the focus request settle before any key is pushed. `now` is still false, so
    // nothing is consumed in them.
    for (int i = 0; i < 4; ++i) h.run();
    ASSERT_TRUE(h.ctx().has_focus(field));
    now = consume;
    h.push(event::Key{Key::X, true, false, {}});
    h.type("x");
    h.push(event::Key{Key::X, false, false, {}});
    h.run();
    h.run();
    EXPECT_EQ(text, consume ? "" : "x");
  }
}

// Runs `fn` once in a frame with the look's fonts.
void in_frame(const std::function<void(Ui&)>& fn) {
  vask_toolkit::testing::Harness h;
  h.ctx().set_fonts(vask_look::fonts::definitions());
  // A frame is run after the fonts are set and before fn is installed, so that fn lays out its
  // text with those fonts in place.
  h.run();
  h.set_ui(fn);
  h.run();
}

// Both caps are anchored by their right edge, so the checks compare max.x with the x passed in and
// the width with the text plus its padding.
TEST(CommandKeycaps, CapsAndMarksAreSizedByTheirText) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  in_frame([&](Ui& ui) {
    const vask_toolkit::Color ink = vask_theme::to_toolkit(t.form_dim);
    // Empty text has no width, so the cap is as wide as the padding alone. The second expectation
    // pins that token at 10.
    const float empty = paint_keycap(ui, "", ink, 300, 50);
    EXPECT_FLOAT_EQ(empty, t.space[5]);
    EXPECT_FLOAT_EQ(empty, 10);

    // This measures the literal "Esc", so the width check below also needs key_glyphs to leave
    // that word as it is.
    const auto esc = ui.ctx().layout_no_wrap("Esc", vask_toolkit::FontId{t.size[3], "Monospace"}, ink);
    std::vector<vask_toolkit::ClippedShape> shapes;
    float w = 0;
    shapes = testing::painted_by(ui, [&] { w = paint_keycap(ui, "Esc", ink, 300, 50); });
    EXPECT_FLOAT_EQ(w, esc->size().x + t.space[5]);
    const auto rects = testing::shapes_of<vask_toolkit::shape::RectShape>(shapes);
    // Fill and border have to be one shape. Painting them separately would give two rectangles
    // here.
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_FLOAT_EQ(rects[0].rect.max.x, 300);
    EXPECT_FLOAT_EQ(rects[0].rect.center().y, 50);
    EXPECT_FLOAT_EQ(rects[0].rect.height(), esc->size().y + t.space[2]);
    EXPECT_EQ(rects[0].fill, testing::tk(t.dialog_footer));
    EXPECT_EQ(rects[0].stroke.color, testing::tk(t.dialog_rule));
    EXPECT_FLOAT_EQ(rects[0].radius.nw, t.radius_sm);

    Rect badge;
    shapes = testing::painted_by(ui, [&] { paint_persons_own(badge, ui, ink, 200, 80); });
    const auto mark = ui.ctx().layout_no_wrap(ui_text::tr_by_id("commands.persons_own"),
                                              vask_toolkit::FontId{t.size[3], "Proportional"}, ink);
    EXPECT_FLOAT_EQ(badge.width(), mark->size().x + t.space[6]);
    EXPECT_FLOAT_EQ(badge.max.x, 200);
    const auto pill = testing::shapes_of<vask_toolkit::shape::RectShape>(shapes);
    ASSERT_EQ(pill.size(), 1u);
    // The rectangle handed back through the out parameter must be the one painted, since a caller
    // can only place other things around the pill by it.
    EXPECT_EQ(pill[0].rect, badge);
    EXPECT_FLOAT_EQ(pill[0].radius.nw, std::round(badge.height() / 2));
  });
}

// The pointer is never moved over the widget, so the help must be present as the node's
// description without the tooltip being shown.
TEST(CommandKeycaps, TheMarkWidgetIsALabelWithItsHelp) {
  vask_toolkit::testing::Harness h;
  h.ctx().set_fonts(vask_look::fonts::definitions());
  vask_toolkit::Response r;
  h.set_ui([&](Ui& ui) { r = persons_own(ui); });
  h.run();
  const auto frame = h.run();
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  // The widget's height comes from its own token and not from the text, unlike the pill painted
  // inside it.
  EXPECT_FLOAT_EQ(r.rect.height(), t.size[15]);
  const vask_toolkit::Node* node = nullptr;
  for (const auto& [id, n] : frame.tree().nodes)
    if (n.label == "Only you") node = &n;
  // Stops here if no node has the expected label, as node would be null in the checks that follow.
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role, vask_toolkit::Role::Label);
  EXPECT_EQ(node->description, ui_text::tr_by_id("commands.persons_own_help"));
}

}  // namespace
}  // namespace vask_ui::commands
