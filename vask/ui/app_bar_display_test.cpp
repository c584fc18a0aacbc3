// The app bar with drawn window buttons in a real window under a virtual X server of the
// test's own: the bar's colours on screen, and clicks at the published caption buttons and
// at an item as a script would inject them.
#if __has_include("vask/toolkit/native_window.hpp")
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/pixels.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/ui/app_bar.hpp"
#include "vask/ui/display_test_util.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::app_bar {
namespace {

namespace tk = vask_toolkit;
using vask_ui::testing::Injector;
using vask_ui::testing::rgb;
using tk::testing::distance;
using tk::testing::px;
using tk::testing::Rgb;
using vask_theme::Tokens;


class AppBarOnScreen : public testing::OnScreen {};

TEST_F(AppBarOnScreen, CaptionButtonsMaximiseAndIconifyAndItemsLeaveTheWindowInPlace) {
  const Tokens t = Tokens::light();
  testing::TokensInForce in_force(t);
  tk::WindowOptions o;
  o.inner_size = {640, 240};
  o.position = tk::Vec2{40, 40};
  o.pixels_per_point = 1;
  o.vsync = false;
  o.decorated = false;
  tk::NativeWindow w(o);
  ASSERT_FALSE(w.window_manager_running());
  auto injector = std::make_shared<Injector>();
  w.ctx().add_plugin(injector);
  tabs::TabStrip strip;
  strip.tabs = {{"Plan", {}, {}, false}, {"Proof", {}, {}, true}};
  const std::vector<BarItem> end{BarItem::icon("settings", "settings", "Settings")};
  std::vector<BarAction> actions;
  auto ui = [&](tk::Context& ctx) {
    registry::clear_handles();
    ctx.show_root([&](tk::Ui& root) {
      AppBarSpec spec;
      spec.brand = "Tavelon";
      spec.end = end;
      spec.tabs = &strip;
      spec.chrome = ChromeMode::DrawnButtons;
      const BarOutput out = show_in(root, spec, tk::Rect({0, 0}, {root.max_rect().max.x, 40}));
      for (const auto& a : out.actions) actions.push_back(a);
    });
  };
  const auto frames_until = [&](const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      w.run_frame(ui);
      w.wait_events(0.02);
      if (pred()) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  };
  const auto click = [&](std::string_view name) {
    const auto at = registry::latest_handle(name);
    ASSERT_TRUE(at) << name;
    injector->next = {tk::event::PointerMoved{*at}};
    w.run_frame(ui);
    w.run_frame(ui);
    injector->next = {tk::event::PointerButton{*at, tk::PointerButton::Primary, true, {}}};
    w.run_frame(ui);
    injector->next = {tk::event::PointerButton{*at, tk::PointerButton::Primary, false, {}}};
    w.run_frame(ui);
  };
  ASSERT_TRUE(frames_until([&] { return w.state().position == tk::Vec2(40, 40); }));
  for (int i = 0; i < 3; ++i) w.run_frame(ui);

  // Probe pixels: the band, and the active tab's fill left of its name.
  const tk::ColorImage img = w.screenshot();
  EXPECT_LE(distance(px(img, 320, 4), rgb(t.app_bar)), 3);
  const auto tab = testing::latest_rect("tab:0");
  ASSERT_TRUE(tab);
  EXPECT_LE(distance(px(img, static_cast<int>(tab->min.x) + 5, static_cast<int>(tab->center().y)),
                     rgb(t.app_bar_tab_active)),
            3);

  // An item takes the click; the drag area beneath it neither moves nor maximises the window.
  click("app_bar:settings");
  for (int i = 0; i < 5; ++i) w.run_frame(ui);
  EXPECT_EQ(actions, std::vector<BarAction>{ItemClicked{"settings"}});
  EXPECT_EQ(w.state().position, tk::Vec2(40, 40));
  EXPECT_FALSE(w.state().maximized);

  click("window:maximize");
  EXPECT_TRUE(frames_until([&] { return w.state().maximized; }));
  EXPECT_TRUE(frames_until([&] { return w.state().inner_size.x > 640; }));
  // The bar follows the window: the buttons are at its new right edge.
  EXPECT_TRUE(frames_until([&] { return registry::latest_handle("window:minimize")->x > 640; }));

  click("window:minimize");
  EXPECT_TRUE(frames_until([&] { return w.state().minimized; }));
  registry::clear_handles();
}

}  // namespace
}  // namespace vask_ui::app_bar
#endif
