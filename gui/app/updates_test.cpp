#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "gui/testing/app_start.hpp"
#include "gui/updater/updater.hpp"
#include "vask/base/json.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/update/fetch.hpp"
#include "vask/update/helper.hpp"
#include "vask/update/internal/crypto.hpp"
#include "vask/update/internal/test_support.hpp"

namespace corvel_gui::app {
namespace {

namespace vt = vask_update::testing;
using namespace std::chrono_literals;
using updater::Download;
using updater::Updater;

const std::string kFile = "the new release's archive\n";

// A feed offering 0.4.0 and its file, on loopback.
void serve_release() {
  vask_update::internal::Sha256 h;
  h.update(kFile.data(), kFile.size());
  const std::string entry = vt::env().signer.entry(
      R"({"kid":"t1","v":1,"kind":"release","version":"0.4.0","date":1700000000,"channel":"stable",)"
      R"("platform":"macos-arm64","url":")" +
      vt::env().config.download_site + R"(0.4.0/Tavelon.zip","size":)" + std::to_string(kFile.size()) +
      R"(,"sha256":")" + h.hex_digest() + R"(","min_os":"11.0","notes":"Faster."})");
  vt::env().server.set_handler([entry](const vt::Request& r, vt::Conn& c) {
    if (r.target.rfind("/v1/updates", 0) == 0)
      c.write(vt::answer(200, R"({"releases":[)" + vask_base::json_string(entry) + R"(],"packs":[]})"));
    else if (r.target.find("/Tavelon.zip") != std::string::npos)
      c.write(vt::answer(200, kFile));
    else
      c.write(vt::answer(404, ""));
  });
}

class AppUpdates : public AppStart {
 protected:
  std::unique_ptr<App> app;
  std::vector<std::string> lines;

  // The links the window was asked to open, in order.
  std::vector<std::string> opened;

  void open(bool auto_download) {
    vt::env();  // the test's update configuration, installed before any updater reads it
    Hooks hooks;
    hooks.open_links = [this](const std::vector<std::string>& links) {
      opened.insert(opened.end(), links.begin(), links.end());
    };
    app = start({}, {}, {}, std::move(hooks));
    app->log = [this](std::string_view l) { lines.emplace_back(l); };
    auto source = std::make_shared<vask_update::fetch::Https>(
        vask_update::fetch::Https::with_bases({vt::env().server.url("")}));
    auto inner = vask_update::updater::Updater::with(source, vt::env().config.keys, "stable", "macos-arm64",
                                                     dir() / "data/updates");
    inner.settings = {true, auto_download, false};
    app->updater = std::make_unique<Updater>(std::move(inner));
    app->updater->data_dir_override = dir() / "data";
    h_.set_context_ui([this](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  }
  // A check or download still writing into the test's folders ends before they go.
  void TearDown() override {
    if (app && app->updater)
      for (int k = 0; k < 3000 && (app->updater->checking() || app->updater->state_word() == "downloading"); ++k) {
        app->updater->inner.poll();
        std::this_thread::sleep_for(10ms);
      }
    app.reset();
    AppStart::TearDown();
  }
  template <class F>
  bool frames_until(F done) {
    for (int k = 0; k < 3000; ++k) {
      h_.run();
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

TEST_F(AppUpdates, TheNoticeFollowsTheDownloadThenTheDecisionThenThePacks) {
  open(false);
  EXPECT_FALSE(app->update_notice());
  struct Case {
    const char* fake;
    const char* text;
    UpdateNotice::Click click;
    bool warning;
  };
  for (const Case& c : {Case{"downloading", "Downloading 0.2.0… 42 %", UpdateNotice::Click::Updates, false},
                        Case{"failed", "Update didn't download", UpdateNotice::Click::Updates, true},
                        Case{"ready", "Version 0.2.0 is ready · Restart to update", UpdateNotice::Click::Restart,
                             false}}) {
    app->updater->fake(c.fake);
    const auto n = app->update_notice();
    ASSERT_TRUE(n) << c.fake;
    EXPECT_EQ(n->text, c.text);
    EXPECT_EQ(n->click, c.click);
    EXPECT_EQ(n->warning, c.warning);
  }
  app->updater->restart_when_idle = true;
  EXPECT_EQ(app->update_notice()->text, "Updating to 0.2.0 after this RIP");

  // Without a download, the packs: cutter packs alone, then one printer pack among them.
  open(false);
  app->updater->pack_updates = {{"Cutter pack", "Vinyl cutters", "1.0", "1.1"}};
  auto n = app->update_notice();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->text, "Cutter pack update available");
  EXPECT_EQ(n->hover, "Cutter pack Vinyl cutters: 1.0 → 1.1\nOpens the download page; nothing installs by itself.");
  EXPECT_EQ(n->click, UpdateNotice::Click::Link);
  app->updater->pack_updates.push_back({"Printer pack", "Rezura", "2", "3"});
  EXPECT_EQ(app->update_notice()->text, "Printer pack update available");
}

// A total of 0 bytes counts as 1; an offered release is downloaded from the bar, one to install
// by hand opens its own link only while it is the feed's latest.
TEST_F(AppUpdates, TheNoticeOfAnEmptyDownloadAndOfOfferedReleases) {
  open(false);
  app->updater->set_download({Download::Downloading{"0.2.0", 0, 0}});
  EXPECT_EQ(app->update_notice()->text, "Downloading 0.2.0… 0 %");
  app->updater->fake("ready");
  EXPECT_EQ(app->update_notice()->hover,
            "Faster nesting, and Tavelon now updates itself.\nTavelon quits, installs it and opens again. Your "
            "settings stay as they are.");

  open(false);
  vask_update::manifest::Manifest r;
  r.version = "0.5.0";
  r.notes = "Quicker.";
  r.url = "https://example.test/0.5.0";
  app->updater->decision = updater::Decision{updater::Decision::Kind::Available, r};
  auto n = app->update_notice();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->text, "Version 0.5.0 is available · Download");
  EXPECT_EQ(n->hover, "Quicker.");
  EXPECT_EQ(n->click, UpdateNotice::Click::Download);

  app->updater->decision->kind = updater::Decision::Kind::Manual;
  n = app->update_notice();
  EXPECT_EQ(n->text, "Version 0.5.0 is available");
  EXPECT_EQ(n->hover, "Quicker.\nThis copy can't install it by itself: opens the download page.");
  EXPECT_EQ(n->click, UpdateNotice::Click::Link);
  EXPECT_EQ(n->link, "https://tavelon.app/download");
  app->updater->inner.releases = {r};
  EXPECT_EQ(app->update_notice()->link, "https://example.test/0.5.0");
  app->updater->inner.releases.front().version = "0.6.0";
  EXPECT_EQ(app->update_notice()->link, "https://tavelon.app/download");
}

TEST_F(AppUpdates, TheAfterUpdateFactsAreReadOnceAtTheThirdFrame) {
  open(false);
  vask_update::helper::write_pending(dir() / "data", {"0.3.0", "0.2.0", std::nullopt, "Faster."});
  h_.run();
  h_.run();
  EXPECT_FALSE(app->updater->after_update_read);
  h_.run();
  ASSERT_TRUE(app->updater->after_update);
  EXPECT_EQ(std::get<vask_update::helper::AfterUpdate::Installed>(app->updater->after_update->what).from, "0.2.0");
  EXPECT_TRUE(app->after_update_open);
  app->updater->after_update.reset();
  h_.run();
  EXPECT_FALSE(app->updater->after_update);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "self-update: started 0.3.0 (from 0.2.0)"), 1);
}

// A frame run twice (its first pass discarded) counts once: the second frame's re-run is not
// the third frame.
TEST_F(AppUpdates, TheAfterUpdateFactsWaitForTheThirdFrameWhenAFrameRunsTwice) {
  open(false);
  vask_update::helper::write_pending(dir() / "data", {"0.3.0", "0.2.0", std::nullopt, "Faster."});
  h_.set_context_ui([this](vask_toolkit::Context& ctx) {
    if (ctx.pass_in_frame() == 0) ctx.request_discard("test");
    app->frame_ui(ctx);
  });
  h_.run();
  h_.run();
  EXPECT_EQ(app->frames(), 2u);
  EXPECT_FALSE(app->updater->after_update_read);
  EXPECT_FALSE(app->updater->after_update);
  h_.run();
  EXPECT_TRUE(app->updater->after_update_read);
  EXPECT_TRUE(app->updater->after_update);
}

TEST_F(AppUpdates, AnInstallThatDidNotFinishIsLoggedAndItsVersionHeldBack) {
  open(false);
  vask_update::helper::write_pending(dir() / "data", {"0.4.0", "0.3.0", "the new copy didn't start", "Faster."});
  for (int k = 0; k < 3; ++k) h_.run();
  ASSERT_TRUE(app->updater->after_update);
  const auto& back = std::get<vask_update::helper::AfterUpdate::Failed>(app->updater->after_update->what);
  EXPECT_EQ(back.version, "0.4.0");
  EXPECT_EQ(app->updater->inner.held, "0.4.0");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("self-update: back on 0.3.0 after 0.4.0: ", 0) == 0; }),
            1);
}

TEST_F(AppUpdates, ThePreferencesStartFromTheUpdaterAndWriteItsSettings) {
  open(false);
  app->updater->inner.settings = {true, false, true};
  app->open_preferences(h_.ctx(), std::string("updates"));
  ASSERT_TRUE(app->prefs_values);
  const vask_ui::prefs::UpdateSettings shown = vask_ui::prefs::update_settings(*app->prefs_values);
  EXPECT_TRUE(shown.auto_check);
  EXPECT_FALSE(shown.auto_download);
  EXPECT_TRUE(shown.install_on_quit);
  app->prefs_values->put("updates.auto_check", false);
  app->apply_prefs({"updates.auto_check"}, h_.ctx());
  EXPECT_FALSE(app->updater->inner.settings.auto_check);
  EXPECT_FALSE(app->updater->next_check);
  EXPECT_EQ(vask_update::Settings::load(dir() / "data"), (vask_update::Settings{false, false, true}));
}

TEST_F(AppUpdates, AnUpdateSettingThePreferencesCantSaveIsTheProblemLine) {
  open(false);
  // A file where the data folder should be: nothing can be written under it.
  std::ofstream(dir() / "blocked") << "not a folder";
  app->updater->data_dir_override = dir() / "blocked";
  app->updater->problem = "an older problem";
  app->open_preferences(h_.ctx(), std::string("updates"));
  ASSERT_TRUE(app->prefs_values);
  for (const char* key : {"updates.auto_check", "updates.auto_download", "updates.install_on_quit"}) {
    app->problem.reset();
    const bool now = app->prefs_values->boolean(key);
    app->prefs_values->put(key, !now);
    app->apply_prefs({key}, h_.ctx());
    ASSERT_TRUE(app->problem) << key;
    EXPECT_EQ(app->problem->rfind("Couldn't save the update settings: ", 0), 0u) << *app->problem;
    EXPECT_EQ(app->updater->problem, app->problem) << key;
  }
  EXPECT_EQ(app->updater->inner.settings, (vask_update::Settings{false, true, true}));  // kept as chosen

  // Saved, the updater's own problem stays and the problem line is left alone.
  app->updater->data_dir_override = dir() / "data";
  app->updater->problem = "an older problem";
  app->problem.reset();
  app->prefs_values->put("updates.auto_check", true);
  app->apply_prefs({"updates.auto_check"}, h_.ctx());
  EXPECT_FALSE(app->problem);
  EXPECT_EQ(app->updater->problem, "an older problem");
  EXPECT_EQ(vask_update::Settings::load(dir() / "data"), (vask_update::Settings{true, true, true}));
}

TEST_F(AppUpdates, ARestartWaitsForTheHotFoldersThenRefusesACopyOutsideAnInstalledApp) {
  serve_release();
  open(true);
  app->updater->next_check = Updater::Clock::now();
  ASSERT_TRUE(frames_until([&] { return app->updater->state_word() == "ready"; }));

  // The hot folders run: they are told to stop, and the restart waits for their thread.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> let_go{false};
  app->hot_runner.emplace([stop, &let_go] {
    while (!stop->load() || !let_go.load()) std::this_thread::sleep_for(5ms);
  });
  app->hot_stop = stop;
  app->restart_to_update(h_.ctx());
  EXPECT_TRUE(stop->load());
  EXPECT_FALSE(app->hot_stop);
  EXPECT_TRUE(app->updater->restart_when_idle);
  EXPECT_EQ(app->status, "Updating to 0.4.0 once the current RIP finishes…");
  stop.reset();
  h_.run();
  EXPECT_TRUE(app->updater->restart_when_idle);
  EXPECT_FALSE(app->updater->problem);
  let_go = true;
  ASSERT_TRUE(frames_until([&] { return !app->updater->restart_when_idle; }));
  ASSERT_TRUE(app->updater->problem);
  EXPECT_EQ(app->updater->problem->rfind("This copy of Tavelon isn't an installed app, so it can't replace itself. "
                                         "Download 0.4.0 from ",
                                         0),
            0u);
  EXPECT_TRUE(app->updates_open);
  app->hot_runner->join();
  app->hot_runner.reset();

  // Quitting with install-on-quit on hands nothing over either; the log says why.
  app->updater->inner.settings.install_on_quit = true;
  app->on_exit();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.rfind("self-update: not installed on quit: This copy of Tavelon isn't", 0) == 0;
                          }),
            1);
}

// Stopped by hand, the hot folders' thread may still be on its job: the restart waits for it.
TEST_F(AppUpdates, HotFoldersStoppedByHandHoldTheRestartTillTheirThreadEnds) {
  open(false);
  app->updater->fake("ready");
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> let_go{false};
  app->hot_runner.emplace([stop, &let_go] {
    while (!stop->load() || !let_go.load()) std::this_thread::sleep_for(5ms);
  });
  app->hot_stop = stop;
  stop.reset();
  app->act("hot.stop");
  ASSERT_FALSE(app->hot_stop);
  app->restart_to_update(h_.ctx());
  EXPECT_TRUE(app->updater->restart_when_idle);
  EXPECT_EQ(app->status, "Updating to 0.2.0 once the current RIP finishes…");
  EXPECT_FALSE(app->updater->problem);
  let_go = true;
  ASSERT_TRUE(frames_until([&] { return !app->updater->restart_when_idle; }));
  EXPECT_EQ(app->updater->problem, "This update is made up for a screenshot; there's nothing to install.");
  app->hot_runner->join();
  app->hot_runner.reset();
}

// Hot folders started while a restart waits, whose thread then ends on its own (its runner
// failed): the restart doesn't wait for a thread that has gone.
TEST_F(AppUpdates, HotFoldersWhoseThreadEndedOnItsOwnHoldNoRestart) {
  open(false);
  app->updater->fake("ready");
  app->updater->restart_when_idle = true;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  app->hot_runner.emplace([stop] {});
  app->hot_runner->join();
  app->hot_stop = stop;
  stop.reset();
  ASSERT_TRUE(frames_until([&] { return !app->updater->restart_when_idle; }));
  EXPECT_FALSE(app->hot_stop);
  EXPECT_EQ(app->updater->problem, "This update is made up for a screenshot; there's nothing to install.");
}

// A restart asked for during a RIP waits for it, and happens in the frame that takes the RIP's
// result, not a frame later.
TEST_F(AppUpdates, ARestartWaitsForTheRipAndHappensInTheFrameItEnds) {
  open(false);
  app->updater->fake("ready");
  std::atomic<bool> let_go{false};
  app->rip_task = tasks::Task<corvel_core::jobs::Sidecar>::spawn(
      {}, [&let_go](const tasks::Report&, const tasks::Cancel&) -> corvel_core::jobs::Sidecar {
        while (!let_go.load()) std::this_thread::sleep_for(5ms);
        throw std::runtime_error("stopped for the test");
      });
  app->restart_to_update(h_.ctx());
  EXPECT_TRUE(app->updater->restart_when_idle);
  EXPECT_EQ(app->status, "Updating to 0.2.0 once the current RIP finishes…");
  h_.run();
  h_.run();
  EXPECT_TRUE(app->updater->restart_when_idle);
  EXPECT_FALSE(app->updater->problem);
  let_go = true;
  for (int k = 0; k < 3000 && !app->rip_task->finished(); ++k) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(app->rip_task->finished());
  h_.run();
  EXPECT_FALSE(app->rip_task);
  EXPECT_FALSE(app->updater->restart_when_idle);
  EXPECT_EQ(app->updater->problem, "This update is made up for a screenshot; there's nothing to install.");
}

TEST_F(AppUpdates, AMadeUpReleaseIsNeverHandedToTheInstaller) {
  open(false);
  app->updater->fake("ready");
  setenv("CORVEL_GUI_NO_REVEAL", "1", 1);
  ::testing::internal::CaptureStdout();
  app->restart_to_update(h_.ctx());
  const std::string out = ::testing::internal::GetCapturedStdout();
  unsetenv("CORVEL_GUI_NO_REVEAL");
  EXPECT_EQ(out, "update: problem: This update is made up for a screenshot; there's nothing to install.\n");
  EXPECT_EQ(app->updater->problem, "This update is made up for a screenshot; there's nothing to install.");
  EXPECT_TRUE(app->updates_open);
}

const vask_toolkit::Node* node(const vask_toolkit::TreeUpdate& tree, std::string_view label) {
  for (const auto& [id, n] : tree.nodes)
    if (n.label == label) return &n;
  return nullptr;
}

class UpdateSheets : public AppUpdates {
 protected:
  // The first-run printer setup would lie over the sheets under test.
  vask_toolkit::TreeUpdate shown() {
    app->setup.reset();
    return h_.run().tree();
  }
  // Clicks the node so labelled and runs the frame that sees it. The footer's right group
  // sits where its width of the frame before puts it, so a state that changed its buttons
  // is drawn once before the click is aimed.
  void click(std::string_view label) {
    shown();
    const auto tree = shown();
    const auto* n = node(tree, label);
    if (!n || !n->bounds)
      for (const auto& [id, m] : tree.nodes) ADD_FAILURE() << "node: " << m.label;
    ASSERT_TRUE(n && n->bounds) << label;
    h_.click_at(n->bounds->center());
    h_.run();
  }
};

TEST_F(UpdateSheets, TheUpdatesSheetShowsEachStateWithItsButton) {
  open(false);
  // The automatic check falls due 2 s after start; a frame that late (a busy machine) would
  // show "Checking…" in place of the states under test.
  app->updater->next_check.reset();
  app->updates_open = true;
  EXPECT_TRUE(node(shown(), "No update to install."));
  struct Case {
    const char* fake;
    const char* line;
    const char* button;
  };
  for (const Case& c : {Case{"ready", "Version 0.2.0 is downloaded and ready.", "Restart to update"},
                        Case{"failed", nullptr, "Try the download again"},
                        Case{"downloading", "Downloading 0.2.0…", nullptr}}) {
    app->updater->fake(c.fake);
    const auto tree = shown();
    if (c.line) { EXPECT_TRUE(node(tree, c.line)) << c.fake; }
    if (c.button) { EXPECT_TRUE(node(tree, c.button)) << c.fake; }
    for (const char* other : {"Restart to update", "Try the download again", "Download update"})
      if (!c.button || std::string_view(other) != c.button) { EXPECT_FALSE(node(tree, other)) << c.fake << other; }
    EXPECT_TRUE(node(tree, "Check now"));
  }
  EXPECT_TRUE(node(shown(), "Download"));  // the progress bar
  // "Restart to update" of a made-up release says there's nothing to install.
  app->updater->fake("ready");
  click("Restart to update");
  EXPECT_EQ(app->updater->problem, "This update is made up for a screenshot; there's nothing to install.");
  EXPECT_TRUE(node(shown(), "\xee\x93\xa0  This update is made up for a screenshot; there's nothing to install."));
  click("Close");
  EXPECT_FALSE(app->updates_open);
}

// The judged offers, which no made-up state gives: a release this copy installs, read with its
// size, and one it can't, whose link leads to the older feed's page for that very version or
// else to the site's download page.
TEST_F(UpdateSheets, AnOfferReadsWithItsSizeOrLinksToTheDownloadPage) {
  open(false);
  app->updater->next_check.reset();
  app->updates_open = true;
  vask_update::manifest::Manifest release;
  release.version = "0.4.0";
  release.size = 1'500;
  app->updater->decision = updater::Decision{updater::Decision::Kind::Available, release};
  auto tree = shown();
  EXPECT_TRUE(node(tree, "Version 0.4.0 is available (2 KB)."));
  EXPECT_TRUE(node(tree, "Download update"));

  struct Case {
    std::optional<std::string> older;  // the older feed's version, when it was read
    std::string opened;
  };
  const std::string page = "https://www.example.org/tavelon-0.4.0";
  for (const Case& c : {Case{std::nullopt, "https://tavelon.app/download"}, Case{"0.4.0", page},
                        Case{"0.3.9", "https://tavelon.app/download"}}) {
    app->updater->decision = updater::Decision{updater::Decision::Kind::Manual, release};
    app->updater->inner.legacy.reset();
    if (c.older) {
      app->updater->inner.legacy.emplace();
      app->updater->inner.legacy->app.version = *c.older;
      app->updater->inner.legacy->app.url = page;
    }
    tree = shown();
    EXPECT_TRUE(node(tree, "Version 0.4.0 is available. This copy can't install it by itself."));
    for (const char* none : {"Download update", "Try the download again", "Restart to update"})
      EXPECT_FALSE(node(tree, none)) << none;
    const auto* link = node(tree, "Open the download page");
    ASSERT_TRUE(link && link->bounds);
    opened.clear();
    h_.click_at(link->bounds->center());
    h_.run();
    EXPECT_EQ(opened, std::vector<std::string>{c.opened}) << c.older.value_or("no older feed");
  }
}

// Automatic checking turned off greys out the background download and switches the hint in
// the frame of the click; turned on again, a check falls due at once.
TEST_F(UpdateSheets, AutomaticCheckingOffGreysOutTheBackgroundDownloadInThatFrame) {
  open(true);
  app->updater->next_check.reset();
  app->updates_open = true;
  const std::string off_hint = "Tavelon won't look for updates by itself. This version keeps working; choose Check for "
                               "updates… in the Help menu whenever you want to look.";
  for (const bool on : {false, true}) {
    shown();
    const auto before = shown();
    const auto* box = node(before, "Check for updates automatically");
    ASSERT_TRUE(box && box->bounds);
    h_.click_at(box->bounds->center());
    const auto tree = h_.run().tree();
    EXPECT_EQ(app->updater->inner.settings.auto_check, on);
    const auto* download = node(tree, "Download updates in the background");
    ASSERT_TRUE(download) << on;
    EXPECT_EQ(download->disabled, !on) << on;
    EXPECT_EQ(node(tree, off_hint) != nullptr, !on) << on;
    EXPECT_EQ(app->updater->next_check.has_value(), on) << on;
  }
}

TEST(UpdateSize, KilobytesRoundUpMegabytesToTheNearest) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  for (const Case& c : {Case{999'999, "1000 KB"}, Case{1'000'000, "1 MB"}, Case{1'500, "2 KB"},
                        Case{31'400'000, "31 MB"}, Case{2'500'000, "2 MB"}})
    EXPECT_EQ(update_size(c.bytes), c.text) << c.bytes;
}

TEST_F(UpdateSheets, AboutHandsOverToUpdatesInOneFrameAndSavesTheBundleWhereTheVariableSays) {
  const fs::path zip = dir() / "support.zip";
  setenv("CORVEL_GUI_BUNDLE", zip.c_str(), 1);
  open(false);
  app->about_open = true;
  click("Save a support bundle");
  unsetenv("CORVEL_GUI_BUNDLE");
  EXPECT_TRUE(app->about_open);
  EXPECT_TRUE(fs::exists(zip));
  EXPECT_EQ(app->status.rfind("Saved the support bundle (", 0), 0u) << app->status;
  EXPECT_NE(app->status.find(") to " + zip.string() + ". Email it to support@tavelon.app."), std::string::npos);
  // On a busy machine the automatic check may be under way, and an asked check waits for it.
  app->updater->inner.settings.auto_check = false;
  for (int i = 0; i < 6000 && app->updater->checking(); ++i) shown();
  ASSERT_FALSE(app->updater->checking());
  app->updater->problem = "an old problem";
  click("Check for updates…");
  EXPECT_FALSE(app->about_open);
  EXPECT_TRUE(app->updates_open);
  // The check asks a closed port: it may already have failed with its own problem.
  EXPECT_NE(app->updater->problem, std::optional<std::string>("an old problem"));
  EXPECT_TRUE(app->updater->awaiting || app->updater->last_check);
}

// A folder stands where the bundle should go: the status line stays, the problem line says why.
TEST_F(UpdateSheets, ABundleThatCantBeWrittenKeepsTheStatusAndSaysWhy) {
  open(false);
  const fs::path taken = dir() / "taken.zip";
  fs::create_directories(taken);
  setenv("CORVEL_GUI_BUNDLE", taken.c_str(), 1);
  app->status = "Opened a.png";
  app->save_support_bundle();
  unsetenv("CORVEL_GUI_BUNDLE");
  EXPECT_EQ(app->status, "Opened a.png");
  ASSERT_TRUE(app->problem);
  EXPECT_TRUE(app->problem->starts_with("Could not save the support bundle: ")) << *app->problem;
  EXPECT_NE(app->problem->find(taken.string()), std::string::npos) << *app->problem;
}

// About's "Check for updates…" while a check already runs: no second check, but the problem
// line it showed is gone (the check that runs can't clear it when it ends well).
TEST_F(UpdateSheets, AboutsCheckDuringARunningCheckStillClearsTheProblem) {
  auto answer = std::make_shared<std::atomic<bool>>(false);
  vt::env().server.set_handler([answer](const vt::Request&, vt::Conn& c) {
    for (int k = 0; k < 3000 && !*answer; ++k) std::this_thread::sleep_for(10ms);  // held, with a limit
    c.write(vt::answer(500, ""));
  });
  open(false);
  app->updater->next_check.reset();
  app->updater->check(true);
  ASSERT_TRUE(app->updater->checking());
  app->updater->problem = "Couldn't save the update settings: disk full";
  app->about_open = true;
  click("Check for updates…");
  EXPECT_FALSE(app->about_open);
  EXPECT_TRUE(app->updates_open);
  EXPECT_TRUE(app->updater->checking());
  EXPECT_EQ(app->updater->problem, std::nullopt);
  *answer = true;
  ASSERT_TRUE(frames_until([&] { return !app->updater->checking(); }));
  vt::env().server.set_handler([](const vt::Request&, vt::Conn& c) { c.write(vt::answer(404, "")); });
}

TEST_F(UpdateSheets, WithoutTheVariableTheBundleDialogSuggestsItsName) {
  unsetenv("CORVEL_GUI_BUNDLE");
  open(false);
  app->about_open = true;
  click("Save a support bundle");
  ASSERT_TRUE(app->dialogs.open());
  EXPECT_EQ(app->dialogs.typed(), "tavelon-support.zip");
  const fs::path zip = dir() / "chosen.zip";
  app->dialogs.answer(zip);
  EXPECT_TRUE(fs::exists(zip));
}

// The artwork tick is the application's, not the sheet's: closing About keeps it.
TEST_F(UpdateSheets, TheArtworkTickOutlivesClosingAbout) {
  open(false);
  app->about_open = true;
  const std::string_view tick = "Include the artwork of recent jobs in the support bundle";
  // The small test window keeps the check box below the fold: scroll the body to its end.
  shown();
  h_.move_to({200, 180});
  h_.push(vask_toolkit::event::Scroll({0, -1e6f}));
  shown();
  click(tick);
  EXPECT_TRUE(app->bundle_artwork);
  EXPECT_TRUE(app->about_open);
  app->about_open = false;
  shown();
  app->about_open = true;
  const auto tree = shown();
  const auto* n = node(tree, tick);
  ASSERT_TRUE(n && n->toggled);
  EXPECT_EQ(*n->toggled, vask_toolkit::Toggled::True);
}

TEST_F(UpdateSheets, TheAfterUpdateNoticeByKindAndOkEmptiesIt) {
  open(false);
  app->updater->fake("rolledback");
  app->after_update_open = true;
  auto tree = shown();
  EXPECT_TRUE(node(tree, "The update didn't finish"));
  EXPECT_TRUE(node(tree, "This is Tavelon 0.3.0, as before. Nothing else changed."));
  app->updater->fake("whatsnew");
  tree = shown();
  EXPECT_TRUE(node(tree, "Updated to 0.3.0"));
  EXPECT_TRUE(node(tree, "What's new"));
  // No notes: the "From" line alone, without a heading over nothing.
  std::get<vask_update::helper::AfterUpdate::Installed>(app->updater->after_update->what).notes.clear();
  tree = shown();
  EXPECT_TRUE(node(tree, "From 0.0.9. Your settings and layouts are as they were."));
  EXPECT_FALSE(node(tree, "What's new"));
  click("OK");
  EXPECT_FALSE(app->updater->after_update);
  EXPECT_FALSE(app->after_update_open);

  // Escape and a click beside the sheet close it as OK does, in the frame they come in.
  for (const bool escape : {true, false}) {
    app->updater->fake("whatsnew");
    app->after_update_open = true;
    shown();
    ASSERT_TRUE(node(shown(), "OK"));
    if (escape) {
      h_.key(vask_toolkit::Key::Escape);
    } else {
      h_.click_at({2, 2});
    }
    shown();
    EXPECT_FALSE(app->updater->after_update) << escape;
    EXPECT_FALSE(app->after_update_open) << escape;
  }
}

// A script's made-up after-update states open the notice whenever they are set, long after the
// start's own look at the install.
TEST_F(UpdateSheets, AMadeUpAfterUpdateStateOpensTheNotice) {
  open(false);
  for (int i = 0; i < 4; ++i) shown();
  ASSERT_TRUE(app->updater->after_update_read);
  ASSERT_FALSE(app->after_update_open);
  for (const char* fake : {"whatsnew", "rolledback"}) {
    app->updater->fake(fake);
    shown();
    const auto tree = shown();
    EXPECT_TRUE(app->after_update_open) << fake;
    EXPECT_TRUE(node(tree, std::string_view(fake) == "whatsnew" ? "Updated to 0.3.0" : "The update didn't finish"))
        << fake;
    click("OK");
    EXPECT_FALSE(app->after_update_open) << fake;
    EXPECT_FALSE(node(shown(), "OK")) << "closed, it stays closed";
  }
}

// Made up before the start has looked at the install, the notice shows at once and the third
// frame's look, finding nothing, leaves it.
TEST_F(UpdateSheets, AMadeUpStateBeforeTheThirdFrameShowsAtOnce) {
  open(false);
  app->updater->fake("whatsnew");
  shown();
  EXPECT_FALSE(app->updater->after_update_read);
  EXPECT_TRUE(app->after_update_open);
  EXPECT_TRUE(node(shown(), "Updated to 0.3.0"));
  shown();
  ASSERT_TRUE(app->updater->after_update_read);
  EXPECT_TRUE(app->updater->after_update);
  EXPECT_TRUE(node(shown(), "Updated to 0.3.0"));
}

// The Updates page's check button closes the preferences before the check runs, so the
// Updates sheet it opens is not under them.
TEST_F(UpdateSheets, ThePreferencesCheckButtonClosesThemAndRunsTheCheck) {
  open(false);
  app->updater->inner.settings.auto_check = false;
  for (int i = 0; i < 6000 && app->updater->checking(); ++i) shown();
  app->setup.reset();
  vask_toolkit::testing::Harness h({1500, 940});  // room for the whole window
  h.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  app->open_preferences(h.ctx(), std::string("updates"));
  h.run();
  h.run();
  const auto at = vask_ui::registry::latest_handle("prefs:check_updates");
  ASSERT_TRUE(at);
  h.click_at(*at);
  h.run();
  EXPECT_FALSE(app->prefs_state.open);
  EXPECT_FALSE(app->prefs_open);
  EXPECT_TRUE(app->updates_open);
  EXPECT_EQ(app->last_asked, "app.check_updates");
}

}  // namespace
}  // namespace corvel_gui::app
