// Buttons of a form in a real window under a virtual X server of the test's own: probe pixels
// of the screenshot against the tokens' colours, and a click at the published point.
#if __has_include("vask/toolkit/native_window.hpp")
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/pixels.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/display_test_util.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::actions {
namespace {

namespace tk = vask_toolkit;
using vask_ui::testing::Injector;
using vask_ui::testing::rgb;
using vask_theme::Tokens;

using tk::testing::distance;
using tk::testing::px;
using tk::testing::Rgb;

// Pixels of the rectangle's inside within `near` of a colour.
int count_near(const tk::ColorImage& img, const tk::Rect& r, Rgb colour, int near) {
  int n = 0;
  // Two pixels are skipped on every side, so the button's outline doesn't count towards the colour
  // looked for.
  for (int y = static_cast<int>(r.min.y) + 2; y < static_cast<int>(r.max.y) - 2; ++y)
    for (int x = static_cast<int>(r.min.x) + 2; x < static_cast<int>(r.max.x) - 2; ++x)
      n += distance(px(img, x, y), colour) <= near;
  return n;
}


class ButtonsOnScreen : public testing::OnScreen {};

TEST_F(ButtonsOnScreen, FillsAndTextsInLightAndDarkAndAClickAtThePublishedPoint) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const Tokens t = dark ? Tokens::dark() : Tokens::light();
    // The controls read the tokens in force rather than taking them as arguments, so the theme
    // under test has to be set before the first frame is drawn.
    vask_ui::testing::TokensInForce in_force(t);
    tk::WindowOptions o;
    o.inner_size = {480, 200};
    o.min_inner_size = {100, 100};
    o.position = tk::Vec2{0, 0};
    // One pixel per point lets the rectangles the buttons return index the screenshot directly.
    o.pixels_per_point = 1;
    o.vsync = false;
    tk::NativeWindow w(o);
    auto injector = std::make_shared<Injector>();
    // The pointer is shared with the context, so the test can go on loading events into the
    // injector after handing it over.
    w.ctx().add_plugin(injector);
    tk::Rect ok, cancel, del;
    int clicks = 0;
    auto ui = [&](tk::Context& ctx) {
      // Handles are dropped at the start of a frame, so a later lookup finds a point from the
      // newest layout.
      registry::clear_handles();
      ctx.show_root([&](tk::Ui& root) {
        root.painter().rect_filled(root.max_rect(), {}, vask_ui::testing::tk(t.dialog_body));
        auto form = root.child(tk::Rect({40, 40}, {440, 160}), tk::Direction::LeftToRight);
        layout::form_look(form, t);
        const tk::Response r = primary_button(form, "OK");
        // Summed over the frames of one theme, so a click reported twice would show up as 2.
        clicks += r.clicked();
        ok = r.rect;
        cancel = button(form, "Cancel", ButtonKind::Plain).rect;
        del = button(form, "Delete", ButtonKind::Danger).rect;
      });
    };
    for (int i = 0; i < 3; ++i) w.run_frame(ui);
    tk::ColorImage img = w.screenshot();
    ASSERT_EQ(img.width, 480);
    const struct {
      const char* name;
      tk::Rect rect;
      vask_theme::Color fill, text;
    } buttons[] = {
        {"OK", ok, t.form_primary_fill, dark ? t.tab_on_fill_dark : t.on_accent},
        {"Cancel", cancel, t.control_fill, t.form_ink},
        {"Delete", del, t.form_error, dark ? t.tab_on_fill_dark : t.on_accent},
    };
    for (const auto& b : buttons) {
      SCOPED_TRACE(b.name);
      // A button that was never laid out would have an empty rectangle, and the probes below would
      // read meaningless pixels.
      ASSERT_GT(b.rect.width(), 20);
      // Inside the outline, left of the text: the fill.
      const int fx = static_cast<int>(b.rect.min.x) + 3, fy = static_cast<int>(b.rect.center().y);
      EXPECT_LE(distance(px(img, fx, fy), rgb(b.fill)), 3);
      // The text: pixels in its colour, none in the colour it was chosen over.
      EXPECT_GT(count_near(img, b.rect, rgb(b.text), 40), 5);
    }
    // The ink that lost the contrast choice must be absent: on_accent in dark, tab_on_fill_dark in
    // light. Cancel is left out because its text is form_ink in both themes.
    EXPECT_EQ(count_near(img, ok, rgb(dark ? t.on_accent : t.tab_on_fill_dark), 60), 0);
    EXPECT_EQ(count_near(img, del, rgb(dark ? t.on_accent : t.tab_on_fill_dark), 60), 0);

    const auto at = registry::latest_handle("dialog:button::OK");
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, ok.center());
    // Move, press and release go in separate frames, in the order a real pointer would deliver
    // them. The last run loads no new event and shows that the count stays at one.
    injector->next = {tk::event::PointerMoved{*at}};
    w.run_frame(ui);
    injector->next = {tk::event::PointerButton{*at, tk::PointerButton::Primary, true, {}}};
    w.run_frame(ui);
    injector->next = {tk::event::PointerButton{*at, tk::PointerButton::Primary, false, {}}};
    w.run_frame(ui);
    w.run_frame(ui);
    EXPECT_EQ(clicks, 1);
  }
  // The registry outlives the window, so handles of the last one are cleared before another test
  // can find them.
  registry::clear_handles();
}

}  // namespace
}  // namespace vask_ui::actions
#endif
