// Focus rings and outlines in a real window under a virtual X server of the test's own: a
// focused switch, check box and theme card in the day and the night tokens, the screenshot
// probed between each control and its ring.
#include <gtest/gtest.h>

#include <fstream>

#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/ui/checks.hpp"
#include "vask/ui/display_test_util.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/theme_picker.hpp"

namespace vask_ui {
namespace {

namespace tk = vask_toolkit;
using vask_theme::Tokens;
using vask_ui::testing::distance;

class RingsOnScreen : public vask_ui::testing::OnScreen {};

TEST_F(RingsOnScreen, RingsStandClearOfTheirControls) {
  for (const bool night : {false, true}) {
    SCOPED_TRACE(night ? "night" : "day");
    const Tokens t = night ? Tokens::dark() : Tokens::light();
    vask_ui::testing::TokensInForce in_force(t);
    tk::WindowOptions o;
    o.inner_size = {420, 220};
    o.position = tk::Vec2{0, 0};
    o.pixels_per_point = 1;
    o.vsync = false;
    tk::NativeWindow w(o);
    bool on = true, ticked = true;
    tk::Response toggle, box, card;
    theme_picker::ThemeCard shown{theme_picker::SampleColours::of(t), "Light", "Built in", true, night, false, false, false};
    tk::Id focus;
    auto ui = [&](tk::Context& ctx) {
      ctx.show_root([&](tk::Ui& ui) {
        ui.painter().rect_filled(ui.max_rect(), {}, vask_theme::to_toolkit(t.dialog_body));
        ui.set_cursor({20, 20});
        auto row = ui.child(tk::Rect({20, 20}, {400, 60}), tk::Direction::LeftToRight);
        toggle = checks::switch_(row, "Switch", on);
        row.add_space(30);
        box = checks::check_row(row, "Check", "", ticked, false);
        auto cards = ui.child(tk::Rect({20, 70}, {400, 220}), tk::Direction::LeftToRight);
        card = theme_picker::theme_card(cards, shown, 132);
      });
    };
    const tk::Rect track({0, 0}, {32, 18});  // the switch's track, at the row's left
    struct Probe {
      const char* what;
      tk::Response* r;
    } probes[] = {{"switch", &toggle}, {"check box", &box}, {"theme card", &card}};
    for (const Probe& p : probes) {
      for (int i = 0; i < 2; ++i) w.run_frame(ui);
      w.ctx().request_focus(p.r->id);
      for (int i = 0; i < 3; ++i) w.run_frame(ui);
      ASSERT_TRUE(p.r->has_focus) << p.what;
      const tk::ColorImage img = w.screenshot();
      std::ofstream(std::string(VASK_BINARY_DIR) + "/rings-" + p.what + (night ? "-night" : "-day") + ".png",
                    std::ios::binary)
          << tk::encode_png(img);
      // Where the ring's rectangle is grown from: the track, the box, the card.
      tk::Rect edge = p.r->rect;
      if (p.r == &toggle) edge = tk::Rect::from_min_size({p.r->rect.min.x, p.r->rect.center().y - 9}, track.size());
      if (p.r == &box) edge = tk::Rect::from_center_size({p.r->rect.min.x + 7, p.r->rect.center().y}, {14, 14});
      // One point outside the control the background shows; beyond the ring's gap the ring.
      const int y = static_cast<int>(edge.center().y);
      const int gap_x = static_cast<int>(edge.max.x) + 1;
      const int ring_x = static_cast<int>(edge.max.x) + (p.r == &box ? 2 : 3);
      const uint8_t* gap = img.pixel(gap_x, y);
      const uint8_t* ring = img.pixel(ring_x, y);
      EXPECT_LT(distance(gap, t.dialog_body), distance(gap, t.form_primary)) << p.what << ": the ring touches its control";
      EXPECT_LT(distance(ring, t.form_primary), distance(ring, t.dialog_body)) << p.what << ": no ring outside the gap";
    }
  }
}

}  // namespace
}  // namespace vask_ui
