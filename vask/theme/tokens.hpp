// vask/theme/tokens.hpp: the resolved look that every painter reads.
//
// Tokens is plain data, copied by value: 78 named colours (the keys a theme file may set),
// 25 fixed colours no theme sets, the spacing, size and metric scales, five corner radii, the
// optional border roles and the optional colours of chosen items. Tokens::light and
// Tokens::dark are the built-in values; a theme file lays its tables over one of them.
//
// Per UI thread: DARK, VISION, CUSTOM (the resolved tokens of the theme pair in force, set by
// set_custom) and PANEL_TOKENS. Tokens::current() is what a painter uses: the panel tokens
// when set, else Tokens::themed(DARK, VISION).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vask/theme/color.hpp"

namespace vask_toolkit {
class Painter;
class Response;
class Ui;
struct CornerRadius;
struct Rect;
struct Vec2;
}  // namespace vask_toolkit

namespace vask_theme {

struct Tokens;

struct BorderRole {
  float width = 0;
  Color color;
  friend bool operator==(const BorderRole&, const BorderRole&) = default;
};

struct InsetRole {
  float width = 0;
  Color color;
  float gap = 0;
  friend bool operator==(const InsetRole&, const InsetRole&) = default;
};

struct Bevel {
  float width = 0;
  Color highlight, light, shadow, dark_shadow;
  friend bool operator==(const Bevel&, const Bevel&) = default;

  // The bevelled edge inside `rect`: light up-left and dark down-right (swapped when
  // pressed), at 45 % strength unless `strong`; nothing when the rectangle is not more than
  // 4 widths across. Needs vask_theme_toolkit.
  void paint(vask_toolkit::Painter& painter, const vask_toolkit::Rect& rect, uint8_t radius, bool pressed,
             bool strong) const;
  void paint(vask_toolkit::Painter& painter, const vask_toolkit::Rect& rect, const vask_toolkit::CornerRadius& radius,
             bool pressed, bool strong) const;
};

struct Borders {
  std::optional<BorderRole> primary, secondary, tertiary, container, control;
  std::optional<InsetRole> primary_inset;
  std::optional<Bevel> bevel;
  uint8_t secondary_pattern = 0;  // 0 solid, 1 dotted
  friend bool operator==(const Borders&, const Borders&) = default;
};

// The look of chosen (selected) items in lists and menus.
struct Chosen {
  std::optional<Color> fill, ink, border, mark_fill, mark_ink, dim_ink;
  friend bool operator==(const Chosen&, const Chosen&) = default;

  // Readable neutral colours: the set the application installs.
  static Chosen neutral(const Tokens& t);
};

enum class ColorVision : uint8_t { Off = 0, Protan = 1, Deutan = 2, Tritan = 3 };
std::string_view color_vision_text(ColorVision v);
std::optional<ColorVision> color_vision_named(std::string_view text);

// How the accent family is derived from an accent colour.
enum class OnAccent : uint8_t { Light, Dark, Auto };
struct AccentRecipe {
  std::optional<float> soft;  // absent: 0.18 light, 0.30 dark
  double floor = 4.5;         // least contrast of selected_ink on selected_bg
  OnAccent on_accent = OnAccent::Auto;
  float edge_lift = 0.1f;     // carried for the theme; no token reads it yet
  uint8_t reach = 63;         // places the accent reaches; only the controls bit matters here
  static constexpr uint8_t kControls = 1;
};

struct Tokens {
  Borders borders;
  Chosen chosen;
  Color nav_hover, nav_press, nav_dim, nav_viewport, nav_tip, nav_tip_ink, nav_tip_key_border;
  Color nav_field;
  std::array<float, 10> space{};
  std::array<float, 16> size{};
  Color form_ink, form_dim, form_primary, form_primary_fill, form_error, form_error_fill;
  Color form_success, form_success_fill;
  std::array<float, 13> metric{};
  Color app_bar, app_bar_separator, toolbar, panel, panel_header, border, text, text_dim, accent;
  Color accent_soft, sketch_accent, sketch_ink, sketch_soft, surface_fill, surface_ink;
  Color surface_soft, mesh_fill, mesh_ink, mesh_soft, form_fill, form_tab_ink, form_soft;
  Color sheet_fill, sheet_ink, sheet_soft, render_fill, render_ink, render_soft, tab_on_fill_dark;
  Color on_accent, agent_ok, agent_busy, error, warning, icon, timeline, hover, viewport_top;
  Color viewport_bottom, dialog_bg, dialog_border, chip, overlay, app_bar_text, app_bar_hover;
  Color app_bar_hover_subtle, app_bar_hover_button, app_bar_hover_strong, app_bar_tab_active;
  Color dialog_body, dialog_footer, dialog_rule, control_fill, control_border, dialog_label;
  Color selected_ink, selected_bg, card_fill;
  std::optional<Color> control_accent;  // the fill of slider rails, when a theme sets one
  std::array<Color, 25> fixed{};
  Color timeline_item, timeline_item_error, timeline_marker, field;
  uint8_t radius_sm = 4, radius_md = 6, radius_lg = 8, radius_xl = 10, control_radius = 6;

  friend bool operator==(const Tokens&, const Tokens&) = default;

  static Tokens light();
  static Tokens dark();
  // The tokens in force for an appearance and a colour-vision mode; copies, never allocates.
  static Tokens themed(bool dark, ColorVision vision);
  // The tokens a painter uses now, on this thread.
  static Tokens current();

  // The colour-vision replacements, applied in place.
  void apply_vision(bool dark, ColorVision vision);

  // Derivations: the accent family from an accent colour, translucent surfaces that keep
  // their text readable, surface brightness, the card fill and the ink of chosen marks.
  Tokens with_accent_recipe(Color accent, bool dark, const AccentRecipe& recipe) const;
  void apply_panel_opacity(float percent);
  void apply_surface_brightness(float percent);
  Color derived_card_fill() const;
  Color chosen_mark_ink() const;

  // Painting with the toolkit (vask_theme_toolkit): a separator in the secondary border
  // role (dotted when the theme says so), and the theme's bevel around a button, pressed
  // while held down or while Space or Enter is held on it with the keyboard.
  void secondary_line(vask_toolkit::Painter& painter, vask_toolkit::Vec2 a, vask_toolkit::Vec2 b,
                      Color fallback) const;
  void button_bevel_with_radius(vask_toolkit::Ui& ui, const vask_toolkit::Response& response, bool pressed,
                                uint8_t radius) const;
};

// The named colours in Tokens order: name and member.
struct ColorField {
  std::string_view name;
  Color Tokens::*member;
};
std::span<const ColorField> color_fields();

// The custom tokens in force and the appearance they were resolved for.
struct Custom {
  Tokens tokens;
  bool dark = false;
};

extern thread_local bool DARK;
extern thread_local ColorVision VISION;
extern thread_local std::optional<Custom> CUSTOM;
extern thread_local std::optional<Tokens> PANEL_TOKENS;

// Replaces this thread's custom tokens.
void set_custom(std::optional<Custom> custom);

}  // namespace vask_theme
