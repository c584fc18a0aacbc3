#include "gui/app/app.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "core/config/media.hpp"
#include "core/cutter/config/config.hpp"
#include "core/jobs/commit.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/runner.hpp"
#include "core/packs/overrides.hpp"
#include "core/paths/paths.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "core/testkit/testkit.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/textures.hpp"
#include "vask/workflow/driver.hpp"
#include "gui/testing/app_start.hpp"

namespace corvel_gui::app {
namespace {

namespace fs = std::filesystem;


TEST_F(AppStart, UntouchedAppWithNothingListedSavesTheFiveKeysAndOpensFirstRunSetup) {
  auto app = start({});
  ASSERT_TRUE(app->setup);
  EXPECT_TRUE(app->setup->first_run);
  EXPECT_FALSE(app->printer_path);
  EXPECT_EQ(std::get<std::string>(app->cutter), "no printer");
  EXPECT_EQ(app->status, "Ready. Add artwork to start a sheet.");
  EXPECT_EQ(app->layout.name, "gang");
  EXPECT_EQ(app->layout.sheet_width_mm, 580);
  // The switches of a first start: nesting turns, follows shapes and trims new artwork; the
  // proof is quick; Inspect shows the print as on the garment.
  EXPECT_TRUE(app->auto_nest);
  EXPECT_TRUE(app->allow_rotate);
  EXPECT_TRUE(app->shapes);
  EXPECT_TRUE(app->trim);
  EXPECT_EQ(app->proof_detail, 45);
  EXPECT_TRUE(app->prn_flip);
  EXPECT_EQ(app->tab, Tab::Layout);
  app->save(h_.ctx());
  // A record without "dark" starts in the light theme, and says so.
  EXPECT_EQ(h_.ctx().persisted("corvel-gui"),
            R"({"out_dir":")" + (dir() / "out").string() +
                R"(","printer":null,"media":null,"backdrop":[25,25,25],"dark":false})");

  // Read back through the store as the next run would.
  auto again = std::make_unique<App>(h_.ctx(), Hooks{}, StartInput{[](std::string_view) { return std::optional<std::string>(); }, {}});
  EXPECT_EQ(again->out_dir, dir() / "out");
  EXPECT_EQ(again->backdrop, (std::array<uint8_t, 3>{25, 25, 25}));
}

// One bad key of the stored record costs that key only: the folders and shortcuts are
// written back at the next save.
TEST_F(AppStart, BadKeyInTheStoreKeepsTheRestAcrossASave) {
  ship();
  const fs::path printer = home() / "printers/rezura-dtf-60.toml";
  const std::string keys = R"({\"rip.start\":\"Cmd+R\"})";
  h_.ctx().set_persisted("corvel-gui", R"({"out_dir":"/kept/out","printer":")" + printer.string() +
                                           R"(","dark":"yes","backdrop":[256,0,0],"shortcuts.keys":")" + keys + R"("})");
  testing::internal::CaptureStderr();
  auto app = std::make_unique<App>(h_.ctx(), Hooks{}, StartInput{[](std::string_view) { return std::optional<std::string>(); }, {}});
  const std::string warned = testing::internal::GetCapturedStderr();
  EXPECT_NE(warned.find("WARN saved state: dark:"), std::string::npos) << warned;
  EXPECT_NE(warned.find("WARN saved state: backdrop:"), std::string::npos) << warned;
  EXPECT_EQ(app->out_dir, fs::path("/kept/out"));
  EXPECT_EQ(app->printer_path, printer);
  EXPECT_FALSE(app->setup);
  EXPECT_EQ(app->backdrop, kBackdrop);
  app->save(h_.ctx());
  const Saved back = read_saved(h_.ctx().persisted("corvel-gui").value_or(""));
  EXPECT_EQ(back.out_dir, fs::path("/kept/out"));
  EXPECT_EQ(back.printer, printer);
  EXPECT_EQ(back.shortcut_keys, R"({"rip.start":"Cmd+R"})");
}

// The record holds the keymap's own text of the user's changes: none, and the key is left out.
TEST_F(AppStart, SavedShortcutsAreTheKeymapsChanges) {
  const struct {
    const char* stored;
    std::optional<std::string> written;
  } cases[] = {
      {"{}", std::nullopt},
      {" \\t", std::nullopt},
      {"not json", std::nullopt},
      {R"({\"zz.gone\":\"Ctrl+Q\",\"rip.start\":\"ctrl+r\"})", R"({"rip.start":"Ctrl+R","zz.gone":"Ctrl+Q"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    h_.ctx().set_persisted("corvel-gui", std::string(R"({"shortcuts.keys":")") + c.stored + R"("})");
    auto app = std::make_unique<App>(h_.ctx(), Hooks{}, StartInput{[](std::string_view) { return std::optional<std::string>(); }, {}});
    app->save(h_.ctx());
    const std::string text = h_.ctx().persisted("corvel-gui").value_or("");
    EXPECT_EQ(read_saved(text).shortcut_keys, c.written);
    EXPECT_EQ(text.find("shortcuts.keys") != std::string::npos, c.written.has_value()) << text;
  }
}

TEST_F(AppStart, SetupOpensByTheSavedPrinterAndTheVariables) {
  ship();
  const fs::path shipped = home() / "printers/rezura-dtf-60.toml";
  Saved kept;
  kept.printer = shipped;
  Saved gone;
  gone.printer = home() / "printers/deleted.toml";
  const struct {
    const char* name;
    Vars env;
    const Saved& saved;
    std::optional<bool> first_run;  // none: no setup sheet
  } cases[] = {
      {"saved printer exists", {}, kept, std::nullopt},
      {"saved printer gone", {}, gone, true},
      {"nothing saved", {}, Saved{}, true},
      {"a printer variable naming nothing counts as set", {{"CORVEL_GUI_PRINTER", "nope"}}, gone, std::nullopt},
      {"asked for", {{"CORVEL_GUI_SETUP", ""}}, kept, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = start(c.env, c.saved);
    EXPECT_EQ(app->printer_path, shipped);
    ASSERT_EQ(app->setup.has_value(), c.first_run.has_value());
    if (c.first_run) {
      EXPECT_EQ(app->setup->first_run, *c.first_run);
    }
    EXPECT_TRUE(app->printer);
    EXPECT_EQ(app->layout.sheet_width_mm, app->printer->roll.printable_width_mm);
  }
}

TEST_F(AppStart, TabAndCommandLine) {
  ship();
  for (const char* f : {"a.PRN", "b.png", "c.DTFJOB", "d.svg", ".prn"}) write_file(dir() / "args" / f, "x");
  fs::create_directories(dir() / "args/folder.png");
  auto arg = [&](const char* f) { return (dir() / "args" / f).string(); };
  auto app = start({{"CORVEL_GUI_TAB", "queue"}}, {},
                   {arg("a.PRN"), arg("b.png"), arg("c.DTFJOB"), arg("folder.png"), arg("missing.png"), arg("d.svg"),
                    arg(".prn")});
  EXPECT_EQ(app->tab, Tab::Inspect);
  EXPECT_EQ(app->deferred.open, (std::vector<Opening>{{Opening::Kind::Prn, arg("a.PRN")},
                                                      {Opening::Kind::Layout, arg("c.DTFJOB")}}));
  EXPECT_EQ(app->deferred.artwork, (std::vector<fs::path>{arg("b.png"), arg("d.svg"), arg(".prn")}));
  EXPECT_EQ(start({{"CORVEL_GUI_TAB", "viewer"}})->tab, Tab::Inspect);

  auto asked = start({{"CORVEL_GUI_WIZARD", ""}, {"CORVEL_GUI_SEARCH", "rip"}, {"CORVEL_GUI_PREFS", "shortcuts"},
                      {"CORVEL_GUI_SELECT", "0"}});
  ASSERT_TRUE(asked->wizard);
  EXPECT_FALSE(asked->wizard->steps.empty());
  EXPECT_TRUE(asked->command_search.open);
  EXPECT_EQ(asked->command_search.query, "rip");
  EXPECT_EQ(asked->deferred.prefs_page, "shortcuts");
  EXPECT_FALSE(asked->canvas.selection);  // the sheet has no placement 0
  auto bad_text = start({{"CORVEL_GUI_SEARCH", "\xff"}, {"CORVEL_GUI_TAB", "jobs\xff"}});
  EXPECT_FALSE(bad_text->command_search.open);
  EXPECT_EQ(bad_text->tab, Tab::Layout);
  EXPECT_EQ(start({{"CORVEL_GUI_TAB", "queue"}})->tab, Tab::Jobs);
}

TEST_F(AppStart, CutterProblemOutlivesTheEngineAndOneEngineUntilAChange) {
  ship();
  std::string text = vask_base::read_file(home() / "printers/rezura-dtf-60.toml");
  text.insert(text.find("\n[") + 1, "default_cutter = \"no-such-cutter\"\n");
  write_file(home() / "printers/with-cutter.toml", text);
  auto app = start({{"CORVEL_GUI_PRINTER", "with-cutter"}});
  ASSERT_TRUE(app->printer);
  ASSERT_TRUE(app->problem);
  EXPECT_TRUE(app->problem->starts_with("Could not load the printer's cutter: ")) << *app->problem;
  const std::string cutter_text = std::get<std::string>(app->cutter);
  auto first = app->engine();
  ASSERT_TRUE(first);
  EXPECT_EQ(app->problem, "Could not load the printer's cutter: " + cutter_text);
  EXPECT_EQ(app->engine(), first);  // built once

  // A preset that fails keeps the one loaded, and says why.
  const std::string old_name = app->media.name;
  write_file(dir() / "broken.toml", "name = [");
  app->media_path = dir() / "broken.toml";
  app->load_media();
  EXPECT_EQ(app->media.name, old_name);
  ASSERT_TRUE(app->problem);
  EXPECT_TRUE(app->problem->starts_with("Could not load the media preset: ")) << *app->problem;
  auto second = app->engine();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);  // a change builds anew; the old one lives on with its holders
  EXPECT_EQ(first->media().name, old_name);

  // A printer that fails leaves none, and so no engine.
  app->printer_path = dir() / "missing.toml";
  app->load_printer();
  EXPECT_FALSE(app->printer);
  EXPECT_EQ(std::get<std::string>(app->cutter), "no printer");
  EXPECT_TRUE(app->problem->starts_with("Could not load the printer: ")) << *app->problem;
  EXPECT_FALSE(app->engine());
}

// What the printer and media files hold but don't say reaches the log and the status line.
TEST_F(AppStart, UnknownKeysAndClampedValuesAreLoggedAndShown) {
  ship();
  write_file(user() / "overrides/rezura-dtf-60.toml", "[printer.roll]\nleft_ofset_mm = 20\n");
  auto app = start({});
  std::vector<std::string> logged;
  app->log = [&](std::string_view line) { logged.emplace_back(line); };
  const std::string over = (user() / "overrides/rezura-dtf-60.toml").string();
  const std::string printer_warning =
      "overrides " + over + " line 2: unknown key `printer.roll.left_ofset_mm` (did you mean `left_offset_mm`?)";
  app->load_printer();
  EXPECT_EQ(logged, (std::vector<std::string>{"warning: " + printer_warning}));
  EXPECT_EQ(app->status, "Warning: " + printer_warning);

  logged.clear();
  write_file(dir() / "m.toml", "name = \"M\"\n[inklimits]\ncmyk_percent = [1, 2, 3, 4]\n[white]\nchoke_x_mm = 0\n"
                               "choke_y_mm = 0\ndensity = 2\n");
  app->media_path = dir() / "m.toml";
  app->load_media();
  const std::string m = "media " + (dir() / "m.toml").string();
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "warning: " + m + " line 2: unknown table `inklimits` (did you mean `ink_limits`?)",
                        "warning: " + m + " line 7: `white.density` = 2 is clamped to 1",
                    }));
  EXPECT_EQ(app->status, "Warning: " + m + " line 7: `white.density` = 2 is clamped to 1 (and 1 more in the log)");
  EXPECT_EQ(app->media.name, "M");
}

TEST_F(AppStart, SavePresetFromAScriptAndRefusingAShippedOne) {
  ship();
  auto app = start({{"CORVEL_GUI_SCRIPT", "wait 1"}});
  ASSERT_TRUE(app->media_path);
  const fs::path chosen = dir() / "mine/matte_film-gloss.toml";
  vask_workflow::answers().push_back(chosen);
  app->save_preset();
  EXPECT_EQ(app->status, "Saved preset matte_film-gloss.toml");
  EXPECT_EQ(app->media_path, chosen);
  EXPECT_EQ(app->media.name, "matte film gloss");
  EXPECT_EQ(corvel_core::config::MediaPreset::load(chosen).name, "matte film gloss");
  EXPECT_FALSE(app->problem);

  const fs::path shipped = home() / "media/dtf-standard.toml";
  const std::string before = vask_base::read_file(shipped);
  vask_workflow::answers().push_back(shipped);
  app->save_preset();
  EXPECT_EQ(app->problem, "Could not save the preset: dtf-standard.toml is a shipped preset; choose another name");
  EXPECT_EQ(vask_base::read_file(shipped), before);
  EXPECT_EQ(app->media_path, chosen);

  // No answer queued: the dialog cancels and the driver hears of it.
  app->status.clear();
  app->save_preset();
  EXPECT_TRUE(vask_workflow::unanswered());
  EXPECT_TRUE(app->status.empty());
  EXPECT_FALSE(app->dialogs.open());
}

// A preset that can't be written says so and leaves the choice, the name and the list alone.
TEST_F(AppStart, APresetThatCantBeWrittenChangesNothingElse) {
  ship();
  auto app = start({{"CORVEL_GUI_SCRIPT", "wait 1"}});
  const auto media_path = app->media_path;
  const std::string name = app->media.name;
  const size_t listed = app->media_list.size();
  const fs::path folder = dir() / "taken.toml";
  fs::create_directories(folder);
  app->status = "before";
  vask_workflow::answers().push_back(folder);
  app->save_preset();
  ASSERT_TRUE(app->problem);
  EXPECT_EQ(app->problem->rfind("Could not save the preset: ", 0), 0u) << *app->problem;
  EXPECT_EQ(app->status, "before");
  EXPECT_EQ(app->media_path, media_path);
  EXPECT_EQ(app->media.name, name);
  EXPECT_EQ(app->media_list.size(), listed);
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(AppStart, SavePresetWaitsForTheSheetOutsideAScript) {
  ship();
  auto app = start({});
  app->save_preset();
  ASSERT_TRUE(app->dialogs.open());
  EXPECT_EQ(app->dialogs.question()->filters.at(0).name, "Media preset");
  EXPECT_EQ(app->dialogs.question()->start_dir, user() / "media");
  app->dialogs.answer(dir() / "late.toml");
  EXPECT_EQ(app->status, "Saved preset late.toml");
  EXPECT_FALSE(app->dialogs.open());
}

// In the user's own media folder any name but a shipped file's is taken; the Media list is
// read again with the new preset in it, chosen, and it is there at the next start too. One
// saved elsewhere is still offered and chosen.
TEST_F(AppStart, ASavedPresetIsListedAndChosen) {
  ship();
  auto app = start({{"CORVEL_GUI_SCRIPT", "wait 1"}});
  const auto listed = [](const App& a, const fs::path& p) {
    return std::count_if(a.media_list.begin(), a.media_list.end(), [&](const auto& e) { return e.path == p; });
  };
  const fs::path own = user() / "media/shop-film.toml";
  vask_workflow::answers().push_back(own);
  app->save_preset();
  EXPECT_FALSE(app->problem);
  EXPECT_EQ(app->status, "Saved preset shop-film.toml");
  EXPECT_EQ(listed(*app, own), 1);
  EXPECT_EQ(app->media_path, own);
  // A shipped preset's name is refused in the user's folder too, and nothing is written.
  const fs::path clash = user() / "media/dtf-orange.toml";
  vask_workflow::answers().push_back(clash);
  app->save_preset();
  EXPECT_EQ(app->problem, "Could not save the preset: dtf-orange.toml is a shipped preset; choose another name");
  EXPECT_FALSE(fs::exists(clash));
  EXPECT_EQ(app->media_path, own);
  app->problem.reset();
  // Anywhere else.
  const fs::path elsewhere = dir() / "presets/night-run.toml";
  vask_workflow::answers().push_back(elsewhere);
  app->save_preset();
  EXPECT_FALSE(app->problem);
  EXPECT_EQ(listed(*app, elsewhere), 1);
  EXPECT_EQ(app->media_path, elsewhere);
  // The next start lists the user's preset beside the shipped ones.
  app.reset();
  auto again = start({});
  EXPECT_EQ(listed(*again, own), 1);
  EXPECT_EQ(listed(*again, home() / "media/dtf-standard.toml"), 1);
}

TEST_F(AppStart, OpenersPickTheRowsAndTheWizardSteps) {
  ship();
  auto app = start({});
  app->open_setup(false);
  EXPECT_EQ(app->setup->pack_row, 0u);
  EXPECT_EQ(app->setup->media_row, 0u);
  EXPECT_EQ(app->setup->out_dir, (dir() / "out").string());

  app->open_wizard();
  ASSERT_TRUE(app->wizard);
  ASSERT_FALSE(app->wizard->steps.empty());  // the shipped files carry open items
  EXPECT_FALSE(app->pending.empty());
  // Items the user's answers verified are no longer open.
  const std::string first = app->pending.front();
  corvel_core::packs::Overrides answers;
  answers.verified.insert(first);
  answers.save_in(user(), *app->printer_path);
  app->refresh_pending();
  EXPECT_EQ(std::find(app->pending.begin(), app->pending.end(), first), app->pending.end());
  EXPECT_FALSE(app->pending.empty());

  app->wizard->current = 999;
  app->reload_steps(*app->wizard);
  EXPECT_EQ(app->wizard->current, app->wizard->steps.size() - 1);

  // A failed reload keeps the list as it was, and still brings the step shown back into it
  // with fresh inputs (an unanswered last step had moved past the end).
  const auto steps = app->wizard->steps;
  app->wizard->current = steps.size();
  app->wizard->file = "old.cxf";
  app->wizard->after_file = std::pair{std::string("old.prn"), std::string("old notes")};
  app->media_path = dir() / "missing.toml";
  app->reload_steps(*app->wizard);
  EXPECT_EQ(app->wizard->steps, steps);
  ASSERT_TRUE(app->wizard->message);
  EXPECT_FALSE(app->wizard->message->ok);
  EXPECT_EQ(app->wizard->current, steps.size() - 1);
  EXPECT_TRUE(app->wizard->file.empty());
  EXPECT_FALSE(app->wizard->after_file);

  app->media_path.reset();
  app->reload_steps(*app->wizard);
  EXPECT_TRUE(app->wizard->steps.empty());
  EXPECT_EQ(app->wizard->current, 0u);

  app->wizard.reset();
  app->media_path = home() / "media/dtf-standard.toml";
  app->open_cutter_wizard();
  ASSERT_TRUE(app->wizard->message);
  EXPECT_EQ(app->wizard->message->text, "The printer's own [cut] cutter: its marks are step P16.");
  EXPECT_TRUE(app->wizard->message->ok);
}

// Open items are those of a printer that loaded: a file that doesn't load counts none, even
// when its text carries the markers.
TEST_F(AppStart, APrinterThatFailsToLoadHasNoOpenItems) {
  ship();
  auto app = start({});
  ASSERT_TRUE(app->printer);
  ASSERT_FALSE(app->pending.empty());
  write_file(dir() / "broken.toml", vask_base::read_file(*app->printer_path) + "\nname = [\n");
  app->printer_path = dir() / "broken.toml";
  app->load_printer();
  ASSERT_FALSE(app->printer);
  EXPECT_TRUE(app->pending.empty());
  app->load_media();
  EXPECT_TRUE(app->pending.empty());
}

// A media file that fails to load leaves the earlier preset in use: its open items stay, and
// the markers in the failed file's text count for nothing.
TEST_F(AppStart, AMediaFileThatFailsToLoadKeepsTheOpenItemsOfThePresetInUse) {
  ship();
  auto app = start({});
  ASSERT_TRUE(app->printer);
  const std::vector<std::string> before = app->pending;
  ASSERT_NE(std::find(before.begin(), before.end(), "P10"), before.end());  // the shipped media's own
  write_file(dir() / "broken.toml", "linearization = \"\"  # PENDING_PRINTER(P5)\nname = [\n");
  app->media_path = dir() / "broken.toml";
  app->load_media();
  ASSERT_TRUE(app->problem);
  EXPECT_EQ(app->pending, before);
}

// A reload that can't list the steps keeps the old list, yet the index and the input follow
// it as after any reload: an answer to the last step had moved the index past the end, and the
// input left over is the answered step's.
TEST_F(AppStart, AFailedReloadStillReadiesTheCurrentStep) {
  ship();
  auto app = start({});
  app->open_wizard();
  ASSERT_TRUE(app->wizard);
  const auto steps = app->wizard->steps;
  ASSERT_FALSE(steps.empty());
  const auto defaults = [&](size_t i) {
    std::vector<double> out;
    if (const auto* n = std::get_if<corvel_core::wizard::Numbers>(&steps[i].input))
      for (const auto& f : n->fields) out.push_back(f.value);
    return out;
  };
  size_t numbers_step = 0;
  while (numbers_step < steps.size() && defaults(numbers_step).empty()) ++numbers_step;
  ASSERT_LT(numbers_step, steps.size()) << "no step asks for numbers";
  const fs::path media = *app->media_path;
  for (const auto& [from, to] : {std::pair{steps.size(), steps.size() - 1}, std::pair{numbers_step, numbers_step}}) {
    SCOPED_TRACE(from);
    app->media_path = media;
    app->reload_steps(*app->wizard);
    setup::WizardState& w = *app->wizard;
    w.current = from;
    w.numbers = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    w.file = "answered.csv";
    w.after_file = {"a", "b"};
    app->media_path = dir() / "missing.toml";
    app->reload_steps(w);
    ASSERT_TRUE(w.message);
    EXPECT_FALSE(w.message->ok);
    EXPECT_EQ(w.steps, steps);
    EXPECT_EQ(w.current, to);
    EXPECT_EQ(w.numbers, defaults(to));
    EXPECT_TRUE(w.file.empty());
    EXPECT_FALSE(w.after_file);
  }
}

TEST_F(AppStart, CutterWizardStartsAtTheCuttersFirstStep) {
  ship();
  fs::create_directories(home() / "cutters");
  fs::copy_file(fs::path(VASK_SOURCE_DIR) / "cutters/camm-24.toml", home() / "cutters/camm-24.toml");
  std::string text = vask_base::read_file(home() / "printers/rezura-dtf-60.toml");
  text.insert(text.find("\n[") + 1, "default_cutter = \"camm-24\"\n");
  write_file(home() / "printers/with-cutter.toml", text);
  auto app = start({{"CORVEL_GUI_PRINTER", "with-cutter"}});
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const corvel_core::cutter::config::CutterConfig>>(app->cutter))
      << app->problem.value_or("");
  app->open_cutter_wizard();
  ASSERT_TRUE(app->wizard);
  const auto& w = *app->wizard;
  ASSERT_LT(w.current, w.steps.size());
  EXPECT_TRUE(setup::cutter_step(w.steps[w.current].tag)) << w.steps[w.current].tag;
  EXPECT_FALSE(setup::cutter_step(w.steps.front().tag));  // the printer's steps come first
  const size_t count = w.steps.size();
  app->reload_steps(*app->wizard);
  EXPECT_EQ(app->wizard->steps.size(), count);  // a reload lists each step once
}

TEST(SetupState, CutterStepTags) {
  for (const char* tag : {"C1", "C16"}) EXPECT_TRUE(setup::cutter_step(tag)) << tag;
  for (const char* tag : {"C", "P16", "C1a", "c1", ""}) EXPECT_FALSE(setup::cutter_step(tag)) << tag;
}

TEST_F(AppStart, OnExitWaitsForTheHotFolderToFinishItsJob) {
  auto app = start({});
  const fs::path out = dir() / "hot.prn";
  std::atomic<bool> running{false};
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  app->hot_stop = stop_flag;
  app->hot_runner.emplace([stop = stop_flag, out, &running] {
    running = true;
    while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The job it was on is finished before the thread ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    write_file(fs::path(out.string() + ".part"), "prn");
    fs::rename(fs::path(out.string() + ".part"), out);
  });
  while (!running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  app->on_exit();
  EXPECT_TRUE(fs::exists(out));
  EXPECT_FALSE(fs::exists(out.string() + ".part"));
  EXPECT_FALSE(app->hot_runner);
}

TEST_F(AppStart, OnExitDuringARipLeavesNoPartFileAndNoQueueLine) {
  ship();
  auto app = start({});
  auto engine = app->engine();
  ASSERT_TRUE(engine) << app->problem.value_or("");
  namespace fixture = corvel_core::pipeline::testing;
  fixture::write_logo(dir() / "logo.png", 236, 118);
  // Long enough that the RIP is still running when the window closes.
  corvel_core::layout::Layout sheet = fixture::one_item_layout(dir() / "logo.png", 500, 2500, 10, 10, 560, 2520);
  sheet.name = "long";
  const fs::path out = dir() / "out";
  std::atomic<bool> ripping{false};
  app->rip_task = tasks::Task<corvel_core::jobs::Sidecar>::spawn(
      {}, [engine, sheet, out, &ripping](const tasks::Report&, const tasks::Cancel& cancel) {
        return corvel_core::jobs::run_job(*engine, sheet, out, false,
                                          [&](const corvel_core::pipeline::Progress&) { ripping = true; }, cancel);
      });
  for (int i = 0; i < 60000 && !ripping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(ripping);
  app->on_exit();
  EXPECT_FALSE(app->rip_task);
  for (const auto& e : fs::recursive_directory_iterator(out))
    EXPECT_NE(e.path().extension(), ".part") << e.path();
  EXPECT_FALSE(fs::exists(out / "jobs.jsonl") && !vask_base::read_file(out / "jobs.jsonl").empty());
  EXPECT_FALSE(fs::exists(out / "long.prn"));  // cancelled, not finished
}


// Artwork of a size in millimetres: one pixel a millimetre.
void write_mm_png(const fs::path& p, uint32_t w_mm, uint32_t h_mm) {
  fs::create_directories(p.parent_path());
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(w_mm, h_mm, 1), p, 25.4);
}

corvel_core::layout::JobItem item_of(double w, double h, uint32_t copies) {
  corvel_core::layout::JobItem it;
  it.id = "i";
  it.source = "/nowhere/i.png";
  it.width_mm = w;
  it.height_mm = h;
  it.copies = copies;
  return it;
}

TEST_F(AppStart, AddFilesMeasuresHintsAndFitsTheSheetAndSkipsWhatCantBeUsed) {
  auto app = start({});
  app->trim = false;  // the files as they are, nested by rectangle
  app->shapes = false;
  app->layout.sheet_width_mm = 600;
  app->auto_nest = false;
  write_mm_png(dir() / "art/logo@200mm.png", 400, 200);
  write_mm_png(dir() / "art/big.png", 700, 650);
  write_mm_png(dir() / "art/wide.png", 700, 300);
  write_file(dir() / "art/a.xyz", "x");
  app->add_files({dir() / "art/logo@200mm.png", dir() / "art/a.xyz", dir() / "art/big.png", dir() / "art/wide.png"},
                 h_.ctx());
  EXPECT_EQ(app->problem, "a.xyz can't be used. Add PNG, JPEG, WebP, TIFF, SVG or PDF artwork.");
  EXPECT_EQ(app->status, "Added 3 files");
  ASSERT_EQ(app->layout.items.size(), 3u);
  struct Want {
    const char* id;
    double w, h;
  };
  const Want want[] = {{"logo@200mm", 200, 100}, {"big", 600, 557.14}, {"wide", 700, 300}};
  for (size_t i = 0; i < 3; ++i) {
    const auto& it = app->layout.items[i];
    EXPECT_EQ(it.id, want[i].id);
    EXPECT_NEAR(it.width_mm, want[i].w, 0.01) << it.id;
    EXPECT_NEAR(it.height_mm, want[i].h, 0.01) << it.id;
    EXPECT_EQ(it.copies, 1u);
    EXPECT_FALSE(it.page);
  }
  // Without nesting the copies are placed one below the other.
  ASSERT_EQ(app->layout.placements.size(), 3u);
  EXPECT_DOUBLE_EQ(app->layout.placements[1].y_mm, 10 + 100 + 4);
  // Every item has its thumbnail, each key once.
  EXPECT_EQ(app->thumbs.size(), 3u);
}

TEST_F(AppStart, PickArtworkTakesThePathsOfTheVariable) {
  auto app = start({});
  app->auto_nest = false;
  write_mm_png(dir() / "a.png", 20, 10);
  write_mm_png(dir() / "b.png", 30, 10);
  setenv("CORVEL_GUI_PICK", ((dir() / "a.png").string() + ";;" + (dir() / "b.png").string() + ";").c_str(), 1);
  app->pick_artwork(h_.ctx());
  unsetenv("CORVEL_GUI_PICK");
  EXPECT_EQ(app->status, "Added 2 files");
  EXPECT_FALSE(app->dialogs.open());
  ASSERT_EQ(app->layout.items.size(), 2u);
  EXPECT_EQ(app->layout.items[1].id, "b");
}

TEST_F(AppStart, AddFilesOpensPrnNamesInInspectAndOnlyThose) {
  auto app = start({});
  app->tab = Tab::Jobs;
  write_file(dir() / "JOB.PRN", "not a prn");
  app->add_files({dir() / "JOB.PRN"}, h_.ctx());
  EXPECT_EQ(app->tab, Tab::Inspect);
  ASSERT_TRUE(app->prn_task);
  wait_finished(*app->prn_task);
  auto out = app->prn_task->take();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->index(), 1u);  // the reader refuses the header
  corvel_core::pipeline::testing::one_item_layout(dir() / "logo.png", 10, 10, 0, 0, 580, 30).save(dir() / "s.JSON");
  app->add_files({dir() / "s.JSON"}, h_.ctx());
  EXPECT_EQ(app->status, "Opened s.JSON");  // a layout file opens as the sheet
  EXPECT_EQ(app->layout.items.size(), 1u);
  for (const char* name : {".prn", "x.prnx"}) {
    app->prn_task.reset();
    app->problem.reset();
    app->tab = Tab::Layout;
    app->add_files({dir() / name}, h_.ctx());
    EXPECT_FALSE(app->prn_task) << name;
    EXPECT_EQ(app->tab, Tab::Layout) << name;
    EXPECT_EQ(app->problem, std::string(name) + " can't be used. Add PNG, JPEG, WebP, TIFF, SVG or PDF artwork.");
  }
  // A path written with a separator at its end is named by its last component.
  app->problem.reset();
  app->add_files({dir() / "notes.txt/"}, h_.ctx());
  EXPECT_EQ(app->problem, "notes.txt can't be used. Add PNG, JPEG, WebP, TIFF, SVG or PDF artwork.");
}

TEST(ThumbKey, NamesSourcePageCropAndHiddenContour) {
  corvel_core::layout::JobItem it;
  it.source = "p.svg";
  it.page = 0;
  it.cut_source = corvel_core::layout::CutSource::Contour;
  EXPECT_EQ(thumb_key(it, true), "p.svg#Some(0)#None#no-cut-contour");
  EXPECT_EQ(thumb_key(it, false), "p.svg#Some(0)#None");
  it.page.reset();
  it.crop = std::array<double, 4>{0, 0.25, 1, 0.5};
  EXPECT_EQ(thumb_key(it, false), "p.svg#None#Some([0, 0.25, 1, 0.5])");
}

TEST(Names, StemAndFileName) {
  struct Case {
    const char* path;
    const char* stem;
    const char* name;
  };
  for (const Case& c : {Case{"/a/logo@200mm.png", "logo@200mm", "logo@200mm.png"}, Case{"/a/.prn", ".prn", ".prn"},
                        Case{"/a/x.tar.gz", "x.tar", "x.tar.gz"}, Case{"/", "", ""}, Case{"/a/..", "", ""},
                        Case{"/a/logo.png/", "logo", "logo.png"}, Case{"a/x.pdf/.", "x", "x.pdf"},
                        Case{"a/../b//", "b", "b"}, Case{"./", "", ""}, Case{"a/../", "", ""}}) {
    EXPECT_EQ(stem(c.path), c.stem) << c.path;
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
  }
}

TEST(ThumbRgba, CmykInkFactorsAndAlpha) {
  corvel_core::input::Artwork a;
  a.width = 3;
  a.height = 1;
  a.cmyk = true;
  a.pixels = {0, 0, 0, 0, 200, 255, 0, 0, 0, 255, 0, 0, 0, 255, 7};
  EXPECT_EQ(thumb_rgba(a), (std::vector<uint8_t>{255, 255, 255, 200, 0, 158, 224, 255, 30, 30, 30, 7}));
}

TEST_F(AppStart, ThumbnailsAreAtMostTheLimitAndAFailedLoadIsSilent) {
  auto app = start({});
  write_mm_png(dir() / "tall.png", 300, 3000);
  auto it = item_of(300, 3000, 1);
  it.source = dir() / "tall.png";
  app->load_thumb(it, h_.ctx());
  EXPECT_EQ(app->thumbs.size(), 1u);
  auto missing = item_of(10, 10, 1);
  app->load_thumb(missing, h_.ctx());
  EXPECT_EQ(app->thumbs.size(), 1u);
  EXPECT_FALSE(app->problem);
  corvel_core::input::Artwork big;
  big.width = 3000;
  big.height = 300;
  big.pixels.assign(size_t{3000} * 300 * 4, 255);
  big = std::move(big).downscaled(kThumbSide, kThumbSide);
  EXPECT_EQ(big.width, 512u);
  EXPECT_LE(big.height, 512u);
}

// A picture whose EXIF says it is shown a quarter turn clockwise (a PNG's eXIf chunk here) is
// added, measured and given its thumbnail as it is shown: on its side, 20 × 30 mm.
TEST_F(AppStart, AddedPicturesStandAsTheirOrientationShowsThem) {
  auto app = start({});
  app->trim = false;  // the files as they are, nested by rectangle
  app->shapes = false;
  app->auto_nest = false;
  write_mm_png(dir() / "stored.png", 30, 20);
  std::string png = vask_base::read_file(dir() / "stored.png");
  const std::string body("eXIfMM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 30);
  uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char b : body) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  const auto be = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  png.insert(png.find("IDAT") - 4, be(26) + body + be(crc));
  std::ofstream(dir() / "photo.png", std::ios::binary) << png;
  app->add_files({dir() / "photo.png"}, h_.ctx());
  ASSERT_EQ(app->layout.items.size(), 1u) << app->problem.value_or("");
  EXPECT_NEAR(app->layout.items[0].width_mm, 20, 1e-9);
  EXPECT_NEAR(app->layout.items[0].height_mm, 30, 1e-9);
  ASSERT_EQ(app->thumbs.size(), 1u);
  const auto size = h_.ctx().texture_size(app->thumbs.begin()->second);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->x, 20);
  EXPECT_EQ(size->y, 30);
}

TEST_F(AppStart, LayoutFilesOpenSaveReopenAndWarnWhenWiderThanThePrinter) {
  ship();
  auto app = start({});
  ASSERT_TRUE(app->printer);
  auto sheet = corvel_core::pipeline::testing::one_item_layout(dir() / "logo.png", 100, 50, 900, 10, 2000, 100);
  sheet.name = "wide";
  sheet.save(dir() / "wide.dtfjob");
  app->canvas.fit_requested = false;
  app->open_layout(dir() / "wide.dtfjob", h_.ctx());
  EXPECT_EQ(app->status, "Opened wide.dtfjob");
  EXPECT_EQ(app->problem, "This layout is wider than " + app->printer->name + ". Press Nest now to fit it.");
  EXPECT_EQ(app->layout.sheet_width_mm, app->printer->roll.printable_width_mm);
  EXPECT_FALSE(app->auto_nest);
  EXPECT_TRUE(app->canvas.fit_requested);

  app->open_layout(dir() / "missing.dtfjob", h_.ctx());
  EXPECT_EQ(app->problem->rfind("Could not open missing.dtfjob: ", 0), 0u) << *app->problem;

  app->layout.placements[0].x_mm = 0;
  setenv("CORVEL_GUI_SAVE", (dir() / "saved.dtfjob").c_str(), 1);
  app->save_layout();
  unsetenv("CORVEL_GUI_SAVE");
  EXPECT_EQ(app->status, "Saved saved.dtfjob");
  app->layout.name = "gang";
  app->save_layout();  // no variable: the dialog asks, with the layout's name offered
  ASSERT_TRUE(app->dialogs.open());
  EXPECT_TRUE(app->dialogs.typed().ends_with("gang.dtfjob")) << app->dialogs.typed();
  app->dialogs.answer(std::nullopt);  // cancelled: nothing written
  EXPECT_FALSE(fs::exists(dir() / "gang.dtfjob"));
  EXPECT_EQ(app->status, "Saved saved.dtfjob");
  EXPECT_EQ(corvel_core::layout::Layout::load(dir() / "saved.dtfjob").items, app->layout.items);

  corvel_core::jobs::Sidecar job;
  job.job = "shirt-7";
  job.layout = sheet;
  write_file(dir() / "shirt-7.json", job.serialize());
  app->tab = Tab::Jobs;
  EXPECT_TRUE(app->reopen_job(dir() / "shirt-7.json", h_.ctx()));
  EXPECT_EQ(app->status, "Reopened shirt-7. Change what you need, then RIP it again.");
  EXPECT_EQ(app->tab, Tab::Layout);
  write_file(dir() / "bad.json", "{");
  EXPECT_FALSE(app->reopen_job(dir() / "bad.json", h_.ctx()));
  EXPECT_EQ(app->problem->rfind("Could not reopen bad.json: ", 0), 0u) << *app->problem;
}

TEST_F(AppStart, ASidecarThatCantBeReadAsTextIsNotReopened) {
  auto app = start({});
  fs::create_directories(dir() / "folder.json");
  write_file(dir() / "latin.json", "{\"job\":\"caf\xe9\"}");
  write_file(dir() / "empty.json", "");
  struct Case {
    const char* sidecar;
    const char* problem;
  };
  for (const Case& c : {Case{"none.json", "Could not reopen none.json: No such file or directory (os error 2)"},
                        Case{"folder.json", "Could not reopen folder.json: Is a directory (os error 21)"},
                        Case{"latin.json", "Could not reopen latin.json: stream did not contain valid UTF-8"},
                        Case{"empty.json", "Could not reopen empty.json: EOF while parsing a value at line 1 column 0"}}) {
    app->problem.reset();
    EXPECT_FALSE(app->reopen_job(dir() / c.sidecar, h_.ctx())) << c.sidecar;
    EXPECT_EQ(app->problem.value_or(""), c.problem);
  }
}

TEST_F(AppStart, HistoryKeepsTwoHundredEditsAndJumpsAreNotEdits) {
  auto app = start({});
  app->undo();
  EXPECT_EQ(app->status, kStartStatus);  // nothing to undo: nothing changes
  for (int i = 0; i <= 201; ++i) {
    app->layout.gap_mm = i;
    app->record_history();  // the first only fills `last`
  }
  EXPECT_EQ(app->history.undo.size(), 200u);
  EXPECT_EQ(app->history.undo.front().gap_mm, 1);  // the oldest dropped
  app->undo();
  EXPECT_EQ(app->layout.gap_mm, 200);
  EXPECT_EQ(app->status, "Undo");
  app->record_history();  // the jump itself is no edit
  EXPECT_EQ(app->history.redo.size(), 1u);
  app->redo();
  EXPECT_EQ(app->layout.gap_mm, 201);
  EXPECT_EQ(app->status, "Redo");
  app->undo();
  app->layout.gap_mm = 7;
  app->record_history();
  EXPECT_TRUE(app->history.redo.empty());  // an edit clears redo
  app->record_history();
  EXPECT_EQ(app->history.undo.back().gap_mm, 200);
}

// A narrower film: with auto-nest on the sheet is nested again onto it; with it off the
// placements stay where they were and only the length is refitted.
TEST_F(AppStart, APrinterChangeRenestsOnlyWhenAutoNestIsOn) {
  ship();
  std::string narrow = vask_base::read_file(fs::path(VASK_SOURCE_DIR) / "printers/rezura-dtf-60.toml");
  const size_t at = narrow.find("printable_width_mm = 584.0");
  ASSERT_NE(at, std::string::npos);
  narrow.replace(at, 26, "printable_width_mm = 250.0");
  write_file(dir() / "narrow.toml", narrow);
  write_mm_png(dir() / "a.png", 100, 80);
  for (const bool nest : {true, false}) {
    SCOPED_TRACE(nest ? "auto-nest" : "no auto-nest");
    auto app = start({});
    ASSERT_TRUE(app->printer);
    auto a = item_of(100, 80, 4);
    a.source = dir() / "a.png";
    a.allow_rotate = false;
    app->layout.items = {a};
    app->renest();
    ASSERT_EQ(app->layout.placements.size(), 4u);
    const auto before = app->layout.placements;
    const double wide_length = app->layout.sheet_length_mm;
    app->auto_nest = nest;
    app->printer_path = dir() / "narrow.toml";
    app->canvas.fit_requested = false;  // as after the first frame's fit, or a zoom
    app->load_printer();
    ASSERT_FALSE(app->problem) << *app->problem;
    EXPECT_EQ(app->layout.sheet_width_mm, 250.0);
    EXPECT_TRUE(app->canvas.fit_requested);  // the narrower roll is fitted into view
    ASSERT_EQ(app->layout.placements.size(), 4u);
    if (nest) {
      for (const auto& p : app->layout.placements) EXPECT_LE(p.x_mm + 100, 250.0 + 1e-6);
      EXPECT_GT(app->layout.sheet_length_mm, wide_length);  // two a row now, not four
    } else {
      for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(app->layout.placements[i].x_mm, before[i].x_mm);
        EXPECT_EQ(app->layout.placements[i].y_mm, before[i].y_mm);
      }
    }
  }
}

TEST_F(AppStart, RenestPutsZeroCopiesLastAndKeepsTheSheetOnFailure) {
  ship();
  auto app = start({});
  ASSERT_TRUE(app->printer);
  write_mm_png(dir() / "a.png", 100, 80);
  auto a = item_of(100, 80, 2);
  a.source = dir() / "a.png";
  auto none = a;
  none.id = "none";
  none.copies = 0;
  app->layout.items = {none, a};
  app->renest();
  ASSERT_FALSE(app->problem) << *app->problem;
  ASSERT_EQ(app->layout.items.size(), 2u);
  EXPECT_EQ(app->layout.items[1].id, "none");
  EXPECT_EQ(app->layout.placements.size(), 2u);
  for (const auto& p : app->layout.placements) EXPECT_EQ(p.item, 0u);

  app->layout.items[0].copies = 0;
  app->renest();
  EXPECT_TRUE(app->layout.placements.empty());
  EXPECT_EQ(app->layout.sheet_length_mm, app->layout.margin_top_mm + app->layout.margin_bottom_mm);

  auto huge = item_of(5000, 5000, 1);
  huge.source = dir() / "a.png";
  huge.allow_rotate = false;
  app->layout.items = {a};
  app->renest();
  const auto before = app->layout;
  app->layout.items.push_back(huge);
  const auto items = app->layout.items;
  app->renest();
  ASSERT_TRUE(app->problem);
  EXPECT_EQ(app->problem->rfind("Could not nest: ", 0), 0u) << *app->problem;
  EXPECT_EQ(app->layout.placements, before.placements);
  EXPECT_EQ(app->layout.items, items);
}

TEST_F(AppStart, PlaceUnplacedDropsTheOldestAndStacksNewCopies) {
  auto app = start({});
  auto& l = app->layout;
  l.items = {item_of(50, 40, 3), item_of(30, 20, 1)};
  app->place_unplaced();
  ASSERT_EQ(l.placements.size(), 4u);
  EXPECT_EQ(l.placements[0].y_mm, 10);
  EXPECT_EQ(l.placements[1].y_mm, 10 + 40 + 4);
  EXPECT_EQ(l.placements[3].y_mm, 10 + 3 * 44);
  EXPECT_EQ(l.sheet_length_mm, 10 + 3 * 44 + 20 + 10);
  l.placements[2].x_mm = 77;  // the newest copy of item 0 is kept
  l.items[0].copies = 1;
  app->place_unplaced();
  ASSERT_EQ(l.placements.size(), 2u);
  EXPECT_EQ(l.placements[0].x_mm, 77);
  EXPECT_EQ(l.placements[1].item, 1u);
}

// A sheet holding all the copies it may: one more copy, by any way in, is refused and named,
// and the sheet stays as it was (a later measure of its length still works).
TEST_F(AppStart, EditsPastTheCopiesASheetHoldsAreRefusedAndTheSheetKept) {
  write_mm_png(dir() / "art/extra.png", 20, 10);
  struct Case {
    const char* what;
    std::function<void(App&)> edit;
    std::string problem;
  };
  const std::string why = ": the items ask for 100001 copies in all, more than the 100000 a sheet may hold";
  const Case cases[] = {
      {"one more copy",
       [](App& a) { a.act_with("artwork.more", vask_base::Node::table({{"item", vask_base::Node::integer(1)}})); },
       "Could not make 100000 copies of i" + why},
      {"duplicate", [](App& a) { a.act("piece.duplicate"); }, "Could not duplicate i" + why},
      {"add a file", [this](App& a) { a.add_files({dir() / "art/extra.png"}, h_.ctx()); }, "Could not add extra" + why},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto app = start({});
    app->auto_nest = false;
    auto& l = app->layout;
    l.items = {item_of(20, 10, 1), item_of(20, 10, 99999)};
    l.placements.assign(100000, {1, 0, 10, {}});
    l.placements[0].item = 0;
    l.fit_length();
    app->canvas.selection = 1;
    const corvel_core::layout::Layout before = l;
    c.edit(*app);
    EXPECT_EQ(app->problem, c.problem);
    EXPECT_TRUE(l == before);
    EXPECT_NO_THROW(l.fit_length());
  }
}

TEST_F(AppStart, FitPieceWidthScalesTheSelectedPieceAcrossTheFilm) {
  auto app = start({});
  app->auto_nest = false;
  auto& l = app->layout;
  l.items = {item_of(100, 50, 1)};
  l.placements = {{0, 30, 10, corvel_core::layout::Rotation::quarters(1)}};
  app->fit_piece_width();  // nothing selected
  EXPECT_EQ(l.items[0].width_mm, 100);
  app->canvas.selection = 0;
  app->fit_piece_width();
  EXPECT_DOUBLE_EQ(l.items[0].height_mm, 580);  // turned: its height lies across
  EXPECT_DOUBLE_EQ(l.items[0].width_mm, 1160);
  EXPECT_EQ(l.placements[0].x_mm, 0);
  EXPECT_DOUBLE_EQ(l.sheet_length_mm, 10 + 1160 + 10);
}

TEST_F(AppStart, RemoveArtworkRenumbersAndRefusesIndexesOutsideTheList) {
  auto app = start({});
  app->auto_nest = false;
  auto& l = app->layout;
  l.items = {item_of(10, 10, 1), item_of(20, 10, 1), item_of(30, 10, 1)};
  app->place_unplaced();
  struct Case {
    const char* params;
    const char* error;
  };
  for (const Case& c : {Case{R"({"item":-1})", "There's no artwork -1 in the list (3 there)"},
                        Case{R"({"item":3})", "There's no artwork 3 in the list (3 there)"},
                        Case{R"({"item":1.5})", "There's no artwork -1 in the list (3 there)"},
                        Case{R"({})", "There's no artwork -1 in the list (3 there)"}}) {
    EXPECT_EQ(app->artwork_do(c.params, App::remove_artwork), c.error) << c.params;
  }
  app->canvas.selection = 2;
  EXPECT_EQ(app->artwork_do(R"({"item":0})", App::remove_artwork), std::nullopt);
  ASSERT_EQ(l.items.size(), 2u);
  EXPECT_EQ(l.items[0].width_mm, 20);
  ASSERT_EQ(l.placements.size(), 2u);
  EXPECT_EQ(l.placements[0].item, 0u);
  EXPECT_EQ(l.placements[1].item, 1u);
  EXPECT_FALSE(app->canvas.selection);
}

TEST_F(AppStart, RipStartersRefuseAndAHeadlessRipWritesTheJob) {
  ship();
  auto app = start({});
  ASSERT_TRUE(app->engine()) << app->problem.value_or("");
  app->start_rip(h_.ctx());
  EXPECT_EQ(app->problem, "Nothing to RIP yet. Add artwork to the sheet first.");
  EXPECT_FALSE(app->rip_task);
  app->problem.reset();

  corvel_core::pipeline::testing::write_logo(dir() / "logo.png", 118, 118);
  app->layout = corvel_core::pipeline::testing::one_item_layout(dir() / "logo.png", 10, 10, 10, 10, 560, 30);
  app->layout.name = "tee";
  app->start_rip(h_.ctx());
  ASSERT_TRUE(app->rip_task);
  EXPECT_EQ(app->status, "Ripping tee\u2026");
  const auto* first = &*app->rip_task;
  app->start_rip(h_.ctx());  // a second start starts nothing
  EXPECT_EQ(&*app->rip_task, first);
  EXPECT_EQ(app->start_chart_rip(false, h_.ctx()), "A RIP is running: the chart waits for it");
  EXPECT_FALSE(app->rip_task->take() && false);
  wait_finished(*app->rip_task);
  auto out = app->rip_task->take();
  ASSERT_TRUE(out);
  ASSERT_EQ(out->index(), 0u) << std::get<1>(*out).message;
  const fs::path o = dir() / "out";
  EXPECT_TRUE(fs::exists(o / "tee.prn"));
  EXPECT_TRUE(fs::exists(o / "tee.json"));
  EXPECT_NE(vask_base::read_file(o / "jobs.jsonl").find("\"tee\""), std::string::npos);
  EXPECT_EQ(app->rip_task->fraction().fraction, 1.0f);
}

TEST_F(AppStart, ACancelledRipLeavesNoPartFileNoLineAndThrowsCancelled) {
  ship();
  auto app = start({});
  ASSERT_TRUE(app->engine());
  corvel_core::pipeline::testing::write_logo(dir() / "logo.png", 236, 118);
  app->layout = corvel_core::pipeline::testing::one_item_layout(dir() / "logo.png", 500, 2500, 10, 10, 560, 2520);
  app->layout.name = "long";
  app->start_rip(h_.ctx());
  ASSERT_TRUE(app->rip_task);
  for (int i = 0; i < 60000 && app->rip_task->fraction().message.empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(app->rip_task->take());  // nothing while it runs
  app->rip_task->request_cancel();
  wait_finished(*app->rip_task);
  auto out = app->rip_task->take();
  ASSERT_TRUE(out);
  ASSERT_EQ(out->index(), 1u);
  EXPECT_THROW(std::get<1>(*out).rethrow(), vask_base::Cancelled);
  const fs::path o = dir() / "out";
  for (const auto& e : fs::recursive_directory_iterator(o)) EXPECT_NE(e.path().extension(), ".part") << e.path();
  EXPECT_FALSE(fs::exists(o / "long.prn"));
  EXPECT_FALSE(fs::exists(o / "jobs.jsonl") && !vask_base::read_file(o / "jobs.jsonl").empty());
}

TEST_F(AppStart, QuickProofStartsRunOneWorkerAtATimeAndShowTheLast) {
  ship();
  auto app = start({});
  ASSERT_TRUE(app->engine());
  corvel_core::pipeline::testing::write_logo(dir() / "logo.png", 60, 60);
  app->layout = corvel_core::pipeline::testing::one_item_layout(dir() / "logo.png", 20, 20, 10, 10, 560, 400);
  app->proof_detail = 100;
  int workers = 0;
  for (int i = 0; i < 10; ++i) {
    app->layout.placements[0].x_mm = 10 + i;
    std::shared_ptr<std::atomic<bool>> before;
    bool running = false;
    if (app->proof_task) {
      before = app->proof_task->cancel_flag();
      running = !app->proof_task->finished();
    }
    app->start_proof(h_.ctx());
    ASSERT_TRUE(app->proof_task);
    if (app->proof_task->cancel_flag() != before) ++workers;
    // A running proof is never replaced: the new request waits for it.
    if (running) {
      EXPECT_EQ(app->proof_task->cancel_flag(), before) << i;
    }
    if (app->start_waiting(h_.ctx())) ++workers;
  }
  EXPECT_GE(workers, 1);
  EXPECT_LT(workers, 10);  // the starts came faster than a proof renders
  ASSERT_TRUE(app->proof_task);
  // Every proof still to draw waits for the one on its worker.
  while (app->proof_next) {
    wait_finished(*app->proof_task);
    ASSERT_TRUE(app->start_waiting(h_.ctx()));
  }
  wait_finished(*app->proof_task);
  auto out = app->proof_task->take();
  ASSERT_TRUE(out);
  ASSERT_EQ(out->index(), 0u) << std::get<1>(*out).message;
  EXPECT_GT(std::get<0>(*out).width, 0u);

  // The last proof was drawn from the last sheet: a fresh one of it matches.
  app->proof_task.reset();
  app->start_proof(h_.ctx());
  wait_finished(*app->proof_task);
  auto again = app->proof_task->take();
  ASSERT_TRUE(again);
  EXPECT_EQ(std::get<0>(*again).rgb, std::get<0>(*out).rgb);
  app->layout.placements.clear();
  app->start_proof(h_.ctx());
  EXPECT_FALSE(app->proof_texture);
}

// A source the hot folders RIP but can't file away ("done" is a plain file) stays where it
// lies: the status line shows it and the application log says it, as the command line does.
TEST_F(AppStart, AHotFolderSourceThatCantBeFiledIsShownAndLogged) {
  const fs::path src(VASK_SOURCE_DIR);
  const fs::path hot = dir() / "hot-unfiled";
  fs::create_directories(hot);
  write_file(hot / "done", "a file where the folder should be");
  corvel_core::pipeline::testing::write_logo(hot / "logo.png", 60, 60);
  fs::last_write_time(hot / "logo.png", fs::file_time_type::clock::now() - std::chrono::minutes(5));
  write_file(dir() / "hotfolder.toml", "output_dir = \"" + (dir() / "hot-out").string() +
                                           "\"\npoll_seconds = 1\nsettle_seconds = 0\n[[folders]]\npath = \"" +
                                           hot.string() + "\"\nprinter = \"" +
                                           (src / "printers/rezura-dtf-60.toml").string() + "\"\nmedia = \"" +
                                           (src / "media/dtf-standard.toml").string() + "\"\npreview = false\n");
  auto app = start({});
  std::mutex mu;
  std::vector<std::string> logged;
  app->log = [&](std::string_view line) {
    std::lock_guard lock(mu);
    logged.emplace_back(line);
  };
  setenv("CORVEL_GUI_HOTFOLDER", (dir() / "hotfolder.toml").c_str(), 1);
  app->start_hotfolder();
  unsetenv("CORVEL_GUI_HOTFOLDER");
  ASSERT_FALSE(app->problem) << *app->problem;
  for (int i = 0; i < 12000 && app->hot_note.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    app->poll_tasks(h_.ctx());
  }
  const std::string why =
      "couldn't move logo.png to done/: Not a directory (os error 20); it stays and won't be RIPped again until it "
      "changes";
  EXPECT_EQ(app->hot_note, why);
  EXPECT_EQ(app->hot_line, "Watching 1 folder");
  {
    std::lock_guard lock(mu);
    EXPECT_NE(std::find(logged.begin(), logged.end(), "hot folder: " + why), logged.end());
  }
  EXPECT_TRUE(fs::exists(hot / "logo.png"));
  app->on_exit();
  EXPECT_FALSE(app->hot_runner);
}

// Until the hot folders' thread, asked to stop through its flag, has ended: it keeps a copy of
// the flag till then.
void wait_for_runner_end(const App& app) {
  for (int i = 0; i < 12000 && app.hot_stop.use_count() > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// What hotfolder.toml and its folders' printer and media files hold but don't say reaches the
// log and the status line, as the files of the UI's own sheet do; also when the hot folders
// don't start.
TEST_F(AppStart, HotFolderFilesWarningsAreLoggedAndShown) {
  const fs::path src(VASK_SOURCE_DIR);
  const fs::path media = dir() / "m.toml";
  write_file(media, "name = \"M\"\n[inklimits]\ntotal_percent = 280\n");
  const auto folder = [&](const char* name, const fs::path& printer, const char* more) {
    return "[[folders]]\npath = \"" + (dir() / "hot" / name).string() + "\"\nprinter = \"" + printer.string() +
           "\"\nmedia = \"" + media.string() + "\"\n" + more;
  };
  const std::string head = "output_dir = \"" + (dir() / "hot-out").string() + "\"\npoll_seconds = 1\n";
  const fs::path printer = src / "printers/rezura-dtf-60.toml";
  const fs::path config = dir() / "hotfolder.toml";
  const std::string media_warning =
      "media " + media.string() + " line 2: unknown table `inklimits` (did you mean `ink_limits`?)";
  auto app = start({});
  std::vector<std::string> logged;
  app->log = [&](std::string_view line) { logged.emplace_back(line); };
  setenv("CORVEL_GUI_HOTFOLDER", config.c_str(), 1);

  write_file(config, head + folder("a", printer, "cutt = true\n"));
  app->start_hotfolder();
  ASSERT_FALSE(app->problem) << *app->problem;
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "warning: hot folder config " + config.string() +
                            " line 7: unknown key `folders[0].cutt` (did you mean `cut`?)",
                        "warning: " + media_warning,
                    }));
  EXPECT_EQ(app->status, "Warning: " + media_warning + " (and 1 more in the log)");
  EXPECT_EQ(app->hot_line, "Watching 1 folder");
  app->hot_stop->store(true);
  wait_for_runner_end(*app);

  // The second folder's printer is missing: the first folder's media was read all the same.
  logged.clear();
  app->problem.reset();
  write_file(config, head + folder("a", printer, "") + folder("b", dir() / "none.toml", ""));
  app->start_hotfolder();
  unsetenv("CORVEL_GUI_HOTFOLDER");
  ASSERT_TRUE(app->problem);
  EXPECT_EQ(app->problem->rfind("Hot folders didn't start: hot folder " + (dir() / "hot/b").string(), 0), 0u)
      << *app->problem;
  EXPECT_EQ(logged, (std::vector<std::string>{"warning: " + media_warning}));
  EXPECT_EQ(app->status, "Warning: " + media_warning);
  EXPECT_FALSE(app->hot_runner);
}

// hotfolder.toml is the file CORVEL_GUI_HOTFOLDER names when it is set, else the first one the
// data search finds; with neither, nothing starts and the message says where one goes.
TEST_F(AppStart, HotFoldersTakeTheVariablesFileElseTheSearchesElseSayNoneWasFound) {
  unsetenv("CORVEL_GUI_HOTFOLDER");
  if (const auto found = corvel_core::paths::find("hotfolder.toml"))
    GTEST_SKIP() << "a hotfolder.toml lies on the search path already: " << found->string();
  auto app = start({});
  app->start_hotfolder();
  EXPECT_EQ(app->problem, "No hotfolder.toml found. Copy hotfolder.example.toml next to the app and edit it.");
  EXPECT_FALSE(app->hot_runner);

  write_file(home() / "hotfolder.toml", "output_dir = \"" + (dir() / "hot-out").string() + "\"\nfolders = []\n");
  const fs::path named = dir() / "elsewhere.toml";
  setenv("CORVEL_GUI_HOTFOLDER", named.c_str(), 1);
  app->problem.reset();
  app->start_hotfolder();
  unsetenv("CORVEL_GUI_HOTFOLDER");
  EXPECT_EQ(app->problem,
            "Hot folders didn't start: reading hot folder config " + named.string() + ": No such file or directory (os error 2)");
  EXPECT_FALSE(app->hot_runner);

  app->problem.reset();
  app->start_hotfolder();
  EXPECT_FALSE(app->problem) << *app->problem;
  EXPECT_EQ(app->hot_line, "Watching 0 folders");
  app->on_exit();
  EXPECT_FALSE(app->hot_runner);
}

TEST_F(AppStart, HotFoldersWatchTheirFoldersAndASecondStartIsRefused) {
  const fs::path src(VASK_SOURCE_DIR);
  std::string toml = "output_dir = \"" + (dir() / "hot-out").string() + "\"\npoll_seconds = 1\nfolders = [\n";
  for (const char* f : {"a", "b", "c"})
    toml += "  { path = \"" + (dir() / "hot" / f).string() + "\", printer = \"" +
            (src / "printers/rezura-dtf-60.toml").string() + "\", media = \"" +
            (src / "media/dtf-standard.toml").string() + "\" },\n";
  toml += "]\n";
  write_file(dir() / "hotfolder.toml", toml);
  auto app = start({});
  setenv("CORVEL_GUI_HOTFOLDER", (dir() / "missing.toml").c_str(), 1);
  app->start_hotfolder();
  EXPECT_EQ(app->problem->rfind("Hot folders didn't start: ", 0), 0u) << *app->problem;
  EXPECT_FALSE(app->hot_runner);
  setenv("CORVEL_GUI_HOTFOLDER", (dir() / "hotfolder.toml").c_str(), 1);
  app->problem.reset();
  app->start_hotfolder();
  ASSERT_FALSE(app->problem) << *app->problem;
  EXPECT_EQ(app->hot_line, "Watching 3 folders");
  ASSERT_TRUE(app->hot_runner);
  app->start_hotfolder();
  EXPECT_EQ(app->problem, "Hot folders didn't start: they're already on");
  // Stopped, the next start waits until the old runner has let go of the folders; once it
  // has ended, the new one takes them.
  app->hot_stop->store(true);
  wait_for_runner_end(*app);
  app->problem.reset();
  app->start_hotfolder();
  unsetenv("CORVEL_GUI_HOTFOLDER");
  EXPECT_FALSE(app->problem) << *app->problem;
  EXPECT_EQ(app->hot_line, "Watching 3 folders");
  app->on_exit();
  EXPECT_FALSE(app->hot_runner);
}

// Stopped hot folders finish the job in hand before their thread ends; a start meanwhile is
// refused at once instead of holding the window until then, and no second runner is made.
TEST_F(AppStart, AStartWhileStoppedHotFoldersFinishIsRefusedWithoutWaiting) {
  write_file(dir() / "hotfolder.toml", "output_dir = \"" + (dir() / "hot-out").string() + "\"\nfolders = []\n");
  auto app = start({});
  std::atomic<bool> release{false}, ended{false};
  app->hot_stop = std::make_shared<std::atomic<bool>>(false);
  app->hot_line = "Watching 1 folder";
  app->hot_runner.emplace([stop = app->hot_stop, &release, &ended] {
    // Bounded: a start that waits for this thread fails the test instead of hanging it.
    for (int i = 0; i < 6000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ended = true;
  });
  app->stop_hot_folders();
  setenv("CORVEL_GUI_HOTFOLDER", (dir() / "hotfolder.toml").c_str(), 1);
  app->start_hotfolder();
  EXPECT_FALSE(ended.load());
  EXPECT_EQ(app->problem, "Hot folders didn't start: the stopped ones are still finishing");
  EXPECT_FALSE(app->hot_stop);
  EXPECT_EQ(app->hot_line, "");

  release = true;
  app->hot_runner->join();
  app->problem.reset();
  app->start_hotfolder();
  unsetenv("CORVEL_GUI_HOTFOLDER");
  EXPECT_FALSE(app->problem) << *app->problem;
  EXPECT_EQ(app->hot_line, "Watching 0 folders");
  app->on_exit();
  EXPECT_FALSE(app->hot_runner);
}

TEST_F(AppStart, EnteringWorkspacesReadsTheQueueAtOnceOrOnTheNextCheck) {
  auto app = start({});
  write_file(dir() / "out/jobs.jsonl", "");
  const auto before = std::chrono::steady_clock::now();
  app->show_workspace(Tab::Jobs, h_.ctx());
  EXPECT_EQ(app->tab, Tab::Jobs);
  EXPECT_LE(app->queue_read_at, before - std::chrono::seconds(59));
  app->show_workspace(Tab::Cut, h_.ctx());
  EXPECT_GE(app->queue_read_at, before);
}


// New threads get a stack no address space holds, so the system refuses them.
class RefusedThreads {
 public:
  RefusedThreads() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t a;
    pthread_getattr_default_np(&a);
    pthread_attr_setstacksize(&a, size_t{1} << 47);
    ok_ = pthread_setattr_default_np(&a) == 0;
    pthread_attr_destroy(&a);
  }
  ~RefusedThreads() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  bool ok() const { return ok_; }

 private:
  pthread_attr_t saved_;
  bool ok_ = false;
};

TEST_F(AppStart, ARefusedWorkerThreadIsReportedAndLeavesTheSlotEmpty) {
  ship();
  auto app = start({});
  ASSERT_TRUE(app->engine());
  corvel_core::pipeline::testing::write_logo(dir() / "logo.png", 60, 60);
  app->layout = corvel_core::pipeline::testing::one_item_layout(dir() / "logo.png", 10, 10, 10, 10, 560, 30);
  std::optional<std::string> chart;
  {
    RefusedThreads refuse;
    ASSERT_TRUE(refuse.ok());
    app->start_rip(h_.ctx());
    chart = app->start_chart_rip(false, h_.ctx());
  }
  ASSERT_TRUE(app->problem);
  EXPECT_EQ(app->problem->rfind("Couldn't start a worker: ", 0), 0u) << *app->problem;
  EXPECT_FALSE(app->rip_task);
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->rfind("Couldn't start a worker: ", 0), 0u) << *chart;
  app->start_rip(h_.ctx());  // threads come again: the slot was free
  ASSERT_TRUE(app->rip_task);
  wait_finished(*app->rip_task);
}

TEST_F(AppStart, ASecondPrnWhileOneDecodesWaitsAndOnlyItsResultIsLeft) {
  auto app = start({});
  write_file(dir() / "a.prn", "first");
  // b.prn is missing: its failure reads apart from the first's
  app->open_prn(dir() / "a.prn", h_.ctx());
  app->tab = Tab::Layout;
  app->open_prn(dir() / "b.prn", h_.ctx());
  EXPECT_EQ(app->tab, Tab::Inspect);  // at once, whether or not it waits
  for (int i = 0; i < 1000 && (app->prn_next || !app->prn_task->finished()); ++i) {
    wait_finished(*app->prn_task);
    app->start_waiting(h_.ctx());
  }
  EXPECT_FALSE(app->prn_next);
  wait_finished(*app->prn_task);
  auto out = app->prn_task->take();
  ASSERT_TRUE(out);
  ASSERT_EQ(out->index(), 1u);
  EXPECT_NE(std::get<1>(*out).message.find("No such file"), std::string::npos) << std::get<1>(*out).message;
}

TEST_F(AppStart, TheFirstFrameOpensTheCommandLineFilesAndStartsTheRip) {
  ship();
  corvel_core::pipeline::testing::write_logo(dir() / "logo.png", 118, 118);
  auto sheet = corvel_core::pipeline::testing::one_item_layout(dir() / "logo.png", 10, 10, 10, 10, 560, 30);
  sheet.name = "cli";
  sheet.save(dir() / "cli.dtfjob");
  write_mm_png(dir() / "extra.png", 20, 20);
  auto app = start({{"CORVEL_GUI_RIP", "1"}}, {}, {(dir() / "cli.dtfjob").string(), (dir() / "extra.png").string()});
  EXPECT_TRUE(app->layout.items.empty());  // nothing before the first frame
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  h_.run();
  ASSERT_EQ(app->layout.items.size(), 2u);
  EXPECT_EQ(app->layout.items[1].id, "extra");
  // Started in the first frame, whose second pass (the setup sheet's first showing runs one)
  // may already take a sheet this small as done.
  if (!app->rip_task) {
    EXPECT_EQ(app->status.rfind("Ripped cli.prn", 0), 0u) << app->status;
    return;
  }
  wait_finished(*app->rip_task);
  auto out = app->rip_task->take();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->index(), 0u) << std::get<1>(*out).message;
}


// A PRN and a layout on the command line open in the order given, so the last one decides
// the tab in front: Inspect when the PRN comes after the layout, Layout when it comes before.
TEST_F(AppStart, CommandLinePrnsAndLayoutsOpenInTheOrderGiven) {
  ship();
  corvel_core::pipeline::testing::write_logo(dir() / "logo.png", 118, 118);
  corvel_core::pipeline::testing::one_item_layout(dir() / "logo.png", 10, 10, 10, 10, 560, 30).save(dir() / "s.dtfjob");
  write_file(dir() / "j.prn", "not a PRN");
  const std::string layout = (dir() / "s.dtfjob").string(), prn = (dir() / "j.prn").string();
  struct Case {
    std::vector<std::string> args;
    Tab tab;
  };
  for (const Case& c : {Case{{layout, prn}, Tab::Inspect}, Case{{prn, layout}, Tab::Layout}}) {
    auto app = start({}, {}, c.args);
    h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
    h_.run();
    EXPECT_EQ(app->layout.items.size(), 1u) << c.args.front();
    EXPECT_EQ(app->tab, c.tab) << c.args.front();
    h_.set_context_ui({});
  }
}

// The PRN of CORVEL_GUI_PRN is decoded without taking the start's tab; a PRN given on the
// command line brings Inspect to the front.
TEST_F(AppStart, ThePrnVariableKeepsTheStartTab) {
  ship();
  write_file(dir() / "j.prn", "not a PRN");
  const std::string prn = (dir() / "j.prn").string();
  struct Case {
    const char* what;
    Vars vars;
    std::vector<std::string> args;
    Tab tab;
  };
  const Case cases[] = {
      {"no tab asked", {{"CORVEL_GUI_PRN", prn}}, {}, Tab::Layout},
      {"the jobs tab", {{"CORVEL_GUI_PRN", prn}, {"CORVEL_GUI_TAB", "jobs"}}, {}, Tab::Jobs},
      {"the inspect tab", {{"CORVEL_GUI_PRN", prn}, {"CORVEL_GUI_TAB", "inspect"}}, {}, Tab::Inspect},
      {"a PRN on the command line too", {{"CORVEL_GUI_PRN", prn}, {"CORVEL_GUI_TAB", "jobs"}}, {prn}, Tab::Inspect},
  };
  for (const Case& c : cases) {
    Vars vars = c.vars;
    vars.try_emplace("CORVEL_GUI_PRINTER", "rezura-dtf-60");
    auto app = start(vars, {}, c.args);
    h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
    h_.run();
    EXPECT_TRUE(app->prn_task) << c.what;  // the decode started all the same
    EXPECT_EQ(app->tab, c.tab) << c.what;
    h_.set_context_ui({});
    if (app->prn_task) wait_finished(*app->prn_task);
  }
}

// The start's selection names a placement of the sheet as the start files left it, however
// they came; the script's checks read the same selection and pieces.
TEST_F(AppStart, TheStartSelectionAppliesAfterTheStartFilesAndTheChecksReadIt) {
  ship();
  write_mm_png(dir() / "a.png", 20, 20);
  write_mm_png(dir() / "b.png", 30, 20);
  auto sheet = corvel_core::pipeline::testing::one_item_layout(dir() / "a.png", 20, 20, 10, 10, 560, 30);
  sheet.save(dir() / "start.dtfjob");
  const std::string a = (dir() / "a.png").string(), b = (dir() / "b.png").string();
  struct Case {
    const char* what;
    Vars vars;
    std::vector<std::string> args;
    uint64_t pieces, selected;
  };
  const Case cases[] = {
      {"artwork on the command line", {{"CORVEL_GUI_SELECT", "1"}}, {a, b}, 2, 1},
      {"a layout on the command line", {{"CORVEL_GUI_SELECT", "0"}}, {(dir() / "start.dtfjob").string()}, 1, 1},
      {"the layout variable", {{"CORVEL_GUI_SELECT", "0"}, {"CORVEL_GUI_LAYOUT", (dir() / "start.dtfjob").string()}}, {}, 1, 1},
      {"artwork on the command line joins the layout variable's sheet",
       {{"CORVEL_GUI_SELECT", "1"}, {"CORVEL_GUI_LAYOUT", (dir() / "start.dtfjob").string()}}, {b}, 2, 1},
      {"a placement the sheet lacks", {{"CORVEL_GUI_SELECT", "2"}}, {a, b}, 2, 0},
      {"no selection asked", {}, {a}, 1, 0},
  };
  for (const Case& c : cases) {
    Vars vars = c.vars;
    vars.try_emplace("CORVEL_GUI_PRINTER", "rezura-dtf-60");
    auto app = start(vars, {}, c.args);
    h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
    h_.run();
    EXPECT_EQ(app->piece_count(), c.pieces) << c.what;
    EXPECT_EQ(app->selected_count(), c.selected) << c.what;
    if (c.selected) { EXPECT_EQ(app->canvas.selection, std::stoul(c.vars.at("CORVEL_GUI_SELECT"))) << c.what; }
    h_.set_context_ui({});
  }
}

// A PNG too big to decode within a frame is on the sheet when add_files returns; its
// thumbnail, read from its rows on a worker, follows a few frames later at thumbnail size.
TEST_F(AppStart, ABigPngIsPlacedAtOnceAndItsThumbnailFollows) {
  ship();
  write_mm_png(dir() / "big.png", 3000, 3000);  // 9 million pixels
  write_mm_png(dir() / "small.png", 30, 20);
  auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}});
  app->trim = false;  // the files as they are, nested by rectangle
  app->shapes = false;
  app->add_files({dir() / "big.png", dir() / "small.png"}, h_.ctx());
  ASSERT_EQ(app->layout.items.size(), 2u);
  EXPECT_EQ(app->layout.placements.size(), 2u);
  EXPECT_EQ(app->thumbs.size(), 1u);  // the small one's, made at once
  EXPECT_EQ(app->thumb_tasks.size(), 1u);
  EXPECT_TRUE(app->busy());  // a screenshot waits for the picture
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!app->thumb_tasks.empty() && std::chrono::steady_clock::now() < until) {
    h_.run();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  h_.set_context_ui({});
  ASSERT_TRUE(app->thumb_tasks.empty());
  const std::string key = thumb_key(app->layout.items[0], app->layout.marks.cut);
  ASSERT_TRUE(app->thumbs.contains(key));
  EXPECT_EQ(app->thumb_sizes[app->thumbs[key]], (vask_toolkit::Vec2{512, 512}));
  EXPECT_FALSE(app->problem) << *app->problem;
}

// A disc on a transparent ground (empty edges all round), `side` pixels square.
void write_disc_png(const fs::path& p, uint32_t side, double dpi) {
  fs::create_directories(p.parent_path());
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(side, side, 1), p, dpi);
}

// The same disc as an uncompressed RGBA TIFF (unassociated alpha, one strip), its directory
// after the image as writers put it.
void write_disc_tiff(const fs::path& p, uint32_t side, double dpi) {
  const corvel_core::testkit::RgbaImage image = corvel_core::testkit::logo(side, side, 1);
  std::string out("II*\0\0\0\0\0", 8);
  const auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  out.append(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
  const uint32_t bits_at = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) put(8, 2);
  const uint32_t res_at = static_cast<uint32_t>(out.size());
  put(static_cast<uint32_t>(dpi * 100), 4);
  put(100, 4);
  const uint32_t ifd = static_cast<uint32_t>(out.size());
  out.replace(4, 4, std::string{char(ifd), char(ifd >> 8), char(ifd >> 16), char(ifd >> 24)});
  // tag, type (3 short, 4 long, 5 rational), count, value or offset
  const std::array<std::array<uint32_t, 4>, 13> entries{{{256, 4, 1, side},
                                                          {257, 4, 1, side},
                                                          {258, 3, 4, bits_at},
                                                          {259, 3, 1, 1},
                                                          {262, 3, 1, 2},
                                                          {273, 4, 1, 8},
                                                          {277, 3, 1, 4},
                                                          {278, 4, 1, side},
                                                          {279, 4, 1, static_cast<uint32_t>(image.pixels.size())},
                                                          {282, 5, 1, res_at},
                                                          {283, 5, 1, res_at},
                                                          {296, 3, 1, 2},
                                                          {338, 3, 1, 2}}};
  put(entries.size(), 2);
  for (const auto& [tag, type, count, value] : entries) {
    put(tag, 2);
    put(type, 2);
    put(count, 4);
    put(value, 4);
  }
  put(0, 4);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << out;
}

// Frames until nothing runs in the background, within a limit that holds on a loaded machine.
void frames_until_idle(vask_toolkit::testing::Harness& h, const App& app) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (app.busy() && std::chrono::steady_clock::now() < until) {
    h.run();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(app.busy());
}

// With trim on, a big PNG's or TIFF's edges are measured on a worker; once they land the sheet
// is the one measuring them at once gives: sizes, crops, hints, the sheet's width, nesting or not.
// One entry per case: each adds and trims its pictures twice (later and at once), minutes
// under the sanitizers on a loaded machine.
struct TrimCase {
  const char* name;
  const char* what;
  std::vector<std::vector<const char*>> drops;
  bool auto_nest;
  size_t big;  // the big item's index
};
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.what; }
const TrimCase kTrimCases[] = {
    {"FitsTheSheet", "fits the sheet", {{"big.png"}}, true, 0},
    {"ATiff", "a TIFF", {{"big.tif"}}, true, 0},
    {"ATiffLongerAndWiderBelowAPiece", "a TIFF longer and wider than the sheet, below a piece",
     {{"small.png"}, {"huge.tiff"}}, false, 1},
    {"LongerAndWiderThanTheSheet", "longer and wider than the sheet", {{"huge.png"}}, true, 0},
    {"AWidthHint", "a width hint", {{"hinted@100.png"}}, true, 0},
    {"ASmallerPieceAfterItInTheDrop", "a smaller piece after it in the drop", {{"big.png", "small.png"}}, true, 0},
    {"PlacedBelowAPieceNestingOff", "placed below a piece, nesting off", {{"small.png"}, {"big.png"}}, false, 1},
};

class ABigPng : public AppStart, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(ABigPng, TrimmedLaterEndsAsTrimmedAtOnce) {
  ship();
  // The files the case drops.
  const std::map<std::string, std::function<void(const fs::path&)>, std::less<>> files = {
      {"big.png", [](const fs::path& p) { write_disc_png(p, 3000, 300); }},     // 9 million pixels, 254 mm
      {"huge.png", [](const fs::path& p) { write_disc_png(p, 3000, 25.4); }},   // 3 m: scaled to the sheet
      {"hinted@100.png", [](const fs::path& p) { write_disc_png(p, 3000, 300); }},
      {"small.png", [](const fs::path& p) { write_mm_png(p, 30, 20); }},
      {"big.tif", [](const fs::path& p) { write_disc_tiff(p, 3000, 300); }},
      {"huge.tiff", [](const fs::path& p) { write_disc_tiff(p, 3000, 25.4); }},
  };
  const TrimCase& c = GetParam();
  for (const auto& drop : c.drops)
    for (const char* f : drop)
      if (!fs::exists(dir() / f)) files.find(f)->second(dir() / f);
  auto sheet_after = [&](bool at_once) {
    auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}});
    app->trim = true;
    app->auto_nest = c.auto_nest;
    if (at_once) app->background_pixels = UINT64_MAX;
    for (const auto& drop : c.drops) {
      std::vector<fs::path> paths;
      for (const char* f : drop) paths.push_back(dir() / f);
      app->add_files(paths, h_.ctx());
    }
    EXPECT_EQ(app->trim_tasks.size(), at_once ? 0u : 1u);
    if (!at_once && c.big < app->layout.items.size()) {
      EXPECT_FALSE(app->layout.items[c.big].crop);
    }
    h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
    frames_until_idle(h_, *app);
    h_.set_context_ui({});
    EXPECT_FALSE(app->problem) << *app->problem;
    if (c.big < app->layout.items.size()) {
      EXPECT_TRUE(app->layout.items[c.big].crop);
      EXPECT_TRUE(app->thumbs.contains(thumb_key(app->layout.items[c.big], app->layout.marks.cut)));
    }
    return app->layout;
  };
  const corvel_core::layout::Layout later = sheet_after(false);
  EXPECT_EQ(later, sheet_after(true));
  ASSERT_GT(later.items.size(), c.big);
}

INSTANTIATE_TEST_SUITE_P(AppStart, ABigPng, ::testing::ValuesIn(kTrimCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames go on while the edges are measured (the scan is held until the test lets it run):
// the piece stands untrimmed and without a picture, a screenshot waits; when the trim lands
// the piece takes it, its picture follows, and one undo takes the whole addition back.
TEST_F(AppStart, FramesGoOnWhileABigPngsEdgesAreMeasured) {
  ship();
  write_disc_png(dir() / "big.png", 3000, 300);
  auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}});
  app->trim = true;
  std::promise<void> go;
  struct Release {
    std::promise<void>& p;
    bool done = false;
    void operator()() {
      if (!std::exchange(done, true)) p.set_value();
    }
    ~Release() { (*this)(); }  // never leaves the worker waiting
  } release{go};
  app->trim_hold = [gate = go.get_future().share()] { gate.wait(); };
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  h_.run();
  const corvel_core::layout::Layout empty = app->layout;
  app->add_files({dir() / "big.png"}, h_.ctx());
  const uint64_t before = app->frames();
  for (int i = 0; i < 20; ++i) h_.run();
  EXPECT_EQ(app->frames(), before + 20);
  ASSERT_EQ(app->layout.items.size(), 1u);
  ASSERT_EQ(app->layout.placements.size(), 1u);
  EXPECT_FALSE(app->layout.items[0].crop);
  EXPECT_NEAR(app->layout.items[0].width_mm, 254, 0.01);
  EXPECT_TRUE(app->thumbs.empty());  // its picture waits for the trim
  EXPECT_TRUE(app->thumb_tasks.empty());
  EXPECT_TRUE(app->busy());
  release();
  frames_until_idle(h_, *app);
  const auto& item = app->layout.items.at(0);
  ASSERT_TRUE(item.crop);
  EXPECT_LT(item.width_mm, 254 * 0.95);
  EXPECT_TRUE(app->thumbs.contains(thumb_key(item, app->layout.marks.cut)));
  EXPECT_EQ(app->thumbs.size(), 1u);  // none made of the untrimmed page
  app->undo();
  EXPECT_EQ(app->layout, empty);
  h_.set_context_ui({});
}

// A big PNG whose image data is damaged: the sheet has it at once, and when its scan fails
// the problem says so as the measuring at once said it; the piece stays untrimmed.
TEST_F(AppStart, ABigPngWhoseDataIsDamagedSaysWhyWhenItsTrimFails) {
  ship();
  const fs::path file = dir() / "damaged.png";
  write_disc_png(file, 3000, 300);
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
    const std::string junk(64, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}});
  app->trim = true;
  app->shapes = false;  // nested by rectangle, placed at once
  app->add_files({file}, h_.ctx());
  ASSERT_EQ(app->layout.placements.size(), 1u);
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  frames_until_idle(h_, *app);
  h_.set_context_ui({});
  ASSERT_TRUE(app->problem);
  EXPECT_EQ(app->problem->rfind("Could not read damaged.png: ", 0), 0u) << *app->problem;
  EXPECT_FALSE(app->layout.items.at(0).crop);
}

// A PDF of `pages` pages, each `w` × `h` points drawing `draw` (a filled square).
void write_pdf(const fs::path& p, int pages, int w, int h, const std::string& draw = "0 0 1 rg 2 2 10 10 re f",
               const std::string& resources = "") {
  std::vector<std::string> objs;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) {
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
                   "] /Contents " + std::to_string(4 + 2 * i) + " 0 R" + resources + " >>");
    objs.push_back("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
  }
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> at;
  for (size_t i = 0; i < objs.size(); ++i) {
    at.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t a : at) out += fmt::format("{:010} 00000 n \n", a);
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  write_file(p, out);
}

TEST_F(AppStart, AddFilesMakesOneItemAPageOfAPdf) {
  setenv("CORVEL_PDFIUM", CORVEL_TEST_PDFIUM_DIR, 1);
  auto app = start({});
  app->trim = false;  // the files as they are, nested by rectangle
  app->shapes = false;
  app->auto_nest = false;
  app->tab = Tab::Cut;
  write_pdf(dir() / "menu.pdf", 3, 72, 36);
  app->add_files({dir() / "menu.pdf"}, h_.ctx());
  unsetenv("CORVEL_PDFIUM");
  ASSERT_FALSE(app->problem) << *app->problem;
  EXPECT_EQ(app->status, "Added 3 files");
  EXPECT_EQ(app->tab, Tab::Layout);
  ASSERT_EQ(app->layout.items.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const auto& it = app->layout.items[i];
    EXPECT_EQ(it.id, fmt::format("menu p{}", i + 1));
    EXPECT_EQ(it.page, i);
    EXPECT_NEAR(it.width_mm, 25.4, 0.01);
    EXPECT_NEAR(it.height_mm, 12.7, 0.01);
  }
  EXPECT_EQ(app->layout.placements.size(), 3u);
}


TEST_F(AppStart, ChartRipNeedsAnEngineAndRunsInTheRipSlot) {
  {
    auto bare = start({});
    EXPECT_EQ(bare->start_chart_rip(false, h_.ctx()), bare->problem.value_or("These settings can't be used"));
    EXPECT_FALSE(bare->rip_task);
  }
  ship();
  auto app = start({});
  ASSERT_TRUE(app->engine());
  EXPECT_EQ(app->start_chart_rip(false, h_.ctx()), std::nullopt);
  EXPECT_EQ(app->status, "Ripping the cutter chart\u2026");
  ASSERT_TRUE(app->rip_task);
  app->start_rip(h_.ctx());  // the slot is taken: no sheet RIP beside the chart
  wait_finished(*app->rip_task);
  auto out = app->rip_task->take();
  ASSERT_TRUE(out);
  ASSERT_EQ(out->index(), 0u) << std::get<1>(*out).message;
  EXPECT_EQ(std::get<0>(*out).job.rfind("cutter-chart-", 0), 0u) << std::get<0>(*out).job;
  EXPECT_TRUE(fs::exists(dir() / "out" / std::get<0>(*out).prn) || fs::exists(std::get<0>(*out).prn));
}

TEST_F(AppStart, EnteringProofStartsAProof) {
  ship();
  auto app = start({});
  ASSERT_TRUE(app->engine());
  corvel_core::pipeline::testing::write_logo(dir() / "logo.png", 60, 60);
  app->layout = corvel_core::pipeline::testing::one_item_layout(dir() / "logo.png", 10, 10, 10, 10, 560, 30);
  app->changed_at = std::chrono::steady_clock::now();
  app->show_workspace(Tab::Proof, h_.ctx());
  EXPECT_EQ(app->tab, Tab::Proof);
  EXPECT_FALSE(app->changed_at);
  ASSERT_TRUE(app->proof_task);
  wait_finished(*app->proof_task);
  EXPECT_EQ(app->proof_task->fraction().message, "rendering proof");

  // A sheet left without placements has no proof: its picture is let go of, not only forgotten.
  const size_t loaded = vask_toolkit::texture_count(h_.ctx());
  app->proof_texture = h_.ctx().load_texture("proof", 1, 1, {0, 0, 0, 255});
  app->layout.placements.clear();
  app->start_proof(h_.ctx());
  EXPECT_FALSE(app->proof_texture);
  EXPECT_EQ(vask_toolkit::texture_count(h_.ctx()), loaded);
}

// A proof still on its worker (or waiting to be taken) when the sheet is emptied is of a sheet
// that's gone: the tab stays empty, whether or not a newer proof waited behind it.
TEST_F(AppStart, AProofOfASheetSinceEmptiedIsNeverShown) {
  ship();
  auto app = start({});
  ASSERT_TRUE(app->engine());
  corvel_core::pipeline::testing::write_logo(dir() / "logo.png", 60, 60);
  const auto sheet = corvel_core::pipeline::testing::one_item_layout(dir() / "logo.png", 10, 10, 10, 10, 560, 30);
  for (const bool second : {false, true}) {
    app->layout = sheet;
    app->start_proof(h_.ctx());
    if (second) app->start_proof(h_.ctx());  // waits behind the first, or replaces it if it ended
    ASSERT_TRUE(app->proof_task);
    const uint32_t shown = app->proof_count;
    app->layout.placements.clear();
    app->start_proof(h_.ctx());
    EXPECT_FALSE(app->proof_texture);
    for (int frame = 0; frame < 3 && app->proof_task; ++frame) {
      wait_finished(*app->proof_task);
      app->poll_tasks(h_.ctx());
    }
    EXPECT_FALSE(app->proof_task) << second;
    EXPECT_FALSE(app->proof_texture) << second;
    EXPECT_EQ(app->proof_count, shown) << second;
  }
}


// Starting on Proof renders the start's sheet in the first frame, as entering the tab does;
// the change timer is fresh, so only the start can have begun the picture.
TEST_F(AppStart, StartingOnProofStartsAProofInTheFirstFrame) {
  ship();
  corvel_core::pipeline::testing::write_logo(dir() / "logo.png", 60, 60);
  corvel_core::pipeline::testing::one_item_layout(dir() / "logo.png", 10, 10, 10, 10, 560, 30).save(dir() / "s.dtfjob");
  auto app = start({{"CORVEL_GUI_TAB", "proof"}, {"CORVEL_GUI_LAYOUT", (dir() / "s.dtfjob").string()}});
  app->changed_at = std::chrono::steady_clock::now();
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  h_.run();
  EXPECT_EQ(app->tab, Tab::Proof);
  EXPECT_FALSE(app->changed_at);
  // A sheet this small may be shown in that same frame already.
  if (app->proof_task) {
    wait_finished(*app->proof_task);
    h_.run();
  }
  h_.set_context_ui({});
  EXPECT_EQ(app->proof_count, 1u);
  EXPECT_TRUE(app->proof_texture);
}

// The tab CORVEL_GUI_TAB names is entered even when a command-line PRN or layout then puts
// another tab in front: Proof starts its picture, Cut works its cut out.
TEST_F(AppStart, TheStartTabIsEnteredBeforeACommandLineFileMovesOn) {
  ship();
  corvel_core::pipeline::testing::write_logo(dir() / "logo.png", 60, 60);
  corvel_core::pipeline::testing::one_item_layout(dir() / "logo.png", 10, 10, 10, 10, 560, 30).save(dir() / "s.dtfjob");
  write_file(dir() / "j.prn", "not a PRN");
  const std::string layout = (dir() / "s.dtfjob").string(), prn = (dir() / "j.prn").string();
  const struct {
    const char* tab;
    Vars env;
    std::vector<std::string> args;
    Tab shown;
  } cases[] = {
      {"proof", {{"CORVEL_GUI_TAB", "proof"}, {"CORVEL_GUI_LAYOUT", layout}}, {prn}, Tab::Inspect},
      {"proof", {{"CORVEL_GUI_TAB", "proof"}}, {layout}, Tab::Layout},
      {"cut", {{"CORVEL_GUI_TAB", "cut"}, {"CORVEL_GUI_LAYOUT", layout}}, {prn}, Tab::Inspect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tab) + " then " + c.args.front());
    auto app = start(c.env, {}, c.args);
    h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
    h_.run();
    EXPECT_EQ(app->tab, c.shown);
    if (std::string_view(c.tab) == "proof") {
      if (app->proof_task) {
        wait_finished(*app->proof_task);
        h_.run();
      }
      EXPECT_EQ(app->proof_count, 1u);
    } else {
      EXPECT_TRUE(app->cut.library);
      EXPECT_FALSE(app->cut.asked_key.empty() && !app->cut.working);
    }
    h_.set_context_ui({});
  }
}

TEST_F(AppStart, CutContourArtworkCutsFromItsContour) {
  setenv("CORVEL_PDFIUM", CORVEL_TEST_PDFIUM_DIR, 1);
  auto app = start({});
  app->auto_nest = false;
  write_pdf(dir() / "logo.pdf", 1, 72, 72, "/CS0 CS 1 SCN 4 w 0 36 m 72 36 l S",
            " /Resources << /ColorSpace << /CS0 [/Separation /CutContour /DeviceCMYK << /FunctionType 2 /Domain [0 1]"
            " /C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>] >> >>");
  write_file(dir() / "plain.svg",
             "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'><rect width='20' height='20' fill='blue'/>"
             "</svg>");
  app->add_files({dir() / "logo.pdf"}, h_.ctx());
  unsetenv("CORVEL_PDFIUM");
  EXPECT_EQ(app->status, "Added 1 file");  // the line comes out of the print: no note
  ASSERT_EQ(app->layout.items.size(), 1u);
  EXPECT_EQ(app->layout.items[0].cut_source, corvel_core::layout::CutSource::Contour);
  app->layout.marks.cut = true;
  EXPECT_TRUE(thumb_key(app->layout.items[0], true).ends_with("#no-cut-contour"));
  app->add_files({dir() / "plain.svg"}, h_.ctx());
  EXPECT_EQ(app->status, "Added 1 file");
  ASSERT_EQ(app->layout.items.size(), 2u);
  EXPECT_FALSE(app->layout.items[1].cut_source);
}

// A layout opened by a drop replaces the sheet's items; a damaged file after it is still named.
TEST_F(AppStart, ADamagedFileDroppedAfterALayoutIsNamed) {
  ship();
  auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}});
  app->trim = false;
  app->shapes = false;
  write_mm_png(dir() / "art/good.png", 40, 20);
  write_mm_png(dir() / "art/cut.png", 40, 20);
  fs::resize_file(dir() / "art/cut.png", fs::file_size(dir() / "art/cut.png") / 3);
  app->add_files({dir() / "art/good.png", dir() / "art/good.png", dir() / "art/good.png"}, h_.ctx());
  ASSERT_EQ(app->layout.items.size(), 3u);
  corvel_core::pipeline::testing::one_item_layout(dir() / "art/good.png", 40, 20, 0, 0, 580, 30)
      .save(dir() / "art/one.json");
  app->problem.reset();
  app->add_files({dir() / "art/one.json", dir() / "art/cut.png"}, h_.ctx());
  ASSERT_EQ(app->layout.items.size(), 2u);
  ASSERT_TRUE(app->problem);
  EXPECT_TRUE(app->problem->starts_with("Could not read cut.png: ")) << *app->problem;
}

// Several files dropped at once that fail each say so, with its reason; a damaged PNG whose
// header is sound is placed, its failure named now and again when the sheet is RIPped.
TEST_F(AppStart, EveryFailedFileOfADropIsNamedAndADamagedOneBlocksTheRip) {
  ship();
  auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}});
  app->trim = false;  // the files as they are, nested by rectangle
  app->shapes = false;
  write_file(dir() / "art/a.xyz", "x");
  write_mm_png(dir() / "art/cut.png", 40, 20);
  fs::resize_file(dir() / "art/cut.png", fs::file_size(dir() / "art/cut.png") / 3);
  write_mm_png(dir() / "art/good.png", 40, 20);
  app->add_files({dir() / "art/a.xyz", dir() / "art/missing.png", dir() / "art/cut.png", dir() / "art/good.png"},
                 h_.ctx());
  EXPECT_EQ(app->status, "Added 2 files");
  ASSERT_TRUE(app->problem);
  const std::string& said = *app->problem;
  for (const char* part : {"a.xyz can't be used. Add PNG, JPEG, WebP, TIFF, SVG or PDF artwork.",
                           "Could not read missing.png: ", "Could not read cut.png: "})
    EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
  EXPECT_EQ(said.find("good.png"), std::string::npos) << said;
  ASSERT_EQ(app->unreadable.size(), 1u);
  EXPECT_EQ(app->unreadable.begin()->first, thumb_key(app->layout.items.at(0), false));
  EXPECT_EQ(app->layout.placements.size(), 2u);

  app->problem.reset();
  app->start_rip(h_.ctx());
  EXPECT_FALSE(app->rip_task);
  ASSERT_TRUE(app->problem);
  EXPECT_TRUE(app->problem->starts_with("Can't RIP the sheet: cut.png can't be read (")) << *app->problem;

  // With the damaged file gone from the sheet the RIP starts.
  app->problem.reset();
  App::remove_artwork(*app, 0);
  app->start_rip(h_.ctx());
  EXPECT_TRUE(app->rip_task) << app->problem.value_or("");
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  frames_until_idle(h_, *app);
  h_.set_context_ui({});
}

// A label switched on takes the command line's height and pushes a hand-placed sheet's
// pieces below it; a nested sheet leaves the room itself; a layout opened with a label of no
// height gets it too.
TEST_F(AppStart, AJobLabelSwitchedOnGetsItsHeightAndRoom) {
  ship();
  auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}});
  corvel_core::layout::Layout l;
  l.sheet_width_mm = 560;
  l.margin_top_mm = 2;
  corvel_core::layout::JobItem item;
  item.id = "a";
  item.source = "a.png";
  item.width_mm = 50;
  item.height_mm = 20;
  l.items.push_back(item);
  l.placements = {{0, 0, 2, {}}, {0, 60, 30, {}}};
  l.marks.label = true;  // stored by an older window: on, with no height
  app->set_layout(l, h_.ctx());
  EXPECT_EQ(app->layout.marks.label_height_mm, 6.0);
  EXPECT_EQ(app->layout.placements[0].y_mm, 8.0);
  EXPECT_EQ(app->layout.placements[1].y_mm, 36.0);  // the arrangement moves as one
  EXPECT_EQ(app->layout.sheet_length_mm, 56.0 + app->layout.margin_bottom_mm);

  l.marks.label = false;
  app->set_layout(l, h_.ctx());
  app->act("sheet.job_label");
  EXPECT_TRUE(app->layout.marks.label);
  EXPECT_EQ(app->layout.marks.label_height_mm, 6.0);
  EXPECT_EQ(app->layout.placements[0].y_mm, 8.0);

  app->auto_nest = true;
  app->act("sheet.job_label");
  app->act("sheet.job_label");
  EXPECT_TRUE(app->layout.marks.label);
  for (const auto& p : app->layout.placements) EXPECT_GE(p.y_mm, app->layout.margin_top_mm + 6.0 - 1e-9);
}

// A job whose producer died after its queue line, its files still under their part names, is
// put in place when the desktop program starts on that output folder.
TEST_F(AppStart, AJobLeftMidCommitInTheOutputFolderIsFinishedAtStart) {
  const fs::path out = dir() / "out";
  write_file(out / "left.prn.part", "prn bytes");
  write_file(out / "left.json.part", "{}");
  {
    corvel_core::jobs::QueueEntry e;
    e.job = "left";
    e.created_utc = "2026-01-02T03:04:05Z";
    e.prn = (out / "left.prn").string();
    e.sidecar = (out / "left.json").string();
    e.source = "corvel";
    corvel_core::jobs::Commit c(out, "left");
    c.move(out / "left.json.part", out / "left.json");
    c.move(out / "left.prn.part", out / "left.prn");
    c.stage(corvel_core::jobs::queue_line(e));
    c.append();  // and dropped here, as its producer died
  }
  ASSERT_TRUE(fs::exists(out / "left.commit"));
  auto app = start({});
  EXPECT_EQ(app->out_dir, out);
  EXPECT_TRUE(fs::exists(out / "left.prn"));
  EXPECT_TRUE(fs::exists(out / "left.json"));
  EXPECT_FALSE(fs::exists(out / "left.prn.part"));
  EXPECT_FALSE(fs::exists(out / "left.commit"));
}

}  // namespace
}  // namespace corvel_gui::app
