// The Printer and Help commands: what only the window may open, and what a script may run.
#include <gtest/gtest.h>

#include <fstream>

#include "gui/app/cut_testing.hpp"
#include "gui/commands/catalogue.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace corvel_gui::app {
namespace {

namespace reg = vask_commands::registry;
using vask_base::Node;

class PrinterHelp : public testing::CutWorkspace {
 protected:
  void SetUp() override {
    CutWorkspace::SetUp();
    start(h_.ctx());
  }
  App& app() { return *app_; }
  std::string refusal(std::string_view id, reg::Caller caller = reg::Caller::Agent) {
    auto out = commands::REGISTRY().run_inner(app(), id, Node::table(), caller, false);
    return out.ok() ? std::string() : out.error().text();
  }
  // What a window-only command could have opened.
  std::string opened() {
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

  vask_toolkit::testing::Harness h_{{400, 300}};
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
    ASSERT_NO_FATAL_FAILURE(start(h_.ctx()));
    app().setup.reset();
    EXPECT_EQ(refusal(c.id), std::string(c.id) + " opens a dialog: it runs from the window");
    EXPECT_EQ(opened(), "");
    EXPECT_EQ(refusal(c.id, reg::Caller::Window), "");
    EXPECT_EQ(opened(), c.opens);
  }
}

TEST_F(PrinterHelp, DismissNeedsAMessage) {
  EXPECT_EQ(refusal("app.dismiss"), "it can't run now: No message to dismiss");
  app().problem = "Could not save the layout: no room";
  EXPECT_EQ(refusal("app.dismiss"), "");
  EXPECT_EQ(app().problem, std::nullopt);
}

TEST_F(PrinterHelp, TheUpdateCheckKeepsPreferencesOpenWhileSetupClosesThem) {
  app().setup.reset();
  app().open_preferences(h_.ctx(), std::nullopt);
  EXPECT_EQ(refusal("app.check_updates", reg::Caller::Window), "");
  EXPECT_TRUE(app().prefs_state.open);
  EXPECT_TRUE(app().updates_open);
  for (const char* id : {"printer.setup", "printer.calibrate"}) {
    SCOPED_TRACE(id);
    app().open_preferences(h_.ctx(), std::nullopt);
    EXPECT_EQ(refusal(id, reg::Caller::Window), "");
    EXPECT_FALSE(app().prefs_state.open);
    EXPECT_FALSE(app().prefs_open);
  }
  EXPECT_TRUE(app().setup);
  EXPECT_TRUE(app().wizard);
  app().printer_path.reset();
  EXPECT_EQ(refusal("printer.calibrate", reg::Caller::Window), "it can't run now: Choose a printer first");
}

TEST_F(PrinterHelp, TheCommandSearchOpensAfresh) {
  app().setup.reset();
  auto& s = app().command_search;
  s.open = true;
  s.query = "rip";
  s.selected = 4;
  s.notice = "nothing found";
  s.opened_frame = 7;
  s.recent = {"rip.start"};
  EXPECT_EQ(refusal("app.command_search", reg::Caller::Window), "");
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
  std::ofstream(*app().media_path) << "this is [not toml";
  app().engine_stale = false;
  EXPECT_EQ(refusal("media.reload"), "");
  EXPECT_EQ(app().media.name, "edited by hand");
  EXPECT_EQ(app().problem.value_or("").rfind("Could not load the media preset: ", 0), 0u) << app().problem.value_or("");
  EXPECT_GT(app().problem.value_or("").size(), std::string("Could not load the media preset: ").size());
  EXPECT_TRUE(app().engine_stale);
  app().media_path.reset();
  EXPECT_EQ(refusal("media.reload"), "it can't run now: No media preset is chosen");
}

}  // namespace
}  // namespace corvel_gui::app
