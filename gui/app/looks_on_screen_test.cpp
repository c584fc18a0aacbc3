// What the clicks and dialogs look like in a real window under a virtual X server of the test's
// own, in the day and the night look: the Jobs rows of the smallest window at 150 %, a file
// dialog's one title, the About sheet and the inspector's fit icon, a half-transparent piece
// on the sheet, one screenshot each.
#include <gtest/gtest.h>

#include <fstream>

#include "core/jobs/queue.hpp"
#include "gui/app/cut_testing.hpp"
#include "gui/main/start.hpp"
#include "vask/toolkit/native_window.hpp"
#include "core/testkit/testkit.hpp"
#include "vask/toolkit/testing/pixels.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/ui/registry.hpp"
#include "vask/workflow/tree.hpp"

namespace corvel_gui::app {
namespace {

namespace fs = std::filesystem;
namespace tk = vask_toolkit;

class LooksOnScreen : public testing::CutWorkspace {
 protected:
  void open(tk::Vec2 size) {
    xvfb_ = tk::testing::Xvfb::start();
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_->make_current();
    window_ = std::make_unique<tk::NativeWindow>(testing::bare_window(size));
    tree_.emplace(vask_workflow::tree::TreeCapture::install(window_->ctx()));
    app_ = &start(window_->ctx());
    app_->setup.reset();
  }
  void look(bool night) {
    app_->look.theme = night ? app_->look.theme_night : app_->look.theme_day;
    app_->look.follow_system = false;
    theme::apply_look(window_->ctx(), app_->look);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      vask_ui::registry::clear_handles();
      window_->run_frame([&](tk::Context& ctx) { app_->frame_ui(ctx); });
    }
  }
  std::vector<const tk::Node*> named(std::string_view label) {
    std::vector<const tk::Node*> out;
    if (const auto tree = tree_->tree())
      for (const auto& [id, n] : tree->nodes)
        if (n.label == label) out.push_back(&n);
    return out;
  }
  void shot(const std::string& name) {
    const fs::path path = screenshots_dir() / (name + ".png");
    main::save_screenshot(window_->screenshot(), path);
    EXPECT_TRUE(fs::exists(path));
  }
  void job(const std::string& name, bool cut) {
    fs::create_directories(out());
    corvel_core::jobs::QueueEntry e;
    e.job = name;
    e.created_utc = "2024-03-05T14:03:12Z";
    e.source = name + ".png";
    e.status = corvel_core::jobs::JobStatus::Done;
    e.total_cost = 1.5;
    e.film_length_mm = 1234;
    if (cut) e.cut_status = corvel_core::jobs::CutStatus::Written;
    std::ofstream(out() / (name + ".prn")) << "PRN";
    e.prn = (out() / (name + ".prn")).string();
    corvel_core::jobs::append_queue(out(), e);
  }

  std::unique_ptr<tk::testing::Xvfb> xvfb_;
  std::unique_ptr<tk::NativeWindow> window_;
  App* app_ = nullptr;
  std::optional<vask_workflow::tree::TreeCapture> tree_;
};

TEST_F(LooksOnScreen, JobRowsAtTheSmallestWindowAndLargeText) {
  open({1000, 640});
  if (!app_) return;
  job("customer-order-4711-front", true);
  job("banner-01", false);
  window_->ctx().set_zoom_factor(1.5f);
  app_->tab = Tab::Jobs;
  app_->refresh_queue_now();
  for (const bool night : {false, true}) {
    look(night);
    frames(5);
    const float right = window_->ctx().screen_rect().max.x;
    EXPECT_EQ(named("Ripped").size(), 2u);
    for (const char* chip : {"Ripped", "Cut file ready"})
      for (const tk::Node* n : named(chip)) {
        ASSERT_TRUE(n->bounds) << chip;
        EXPECT_LE(n->bounds->max.x, right) << chip;
      }
    shot(std::string("jobs-rows-1000x640-150-") + (night ? "night" : "day"));
  }
}

TEST_F(LooksOnScreen, DialogsAboutAndTheInspector) {
  open({1500, 940});
  if (!app_) return;
  auto& l = app_->layout;
  l.sheet_width_mm = 560;
  corvel_core::layout::JobItem item;
  item.id = "logo";
  item.source = "logo.png";
  item.width_mm = 100;
  item.height_mm = 50;
  l.items = {item};
  l.placements = {{0, 10, 10, {}}};
  app_->canvas.selection = 0;
  for (const bool night : {false, true}) {
    const std::string look_name = night ? "night" : "day";
    look(night);
    frames(3);
    shot("inspector-" + look_name);
    app_->save_preset();
    frames(3);
    size_t titles = 0;
    for (const tk::Node* n : named("Save media preset")) titles += n->role != tk::Role::Dialog;
    EXPECT_EQ(titles, 1u) << "the title once";
    shot("file-dialog-" + look_name);
    app_->dialogs.answer(std::nullopt);
    app_->about_open = true;
    frames(4);
    shot("about-" + look_name);
    app_->about_open = false;
    frames(2);
  }
}

// A half-transparent grey picture lets the film show through on the sheet: the thumbnail
// is drawn as the straight-alpha artwork it is, not adding its grey to the film.
TEST_F(LooksOnScreen, AHalfTransparentPieceLetsTheFilmThrough) {
  open({1500, 940});
  if (!app_) return;
  look(false);
  corvel_core::testkit::RgbaImage veil{40, 40, {}};
  for (uint32_t i = 0; i < 40 * 40; ++i) veil.pixels.insert(veil.pixels.end(), {128, 128, 128, 128});
  corvel_core::testkit::save_png_with_dpi(veil, user() / "veil.png", 25.4);
  app_->trim = false;
  app_->add_files({user() / "veil.png"}, window_->ctx());
  ASSERT_EQ(app_->layout.placements.size(), 1u) << app_->problem.value_or("");
  frames(4);
  const auto& p = app_->layout.placements[0];
  const auto at = app_->screen_at(p.x_mm + 20, p.y_mm + 20);
  ASSERT_TRUE(at);
  const tk::ColorImage image = window_->screenshot();
  const auto px = tk::testing::px(image, static_cast<int>(at->x), static_cast<int>(at->y));
  // Over the light film: about 64 + half the film's grey; added unweighted it would be 128 more.
  EXPECT_LT(px[0], 215) << px[0] << " " << px[1] << " " << px[2];
  EXPECT_GT(px[0], 150) << px[0];
  shot("half-transparent-piece");
}

}  // namespace
}  // namespace corvel_gui::app
