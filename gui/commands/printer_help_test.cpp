// The Printer and Help commands: what only the window may open, and what a script may run.
#include <gtest/gtest.h>

#include <fstream>

#include "gui/commands/testing.hpp"

namespace corvel_gui::app {
namespace {

namespace reg = vask_commands::registry;
using vask_base::Node;

// In these tests refusal() makes the call as a script would and window() makes it as the window
// does. Both give the text of the refusal, or an empty string when the command ran.
class PrinterHelp : public testing::CommandsOnApp {
 protected:
  // What a window-only command could have opened.
  std::string opened() {
    // Names are added in a fixed order, each with a space after it. If a command opened two things
    // the result would be, say, "setup wizard ", which fails the exact comparison with "wizard ".
    std::string s;
    if (app().about_open) s += "about ";
    if (app().updates_open) s += "updates ";
    if (app().prefs_state.open) s += "prefs ";
    if (app().setup) s += "setup ";
    if (app().wizard) s += "wizard ";
    if (app().command_search.open) s += "search ";
    if (app().dialogs.open()) s += "dialog ";
    return s;
  }
};

TEST_F(PrinterHelp, WhatOpensAWindowRunsOnlyFromTheWindow) {
  struct Case {
    const char* id;
    const char* opens;  // from the window
  };
  const Case cases[] = {
      {"printer.setup", "setup "},      {"printer.calibrate", "wizard "}, {"media.save_preset", "dialog "},
      {"help.about", "about "},         {"help.support_bundle", "dialog "}, {"app.check_updates", "updates "},
      {"app.updates", "updates "},      {"app.preferences", "prefs "},  {"app.command_search", "search "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The App is started again for each case, so a window left open by the case before can't be
    // counted in this one.
    ASSERT_NO_FATAL_FAILURE(start(h_.ctx()));
    // Setup must be closed before the command runs, or opened() would start with "setup " whatever
    // the command did.
    app().setup.reset();
    EXPECT_EQ(refusal(c.id), std::string(c.id) + " opens a dialog: it runs from the window");
    // Checked between the two calls: the refused call must not have opened anything before it was
    // turned down.
    EXPECT_EQ(opened(), "");
    EXPECT_EQ(window(c.id), "");
    EXPECT_EQ(opened(), c.opens);
  }
}

TEST_F(PrinterHelp, DismissNeedsAMessage) {
  EXPECT_EQ(refusal("app.dismiss"), "it can't run now: No message to dismiss");
  app().problem = "Could not save the layout: no room";
  // Going through refusal() and getting an empty text shows that a script may dismiss the message,
  // not just the window.
  EXPECT_EQ(refusal("app.dismiss"), "");
  EXPECT_EQ(app().problem, std::nullopt);
}

TEST_F(PrinterHelp, TheUpdateCheckKeepsPreferencesOpenWhileSetupClosesThem) {
  app().setup.reset();
  app().open_preferences(h_.ctx(), std::nullopt);
  EXPECT_EQ(window("app.check_updates"), "");
  EXPECT_TRUE(app().prefs_state.open);
  EXPECT_TRUE(app().updates_open);
  for (const char* id : {"printer.setup", "printer.calibrate"}) {
    SCOPED_TRACE(id);
    // Preferences is opened again on each pass, because the command before has closed it and the
    // check below would otherwise prove nothing.
    app().open_preferences(h_.ctx(), std::nullopt);
    EXPECT_EQ(window(id), "");
    EXPECT_FALSE(app().prefs_state.open);
    EXPECT_FALSE(app().prefs_open);
  }
  EXPECT_TRUE(app().setup);
  EXPECT_TRUE(app().wizard);
  // The printer is removed last, since the loop above needs it for printer.calibrate to be
  // enabled.
  app().printer_path.reset();
  EXPECT_EQ(window("printer.calibrate"), "it can't run now: Choose a printer first");
}

TEST_F(PrinterHelp, TheCommandSearchOpensAfresh) {
  app().setup.reset();
  auto& s = app().command_search;
  // Each field gets a value that differs from what a fresh search has, so a reset that is left out
  // shows up. The recent list is the exception: it must come through unchanged.
  s.open = true;
  s.query = "rip";
  s.selected = 4;
  s.notice = "nothing found";
  s.opened_frame = 7;
  s.recent = {"rip.start"};
  EXPECT_EQ(window("app.command_search"), "");
  EXPECT_TRUE(s.open && s.focus_query);
  EXPECT_EQ(s.query, "");
  EXPECT_EQ(s.selected, 0u);
  EXPECT_EQ(s.notice, std::nullopt);
  EXPECT_EQ(s.opened_frame, vask_ui::command_search::kUnset);
  EXPECT_EQ(s.recent, std::vector<std::string>{"rip.start"});
  for (const auto& row : commands::REGISTRY().rows(app(), app().keymap))
    EXPECT_EQ(row.in_search, row.bare && row.id != "app.command_search") << row.id;
}

TEST_F(PrinterHelp, AnUnreadablePresetKeepsTheEdits) {
  ASSERT_TRUE(app().media_path);
  app().media.name = "edited by hand";
  // The stream is a temporary, closed at the end of this statement, so the broken text is on disk
  // before the reload reads it.
  std::ofstream(*app().media_path) << "this is [not toml";
  // Cleared here so that the check at the end can only pass if the failed reload set it again.
  app().engine_stale = false;
  EXPECT_EQ(refusal("media.reload"), "");
  EXPECT_EQ(app().media.name, "edited by hand");
  // rfind with position 0 looks for the text at the very start only, so this is a "starts with"
  // test. The next check wants something after that prefix: the cause of the failure.
  EXPECT_EQ(app().problem.value_or("").rfind("Could not load the media preset: ", 0), 0u) << app().problem.value_or("");
  EXPECT_GT(app().problem.value_or("").size(), std::string("Could not load the media preset: ").size());
  EXPECT_TRUE(app().engine_stale);
  app().media_path.reset();
  EXPECT_EQ(refusal("media.reload"), "it can't run now: No media preset is chosen");
}

}  // namespace
}  // namespace corvel_gui::app
