// vask/toolkit/style.hpp: how widgets look and are spaced.
//
//   Style            visuals, spacing, named text styles, animation time, tooltip delay
//   Visuals          colours and strokes; Visuals::dark() and Visuals::light()
//   WidgetVisuals    one widget state's fill, stroke, ink and corner radius
//   ThemePreference  light, dark or follow the system; system_appearance() is our stand-in
//                    for the desktop's setting (VASK_APPEARANCE=dark|light, else light)
//   NumberFormatter  how a number is written for a range of decimals; format_number is the
//                    toolkit's own: the fewest decimals in the range that show the value (to
//                    32-bit precision), else the most
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "vask/toolkit/types.hpp"

namespace vask_toolkit {

// A font family name and a size in points.
struct FontId {
  float size = 14;
  std::string family = "Proportional";
  friend bool operator==(const FontId&, const FontId&) = default;
};

// Named text styles: the five built-in ones and any the program adds by name.
struct TextStyle {
  std::string name;
  static TextStyle small() { return {"Small"}; }
  static TextStyle body() { return {"Body"}; }
  static TextStyle monospace() { return {"Monospace"}; }
  static TextStyle button() { return {"Button"}; }
  static TextStyle heading() { return {"Heading"}; }
  friend auto operator<=>(const TextStyle&, const TextStyle&) = default;
};

struct WidgetVisuals {
  Color bg_fill;       // the fill of a framed widget
  Color weak_bg_fill;  // the fill of a button
  Stroke bg_stroke;    // the frame's outline
  Stroke fg_stroke;    // text and icons
  CornerRadius corner_radius = CornerRadius::same(2);
  float expansion = 0;  // grows the frame when hovered or pressed
};

struct Widgets {
  WidgetVisuals noninteractive, inactive, hovered, active, open;
};

struct Selection {
  Color bg_fill;
  Stroke stroke;
};

struct Shadow {
  Vec2 offset;
  float blur = 0;
  float spread = 0;
  Color color;
};

struct Visuals {
  bool dark_mode = true;
  Widgets widgets;
  Selection selection;
  // Behind selected text in a field, where that text would not show on selection.bg_fill.
  std::optional<Color> text_selection_fill;
  Color hyperlink_color, faint_bg_color, extreme_bg_color, code_bg_color;
  Color warn_fg_color, error_fg_color;
  Color window_fill, panel_fill;
  Stroke window_stroke;
  CornerRadius window_corner_radius = CornerRadius::same(6);
  CornerRadius menu_corner_radius = CornerRadius::same(6);
  Shadow window_shadow, popup_shadow;
  float text_cursor_width = 2;
  std::optional<Color> override_text_color;
  std::optional<Color> weak_text_color;    // hints and dimmed text; absent: ImGui's own
  std::optional<Color> text_cursor_color;  // absent: the text colour

  static Visuals dark();
  static Visuals light();
  Color text_color() const;
};

struct Spacing {
  Vec2 item_spacing{8, 3};
  Margin window_margin = Margin::same(6);
  Vec2 button_padding{4, 1};
  Margin menu_margin = Margin::same(6);
  float indent = 18;
  Vec2 interact_size{40, 18};  // minimum size of a widget; y is the control height
  float slider_width = 100;
  float combo_width = 100;
  float text_edit_width = 280;
  // The one-line text edit's inner margins, each side its own; none: button_padding on both
  // sides of each axis.
  std::optional<Margin> text_edit_margin;
  float icon_width = 14;
  float tooltip_width = 500;
  float scroll_bar_width = 10;
};

struct DecimalRange {
  size_t min = 0, max = 0;
};
using NumberFormatter = std::function<std::string(double value, DecimalRange decimals)>;

std::string format_number(double value, DecimalRange decimals);

struct Style {
  std::map<TextStyle, FontId> text_styles;
  std::optional<TextStyle> override_text_style;
  Spacing spacing;
  Visuals visuals;
  float animation_time = 1.0f / 12;  // seconds
  float tooltip_delay = 0.3f;        // seconds the pointer must rest before a tooltip shows
  // Off: the delay counts from when the pointer came onto the widget, moving or not.
  bool tooltips_only_when_still = true;
  // Off: labels stay on one row however narrow the scope (the rows of a drop-down list).
  bool wrap = true;
  // How the toolkit writes its numbers (the drag values); a scope may set its own.
  NumberFormatter number_formatter = format_number;
  // On: a label that does not fit ends in an ellipsis on its one row, whatever `wrap` says.
  bool truncate_text = false;

  static Style dark();
  static Style light();
  FontId font(const TextStyle& s) const;  // Body's font when the style is missing
  // number_formatter, or format_number when a scope cleared it.
  NumberFormatter numbers() const;
};

enum class ThemePreference : uint8_t { Dark, Light, System };
enum class Theme : uint8_t { Dark, Light };

// The desktop's appearance, as far as this platform tells it.
Theme system_appearance();

}  // namespace vask_toolkit
