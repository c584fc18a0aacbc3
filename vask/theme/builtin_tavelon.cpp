// The product's own pair of themes.
#include "vask/theme/builtin.hpp"

namespace vask_theme::builtin {

namespace {

// The cyan #1fa8d6 is repeated in four colour keys and again in the test, once as text and once as
// the bytes 31, 168, 214. accent_soft and selected_bg are 18 percent accent over panel: for green,
// 38 + 0.18 * 130 rounds to 61, or 0x3d. selected_ink is the accent moved 35 percent towards
// white: for red, 31 + 0.35 * 224 rounds to 109, or 0x6d.
constexpr std::string_view kDark = R"json({
  "format": "vask-theme/1",
  "order": 320,
  "name": "Tavelon Process Dark",
  "base": "dark",
  "requires": 3,
  "provenance": "Tavelon's own process palette: cyan accent on neutral greys",
  "colors": {
    "accent": "#1fa8d6",
    "accent_soft": "#223d4a",
    "app_bar": "#1a1d21",
    "app_bar_separator": "#6b737e",
    "app_bar_tab_active": "#2c3036",
    "app_bar_text": "#e7e9ec",
    "border": "#383d45",
    "chip": "#1fa8d6",
    "control_border": "#383d45",
    "control_fill": "#2c3036",
    "dialog_bg": "#23262b",
    "dialog_body": "#23262b",
    "dialog_border": "#383d45",
    "dialog_footer": "#2c3036",
    "dialog_label": "#e7e9ec",
    "dialog_rule": "#383d45",
    "error": "#e8635b",
    "field": "#2c3036",
    "form_dim": "#9ba3ae",
    "form_error": "#e8635b",
    "form_ink": "#e7e9ec",
    "form_primary": "#1fa8d6",
    "form_primary_fill": "#1fa8d6",
    "form_success": "#3db27a",
    "hover": "#363b42",
    "icon": "#9ba3ae",
    "nav_dim": "#6b737e",
    "nav_field": "#2c3036",
    "nav_hover": "#363b42",
    "nav_press": "#383d45",
    "nav_tip": "#e7e9ec",
    "nav_tip_ink": "#1a1d21",
    "nav_viewport": "#1a1d21",
    "on_accent": "#04161d",
    "overlay": "#23262bf0",
    "panel": "#23262b",
    "panel_header": "#2c3036",
    "selected_bg": "#223d4a",
    "selected_ink": "#6dc6e4",
    "text": "#e7e9ec",
    "text_dim": "#9ba3ae",
    "timeline": "#1a1d21",
    "timeline_item": "#2c3036",
    "timeline_marker": "#9ba3ae",
    "toolbar": "#23262b",
    "viewport_bottom": "#1a1d21",
    "viewport_top": "#1a1d21",
    "warning": "#e3a33b"
  },
  "options": [
    {
      "id": "accent",
      "type": "accent",
      "swatches": [
        "own",
        {
          "hue": 0,
          "vividness": 0
        },
        {
          "hue": 250,
          "vividness": 55
        },
        {
          "hue": 190,
          "vividness": 55
        },
        {
          "hue": 145,
          "vividness": 55
        },
        {
          "hue": 300,
          "vividness": 55
        }
      ]
    }
  ]
})json";

// White on the accent #0b84b0 gives 4.25:1 and the test's floor is 4.2, so there is almost no room
// to lighten the accent. accent_soft is 14 percent accent over panel: for red, 245 - 0.14 * 234
// rounds to 212, or 0xd4. The grey #d5d9de is used for borders and also for the viewport
// backgrounds, so a replacement by value changes both. The app bar stays dark, on the dark theme's
// panel colour.
constexpr std::string_view kLight = R"json({
  "format": "vask-theme/1",
  "order": 321,
  "name": "Tavelon Process Light",
  "base": "light",
  "requires": 3,
  "provenance": "Tavelon's own process palette: cyan accent on neutral greys",
  "colors": {
    "accent": "#0b84b0",
    "accent_soft": "#d4e6ed",
    "app_bar": "#23262b",
    "app_bar_separator": "#6b737e",
    "app_bar_tab_active": "#2c3036",
    "app_bar_text": "#e7e9ec",
    "border": "#d5d9de",
    "chip": "#0b84b0",
    "control_border": "#d5d9de",
    "control_fill": "#ffffff",
    "dialog_bg": "#f5f6f7",
    "dialog_body": "#f5f6f7",
    "dialog_border": "#d5d9de",
    "dialog_footer": "#eaedf0",
    "dialog_label": "#1c1f23",
    "dialog_rule": "#d5d9de",
    "error": "#c83a32",
    "field": "#ffffff",
    "form_dim": "#5a626d",
    "form_error": "#c83a32",
    "form_ink": "#1c1f23",
    "form_primary": "#0b84b0",
    "form_primary_fill": "#0b84b0",
    "form_success": "#1e8c57",
    "hover": "#eaedf0",
    "icon": "#5a626d",
    "nav_dim": "#8a929c",
    "nav_field": "#ffffff",
    "nav_hover": "#eaedf0",
    "nav_press": "#d5d9de",
    "nav_tip": "#1c1f23",
    "nav_tip_ink": "#ffffff",
    "nav_viewport": "#d5d9de",
    "on_accent": "#ffffff",
    "overlay": "#ffffffeb",
    "panel": "#f5f6f7",
    "panel_header": "#eaedf0",
    "selected_bg": "#d4e6ed",
    "selected_ink": "#075672",
    "text": "#1c1f23",
    "text_dim": "#5a626d",
    "timeline": "#eaedf0",
    "timeline_item": "#ffffff",
    "timeline_marker": "#5a626d",
    "toolbar": "#f5f6f7",
    "viewport_bottom": "#d5d9de",
    "viewport_top": "#d5d9de",
    "warning": "#b9770e"
  },
  "options": [
    {
      "id": "accent",
      "type": "accent",
      "swatches": [
        "own",
        {
          "hue": 0,
          "vividness": 0
        },
        {
          "hue": 250,
          "vividness": 55
        },
        {
          "hue": 190,
          "vividness": 55
        },
        {
          "hue": 145,
          "vividness": 55
        },
        {
          "hue": 300,
          "vividness": 55
        }
      ]
    }
  ]
})json";

// The rows are dark first, in step with the order numbers 320 and 321. The short names kDark and
// kLight are possible because the unnamed namespace keeps them local to this source file. The ids
// are part of the contract: the test compares them letter for letter, and settings on the dark id
// select its overlay check.
constexpr BuiltinTheme kPair[] = {{"tavelon-process-dark", kDark}, {"tavelon-process-light", kLight}};

}  // namespace

// Returns a view of static data without copying the texts. The array converts to a span of two, so
// the length follows the table.
std::span<const BuiltinTheme> tavelon_pair() { return kPair; }

}  // namespace vask_theme::builtin
