// The update sheets and the app bar's update notice in a real window under a virtual X server
// of the test's own, one screenshot per made-up updater state.
#include <gtest/gtest.h>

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

class UpdatesOnScreen : public testing::CutWorkspace {
 protected:
  void SetUp() override {
    xvfb_ = tk::testing::Xvfb::start();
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
    inner.settings = {false, false, false};
    app_->updater = std::make_unique<updater::Updater>(std::move(inner));
    app_->updater->data_dir_override = user();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      vask_ui::registry::clear_handles();
      window_->run_frame([&](tk::Context& ctx) { app_->frame_ui(ctx); });
    }
  }
  bool shown(std::string_view label) {
    const auto tree = tree_->tree();
    if (!tree) return false;
    for (const auto& [id, n] : tree->nodes)
      if (n.label == label) return true;
    return false;
  }
  void shot(std::string_view name) {
    const fs::path path = screenshots_dir() / (std::string(name) + ".png");
    main::save_screenshot(window_->screenshot(), path);
    EXPECT_TRUE(fs::exists(path));
  }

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
    frames(2);
    if (c.notice) { EXPECT_TRUE(shown(c.notice)) << c.fake << " with the sheet closed"; }
  }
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
    EXPECT_TRUE(shown(std::string_view(fake) == "whatsnew" ? "Updated to 0.3.0" : "The update didn't finish")) << fake;
    shot(std::string("after-update-") + fake);
    app_->after_update_open = false;
  }
}

}  // namespace
}  // namespace corvel_gui::app
