// The Appearance page in the preferences window, in a real window under a virtual X server of
// the test's own: the carousel and the grid on screen, a card's sample probed in the
// screenshot, and a click on a card reported as a changed theme.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "vask/look/fonts.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/ui/display_test_util.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/look.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/theme_picker.hpp"

namespace vask_ui::prefs_pages {
namespace {

namespace pk = vask_product::prefs;
namespace tk = vask_toolkit;
namespace tp = vask_ui::theme_picker;
using tk::Rect;
using vask_theme::Color;
using vask_ui::testing::distance;
using vask_ui::testing::over;

// The themes' samples inside the carousel or grid, with the theme each belongs to.
struct Shown {
  Rect sample;
  const tp::ThemeChoice* theme = nullptr;
};

std::vector<Shown> shown_samples(const std::vector<tp::ThemeChoice>& themes, const Rect& viewport) {
  std::vector<std::pair<std::string, Rect>> cards, samples;
  registry::RECTS.with([&](auto& v) {
    for (const auto& e : v) {
      if (e.name.rfind("prefs:theme:", 0) == 0) cards.emplace_back(e.name.substr(12), e.rect);
      if (e.name.rfind("theme_sample:", 0) == 0) samples.emplace_back(e.name, e.rect);
    }
  });
  std::vector<Shown> out;
  for (const auto& [name, s] : samples) {
    const Rect seen = s.intersect(viewport);
    if (seen.width() < s.width() || seen.height() < s.height()) continue;  // cut by the view
    for (const auto& [id, card] : cards) {
      if (!card.contains(s.center())) continue;
      for (const auto& t : themes)
        if (t.id == id) out.push_back({s, &t});
    }
  }
  return out;
}

// Whether the pixel is one of the twelve colours the theme's sample is painted from (a
// translucent one as it shows over the sample's panel).
bool one_of_the_samples(const uint8_t* p, const tp::SampleColours& s) {
  for (Color c : {s.app_bar, s.panel, s.viewport_top, s.viewport_bottom, s.control_fill, s.control_border,
                  s.form_primary, s.on_accent, s.form_ink, s.form_dim, s.selected_bg, s.dialog_border})
    if (distance(p, over(c, s.panel)) <= 6) return true;
  return false;
}

class AppearanceOnScreen : public vask_ui::testing::OnScreen {};

TEST_F(AppearanceOnScreen, CarouselAndGridShowTheThemesAndACardClickPicksOne) {
  const look::Themes themes("tavelon", "tavelon-process-light", "tavelon-process-dark", {});
  const pk::Schema schema = pk::shared({"tavelon-process-light", "tavelon-process-light", "tavelon-process-dark"});
  const std::vector<tp::AccentChoice> accents{{"The app's own", {30, 110, 220}}, {"Grey", {128, 128, 128}}};
  // Every theme but the light high-contrast ones, so that one pair of filters matches none.
  std::vector<tp::ThemeChoice> offered;
  for (const auto& c : themes.choices)
    if (c.dark || !c.high_contrast) offered.push_back(c);
  ASSERT_LT(offered.size(), themes.choices.size());
  const prefs::PrefsHost host{
      .schema = schema, .themes = offered, .accents = accents, .words = {"Tavelon", "RIP", "jobs"}};
  prefs::PrefsState state;
  state.open = true;
  state.page = "appearance";
  pk::Values values = schema.defaults();

  tk::WindowOptions o;
  o.inner_size = {1100, 820};
  o.position = tk::Vec2{0, 0};
  o.pixels_per_point = 1;
  o.vsync = false;
  tk::NativeWindow w(o);
  w.ctx().set_fonts(vask_look::fonts::definitions());
  auto inject = std::make_shared<vask_ui::testing::Injector>();
  w.ctx().add_plugin(inject);
  vask_theme::apply_pair(w.ctx(), themes.night_tokens, themes.day_tokens);

  std::vector<std::string> changed;
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      w.run_frame([&](tk::Context& ctx) {
        vask_theme::sync_pair(ctx, themes.night_tokens, themes.day_tokens);
        registry::clear_handles();
        const prefs::PrefsResponse r = prefs::preferences(ctx, state, values, host);
        changed.insert(changed.end(), r.changed.begin(), r.changed.end());
      });
      w.wait_events(0.01);
    }
  };
  auto click = [&](std::string_view name) {
    const auto at = registry::latest_handle(name);
    ASSERT_TRUE(at.has_value()) << name;
    inject->next = {tk::event::PointerMoved{*at}, tk::event::PointerButton{*at, tk::PointerButton::Primary, true, {}}};
    frames(1);
    inject->next = {tk::event::PointerButton{*at, tk::PointerButton::Primary, false, {}}};
    frames(3);
  };
  // `area`: where samples show unfaded and uncut.
  auto check_screen = [&](const char* view, const std::function<Rect()>& area) {
    SCOPED_TRACE(view);
    const tk::ColorImage img = w.screenshot();
    std::ofstream(std::string(VASK_BINARY_DIR) + "/prefs_appearance_" + view + ".png", std::ios::binary)
        << tk::encode_png(img);
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < img.rgba.size(); i += 4)
      colours.insert(img.rgba[i] | img.rgba[i + 1] << 8 | img.rgba[i + 2] << 16);
    EXPECT_GT(colours.size(), 20u) << "blank";
    const auto samples = shown_samples(offered, area());
    ASSERT_GE(samples.size(), 2u);
    for (const Shown& s : samples) {
      // A point in the sample's title bar, then one low in its side panel.
      for (const auto& [fx, fy] : {std::pair{0.5f, 0.075f}, std::pair{0.15f, 0.9f}}) {
        const int x = static_cast<int>(s.sample.min.x + fx * s.sample.width());
        const int y = static_cast<int>(s.sample.min.y + fy * s.sample.height());
        const uint8_t* p = img.pixel(x, y);
        EXPECT_TRUE(one_of_the_samples(p, s.theme->sample))
            << s.theme->id << " at " << x << "," << y << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
      }
    }
  };

  frames(8);
  // The carousel's view less the fades at both ends.
  check_screen("carousel", [] {
    const auto viewport = vask_ui::testing::latest_rect("prefs:theme_viewport");
    EXPECT_TRUE(viewport.has_value());
    const Rect v = viewport.value_or(Rect{});
    return Rect({v.min.x + 84, v.min.y}, {v.max.x - 84, v.max.y});
  });
  click("prefs:theme_view:1");
  frames(4);
  EXPECT_FALSE(vask_ui::testing::latest_rect("prefs:theme_next").has_value());
  // The grid's first row, which the area never cuts.
  check_screen("grid", [&] {
    const auto first = vask_ui::testing::latest_rect("prefs:theme:" + offered[0].id);
    EXPECT_TRUE(first.has_value());
    const Rect r = first.value_or(Rect{});
    return Rect({r.min.x, r.min.y}, {r.min.x + 2000, r.max.y});
  });

  // A card that is not the current theme, clicked where a script clicks it.
  const std::string target = offered[0].id;
  ASSERT_NE(target, "tavelon-process-light");
  changed.clear();
  click("prefs:theme:" + target);
  EXPECT_EQ(changed, std::vector<std::string>{"appearance.theme"});
  const auto* now = values.get("appearance.theme");
  ASSERT_TRUE(now);
  EXPECT_EQ(std::get<std::string>(*now), target);

  // Following the system: the two slots side by side above the cards.
  click("prefs:theme_mode:1");
  frames(3);
  const auto day = vask_ui::testing::latest_rect("prefs:theme_slot:day");
  const auto night = vask_ui::testing::latest_rect("prefs:theme_slot:night");
  ASSERT_TRUE(day && night);
  EXPECT_FLOAT_EQ(night->min.x - day->max.x, 10);
  EXPECT_FLOAT_EQ(day->min.y, night->min.y);
  std::ofstream(std::string(VASK_BINARY_DIR) + "/prefs_appearance_follow.png", std::ios::binary)
      << tk::encode_png(w.screenshot());

  // Light and high contrast: no such theme here, and the way back sits centred in the box.
  click("prefs:theme_tone:0");
  click("prefs:theme_contrast:1");
  frames(3);
  std::ofstream(std::string(VASK_BINARY_DIR) + "/prefs_appearance_empty.png", std::ios::binary)
      << tk::encode_png(w.screenshot());
  const auto back = vask_ui::testing::latest_rect("dialog:action:Show every theme");
  const auto page = vask_ui::testing::latest_rect("prefs:field:appearance.theme");
  ASSERT_TRUE(back && page);
  EXPECT_NEAR(back->center().x, page->center().x, 2);
  click("dialog:action:Show every theme");
  frames(2);
  EXPECT_TRUE(vask_ui::testing::latest_rect("prefs:theme_viewport").has_value() ||
              vask_ui::testing::latest_rect("prefs:theme:" + target).has_value());
}

}  // namespace
}  // namespace vask_ui::prefs_pages
