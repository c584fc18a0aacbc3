/*
 * Builds the stock dark and light looks and settles which text colour, font and number formatter a
 * style gives. A Visuals factory sets colours, strokes and shadows; with_visuals then wraps the
 * result in a Style and adds the text styles both looks share. Fields neither step sets, such as
 * the spacing, keep their header defaults.
 */
#include "vask/toolkit/style.hpp"

#include <cstdlib>
#include <string_view>

namespace vask_toolkit {

// Without an override this is the noninteractive ink: gray 140 in the dark look, gray 80 in the
// light one.
Color Visuals::text_color() const {
  return override_text_color.value_or(widgets.noninteractive.fg_stroke.color);
}

Visuals Visuals::dark() {
  Visuals v;
  v.dark_mode = true;
  // These values go by position, in the order WidgetVisuals declares its fields; swapping two
  // fields of one type there would still compile and exchange their values here.
  v.widgets.noninteractive = {Color::gray(27), Color::gray(27), {1, Color::gray(60)},
                              {1, Color::gray(140)}, CornerRadius::same(2), 0};
  v.widgets.inactive = {Color::gray(60), Color::gray(60), {0, {}}, {1, Color::gray(180)},
                        CornerRadius::same(2), 0};
  v.widgets.hovered = {Color::gray(70), Color::gray(70), {1, Color::gray(150)},
                       {1.5, Color::gray(240)}, CornerRadius::same(3), 1};
  v.widgets.active = {Color::gray(55), Color::gray(55), {1, Color::white()},
                      {2, Color::white()}, CornerRadius::same(2), 1};
  v.widgets.open = {Color::gray(45), Color::gray(27), {1, Color::gray(60)},
                    {1, Color::gray(210)}, CornerRadius::same(2), 0};
  v.selection = {Color::rgb(0, 92, 128), {1, Color::rgb(192, 222, 255)}};
  v.hyperlink_color = Color::rgb(90, 170, 255);
  // Under premultiplied blending, alpha 0 keeps the whole background and adds 5 to each channel:
  // the gray 27 panel becomes 32.
  v.faint_bg_color = Color::premultiplied(5, 5, 5, 0);
  v.extreme_bg_color = Color::gray(10);
  v.code_bg_color = Color::gray(64);
  v.warn_fg_color = Color::rgb(255, 143, 0);
  v.error_fg_color = Color::rgb(255, 0, 0);
  v.window_fill = Color::gray(27);
  v.panel_fill = Color::gray(27);
  v.window_stroke = {1, Color::gray(60)};
  // Soft and close: the shadow shows round the edge, not as a second box beside it.
  v.window_shadow = {{0, 4}, 12, 0, Color::premultiplied(0, 0, 0, 96)};
  v.popup_shadow = {{0, 3}, 8, 0, Color::premultiplied(0, 0, 0, 96)};
  return v;
}

Visuals Visuals::light() {
  Visuals v;
  v.dark_mode = false;
  v.widgets.noninteractive = {Color::gray(248), Color::gray(248), {1, Color::gray(190)},
                              {1, Color::gray(80)}, CornerRadius::same(2), 0};
  v.widgets.inactive = {Color::gray(230), Color::gray(230), {0, {}}, {1, Color::gray(60)},
                        CornerRadius::same(2), 0};
  v.widgets.hovered = {Color::gray(220), Color::gray(220), {1, Color::gray(105)},
                       {1.5, Color::black()}, CornerRadius::same(3), 1};
  v.widgets.active = {Color::gray(165), Color::gray(165), {1, Color::black()},
                      {2, Color::black()}, CornerRadius::same(2), 1};
  v.widgets.open = {Color::gray(220), Color::gray(220), {1, Color::gray(160)},
                    {1, Color::black()}, CornerRadius::same(2), 0};
  v.selection = {Color::rgb(144, 209, 255), {1, Color::rgb(0, 83, 125)}};
  v.hyperlink_color = Color::rgb(0, 155, 255);
  // Opaque, unlike the dark look's additive tint: adding can only lighten, and this is a shade
  // darker than the 248 panel.
  v.faint_bg_color = Color::gray(245);
  v.extreme_bg_color = Color::gray(255);
  v.code_bg_color = Color::gray(230);
  v.warn_fg_color = Color::rgb(255, 100, 0);
  v.error_fg_color = Color::rgb(255, 0, 0);
  v.window_fill = Color::gray(248);
  v.panel_fill = Color::gray(248);
  v.window_stroke = {1, Color::gray(190)};
  v.window_shadow = {{0, 4}, 12, 0, Color::premultiplied(0, 0, 0, 40)};
  v.popup_shadow = {{0, 3}, 8, 0, Color::premultiplied(0, 0, 0, 40)};
  return v;
}

namespace {
Style with_visuals(Visuals v) {
  Style s;
  s.visuals = std::move(v);
  // Body has to stay in this map, since Style::font falls back to it for a missing name.
  s.text_styles = {
      {TextStyle::small(), {9, "Proportional"}},
      {TextStyle::body(), {12.5, "Proportional"}},
      {TextStyle::button(), {12.5, "Proportional"}},
      {TextStyle::heading(), {18, "Proportional"}},
      {TextStyle::monospace(), {12, "Monospace"}},
  };
  return s;
}
}  // namespace

Style Style::dark() { return with_visuals(Visuals::dark()); }
Style Style::light() { return with_visuals(Visuals::light()); }

// With Body missing too, the result is a default FontId: 14 points, Proportional.
FontId Style::font(const TextStyle& s) const {
  if (auto it = text_styles.find(s); it != text_styles.end()) return it->second;
  if (auto it = text_styles.find(TextStyle::body()); it != text_styles.end()) return it->second;
  return {};
}

// The match is exact, so "Dark" gives the light theme. The null test must come first, as a
// string_view cannot be built from a null pointer.
Theme system_appearance() {
  const char* v = std::getenv("VASK_APPEARANCE");
  return v && std::string_view(v) == "dark" ? Theme::Dark : Theme::Light;
}

// An empty std::function throws when called, so callers get format_number in its place.
NumberFormatter Style::numbers() const { return number_formatter ? number_formatter : NumberFormatter(format_number); }

}  // namespace vask_toolkit
