// The pairs of the sibling products, Pelmo and Quillet.
#include "vask/theme/builtin.hpp"

namespace vask_theme::builtin {

namespace {

// Related colours are written out key by key, so they must be edited together. The brass #d9a441
// stands in accent, chip, form_primary and form_primary_fill. accent_soft and selected_bg are the
// same colour, 30 percent accent over panel: for red, 27 + 0.3 * (217 - 27) = 84, or 0x54.
// selected_ink is the accent moved 35 percent towards white: for green, 164 + 0.35 * 91 rounds to
// 196, or 0xc4. Nothing recomputes these when the accent changes.
constexpr std::string_view kQuilletDenim = R"json({
  "format": "vask-theme/1",
  "order": 300,
  "name": "Quillet Denim",
  "base": "dark",
  "requires": 3,
  "provenance": "Quillet's denim palette: indigo cloth with brass thread",
  "colors": {
    "accent": "#d9a441",
    "accent_soft": "#544c3b",
    "app_bar": "#141c2b",
    "app_bar_separator": "#6e7f99",
    "app_bar_tab_active": "#22304a",
    "app_bar_text": "#e6ebf2",
    "border": "#33445f",
    "chip": "#d9a441",
    "control_border": "#33445f",
    "control_fill": "#22304a",
    "dialog_bg": "#1b2638",
    "dialog_body": "#1b2638",
    "dialog_border": "#33445f",
    "dialog_footer": "#22304a",
    "dialog_label": "#e6ebf2",
    "dialog_rule": "#33445f",
    "error": "#ef6f6c",
    "field": "#22304a",
    "form_dim": "#9fb0c7",
    "form_error": "#ef6f6c",
    "form_ink": "#e6ebf2",
    "form_primary": "#d9a441",
    "form_primary_fill": "#d9a441",
    "form_success": "#5cbf8a",
    "hover": "#2a3a57",
    "icon": "#9fb0c7",
    "nav_dim": "#6e7f99",
    "nav_field": "#22304a",
    "nav_hover": "#2a3a57",
    "nav_press": "#33445f",
    "nav_tip": "#e6ebf2",
    "nav_tip_ink": "#141c2b",
    "nav_viewport": "#141c2b",
    "on_accent": "#1a1205",
    "overlay": "#1b2638f0",
    "panel": "#1b2638",
    "panel_header": "#22304a",
    "selected_bg": "#544c3b",
    "selected_ink": "#e6c484",
    "text": "#e6ebf2",
    "text_dim": "#9fb0c7",
    "timeline": "#141c2b",
    "timeline_item": "#22304a",
    "timeline_marker": "#9fb0c7",
    "toolbar": "#1b2638",
    "viewport_bottom": "#141c2b",
    "viewport_top": "#141c2b",
    "warning": "#e6b450"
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

// The app bar stays dark in this light theme: #1b2638 is the denim panel colour. That is why
// app_bar_text is the pale #e6ebf2 and must not be set to the dark text colour. accent_soft here
// is 18 percent accent over panel, for red 243 - 0.18 * 105 = 224, or 0xe0. selected_ink is the
// accent with its channels scaled by 0.65, for red 138 * 0.65 rounds to 90, or 0x5a.
constexpr std::string_view kQuilletChambray = R"json({
  "format": "vask-theme/1",
  "order": 301,
  "name": "Quillet Chambray",
  "base": "light",
  "requires": 3,
  "provenance": "Quillet's chambray palette: pale blue weave with brass thread",
  "colors": {
    "accent": "#8a5a0a",
    "accent_soft": "#e0d9cd",
    "app_bar": "#1b2638",
    "app_bar_separator": "#6e7f99",
    "app_bar_tab_active": "#2a3a57",
    "app_bar_text": "#e6ebf2",
    "border": "#cfd7e2",
    "chip": "#8a5a0a",
    "control_border": "#cfd7e2",
    "control_fill": "#ffffff",
    "dialog_bg": "#f3f5f8",
    "dialog_body": "#f3f5f8",
    "dialog_border": "#cfd7e2",
    "dialog_footer": "#e6ebf1",
    "dialog_label": "#1b2433",
    "dialog_rule": "#cfd7e2",
    "error": "#b3261e",
    "field": "#ffffff",
    "form_dim": "#55627a",
    "form_error": "#b3261e",
    "form_ink": "#1b2433",
    "form_primary": "#8a5a0a",
    "form_primary_fill": "#8a5a0a",
    "form_success": "#1f7a4d",
    "hover": "#e6ebf1",
    "icon": "#55627a",
    "nav_dim": "#8390a5",
    "nav_field": "#ffffff",
    "nav_hover": "#e6ebf1",
    "nav_press": "#cfd7e2",
    "nav_tip": "#1b2433",
    "nav_tip_ink": "#ffffff",
    "nav_viewport": "#dfe5ed",
    "on_accent": "#ffffff",
    "overlay": "#ffffffeb",
    "panel": "#f3f5f8",
    "panel_header": "#e6ebf1",
    "selected_bg": "#e0d9cd",
    "selected_ink": "#5a3b07",
    "text": "#1b2433",
    "text_dim": "#55627a",
    "timeline": "#e6ebf1",
    "timeline_item": "#ffffff",
    "timeline_marker": "#55627a",
    "toolbar": "#f3f5f8",
    "viewport_bottom": "#dfe5ed",
    "viewport_top": "#dfe5ed",
    "warning": "#9a6700"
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

// Two greys one step apart have different jobs: #2a2a2a fills fields, controls and timeline items,
// while #292929 fills panel headers, dialog footers and the active tab. Replacing one value across
// the text leaves the other behind. The overlay is the panel colour with a fourth byte for alpha,
// 0xf0, which is 240 of 255 or about 94 percent. The swatch list is repeated in the other product
// texts, and the test holds them to one table of hues.
constexpr std::string_view kPelmoGraphite = R"json({
  "format": "vask-theme/1",
  "order": 310,
  "name": "Pelmo Graphite",
  "base": "dark",
  "requires": 3,
  "provenance": "Pelmo's graphite palette: pencil greys with a signal orange",
  "colors": {
    "accent": "#f58a3d",
    "accent_soft": "#5f3f28",
    "app_bar": "#161616",
    "app_bar_separator": "#707070",
    "app_bar_tab_active": "#292929",
    "app_bar_text": "#ececec",
    "border": "#3a3a3a",
    "chip": "#f58a3d",
    "control_border": "#3a3a3a",
    "control_fill": "#2a2a2a",
    "dialog_bg": "#1f1f1f",
    "dialog_body": "#1f1f1f",
    "dialog_border": "#3a3a3a",
    "dialog_footer": "#292929",
    "dialog_label": "#ececec",
    "dialog_rule": "#3a3a3a",
    "error": "#f2695c",
    "field": "#2a2a2a",
    "form_dim": "#a3a3a3",
    "form_error": "#f2695c",
    "form_ink": "#ececec",
    "form_primary": "#f58a3d",
    "form_primary_fill": "#f58a3d",
    "form_success": "#57b97d",
    "hover": "#333333",
    "icon": "#a3a3a3",
    "nav_dim": "#707070",
    "nav_field": "#2a2a2a",
    "nav_hover": "#333333",
    "nav_press": "#3a3a3a",
    "nav_tip": "#ececec",
    "nav_tip_ink": "#161616",
    "nav_viewport": "#161616",
    "on_accent": "#1c0d02",
    "overlay": "#1f1f1ff0",
    "panel": "#1f1f1f",
    "panel_header": "#292929",
    "selected_bg": "#5f3f28",
    "selected_ink": "#f9b381",
    "text": "#ececec",
    "text_dim": "#a3a3a3",
    "timeline": "#161616",
    "timeline_item": "#2a2a2a",
    "timeline_marker": "#a3a3a3",
    "toolbar": "#1f1f1f",
    "viewport_bottom": "#161616",
    "viewport_top": "#161616",
    "warning": "#e8b04a"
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

// The accent is a much darker orange than the graphite one because on_accent is white here. White
// on #b24e0c gives about 5.3:1, but on graphite's #f58a3d only about 2.4:1, below the 4.2 the
// readability test demands. The overlay is white with alpha 0xeb, 235 of 255 or about 92 percent,
// and the test expects this exact string in each light product theme.
constexpr std::string_view kPelmoCoolWhite = R"json({
  "format": "vask-theme/1",
  "order": 311,
  "name": "Pelmo Cool White",
  "base": "light",
  "requires": 3,
  "provenance": "Pelmo's cool white palette: bright paper with a signal orange",
  "colors": {
    "accent": "#b24e0c",
    "accent_soft": "#ebd9cf",
    "app_bar": "#24272b",
    "app_bar_separator": "#6b737e",
    "app_bar_tab_active": "#2f3338",
    "app_bar_text": "#e7e9ec",
    "border": "#d7dbe2",
    "chip": "#b24e0c",
    "control_border": "#d7dbe2",
    "control_fill": "#ffffff",
    "dialog_bg": "#f7f8fa",
    "dialog_body": "#f7f8fa",
    "dialog_border": "#d7dbe2",
    "dialog_footer": "#eceef2",
    "dialog_label": "#1d2026",
    "dialog_rule": "#d7dbe2",
    "error": "#c0362c",
    "field": "#ffffff",
    "form_dim": "#5b616b",
    "form_error": "#c0362c",
    "form_ink": "#1d2026",
    "form_primary": "#b24e0c",
    "form_primary_fill": "#b24e0c",
    "form_success": "#1e7f4f",
    "hover": "#eceef2",
    "icon": "#5b616b",
    "nav_dim": "#8c929c",
    "nav_field": "#ffffff",
    "nav_hover": "#eceef2",
    "nav_press": "#d7dbe2",
    "nav_tip": "#1d2026",
    "nav_tip_ink": "#ffffff",
    "nav_viewport": "#e3e6eb",
    "on_accent": "#ffffff",
    "overlay": "#ffffffeb",
    "panel": "#f7f8fa",
    "panel_header": "#eceef2",
    "selected_bg": "#ebd9cf",
    "selected_ink": "#743308",
    "text": "#1d2026",
    "text_dim": "#5b616b",
    "timeline": "#eceef2",
    "timeline_item": "#ffffff",
    "timeline_marker": "#5b616b",
    "toolbar": "#f7f8fa",
    "viewport_bottom": "#e3e6eb",
    "viewport_top": "#e3e6eb",
    "warning": "#9a6200"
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

// The JSON texts have no id field, so the string beside each text is its id. The rows run by id,
// which puts the light theme (311) before the dark one (310). The test expects the dark theme
// first after reading, so row position must not be taken for reading order.
constexpr BuiltinTheme kPelmo[] = {
    {"pelmo-cool-white", kPelmoCoolWhite},
    {"pelmo-graphite", kPelmoGraphite},
};
// Light comes first here too, although its order number is 301 against 300 for the dark theme.
// Keep each id beside its own text: the test checks id, name, base and order of a theme together,
// so swapped texts fail there.
constexpr BuiltinTheme kQuillet[] = {
    {"quillet-chambray", kQuilletChambray},
    {"quillet-denim", kQuilletDenim},
};

}  // namespace

// The span covers an array with static storage, so a caller may keep it for the life of the
// program and has nothing to free.
std::span<const BuiltinTheme> pelmo_pair() { return kPelmo; }
// The texts and tables above have internal linkage, so other source files reach them through these
// two functions. The span takes its length from the array: a third row would pass through
// unchanged here, but the test asserts exactly two themes per product.
std::span<const BuiltinTheme> quillet_pair() { return kQuillet; }

}  // namespace vask_theme::builtin
