// The update sheets and the app bar's update notice in a real window under a virtual X server
// of the test's own, one screenshot per made-up updater state.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gui/app/cut_testing.hpp"
#include "gui/main/start.hpp"
#include "gui/updater/updater.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/update/fetch.hpp"
#include "vask/update/internal/test_support.hpp"
#include "vask/ui/registry.hpp"
#include "vask/workflow/tree.hpp"
#include "gui/testing/scratch.hpp"

namespace corvel_gui::app {
namespace {

namespace fs = std::filesystem;
namespace tk = vask_toolkit;
namespace vt = vask_update::testing;

// Runs the app in a real window on a virtual display and checks what the update sheets and the app
// bar's notice show. SetUp brings up the display, the window, the tree capture and the app in that
// order, then swaps in an updater with made-up states. A test picks a state or raises a sheet's
// open flag, runs some frames, and reads labels and bounds from the captured tree. The tree only
// follows drawn frames, so a change of state needs frames() before shown(), bounds_of() or shot()
// can see it.
class UpdatesOnScreen : public testing::CutWorkspace {
 protected:
  void SetUp() override {
    xvfb_ = tk::testing::Xvfb::start();
    // The skip returns from SetUp at once, with window_ and app_ still null; gtest then leaves the
    // test body out, so nothing uses them.
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_->make_current();
    CutWorkspace::SetUp();
    window_ = std::make_unique<tk::NativeWindow>(testing::bare_window({1500, 940}));
    tree_.emplace(vask_workflow::tree::TreeCapture::install(window_->ctx()));
    app_ = &start(window_->ctx());
    app_->setup.reset();
    // An updater that never checks: every state below is made up. The test's update
    // configuration is installed before any updater reads it.
    vt::env();
    auto source = std::make_shared<vask_update::fetch::Https>(vask_update::fetch::Https::with_bases({}));
    auto inner = vask_update::updater::Updater::with(source, vt::env().config.keys, "stable", "macos-arm64",
                                                     user() / "updates");
    // All three settings start off, so a test that wants the automatic-check line turns auto_check
    // on itself.
    inner.settings = {false, false, false};
    app_->updater = std::make_unique<updater::Updater>(std::move(inner));
    app_->updater->data_dir_override = user();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      // Handles are cleared ahead of every frame, so those of an earlier frame don't mix with the
      // ones this frame registers.
      vask_ui::registry::clear_handles();
      window_->run_frame([&](tk::Context& ctx) { app_->frame_ui(ctx); });
    }
  }
  // The lowest on screen of the nodes so named (a sheet's footer lies below the title bar's).
  std::optional<tk::Rect> bounds_of(std::string_view label) {
    // Empty both when no tree was captured yet and when no node with this label has bounds. With
    // "Close" at y 20 and again at y 600, the one at 600 is returned.
    const auto tree = tree_->tree();
    if (!tree) return std::nullopt;
    std::optional<tk::Rect> out;
    for (const auto& [id, n] : tree->nodes)
      if (n.label == label && n.bounds && (!out || n.bounds->min.y > out->min.y)) out = n.bounds;
    return out;
  }
  // Compares whole labels, not parts of them, and also counts a node without bounds, so a true
  // result doesn't prove that bounds_of() finds the same label.
  bool shown(std::string_view label) {
    const auto tree = tree_->tree();
    if (!tree) return false;
    for (const auto& [id, n] : tree->nodes)
      if (n.label == label) return true;
    return false;
  }
  void shot(std::string_view name) {
    const fs::path path = screenshots_dir() / (std::string(name) + ".png");
    // The picture is written for people to look at; the test checks only that the file is there,
    // not its pixels.
    main::save_screenshot(window_->screenshot(), path);
    EXPECT_TRUE(fs::exists(path));
  }

  // Members are destroyed in reverse order: the tree capture first, then the window, and the
  // display last, so the window never outlives the display it is on. Keep this order when adding
  // members.
  std::unique_ptr<tk::testing::Xvfb> xvfb_;
  std::unique_ptr<tk::NativeWindow> window_;
  App* app_ = nullptr;
  std::optional<vask_workflow::tree::TreeCapture> tree_;
};

TEST_F(UpdatesOnScreen, TheUpdatesSheetAndTheNoticeInEachMadeUpState) {
  struct Case {
    const char* fake;
    std::vector<const char*> lines;  // on the sheet
    const char* notice;              // the app bar's pill
  };
  // The strings must match the sheet's and the notice's wording to the letter. "Download" is the
  // progress bar's label, and the 42 % is the whole-number share that update_notice() works out
  // from bytes done and total.
  const Case cases[] = {
      {"ready", {"Version 0.2.0 is downloaded and ready.", "Restart to update"}, "Version 0.2.0 is ready · Restart to update"},
      {"failed", {"Try the download again"}, "Update didn't download"},
      {"downloading", {"Downloading 0.2.0…", "Download"}, "Downloading 0.2.0… 42 %"},
  };
  for (const Case& c : cases) {
    app_->updater->fake(c.fake);
    app_->updates_open = true;
    frames(4);
    for (const char* line : c.lines) EXPECT_TRUE(shown(line)) << c.fake << ": " << line;
    if (c.notice) { EXPECT_TRUE(shown(c.notice)) << c.fake << ": " << c.notice; }
    shot(std::string("updates-sheet-") + c.fake);
    app_->updates_open = false;
    // The notice doesn't depend on the sheet, so it has to be there after the sheet is gone too.
    frames(2);
    if (c.notice) { EXPECT_TRUE(shown(c.notice)) << c.fake << " with the sheet closed"; }
  }
  // The updater still holds the last case's state here and the sheet is closed, so the picture
  // shows the downloading notice alone.
  shot("update-notice-downloading");
}

TEST_F(UpdatesOnScreen, TheAboutAndAfterUpdateSheets) {
  app_->about_open = true;
  frames(4);
  EXPECT_TRUE(shown("Check for updates…"));
  EXPECT_TRUE(shown("Save a support bundle"));
  shot("about-sheet");
  app_->about_open = false;
  for (const char* fake : {"whatsnew", "rolledback"}) {
    app_->updater->fake(fake);
    app_->after_update_open = true;
    frames(4);
    // The sheet builds this title from the running product's version, not from the made-up facts,
    // so the expected text has to move along with that version.
    EXPECT_TRUE(shown(std::string_view(fake) == "whatsnew" ? "Updated to 0.3.0" : "The update didn't finish")) << fake;
    shot(std::string("after-update-") + fake);
    app_->after_update_open = false;
  }
}

// Release notes of several lines show every line, in the Updates sheet and in the notice
// after an update; the primary action stands rightmost in the footer, right of Close.
TEST_F(UpdatesOnScreen, NotesOfSeveralLinesWrapAndThePrimaryActionIsRightmost) {
  const std::string notes = "Faster nesting.\nTavelon now updates itself.";
  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    const bool night = std::string_view(theme) == "dark";
    app_->look.theme = night ? app_->look.theme_night : app_->look.theme_day;
    app_->look.follow_system = false;
    theme::apply_look(window_->ctx(), app_->look);
    // With automatic checks off the sheet draws another, shorter explanation, and the long line
    // measured below would be missing.
    app_->updater->inner.settings.auto_check = true;
    // The retry button needs a failed download and also a decision that a release is available;
    // the "failed" state has to supply both.
    for (const auto& [fake, primary] : {std::pair{"ready", "Restart to update"}, {"failed", "Try the download again"}}) {
      app_->updater->fake(fake);
      if (std::string_view(fake) == "ready") {
        // The made-up state brings its own notes, so the Ready value is copied, given the two-line
        // notes and set again.
        updater::Download::Ready ready = app_->updater->download().as<updater::Download::Ready>();
        ready.release.notes = notes;
        app_->updater->set_download({ready});
      }
      app_->updates_open = true;
      frames(4);
      const auto close = bounds_of("Close"), action = bounds_of(primary);
      ASSERT_TRUE(close && action) << fake;
      EXPECT_LT(close->max.x, action->min.x) << fake;
      if (std::string_view(fake) == "ready") {
        // A wrapped text is named whole, the space where it wraps kept.
        std::string feed = app_->updater->inner.config->legacy ? app_->updater->inner.config->legacy->feed_url : "";
        // Cuts the scheme just as the sheet does, since the expected sentence must equal the label
        // exactly.
        if (const auto at = feed.find("://"); at != std::string::npos) feed.erase(0, at + 3);
        const std::string reads = "When Tavelon opens and once a day; it installs one only when you say so. Checking reads " +
                                  feed + " and sends nothing about you or your work.";
        const auto reads_at = bounds_of(reads);
        ASSERT_TRUE(reads_at) << reads;
        // The sentence is drawn at size 11, so the limit is 17.6: more than one line's height and
        // less than two.
        EXPECT_GT(reads_at->height(), 1.6f * 11) << "the text wraps";
        const auto shown_notes = bounds_of(notes);
        ASSERT_TRUE(shown_notes);
        // The same measure for text of size 13: anything above 20.8 takes more than one line.
        EXPECT_GT(shown_notes->height(), 1.6f * 13) << "both lines of the notes";
        shot(std::string("updates-sheet-notes-") + theme);
      }
      app_->updates_open = false;
      frames(2);
    }
    app_->updater->fake("whatsnew");
    // std::get throws unless the facts are of the Installed kind, which "whatsnew" has to provide.
    std::get<vask_update::helper::AfterUpdate::Installed>(app_->updater->after_update->what).notes = notes;
    app_->after_update_open = true;
    frames(4);
    const auto shown_notes = bounds_of(notes);
    ASSERT_TRUE(shown_notes);
    EXPECT_GT(shown_notes->height(), 1.6f * 13) << "both lines of the notes";
    shot(std::string("after-update-notes-") + theme);
    app_->after_update_open = false;
    frames(2);
  }
}

// The automatic-check line names the address a check reads, the environment's when it gives
// one; turned off, the line names the menu this system has the command in.
TEST_F(UpdatesOnScreen, TheSettingsLinesNameTheFeedReadAndTheMenuThere) {
  const auto* legacy = app_->updater->inner.config->legacy ? &*app_->updater->inner.config->legacy : nullptr;
  ASSERT_TRUE(legacy);
  const std::string lead = "When Tavelon opens and once a day; it installs one only when you say so. Checking reads ";
  const std::string tail = " and sends nothing about you or your work.";
  // The sheet works out the address anew whenever it draws its body, so setting the variable takes
  // effect with the next frames. The expected text keeps host, port and path and loses the scheme.
  setenv(legacy->feed_variable.c_str(), "http://feeds.example.test:8080/updates.json", 1);
  app_->updater->inner.settings.auto_check = true;
  app_->updates_open = true;
  frames(4);
  EXPECT_TRUE(shown(lead + "feeds.example.test:8080/updates.json" + tail));
  // A failed EXPECT doesn't leave the test, so the variable is removed either way and doesn't
  // reach later tests in this process.
  unsetenv(legacy->feed_variable.c_str());
  app_->updater->inner.settings.auto_check = false;
  frames(3);
  // This is the wording for hosts other than macOS, where the sheet names the Tavelon menu
  // instead.
  EXPECT_TRUE(shown("Tavelon won't look for updates by itself. This version keeps working; choose Check for updates… "
                    "in the Help menu whenever you want to look."));
  shot("updates-sheet-off");
}

// While a check runs, the footer shows a turning spinner beside "Check now", not a text.
TEST_F(UpdatesOnScreen, ACheckUnderWayShowsASpinner) {
  // Written by the test and read in the server's handler while the check waits, hence atomic.
  std::atomic<bool> answer{false};
  vt::env().server.set_handler([&answer](const vt::Request&, vt::Conn& c) {
    // Held until the sheet was seen, with a limit against a hang.
    for (int k = 0; k < 3000 && !answer; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // An error answer is enough: the test looks at the time during the check, not at what it
    // finds.
    c.write(vt::answer(500, ""));
  });
  // SetUp's updater has no base address to ask; this one gets the test server's, and a folder of
  // its own for its files.
  auto source = std::make_shared<vask_update::fetch::Https>(
      vask_update::fetch::Https::with_bases({vt::env().server.url("")}));
  auto inner = vask_update::updater::Updater::with(source, vt::env().config.keys, "stable", "macos-arm64",
                                                   user() / "updates-check");
  inner.settings = {false, false, false};
  app_->updater = std::make_unique<updater::Updater>(std::move(inner));
  app_->updater->data_dir_override = user();
  app_->updates_open = true;
  frames(2);
  app_->updater->check(true);
  ASSERT_TRUE(app_->updater->checking());
  frames(3);
  const auto spinner = bounds_of("Checking for updates"), check = bounds_of("Check now");
  ASSERT_TRUE(spinner && check);
  EXPECT_NEAR(spinner->width(), 16, 0.5f);
  EXPECT_GT(spinner->min.x, check->max.x);
  // Labels are compared whole, so this refuses a lone ellipsis and not the body's "Checking…".
  EXPECT_FALSE(shown("\u2026"));
  shot("updates-sheet-checking");
  answer = true;
  // Frames go on while waiting because the result is taken in by the updater's tick. 3000 rounds
  // of at least 10 ms give the check 30 seconds or more.
  for (int k = 0; k < 3000 && app_->updater->checking(); ++k) {
    frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(app_->updater->checking());
  // The old handler refers to the local variable answer, which ends with this test, while the
  // server lives on in the shared environment.
  vt::env().server.set_handler([](const vt::Request&, vt::Conn& c) { c.write(vt::answer(404, "")); });
}

}  // namespace
}  // namespace corvel_gui::app
