#include "gui/app/app.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "core/config/media.hpp"
#include "core/cutter/config/config.hpp"
#include "core/jobs/runner.hpp"
#include "core/packs/overrides.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/workflow/driver.hpp"

namespace corvel_gui::app {
namespace {

namespace fs = std::filesystem;
using Vars = std::map<std::string, std::string, std::less<>>;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A data home of its own (a copy of the shipped printer and media, or empty folders) and a
// user folder, both pointed at through the process's variables for the test's life.
class AppStart : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvel-gui-app-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(home() / "printers");
    fs::create_directories(home() / "media");
    fs::create_directories(user());
    setenv("CORVEL_HOME", home().c_str(), 1);
    setenv("CORVEL_USER_DIR", user().c_str(), 1);
    vask_workflow::answers().clear();
    vask_workflow::unanswered() = false;
  }
  void TearDown() override {
    unsetenv("CORVEL_HOME");
    unsetenv("CORVEL_USER_DIR");
    vask_workflow::answers().clear();
    vask_workflow::unanswered() = false;
    fs::remove_all(dir_);
  }
  fs::path home() const { return dir_ / "home"; }
  fs::path user() const { return dir_ / "user"; }
  fs::path dir() const { return dir_; }

  void ship() {
    const fs::path src(VASK_SOURCE_DIR);
    fs::copy_file(src / "printers/rezura-dtf-60.toml", home() / "printers/rezura-dtf-60.toml");
    fs::copy_file(src / "media/dtf-standard.toml", home() / "media/dtf-standard.toml");
    fs::copy_file(src / "media/dtf-orange.toml", home() / "media/dtf-orange.toml");
  }

  std::unique_ptr<App> start(Vars vars, const Saved& saved = {}, std::vector<std::string> args = {}) {
    vars.try_emplace("CORVEL_GUI_OUT", (dir_ / "out").string());
    StartInput in;
    in.env = [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    in.args = std::move(args);
    return std::make_unique<App>(h_.ctx(), saved, Hooks{}, std::move(in));
  }

  vask_toolkit::testing::Harness h_{{400, 300}};

 private:
  fs::path dir_;
};

TEST_F(AppStart, UntouchedAppWithNothingListedSavesTheFiveKeysAndOpensFirstRunSetup) {
  auto app = start({});
  ASSERT_TRUE(app->setup);
  EXPECT_TRUE(app->setup->first_run);
  EXPECT_FALSE(app->printer_path);
  EXPECT_EQ(std::get<std::string>(app->cutter), "no printer");
  EXPECT_EQ(app->status, "Ready. Add artwork to start a sheet.");
  EXPECT_EQ(app->layout.name, "gang");
  EXPECT_EQ(app->layout.sheet_width_mm, 580);
  app->save(h_.ctx());
  EXPECT_EQ(h_.ctx().persisted("corvel-gui"),
            R"({"out_dir":")" + (dir() / "out").string() +
                R"(","printer":null,"media":null,"backdrop":[25,25,25],"dark":true})");

  // Read back through the store as the next run would.
  auto again = std::make_unique<App>(h_.ctx(), Hooks{}, StartInput{[](std::string_view) {
    return std::optional<std::string>();
  }});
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
  auto app = std::make_unique<App>(h_.ctx(), Hooks{}, StartInput{[](std::string_view) {
    return std::optional<std::string>();
  }});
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
    if (c.first_run) EXPECT_EQ(app->setup->first_run, *c.first_run);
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
  EXPECT_EQ(app->deferred.prn_args, (std::vector<fs::path>{arg("a.PRN")}));
  EXPECT_EQ(app->deferred.layout_args, (std::vector<fs::path>{arg("c.DTFJOB")}));
  EXPECT_EQ(app->deferred.artwork, (std::vector<fs::path>{arg("b.png"), arg("d.svg"), arg(".prn")}));
  EXPECT_EQ(start({{"CORVEL_GUI_TAB", "viewer"}})->tab, Tab::Inspect);

  auto asked = start({{"CORVEL_GUI_WIZARD", ""}, {"CORVEL_GUI_SEARCH", "rip"}, {"CORVEL_GUI_PREFS", "shortcuts"},
                      {"CORVEL_GUI_SELECT", "0"}});
  ASSERT_TRUE(asked->wizard);
  EXPECT_FALSE(asked->wizard->steps.empty());
  EXPECT_TRUE(asked->search_open);
  EXPECT_EQ(asked->search_query, "rip");
  EXPECT_EQ(asked->deferred.prefs_page, "shortcuts");
  EXPECT_FALSE(asked->selection);  // the sheet has no placement 0
  auto bad_text = start({{"CORVEL_GUI_SEARCH", "\xff"}, {"CORVEL_GUI_TAB", "jobs\xff"}});
  EXPECT_FALSE(bad_text->search_open);
  EXPECT_EQ(bad_text->tab, Tab::Layout);
  EXPECT_EQ(start({{"CORVEL_GUI_TAB", "queue"}})->tab, Tab::Jobs);
}

TEST_F(AppStart, CutterProblemOutlivesTheEngineAndOneEngineUntilAChange) {
  ship();
  std::string text = read_file(home() / "printers/rezura-dtf-60.toml");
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

TEST_F(AppStart, SavePresetFromAScriptAndRefusingAShippedOne) {
  ship();
  auto app = start({{"CORVEL_GUI_SCRIPT", "x.workflow"}});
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
  const std::string before = read_file(shipped);
  vask_workflow::answers().push_back(shipped);
  app->save_preset();
  EXPECT_EQ(app->problem, "Could not save the preset: dtf-standard.toml is a shipped preset; choose another name");
  EXPECT_EQ(read_file(shipped), before);
  EXPECT_EQ(app->media_path, chosen);

  // No answer queued: the dialog cancels and the driver hears of it.
  app->status.clear();
  app->save_preset();
  EXPECT_TRUE(vask_workflow::unanswered());
  EXPECT_TRUE(app->status.empty());
  EXPECT_FALSE(app->dialogs.open());
}

TEST_F(AppStart, SavePresetWaitsForTheSheetOutsideAScript) {
  ship();
  auto app = start({});
  app->save_preset();
  ASSERT_TRUE(app->dialogs.open());
  EXPECT_EQ(app->dialogs.question()->filters.at(0).name, "Media preset");
  EXPECT_EQ(app->dialogs.question()->start_dir, home() / "media");
  app->dialogs.answer(dir() / "late.toml");
  EXPECT_EQ(app->status, "Saved preset late.toml");
  EXPECT_FALSE(app->dialogs.open());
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

  // A failed reload keeps the list as it was.
  const auto steps = app->wizard->steps;
  app->media_path = dir() / "missing.toml";
  app->reload_steps(*app->wizard);
  EXPECT_EQ(app->wizard->steps, steps);
  ASSERT_TRUE(app->wizard->message);
  EXPECT_FALSE(app->wizard->message->ok);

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

TEST_F(AppStart, CutterWizardStartsAtTheCuttersFirstStep) {
  ship();
  fs::create_directories(home() / "cutters");
  fs::copy_file(fs::path(VASK_SOURCE_DIR) / "cutters/camm-24.toml", home() / "cutters/camm-24.toml");
  std::string text = read_file(home() / "printers/rezura-dtf-60.toml");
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
  Worker w;
  w.thread = std::jthread([stop = w.stop, out, &running] {
    running = true;
    while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The job it was on is finished before the thread ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    write_file(fs::path(out.string() + ".part"), "prn");
    fs::rename(fs::path(out.string() + ".part"), out);
  });
  app->hot_runner = std::move(w);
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
  Worker w;
  w.thread = std::jthread([engine, sheet, out, stop = w.stop, &ripping] {
    try {
      corvel_core::jobs::run_job(*engine, sheet, out, false,
                                 [&](const corvel_core::pipeline::Progress&) { ripping = true; }, stop);
    } catch (const std::exception&) {
      // cancelled
    }
  });
  app->rip_task = std::move(w);
  for (int i = 0; i < 60000 && !ripping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(ripping);
  app->on_exit();
  EXPECT_FALSE(app->rip_task);
  for (const auto& e : fs::recursive_directory_iterator(out))
    EXPECT_NE(e.path().extension(), ".part") << e.path();
  EXPECT_FALSE(fs::exists(out / "jobs.jsonl") && !read_file(out / "jobs.jsonl").empty());
  EXPECT_FALSE(fs::exists(out / "long.prn"));  // cancelled, not finished
}

}  // namespace
}  // namespace corvel_gui::app
