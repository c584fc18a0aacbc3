// The theme picker in a real window under a virtual X server of the test's own: every offered
// theme's card and the day and night slots, each sample's title bar probed in the screenshot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/ui/display_test_util.hpp"
#include "vask/ui/look.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/theme_picker.hpp"

namespace vask_ui::theme_picker {
namespace {

namespace tk = vask_toolkit;
using vask_theme::Color;
using vask_ui::testing::distance;
using vask_ui::testing::over;

class ThemePickerOnScreen : public vask_ui::testing::OnScreen {};

TEST_F(ThemePickerOnScreen, EverySampleShowsItsThemesTitleBar) {
  const look::Themes themes("tavelon", "tavelon-process-light", "tavelon-process-dark", {});
  tk::WindowOptions o;
  o.inner_size = {1000, 800};
  o.position = tk::Vec2{0, 0};
  // One pixel per point lets the rectangles from the registry index the screenshot directly.
  o.pixels_per_point = 1;
  o.vsync = false;
  tk::NativeWindow w(o);
  // Here and in sync_pair the night tokens come before the day tokens.
  vask_theme::apply_pair(w.ctx(), themes.night_tokens, themes.day_tokens);

  std::vector<SampleColours> drawn;  // in the order the samples are published
  auto ui = [&](tk::Context& ctx) {
    vask_theme::sync_pair(ctx, themes.night_tokens, themes.day_tokens);
    registry::clear_handles();
    // The closure runs once per frame, so without this the list would hold every sample three
    // times by the end.
    drawn.clear();
    ctx.show_root([&](tk::Ui& ui) {
      ui.painter().rect_filled(ui.max_rect(), {}, vask_theme::to_toolkit(vask_theme::Tokens::current().panel));
      ui.add_space(8);
      const size_t per_row = 7;
      // Seven cards of 132 take 924 of the window's 1000 points, which leaves 76 for the gaps.
      for (size_t first = 0; first < themes.choices.size(); first += per_row) {
        ui.horizontal([&](tk::Ui& row) {
          for (size_t i = first; i < std::min(first + per_row, themes.choices.size()); ++i) {
            const ThemeChoice& c = themes.choices[i];
            // Card 1 is both selected and the day theme, so it wears the sun and no check; card 0
            // wears the moon.
            ThemeCard card{c.sample, c.name, "Built in", i == 1, c.dark, c.high_contrast, i == 1, i == 0};
            theme_card(row, card, 132);
            // Pushed straight after its card is drawn, as samples and expected colours are later
            // paired by position alone.
            drawn.push_back(c.sample);
          }
        });
      }
      ui.add_space(8);
      ui.horizontal([&](tk::Ui& row) {
        // Needs at least two choices; these are the same two the cards above mark as day and
        // night.
        const ThemeChoice& day = themes.choices[1];
        const ThemeChoice& night = themes.choices[0];
        theme_slot(row, {day.sample, "Day", day.name, "Change", 300, true, false});
        drawn.push_back(day.sample);
        theme_slot(row, {night.sample, "Night", night.name, "Change", 300, false, true});
        drawn.push_back(night.sample);
      });
      ui.add_space(8);
      ui.horizontal([&](tk::Ui& row) {
        const ThemeSegment tone[] = {{12, "Light", PickerGlyph::Sun}, {15, "Dark", PickerGlyph::Moon}};
        theme_segments(row, "tone", tone, 0, false);
        const ThemeSegment view[] = {{{}, "Carousel", PickerGlyph::Carousel}, {{}, "Grid", PickerGlyph::Grid}};
        theme_segments(row, "view", view, 1, true);
        theme_import_button(row, "Import theme file\u2026");
      });
      ui.add_space(8);
      ui.horizontal([&](tk::Ui& row) {
        const ThemeSegment mode[] = {{{}, "Follow system", PickerGlyph::HalfCircle},
                                     {{}, "One theme", PickerGlyph::Monitor}};
        theme_segments(row, "mode", mode, 1, false);
      });
    });
  };
  for (int i = 0; i < 3; ++i) w.run_frame(ui);
  const tk::ColorImage img = w.screenshot();
  // Written before the assertions, so the picture is there to look at when one of them fails.
  std::ofstream(std::string(VASK_BINARY_DIR) + "/theme_picker.png", std::ios::binary) << tk::encode_png(img);

  std::vector<tk::Rect> samples;
  registry::RECTS.with([&](auto& v) {
    for (const auto& e : v)
      if (e.name.rfind("theme_sample:", 0) == 0) samples.push_back(e.rect);
  });
  // One sample per card plus the two slots: 20 choices give 22. Both checks stop the test, since
  // the loop below indexes the two lists together.
  ASSERT_EQ(samples.size(), themes.choices.size() + 2);
  ASSERT_EQ(drawn.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const tk::Rect& s = samples[i];
    // Probes at mid-width, which on a card lies between the pill at the left and the badge at the
    // right, and 7.5% down: a sample 76 high at y 100 is read at row 105.
    const int x = static_cast<int>(s.center().x), y = static_cast<int>(s.min.y + 0.075f * s.height());
    // The title bar may be translucent, so the expected colour is laid over the sample's own panel
    // and not the window's.
    const Color want = over(drawn[i].app_bar, drawn[i].panel);
    EXPECT_LE(distance(img.pixel(x, y), want), 6) << "sample " << i << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace vask_ui::theme_picker
