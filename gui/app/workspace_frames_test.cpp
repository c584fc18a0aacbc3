// The workspace frames and the media inspector in a real window under a virtual X server of
// the test's own: the frames' named surfaces in the order they open on each tab, and the
// inspector for a white printer and one with white and orange (a screenshot each).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gui/app/cut_testing.hpp"
#include "gui/main/start.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/pixels.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/ui/command_search.hpp"
#include "vask/ui/registry.hpp"
#include "vask/workflow/tree.hpp"
#include "gui/testing/scratch.hpp"

namespace corvel_gui::app {
namespace {

namespace fs = std::filesystem;
namespace tk = vask_toolkit;

class FramesOnScreen : public testing::CutWorkspace {
 protected:
  void SetUp() override {
    xvfb_ = tk::testing::Xvfb::start();
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_->make_current();
    CutWorkspace::SetUp();
    fs::copy_file(fs::path(VASK_SOURCE_DIR) / "printers/rezura-dtf-60-orange.toml",
                  home() / "printers/rezura-dtf-60-orange.toml");
    window_ = std::make_unique<tk::NativeWindow>(testing::bare_window(size_));
    tree_.emplace(vask_workflow::tree::TreeCapture::install(window_->ctx()));
    app_ptr_ = &start(window_->ctx(), vars_);
    app_ptr_->setup.reset();
  }
  App& app() { return *app_ptr_; }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      vask_ui::registry::clear_handles();
      window_->run_frame([&](tk::Context& ctx) { app().frame_ui(ctx); });
    }
  }
  // The named surfaces in the order they were published this frame.
  std::vector<std::string> surfaces() {
    std::vector<std::string> out;
    const auto tree = tree_->tree();
    if (!tree) return out;
    for (const auto& [id, n] : tree->nodes)
      if (n.role == tk::Role::Group && n.label.starts_with("tavelon-")) out.push_back(n.label);
    return out;
  }
  void shot(std::string_view name) {
    const fs::path path = screenshots_dir() / (std::string(name) + ".png");
    main::save_screenshot(window_->screenshot(), path);
    EXPECT_TRUE(fs::exists(path));
  }

  Vars vars_;  // the App's environment
  tk::Vec2 size_{1500, 940};
  std::unique_ptr<tk::testing::Xvfb> xvfb_;
  std::unique_ptr<tk::NativeWindow> window_;
  App* app_ptr_ = nullptr;
  std::optional<vask_workflow::tree::TreeCapture> tree_;
};

TEST_F(FramesOnScreen, EveryTabOpensItsFramesInOrder) {
  const std::vector<std::string> top = {"tavelon-app-bar", "tavelon-toolbar", "tavelon-strip"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = top;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const std::pair<Tab, std::vector<std::string>> cases[] = {
      {Tab::Layout, with({"tavelon-artwork", "tavelon-inspector", "tavelon-layout"})},
      {Tab::Proof, with({"tavelon-inspector", "tavelon-proof", "tavelon-proof-bar"})},
      {Tab::Inspect, with({"tavelon-prn-file", "tavelon-prn-crop", "tavelon-prn-view"})},
      {Tab::Jobs, with({"tavelon-jobs"})},
  };
  for (const auto& [tab, want] : cases) {
    app().tab = tab;
    frames(3);
    std::vector<std::string> got = surfaces();
    std::erase_if(got, [](const std::string& s) { return s == "tavelon-canvas-bar"; });
    EXPECT_EQ(got, want) << static_cast<int>(tab);
  }
}

// Where the bands and the inspector meet, one line in the border colour with the surfaces'
// own fills right beside it: the outlined top band and inspector lay their strokes on the
// app bar's last row and the canvas's last column, the queue strip its line on the row
// above it, which the inspector's outline shares.
TEST_F(FramesOnScreen, BandsAndTheInspectorMeetInOneLine) {
  using tk::testing::px;
  using tk::testing::Rgb;
  for (Tab tab : {Tab::Layout, Tab::Proof}) {
    app().tab = tab;
    frames(4);
    const tk::ColorImage img = window_->screenshot();
    const vask_theme::Tokens t = vask_theme::Tokens::current();
    auto rgb = [](vask_theme::Color c) { return Rgb{c.r, c.g, c.b}; };
    const Rgb border = rgb(t.border), toolbar = rgb(t.toolbar), panel = rgb(t.panel);
    const int h = static_cast<int>(size_.y), tag = static_cast<int>(tab);
    // Down the window's left margin: the app bar, the top band's outline on its last row
    // (the bar is 34 points), the top band, its outline on its own last row (42 points).
    EXPECT_EQ(px(img, 4, 32), rgb(t.app_bar)) << tag;
    EXPECT_EQ(px(img, 4, 33), border) << tag;
    EXPECT_EQ(px(img, 4, 34), toolbar) << tag;
    EXPECT_EQ(px(img, 4, 74), toolbar) << tag;
    EXPECT_EQ(px(img, 4, 75), border) << tag;
    EXPECT_NE(px(img, 4, 76), border) << tag;
    // The inspector's outline on the column before it, its fill right after.
    const int inspector = static_cast<int>(size_.x - app().inspector_width);
    ASSERT_EQ(static_cast<float>(inspector), size_.x - app().inspector_width) << "a whole-point width";
    EXPECT_EQ(px(img, inspector - 1, h / 2), border) << tag;
    EXPECT_EQ(px(img, inspector, h / 2), panel) << tag;
    // Up from the bottom in the strip's margin to its line: one row, the surfaces above it
    // in their fills (the inspector's on the right).
    int line = h - 1;
    while (line > h / 2 && px(img, 4, line) == panel) --line;
    EXPECT_EQ(px(img, 4, line), border) << tag;
    if (tab == Tab::Layout) {
      EXPECT_EQ(px(img, 4, line - 1), panel);  // the artwork list's fill
    }
    EXPECT_EQ(px(img, inspector + 40, line), border) << tag;
    EXPECT_EQ(px(img, inspector + 40, line - 1), panel) << tag;
    EXPECT_EQ(px(img, inspector + 40, line + 1), panel) << tag;
  }
}

TEST_F(FramesOnScreen, TheMediaInspectorFollowsThePrinter) {
  struct Case {
    const char* printer;
    bool orange;
  };
  for (const Case c : {Case{"rezura-dtf-60", false}, Case{"rezura-dtf-60-orange", true}}) {
    app().printer_path = home() / "printers" / (std::string(c.printer) + ".toml");
    app().load_printer();
    ASSERT_TRUE(app().printer) << c.printer;
    app().tab = Tab::Layout;
    frames(4);
    for (const char* title : {"White underbase", "Colour", "Ink limits", "Screening"})
      EXPECT_TRUE(vask_ui::registry::latest_handle(std::string("dialog:section:") + title)) << c.printer << title;
    EXPECT_EQ(vask_ui::registry::latest_handle("dialog:section:Extended inks").has_value(), c.orange) << c.printer;
    shot(std::string("media-inspector-") + c.printer);
  }
}

// The App's own input hook, as the program's window runs it before each frame.
struct FramesDrive : tk::Plugin {
  App* app = nullptr;
  tk::Context* ctx = nullptr;
  std::string_view debug_name() const override { return "drive"; }
  void input_hook(tk::RawInput& raw) override {
    if (app) app->raw_input_hook(*ctx, raw);
  }
};

// The pointer resting on the RIP button at the window's right edge: its tooltip is drawn
// inside the window, not cut off past the edge.
TEST_F(FramesOnScreen, TheRipButtonsTooltipStaysInsideTheWindow) {
  struct Point : tk::Plugin {
    std::optional<tk::Vec2> at;
    std::string_view debug_name() const override { return "point"; }
    void input_hook(tk::RawInput& raw) override {
      if (at) raw.events.push_back(tk::event::PointerMoved{*std::exchange(at, std::nullopt)});
    }
  };
  auto point = std::make_shared<Point>();
  window_->ctx().add_plugin(point);
  app().tab = Tab::Layout;
  frames(3);
  std::optional<tk::Rect> button;
  const auto shown = tree_->tree();  // held: the loop reads into it
  ASSERT_TRUE(shown);
  for (const auto& [id, n] : shown->nodes)
    if (n.label == "RIP sheet" && n.bounds) button = n.bounds;
  ASSERT_TRUE(button);
  point->at = tk::Vec2{button->max.x - 6, button->center().y};
  frames(2);
  std::optional<tk::Rect> tip;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!tip && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    frames(1);
    const auto now = tree_->tree();
    if (!now) continue;
    for (const auto& [id, n] : now->nodes)
      if (n.role == tk::Role::Tooltip && n.bounds) tip = n.bounds;
  }
  ASSERT_TRUE(tip);
  frames(1);  // drawn at the size it took
  shot("rip-tooltip");
  EXPECT_LE(tip->max.x, 1500);
  EXPECT_GE(tip->min.x, 0);
  EXPECT_GT(tip->width(), 100);
}

// The smallest window at every interface scale up to the largest: the command palette and
// the preferences window stay inside it (the palette's list shortened to the room it has).
class SmallestWindow : public FramesOnScreen {
 protected:
  void SetUp() override {
    size_ = {1000, 640};
    FramesOnScreen::SetUp();
  }
};

TEST_F(SmallestWindow, ThePaletteAndThePreferencesStayInsideAtEveryScale) {
  for (const float zoom : {1.0f, 1.5f, 2.5f}) {
    SCOPED_TRACE(zoom);
    window_->ctx().set_zoom_factor(zoom);
    frames(2);
    const tk::Rect screen = window_->ctx().screen_rect();
    auto rect_of = [](std::string_view name) {
      return vask_ui::registry::RECTS.with([&](auto& items) -> std::optional<tk::Rect> {
        for (auto it = items.rbegin(); it != items.rend(); ++it)
          if (it->name == name) return it->rect;
        return std::nullopt;
      }).value_or(tk::Rect::nothing());
    };
    auto inside = [&](std::string_view name) {
      const tk::Rect r = rect_of(name);
      ASSERT_TRUE(r.is_positive()) << name;
      EXPECT_GE(r.min.x, screen.min.x - 0.5f) << name;
      EXPECT_GE(r.min.y, screen.min.y - 0.5f) << name;
      EXPECT_LE(r.max.x, screen.max.x + 0.5f) << name;
      EXPECT_LE(r.max.y, screen.max.y + 0.5f) << name;
    };
    app().command_search.open = app().command_search.focus_query = true;
    app().command_search.query = "s";
    app().command_search.opened_frame = vask_ui::command_search::kUnset;
    frames(3);
    inside("command_search:window");
    inside("command_search:footer");
    // Where it fits with a shorter list it keeps its line under the app bar, whatever size
    // it had at the scale before.
    EXPECT_GT(rect_of("command_search:window").min.y, rect_of("app_bar").max.y);
    if (zoom == 2.5f) shot("palette-smallest-window");
    app().command_search.open = false;
    app().open_preferences(window_->ctx(), "appearance");
    frames(3);
    inside("dialog:window");
    inside("dialog:footer");
    if (zoom == 2.5f) shot("preferences-smallest-window");
    app().prefs_state.open = false;
    frames(2);
  }
  window_->ctx().set_zoom_factor(1);
}

// A script types into two of the inspector's number fields as a person would; the inspector
// keeps its width through every frame of it.
class ScriptedInspector : public FramesOnScreen {
 protected:
  void SetUp() override {
    vars_["CORVEL_GUI_SCRIPT"] =
        "expect shown \"White underbase\";set Density 35;expect value Density 35 within 0.01;"
        "click \"Ink limits\";set \"Total (TAC)\" 280;expect value \"Total (TAC)\" 280 within 0.01";
    FramesOnScreen::SetUp();
  }
};

TEST_F(ScriptedInspector, KeepsItsWidthWhileAScriptSetsDensityAndTotalInk) {
  if (!xvfb_) return;
  ASSERT_TRUE(app().workflow);
  auto drive = std::make_shared<FramesDrive>();
  drive->app = &app();
  drive->ctx = &window_->ctx();
  window_->ctx().add_plugin(drive);
  app().tab = Tab::Layout;
  ::testing::internal::CaptureStdout();
  std::vector<float> widths;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (app().workflow->outcome() == vask_workflow::driver::Outcome::None && std::chrono::steady_clock::now() < until) {
    frames(1);
    if (const auto tree = tree_->tree())
      for (const auto& [id, n] : tree->nodes)
        if (n.label == "tavelon-inspector" && n.bounds) widths.push_back(n.bounds->width());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(app().workflow->outcome(), vask_workflow::driver::Outcome::Passed) << out;
  EXPECT_NEAR(app().media.white.density, 0.35, 1e-6);
  EXPECT_NEAR(app().media.ink_limits.total_percent, 280, 1e-3);
  ASSERT_FALSE(widths.empty());
  for (const float w : widths) EXPECT_FLOAT_EQ(w, widths.front());
  shot("media-inspector-scripted");
}

}  // namespace
}  // namespace corvel_gui::app
