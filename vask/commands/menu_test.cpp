/*
 * Checks how the registry turns a menu layout into a bar, and how entries of that bar are picked
 * and blocked. Each test builds the sample catalogue and an App, sets the state it needs, resolves
 * a layout and looks at keys, labels, reasons and chords. One test also runs a pick through the
 * registry and sees the App change, which closes the circle from layout to command.
 */
#include "vask/commands/menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vask/base/json.hpp"
#include "vask/commands/testing/app.hpp"

namespace vask_commands::menu {
namespace {

using testing::App;
using vask_base::Node;

// Covers the cases that resolving tells apart: a command used twice, unknown commands with and
// without a label, separators, notes, a submenu, and view.zoom with an argument, with an argument
// and a label, and with neither.
std::vector<MenuDef> layout() {
  return {
      MenuDef{"Edit",
              {Def::command("edit.undo"), Def::command("edit.undo", "Undo again"), Def::separator(),
               Def::command("edit.rename"), Def::note("Typing edits the field"), Def::command("nope.gone"),
               Def::command("nope.named", "Named")}},
      MenuDef{"View",
              {Def::command("view.grid"),
               Def::submenu(MenuDef{"Zoom",
                                    {Def::command_with("view.zoom", vask_base::parse_json(R"({"percent":100})")),
                                     Def::command_with("view.zoom", vask_base::parse_json(R"({"percent":200})"), "200%"),
                                     Def::command("view.zoom")}})}},
      MenuDef{"App", {Def::command("rip.start"), Def::command("app.check_updates"), Def::command("app.quit")}},
  };
}

// Key, label, reason and shortcut of every item, in display order.
std::vector<std::string> summary(const MenuBar& bar) {
  std::vector<std::string> out;
  for (const MenuItem* item : bar.items()) {
    std::string line = item->key + " | " + item->label;
    if (item->reason) line += " | " + *item->reason;
    if (item->chord) line += " | " + item->chord->text();
    // The number is the check style plus one, so "check 2" stands for style 1, and an item without
    // a check adds nothing.
    if (item->check) line += " | check " + std::to_string(item->check) + (item->checked ? " on" : " off");
    out.push_back(line);
  }
  return out;
}

TEST(Menu, ResolvesTheLayout) {
  const auto reg = testing::catalogue();
  const auto keys = reg.keymap();
  App app;
  // Gives edit.rename the reason expected below.
  app.on_layout = false;
  const MenuBar bar = reg.menus(app, keys, layout(), false, false);
  // Stops the test before the indexing below could run past the end.
  ASSERT_EQ(bar.menus.size(), 3u);
  EXPECT_EQ(bar.menus[1].title, "View");
  // The number in a key counts the uses of that command across the bar. The first plain edit.undo
  // keeps the bare id and the chord, the second becomes "#2" without one. view.zoom has an
  // argument at its first use, so it starts at "#1"; its third use has none and is disabled. A
  // disabled item can still show its chord, as rip.start does, and an unknown command without a
  // label shows its id.
  EXPECT_EQ(summary(bar), (std::vector<std::string>{
                              "edit.undo | Undo | Cmd+Z",
                              "edit.undo#2 | Undo again",
                              "edit.rename | Rename | Only on the Layout workspace",
                              "nope.gone | nope.gone | there's no command nope.gone",
                              "nope.named | Named | there's no command nope.named",
                              "view.grid | Show grid | Cmd+G | check 2 on",
                              "view.zoom#1 | Zoom (100%) | check 1 on",
                              "view.zoom#2 | 200% | check 1 off",
                              "view.zoom#3 | Zoom (100%) | view.zoom needs values its item doesn't give | check 1 off",
                              "rip.start | Start RIP | Select a piece on the sheet first | Cmd+R",
                              "app.check_updates | Check for Updates\u2026",
                              "app.quit | Quit | Cmd+Q",
                          }));
  const auto& edit = bar.menus[0].entries;
  // Positions 2 and 4 count separators and notes, which the item list leaves out.
  EXPECT_TRUE(std::holds_alternative<Entry::Separator>(edit[2].item));
  EXPECT_EQ(std::get<Entry::Note>(edit[4].item).text, "Typing edits the field");
  EXPECT_EQ(std::get<Menu>(bar.menus[1].entries[1].item).title, "Zoom");
  EXPECT_TRUE(bar.find("edit.undo")->edits_text);
  EXPECT_EQ(bar.find("rip.start")->icon, "play");

  // The same state resolves to the same bar.
  EXPECT_EQ(reg.menus(app, keys, layout(), false, false), bar);
  // An empty layout is valid and gives an empty bar.
  EXPECT_TRUE(reg.menus(app, keys, {}, false, false).items().empty());
}

TEST(Menu, Picks) {
  const auto reg = testing::catalogue();
  App app;
  const MenuBar bar = reg.menus(app, reg.keymap(), layout(), false, false);
  const auto undo = bar.pick("edit.undo#2");
  ASSERT_TRUE(undo);
  // The pick names the command, without the "#2" of its key.
  EXPECT_EQ(undo->command, "edit.undo");
  EXPECT_EQ(undo->params, Node::table());
  const auto zoom = bar.pick("view.zoom#2");
  ASSERT_TRUE(zoom);
  EXPECT_EQ(zoom->params, vask_base::parse_json(R"({"percent":200})"));
  // Disabled, missing or not matched exactly: no pick.
  EXPECT_FALSE(bar.pick("view.zoom#3"));
  EXPECT_FALSE(bar.pick("rip.start"));
  EXPECT_FALSE(bar.pick("nope.gone"));
  // Every view.zoom entry has a number in its key, so the bare id matches none.
  EXPECT_FALSE(bar.pick("view.zoom"));
  EXPECT_EQ(bar.find("Nope"), nullptr);

  // A pick runs through the registry like any other call.
  const auto out = reg.run_inner(app, zoom->command, zoom->params, registry::Caller::Window, false);
  EXPECT_TRUE(out.ok());
  // The 200 comes from the argument stored in the layout, carried through the item and the pick
  // into the run.
  EXPECT_EQ(app.zoom, 200);
}

TEST(Menu, OnlyTheFirstPlainEntryShowsTheShortcut) {
  const auto reg = testing::catalogue();
  App app;
  const std::vector<MenuDef> twice = {
      MenuDef{"Edit", {Def::command_with("edit.undo", vask_base::parse_json(R"({"steps":2})"), "Undo twice"),
                       Def::command("edit.undo"), Def::command("edit.undo")}},
      MenuDef{"View", {Def::command_with("view.zoom", vask_base::parse_json(R"({"percent":100})"))}},
  };
  const MenuBar bar = reg.menus(app, reg.keymap(), twice, false, false);
  // An argument keys the entry with its number even at the first use, and takes no chord;
  // the chord belongs to the first use alone, so the later plain entries show none either.
  EXPECT_EQ(summary(bar), (std::vector<std::string>{"edit.undo#1 | Undo twice", "edit.undo#2 | Undo",
                                                    "edit.undo#3 | Undo", "view.zoom#1 | Zoom (100%) | check 1 on"}));
  const auto zoom = bar.pick("view.zoom#1");
  ASSERT_TRUE(zoom);
  EXPECT_EQ(zoom->params, vask_base::parse_json(R"({"percent":100})"));
  // Even as the command's single entry it is keyed "#1", because it has an argument.
  EXPECT_FALSE(bar.pick("view.zoom"));
}

TEST(Menu, BlockingWhileTypingAndForDialogs) {
  const auto reg = testing::catalogue();
  App app;
  app.has_piece = true;
  const auto keys = reg.keymap();

  MenuBar typing = reg.menus(app, keys, layout(), false, true);
  // Comes from resolving with `typing` set, for a command that typing blocks; undo isn't one.
  EXPECT_EQ(typing.find("edit.rename")->reason, std::string(kFinishTyping));
  EXPECT_EQ(typing.find("edit.undo")->reason, std::nullopt);

  // A dialog over a typed field: edit-text items and the allowed ones keep their state.
  typing.block_because(true, {"app.check_updates", "app.quit"}, kFinishDialog);
  EXPECT_EQ(typing.find("edit.undo")->reason, std::nullopt);
  // The dialog's reason replaces "Finish typing first" from above.
  EXPECT_EQ(typing.find("edit.rename")->reason, std::string(kFinishDialog));
  EXPECT_EQ(typing.find("view.zoom#2")->reason, std::string(kFinishDialog));  // inside a submenu
  EXPECT_EQ(typing.find("app.quit")->reason, std::nullopt);
  EXPECT_EQ(typing.find("app.check_updates")->reason, std::nullopt);
  // An unknown command is blocked like the rest, so its own reason is replaced as well.
  EXPECT_EQ(typing.find("nope.gone")->reason, std::string(kFinishDialog));

  // `modal` blocks everything; without typing even undo.
  const MenuBar modal = reg.menus(app, keys, layout(), true, false);
  // Here the allowed list is empty, so app.quit, spared above, is blocked too.
  for (const MenuItem* item : modal.items()) EXPECT_EQ(item->reason, std::string(kFinishDialog)) << item->key;
}

}  // namespace
}  // namespace vask_commands::menu
