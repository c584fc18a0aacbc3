// The window at rest draws no frames: the program's own loop in a real window under a virtual
// X server of the test's own, with the updater the program starts (it asks for a repaint at
// its next check, an hour or more ahead), a piece on the sheet, on every tab, in the day and
// night looks, with the preferences window closed and open.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/testkit/testkit.hpp"
#include "gui/app/cut_testing.hpp"
#include "gui/updater/updater.hpp"
#include "vask/mac/window.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/ui/registry.hpp"
#include "vask/update/internal/test_support.hpp"

namespace corvel_gui::app {
namespace {

namespace tk = vask_toolkit;
using clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr Tab kTabs[] = {Tab::Layout, Tab::Proof, Tab::Inspect, Tab::Jobs, Tab::Cut};

class AtRest : public testing::CutWorkspace {
 protected:
  void SetUp() override {
    xvfb_ = tk::testing::Xvfb::start();
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_->make_current();
    CutWorkspace::SetUp();
    // The updater's config of the tests: its automatic check asks their loopback server.
    (void)vask_update::testing::env();
    art_ = dir_ / "logo.png";
    corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(120, 80, 1), art_, 25.4);
  }

  // Frames drawn in 2 s once the window has settled, per tab: the frame that shows the tab has
  // run, nothing it or the start set going is still under way (a task, a proof render, the
  // update check, glyphs asked for) and no frame for half a second. What is under way draws
  // when it arrives, on a loaded machine seconds later: a change, not rest.
  std::vector<int> frames_per_tab(const Vars& extra, tk::Vec2 size = {1500, 940}, float zoom = 1) {
    tk::NativeWindow window(testing::bare_window(size));
    window.ctx().set_zoom_factor(zoom);
    vask_mac::mac::attach_window(window.ctx());
    Vars vars = extra;
    vars.try_emplace("CORVEL_GUI_PRINTER", "rezura-dtf-60");
    vars.try_emplace("CORVEL_GUI_MEDIA", "dtf-standard");
    vars.try_emplace("CORVEL_GUI_OUT", out().string());
    StartInput in;
    in.env = [vars](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    in.args = {art_.string()};
    Hooks hooks;
    hooks.make_updater = [] { return std::make_unique<updater::Updater>(); };
    app_ = std::make_unique<App>(window.ctx(), Saved{}, std::move(hooks), std::move(in));
    app_->setup.reset();

    std::atomic<int> frames{0}, wanted{-1}, showing{-1};
    std::atomic<bool> under_way{true};
    std::atomic<int64_t> last_frame{clock::now().time_since_epoch().count()}, frame_gap{0};
    std::atomic<bool> stop{false};
    tk::AppHooks run;
    run.ui = [&](tk::Context& ctx) {
      vask_ui::registry::clear_handles();
      const int t = wanted.exchange(-1);
      if (t >= 0) app_->show_workspace(kTabs[t], ctx);
      app_->frame_ui(ctx);
      under_way = app_->busy() || (app_->tab == Tab::Proof && app_->changed_at) || ctx.font_glyphs_pending() ||
                  (app_->updater && !app_->updater->settled());
      ++frames;
      const int64_t now = clock::now().time_since_epoch().count();
      frame_gap = now - last_frame.exchange(now);
      // Only now: until the frame that shows the tab has run, what is under way and the last
      // frame are the tab before's (a first Proof frame under the sanitizers takes seconds, and
      // the render it sets going would be counted as frames at rest).
      if (t >= 0) showing = t;
      if (stop) ctx.send_command(tk::command::Close{});
    };
    std::vector<int> counted;
    std::thread driver([&] {
      // A generous limit: a proof render under the sanitizers on a loaded machine takes a while.
      // Quiet is no frame for three times the last gap between frames (half a second to 5 s): a
      // loaded machine may take more than half a second to draw each frame of a chain.
      auto settle = [&](int t) {
        const auto until = clock::now() + std::chrono::seconds(180);
        while (clock::now() < until) {
          // The frame writes `showing` last, so it is read first: the last frame read after it
          // is the one that showed the tab or a later one.
          if (showing == t && !under_way) {
            const auto quiet = clock::now() - clock::time_point(clock::duration(last_frame.load()));
            const auto enough = std::clamp<clock::duration>(3 * clock::duration(frame_gap.load()),
                                                            std::chrono::milliseconds(500), std::chrono::seconds(5));
            if (quiet >= enough) return true;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
      };
      for (int t = 0; t < static_cast<int>(std::size(kTabs)); ++t) {
        wanted = t;
        window.ctx().request_repaint();
        if (!settle(t)) {
          counted.push_back(-1);
          continue;
        }
        const int before = frames;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        counted.push_back(frames - before);
      }
      stop = true;
      window.ctx().request_repaint();
    });
    window.run(run);
    driver.join();
    vask_mac::mac::detach_window();
    app_.reset();
    return counted;
  }

  std::unique_ptr<tk::testing::Xvfb> xvfb_;
  fs::path art_;
};

// One entry per look: each is a window and five tabs of its own.
struct RestCase {
  const char* name;
  Vars vars;
  tk::Vec2 size = {1500, 940};
  float zoom = 1;
};

void PrintTo(const RestCase& c, std::ostream* os) { *os << c.name; }

class AtRestIn : public AtRest, public ::testing::WithParamInterface<RestCase> {};

TEST_P(AtRestIn, NoTabDrawsFramesWhileNothingHappens) {
  const std::vector<int> counted = frames_per_tab(GetParam().vars, GetParam().size, GetParam().zoom);
  ASSERT_EQ(counted.size(), std::size(kTabs));
  for (size_t t = 0; t < counted.size(); ++t) {
    EXPECT_GE(counted[t], 0) << "tab " << t << ": never came to rest";
    EXPECT_LE(counted[t], 3) << "tab " << t << ": frames in 2 s at rest";
  }
}

INSTANTIATE_TEST_SUITE_P(AtRest, AtRestIn,
                         ::testing::Values(RestCase{"Day", {{"CORVEL_GUI_THEME", "light"}}},
                                           RestCase{"Night", {{"CORVEL_GUI_THEME", "dark"}}},
                                           RestCase{"NightWithThePreferencesOpen",
                                                    {{"CORVEL_GUI_THEME", "dark"}, {"CORVEL_GUI_PREFS", "appearance"}}},
                                           // The smallest window at 150 %: folded panels and bars
                                           // on two rows, measured once, then still.
                                           RestCase{"DayAtTheSmallestWindowAt150",
                                                    {{"CORVEL_GUI_THEME", "light"}}, {1000, 640}, 1.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvel_gui::app
