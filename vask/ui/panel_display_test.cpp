// A sheet below the app bar in a real window under a virtual X server of the test's own:
// the darkened backdrop, the body and footer colours on screen, and clicks injected at the
// published OK and close buttons.
#if __has_include("vask/toolkit/native_window.hpp")
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/pixels.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/app_bar.hpp"
#include "vask/ui/display_test_util.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/panel.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::panel {
namespace {

namespace tk = vask_toolkit;
using vask_ui::testing::Injector;
using vask_ui::testing::rgb;
using tk::testing::distance;
using tk::testing::px;
using tk::testing::Rgb;
using vask_theme::Tokens;


class SheetOnScreen : public testing::OnScreen {};

// Takes a screenshot without the sheet and one with it, compares colours at chosen spots, then
// clicks OK and close and counts what the sheet reports.
TEST_F(SheetOnScreen, BackdropBodyAndFooterShowAndClicksGiveOkAndClosed) {
  const Tokens t = Tokens::light();
  testing::TokensInForce in_force(t);
  tk::WindowOptions o;
  o.inner_size = {640, 480};
  o.position = tk::Vec2{40, 40};
  // At one pixel per point, published rectangles index the screenshot directly.
  o.pixels_per_point = 1;
  o.vsync = false;
  o.decorated = false;
  tk::NativeWindow w(o);
  auto injector = std::make_shared<Injector>();
  w.ctx().add_plugin(injector);
  bool sheet = false;
  std::vector<uint8_t> actions;
  int closes = 0;
  std::string copies = "1";
  auto ui = [&](tk::Context& ctx) {
    // Cleared in each pass, so a click aims at where the control was last drawn.
    registry::clear_handles();
    ctx.show_root([&](tk::Ui& root) {
      // Drawn before the sheet, whose top is taken from this frame's bar: 40 + 8 = 48.
      app_bar::show_in(root, {}, tk::Rect({0, 0}, {root.max_rect().max.x, 40}));
    });
    if (!sheet) return;
    const WindowResponse r = Window::make(tk::Id::from("setup"), "", "").show_custom(ctx, [&](tk::Ui& in) {
      WindowResponse out;
      out.closed = header_band(in, "", "Printer setup", nullptr, true);
      in.add_space(40);
      layout::row(in, "Copies", [&](tk::Ui& area) { return tk::text_edit_singleline(area, copies); });
      in.add_space(40);
      // The default arguments give OK and Cancel without Apply.
      out.action = footer_with_left(in, {});
      return out;
    });
    // The sheet stays up after an action, which lets the close button be clicked after OK.
    if (r.action) actions.push_back(r.action);
    if (r.closed) ++closes;
  };
  // The pointer moves first and gets two frames to settle as hover; press and release then go in
  // separate frames. A failed ASSERT leaves only this lambda, not the test.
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
  // Several frames let the window and layout settle before the picture is taken.
  for (int i = 0; i < 5; ++i) w.run_frame(ui);
  const tk::ColorImage before = w.screenshot();
  sheet = true;
  for (int i = 0; i < 5; ++i) w.run_frame(ui);
  const tk::ColorImage img = w.screenshot();

  const auto window = testing::latest_rect("dialog:window");
  const auto footer = testing::latest_rect("dialog:footer");
  const auto header = testing::latest_rect("dialog:header");
  // Stops the test before the rectangles below are dereferenced.
  ASSERT_TRUE(window && footer && header);
  EXPECT_NEAR(window->min.y, 48, 2);  // 8 below the bar
  // The backdrop: the same spot, 35 % darker.
  const Rgb was = px(before, 10, 300), now = px(img, 10, 300);
  // A backdrop of 35 % black leaves 65 % of each channel: 200 becomes 130, give or take 4.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(now[c], was[c] * 0.65, 4) << c;
  // Lands in the empty 40 points between the header and the row, clear of any text.
  EXPECT_LE(distance(px(img, static_cast<int>(window->min.x) + 8, static_cast<int>(header->max.y) + 20),
                     rgb(t.dialog_body)),
            3);
  // Near the left edge, away from the buttons, which are laid out from the right.
  EXPECT_LE(distance(px(img, static_cast<int>(footer->min.x) + 6, static_cast<int>(footer->center().y)),
                     rgb(t.dialog_footer)),
            3);

  click("dialog:ok");
  for (int i = 0; i < 2; ++i) w.run_frame(ui);
  // Exactly one entry: a click reported in two passes, or a stray Cancel, would fail here.
  EXPECT_EQ(actions, std::vector<uint8_t>{kOk});
  click("dialog:close");
  for (int i = 0; i < 2; ++i) w.run_frame(ui);
  EXPECT_EQ(closes, 1);
  // Leaves no handles behind for whatever test runs next in the process.
  registry::clear_handles();
}

}  // namespace
}  // namespace vask_ui::panel
#endif
