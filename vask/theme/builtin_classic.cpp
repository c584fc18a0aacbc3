// The general themes every product offers, as theme-file texts.
#include "vask/theme/builtin.hpp"

namespace vask_theme::builtin {

namespace {

// Every colour here is pure black or pure white except three greys: hover and nav_hover at #202020
// and nav_press at #404040. Accent, error, warning and success all equal the text colour, so no
// state can be told apart by hue. Selection therefore inverts, white selected_bg with black
// selected_ink, where the themes outside the 1-bit pair reuse accent_soft as selected_bg;
// accent_soft is black like the panel and would not show. The icon palette spells out each shade
// and group in white, because a slot left out would not be pinned to the two-colour scheme by this
// text.
constexpr std::string_view k1BitDark = R"json({
  "format": "vask-theme/1",
  "order": 76,
  "name": "1-bit Dark",
  "base": "dark",
  "requires": 3,
  "provenance": "The 1-bit theme inverted: white ink on black",
  "colors": {
    "accent": "#ffffff",
    "accent_soft": "#000000",
    "app_bar": "#ffffff",
    "app_bar_separator": "#000000",
    "app_bar_tab_active": "#000000",
    "app_bar_text": "#000000",
    "border": "#ffffff",
    "chip": "#ffffff",
    "control_border": "#ffffff",
    "control_fill": "#000000",
    "dialog_bg": "#000000",
    "dialog_body": "#000000",
    "dialog_border": "#ffffff",
    "dialog_footer": "#000000",
    "dialog_label": "#ffffff",
    "dialog_rule": "#ffffff",
    "error": "#ffffff",
    "field": "#000000",
    "form_dim": "#ffffff",
    "form_error": "#ffffff",
    "form_ink": "#ffffff",
    "form_primary": "#ffffff",
    "form_primary_fill": "#ffffff",
    "form_success": "#ffffff",
    "hover": "#202020",
    "icon": "#ffffff",
    "nav_dim": "#ffffff",
    "nav_field": "#000000",
    "nav_hover": "#202020",
    "nav_press": "#404040",
    "nav_tip": "#ffffff",
    "nav_tip_ink": "#000000",
    "nav_viewport": "#000000",
    "on_accent": "#000000",
    "overlay": "#000000ff",
    "panel": "#000000",
    "panel_header": "#000000",
    "selected_bg": "#ffffff",
    "selected_ink": "#000000",
    "text": "#ffffff",
    "text_dim": "#ffffff",
    "timeline": "#000000",
    "timeline_item": "#000000",
    "timeline_marker": "#ffffff",
    "toolbar": "#000000",
    "viewport_bottom": "#000000",
    "viewport_top": "#000000",
    "warning": "#ffffff",
    "file_background": "#000000",
    "sel_face": "#000000",
    "hover_edge": "#000000"
  },
  "radii": {
    "radius_sm": 0,
    "radius_md": 0,
    "radius_lg": 0,
    "radius_xl": 0,
    "control_radius": 0,
    "sketch_mode_radius": 0
  },
  "borders": {
    "primary": {
      "width": 1,
      "color": "#ffffff"
    },
    "secondary": {
      "width": 1,
      "color": "#ffffff"
    },
    "tertiary": {
      "width": 1,
      "color": "#ffffff"
    },
    "container": {
      "width": 1,
      "color": "#ffffff"
    },
    "control": {
      "width": 1,
      "color": "#ffffff"
    }
  },
  "icon_palette": {
    "ink": "#ffffff",
    "line": "#ffffff",
    "guide": "#ffffff",
    "passive-1": "#ffffff",
    "passive-2": "#ffffff",
    "passive-3": "#ffffff",
    "active-1": "#ffffff",
    "active-2": "#ffffff",
    "active-3": "#ffffff",
    "component-orange-1": "#ffffff",
    "component-orange-2": "#ffffff",
    "component-orange-3": "#ffffff",
    "component-yellow-1": "#ffffff",
    "component-yellow-2": "#ffffff",
    "component-yellow-3": "#ffffff",
    "solid": [
      "#ffffff",
      "#ffffff",
      "#ffffff"
    ],
    "surface": [
      "#ffffff",
      "#ffffff",
      "#ffffff"
    ],
    "mesh": [
      "#ffffff",
      "#ffffff",
      "#ffffff"
    ],
    "form": [
      "#ffffff",
      "#ffffff",
      "#ffffff"
    ],
    "sketch": [
      "#ffffff",
      "#ffffff",
      "#ffffff"
    ],
    "constraint": [
      "#ffffff",
      "#ffffff",
      "#ffffff"
    ],
    "construction": [
      "#ffffff",
      "#ffffff",
      "#ffffff"
    ]
  },
  "options": [
    {
      "id": "accent",
      "type": "none"
    }
  ]
})json";

// The mirror of k1BitDark: each black becomes white and each white black, key for key, so an edit
// to one belongs in both. Two things differ. The greys are round values, hover #e0e0e0 against
// #202020, whose true inverse is #dfdfdf, and nav_press #c0c0c0 against #404040. The overlay keeps
// its last pair, #ffffffff against #000000ff, since that pair is alpha and both stay opaque. The
// five borders are 1 wide in black, so surfaces that share the white fill can still be parted by
// lines. Its order, 75, sits just before the dark one's 76.
constexpr std::string_view k1Bit = R"json({
  "format": "vask-theme/1",
  "order": 75,
  "name": "1-bit",
  "base": "light",
  "requires": 3,
  "provenance": "Black ink on white paper, one bit per pixel, as early monochrome desktops",
  "colors": {
    "accent": "#000000",
    "accent_soft": "#ffffff",
    "app_bar": "#000000",
    "app_bar_separator": "#ffffff",
    "app_bar_tab_active": "#ffffff",
    "app_bar_text": "#ffffff",
    "border": "#000000",
    "chip": "#000000",
    "control_border": "#000000",
    "control_fill": "#ffffff",
    "dialog_bg": "#ffffff",
    "dialog_body": "#ffffff",
    "dialog_border": "#000000",
    "dialog_footer": "#ffffff",
    "dialog_label": "#000000",
    "dialog_rule": "#000000",
    "error": "#000000",
    "field": "#ffffff",
    "form_dim": "#000000",
    "form_error": "#000000",
    "form_ink": "#000000",
    "form_primary": "#000000",
    "form_primary_fill": "#000000",
    "form_success": "#000000",
    "hover": "#e0e0e0",
    "icon": "#000000",
    "nav_dim": "#000000",
    "nav_field": "#ffffff",
    "nav_hover": "#e0e0e0",
    "nav_press": "#c0c0c0",
    "nav_tip": "#000000",
    "nav_tip_ink": "#ffffff",
    "nav_viewport": "#ffffff",
    "on_accent": "#ffffff",
    "overlay": "#ffffffff",
    "panel": "#ffffff",
    "panel_header": "#ffffff",
    "selected_bg": "#000000",
    "selected_ink": "#ffffff",
    "text": "#000000",
    "text_dim": "#000000",
    "timeline": "#ffffff",
    "timeline_item": "#ffffff",
    "timeline_marker": "#000000",
    "toolbar": "#ffffff",
    "viewport_bottom": "#ffffff",
    "viewport_top": "#ffffff",
    "warning": "#000000",
    "file_background": "#ffffff",
    "sel_face": "#ffffff",
    "hover_edge": "#ffffff"
  },
  "radii": {
    "radius_sm": 0,
    "radius_md": 0,
    "radius_lg": 0,
    "radius_xl": 0,
    "control_radius": 0,
    "sketch_mode_radius": 0
  },
  "borders": {
    "primary": {
      "width": 1,
      "color": "#000000"
    },
    "secondary": {
      "width": 1,
      "color": "#000000"
    },
    "tertiary": {
      "width": 1,
      "color": "#000000"
    },
    "container": {
      "width": 1,
      "color": "#000000"
    },
    "control": {
      "width": 1,
      "color": "#000000"
    }
  },
  "icon_palette": {
    "ink": "#000000",
    "line": "#000000",
    "guide": "#000000",
    "passive-1": "#000000",
    "passive-2": "#000000",
    "passive-3": "#000000",
    "active-1": "#000000",
    "active-2": "#000000",
    "active-3": "#000000",
    "component-orange-1": "#000000",
    "component-orange-2": "#000000",
    "component-orange-3": "#000000",
    "component-yellow-1": "#000000",
    "component-yellow-2": "#000000",
    "component-yellow-3": "#000000",
    "solid": [
      "#000000",
      "#000000",
      "#000000"
    ],
    "surface": [
      "#000000",
      "#000000",
      "#000000"
    ],
    "mesh": [
      "#000000",
      "#000000",
      "#000000"
    ],
    "form": [
      "#000000",
      "#000000",
      "#000000"
    ],
    "sketch": [
      "#000000",
      "#000000",
      "#000000"
    ],
    "constraint": [
      "#000000",
      "#000000",
      "#000000"
    ],
    "construction": [
      "#000000",
      "#000000",
      "#000000"
    ]
  },
  "options": [
    {
      "id": "accent",
      "type": "none"
    }
  ]
})json";

// One hue serves every role, so state is told by shade: warning is #ffcc00, error #ffd080, and
// form_success is the plain text amber #ffb000. Two values work out as mixes but are stored as
// finished colours. accent_soft is 30 % accent over the panel, in red 13 + 0.3 * (255 - 13) =
// 85.6, which rounds to 0x56 in #563a00. selected_ink is the accent moved 35 % towards white, in
// blue 0.35 * 255 = 89.25, or 0x59 in #ffcc59. selected_bg repeats accent_soft. When the accent or
// the panel changes, work these out again, or the text keeps the old tint.
constexpr std::string_view kAmberPhosphor = R"json({
  "format": "vask-theme/1",
  "order": 110,
  "name": "Amber Phosphor",
  "base": "dark",
  "requires": 3,
  "provenance": "P3 amber phosphor terminal: #ffb000 glow on black",
  "colors": {
    "accent": "#ffb000",
    "accent_soft": "#563a00",
    "app_bar": "#000000",
    "app_bar_separator": "#8a5f00",
    "app_bar_tab_active": "#1a1000",
    "app_bar_text": "#ffb000",
    "border": "#5a3a00",
    "chip": "#ffb000",
    "control_border": "#5a3a00",
    "control_fill": "#1a1000",
    "dialog_bg": "#0d0800",
    "dialog_body": "#0d0800",
    "dialog_border": "#5a3a00",
    "dialog_footer": "#1a1000",
    "dialog_label": "#ffb000",
    "dialog_rule": "#5a3a00",
    "error": "#ffd080",
    "field": "#1a1000",
    "form_dim": "#cc8c00",
    "form_error": "#ffd080",
    "form_ink": "#ffb000",
    "form_primary": "#ffb000",
    "form_primary_fill": "#ffb000",
    "form_success": "#ffb000",
    "hover": "#2a1a00",
    "icon": "#cc8c00",
    "nav_dim": "#8a5f00",
    "nav_field": "#1a1000",
    "nav_hover": "#2a1a00",
    "nav_press": "#5a3a00",
    "nav_tip": "#ffb000",
    "nav_tip_ink": "#000000",
    "nav_viewport": "#000000",
    "on_accent": "#000000",
    "overlay": "#0d0800f0",
    "panel": "#0d0800",
    "panel_header": "#1a1000",
    "selected_bg": "#563a00",
    "selected_ink": "#ffcc59",
    "text": "#ffb000",
    "text_dim": "#cc8c00",
    "timeline": "#000000",
    "timeline_item": "#1a1000",
    "timeline_marker": "#cc8c00",
    "toolbar": "#0d0800",
    "viewport_bottom": "#000000",
    "viewport_top": "#000000",
    "warning": "#ffcc00",
    "file_background": "#000000",
    "sel_face": "#000000",
    "hover_edge": "#000000"
  },
  "radii": {
    "radius_sm": 0,
    "radius_md": 0,
    "radius_lg": 0,
    "radius_xl": 0,
    "control_radius": 0,
    "sketch_mode_radius": 0
  },
  "icon_palette": {
    "ink": "#ffb000",
    "line": "#cc8c00",
    "passive-1": "#ffb000",
    "active-1": "#ffb000",
    "component-orange-1": "#ffd080",
    "component-yellow-1": "#ffcc00",
    "solid": [
      "#cc8c00",
      "#ffb000",
      "#ffb000"
    ]
  },
  "options": [
    {
      "id": "accent",
      "type": "none"
    }
  ]
})json";

// Of the themes in this table, only this one gives a border a pattern: secondary is dotted, and
// the other four borders name none. All five repeat #5b87c0, which is also border, control_border,
// dialog_border, dialog_rule and nav_press, so a new line colour has to be set in each place.
// on_accent is the app bar's navy #0a2342, where most dark themes here use black. The selection
// follows the mixes of kAmberPhosphor: red in accent_soft is 15 + 0.3 * 109 = 47.7, or 0x30, and
// red in selected_ink is 124 + 0.35 * 131 = 169.85, or 0xaa.
constexpr std::string_view kBlueprint = R"json({
  "format": "vask-theme/1",
  "order": 120,
  "name": "Blueprint",
  "base": "dark",
  "provenance": "Cyanotype drawing sheets: white lines on Prussian blue",
  "colors": {
    "accent": "#7cc4ff",
    "accent_soft": "#305b89",
    "app_bar": "#0a2342",
    "app_bar_separator": "#7fa3d1",
    "app_bar_tab_active": "#153a6b",
    "app_bar_text": "#e8f1ff",
    "border": "#5b87c0",
    "chip": "#7cc4ff",
    "control_border": "#5b87c0",
    "control_fill": "#12355f",
    "dialog_bg": "#0f2e57",
    "dialog_body": "#0f2e57",
    "dialog_border": "#5b87c0",
    "dialog_footer": "#153a6b",
    "dialog_label": "#e8f1ff",
    "dialog_rule": "#5b87c0",
    "error": "#ff8a80",
    "field": "#12355f",
    "form_dim": "#a9c4e8",
    "form_error": "#ff8a80",
    "form_ink": "#e8f1ff",
    "form_primary": "#7cc4ff",
    "form_primary_fill": "#7cc4ff",
    "form_success": "#a5d6a7",
    "hover": "#1b4680",
    "icon": "#a9c4e8",
    "nav_dim": "#7fa3d1",
    "nav_field": "#12355f",
    "nav_hover": "#1b4680",
    "nav_press": "#5b87c0",
    "nav_tip": "#e8f1ff",
    "nav_tip_ink": "#0a2342",
    "nav_viewport": "#0a2342",
    "on_accent": "#0a2342",
    "overlay": "#0f2e57f0",
    "panel": "#0f2e57",
    "panel_header": "#153a6b",
    "selected_bg": "#305b89",
    "selected_ink": "#aad9ff",
    "text": "#e8f1ff",
    "text_dim": "#a9c4e8",
    "timeline": "#0a2342",
    "timeline_item": "#12355f",
    "timeline_marker": "#a9c4e8",
    "toolbar": "#0f2e57",
    "viewport_bottom": "#0a2342",
    "viewport_top": "#0a2342",
    "warning": "#ffd180",
    "file_background": "#0a2342",
    "sel_face": "#0a2342",
    "hover_edge": "#0a2342"
  },
  "radii": {
    "radius_sm": 1,
    "radius_md": 2,
    "radius_lg": 2,
    "radius_xl": 3,
    "control_radius": 1,
    "sketch_mode_radius": 1
  },
  "borders": {
    "primary": {
      "width": 1,
      "color": "#5b87c0"
    },
    "secondary": {
      "width": 1,
      "color": "#5b87c0",
      "pattern": "dotted"
    },
    "tertiary": {
      "width": 1,
      "color": "#5b87c0"
    },
    "container": {
      "width": 1,
      "color": "#5b87c0"
    },
    "control": {
      "width": 1,
      "color": "#5b87c0"
    }
  },
  "icon_palette": {
    "ink": "#e8f1ff",
    "line": "#a9c4e8",
    "passive-1": "#a5d6a7",
    "active-1": "#7cc4ff",
    "component-orange-1": "#ff8a80",
    "component-yellow-1": "#ffd180",
    "solid": [
      "#a9c4e8",
      "#e8f1ff",
      "#7cc4ff"
    ]
  }
})json";

// Surfaces climb in lightness: viewport #11111b, then app bar, fields and timeline #181825, panel
// #1e1e2e, header #313244 and hover #45475a. Fields are thus darker than the panel they sit on,
// the reverse of kGraphite. The top step is one value under several names, hover, nav_hover,
// nav_press, border and control_border, so moving one of them alone splits the step. The overlay
// is the panel colour plus an alpha byte: 0xf0 is 240 / 255, about 94 % opaque, and its first six
// digits have to follow the panel. accent_soft in blue is 46 + 0.3 * 201 = 106.3, or 0x6a.
constexpr std::string_view kCatppuccinMocha = R"json({
  "format": "vask-theme/1",
  "order": 200,
  "name": "Catppuccin Mocha",
  "base": "dark",
  "provenance": "Catppuccin Mocha: base #1e1e2e, text #cdd6f4, mauve #cba6f7",
  "colors": {
    "accent": "#cba6f7",
    "accent_soft": "#52476a",
    "app_bar": "#181825",
    "app_bar_separator": "#6c7086",
    "app_bar_tab_active": "#313244",
    "app_bar_text": "#cdd6f4",
    "border": "#45475a",
    "chip": "#cba6f7",
    "control_border": "#45475a",
    "control_fill": "#181825",
    "dialog_bg": "#1e1e2e",
    "dialog_body": "#1e1e2e",
    "dialog_border": "#45475a",
    "dialog_footer": "#313244",
    "dialog_label": "#cdd6f4",
    "dialog_rule": "#45475a",
    "error": "#f38ba8",
    "field": "#181825",
    "form_dim": "#a6adc8",
    "form_error": "#f38ba8",
    "form_ink": "#cdd6f4",
    "form_primary": "#cba6f7",
    "form_primary_fill": "#cba6f7",
    "form_success": "#a6e3a1",
    "hover": "#45475a",
    "icon": "#a6adc8",
    "nav_dim": "#6c7086",
    "nav_field": "#181825",
    "nav_hover": "#45475a",
    "nav_press": "#45475a",
    "nav_tip": "#cdd6f4",
    "nav_tip_ink": "#181825",
    "nav_viewport": "#11111b",
    "on_accent": "#000000",
    "overlay": "#1e1e2ef0",
    "panel": "#1e1e2e",
    "panel_header": "#313244",
    "selected_bg": "#52476a",
    "selected_ink": "#ddc5fa",
    "text": "#cdd6f4",
    "text_dim": "#a6adc8",
    "timeline": "#181825",
    "timeline_item": "#181825",
    "timeline_marker": "#a6adc8",
    "toolbar": "#1e1e2e",
    "viewport_bottom": "#11111b",
    "viewport_top": "#11111b",
    "warning": "#fab387",
    "file_background": "#181825",
    "sel_face": "#181825",
    "hover_edge": "#181825"
  },
  "icon_palette": {
    "ink": "#cdd6f4",
    "line": "#a6adc8",
    "passive-1": "#a6e3a1",
    "active-1": "#cba6f7",
    "component-orange-1": "#f38ba8",
    "component-yellow-1": "#fab387",
    "solid": [
      "#a6adc8",
      "#cdd6f4",
      "#cba6f7"
    ]
  }
})json";

constexpr std::string_view kCga = R"json({
  "format": "vask-theme/1",
  "order": 250,
  "name": "CGA",
  "base": "dark",
  "requires": 3,
  "provenance": "The 16 colours of the IBM Color Graphics Adapter, palette 1 high intensity",
  "colors": {
    "accent": "#ff55ff",
    "accent_soft": "#4d1a4d",
    "app_bar": "#0000aa",
    "app_bar_separator": "#aaaaaa",
    "app_bar_tab_active": "#0000aa",
    "app_bar_text": "#ffffff",
    "border": "#55ffff",
    "chip": "#ff55ff",
    "control_border": "#55ffff",
    "control_fill": "#000000",
    "dialog_bg": "#000000",
    "dialog_body": "#000000",
    "dialog_border": "#55ffff",
    "dialog_footer": "#0000aa",
    "dialog_label": "#ffffff",
    "dialog_rule": "#55ffff",
    "error": "#ff5555",
    "field": "#000000",
    "form_dim": "#55ffff",
    "form_error": "#ff5555",
    "form_ink": "#ffffff",
    "form_primary": "#ff55ff",
    "form_primary_fill": "#ff55ff",
    "form_success": "#55ff55",
    "hover": "#0000aa",
    "icon": "#55ffff",
    "nav_dim": "#aaaaaa",
    "nav_field": "#000000",
    "nav_hover": "#0000aa",
    "nav_press": "#55ffff",
    "nav_tip": "#ffffff",
    "nav_tip_ink": "#000000",
    "nav_viewport": "#000000",
    "on_accent": "#000000",
    "overlay": "#000000ff",
    "panel": "#000000",
    "panel_header": "#0000aa",
    "selected_bg": "#4d1a4d",
    "selected_ink": "#ff91ff",
    "text": "#ffffff",
    "text_dim": "#55ffff",
    "timeline": "#000000",
    "timeline_item": "#000000",
    "timeline_marker": "#55ffff",
    "toolbar": "#000000",
    "viewport_bottom": "#000000",
    "viewport_top": "#000000",
    "warning": "#ffff55",
    "file_background": "#000000",
    "sel_face": "#000000",
    "hover_edge": "#000000"
  },
  "radii": {
    "radius_sm": 0,
    "radius_md": 0,
    "radius_lg": 0,
    "radius_xl": 0,
    "control_radius": 0,
    "sketch_mode_radius": 0
  },
  "icon_palette": {
    "ink": "#ffffff",
    "line": "#55ffff",
    "passive-1": "#55ff55",
    "active-1": "#ff55ff",
    "component-orange-1": "#ff5555",
    "component-yellow-1": "#ffff55",
    "solid": [
      "#00aaaa",
      "#55ffff",
      "#ffffff"
    ]
  },
  "options": [
    {
      "id": "accent",
      "type": "none"
    }
  ]
})json";

// The bevel border holds four edge tones from light to dark, #ffffff, #dfdfdf, #808080 and
// #000000, in place of the single color of its neighbours; no other theme in this table has one.
// Panel, dialog, toolbar and timeline share the face grey #c0c0c0, so edges and not fills have to
// part them. accent_soft is no mix with the panel: #c8c8e0 is lighter than the face in each
// channel, while navy laid over the face would darken it. selected_ink is the accent itself. The
// labels hold Chinese, Japanese and Korean text, so the source has to stay UTF-8.
constexpr std::string_view kClassic95 = R"json({
  "format": "vask-theme/1",
  "order": 70,
  "name": "Classic 95",
  "base": "light",
  "requires": 3,
  "provenance": "The grey desktop of 1995: face #c0c0c0, navy title bars, raised and sunken bevels",
  "colors": {
    "accent": "#000080",
    "accent_soft": "#c8c8e0",
    "app_bar": "#000080",
    "app_bar_separator": "#808080",
    "app_bar_tab_active": "#1084d0",
    "app_bar_text": "#ffffff",
    "border": "#808080",
    "chip": "#000080",
    "control_border": "#808080",
    "control_fill": "#ffffff",
    "dialog_bg": "#c0c0c0",
    "dialog_body": "#c0c0c0",
    "dialog_border": "#808080",
    "dialog_footer": "#c0c0c0",
    "dialog_label": "#000000",
    "dialog_rule": "#808080",
    "error": "#a00000",
    "field": "#ffffff",
    "form_dim": "#404040",
    "form_error": "#a00000",
    "form_ink": "#000000",
    "form_primary": "#000080",
    "form_primary_fill": "#000080",
    "form_success": "#006000",
    "hover": "#d4d0c8",
    "icon": "#404040",
    "nav_dim": "#808080",
    "nav_field": "#ffffff",
    "nav_hover": "#d4d0c8",
    "nav_press": "#808080",
    "nav_tip": "#000000",
    "nav_tip_ink": "#ffffe1",
    "nav_viewport": "#008080",
    "on_accent": "#ffffff",
    "overlay": "#c0c0c0ff",
    "panel": "#c0c0c0",
    "panel_header": "#c0c0c0",
    "selected_bg": "#c8c8e0",
    "selected_ink": "#000080",
    "text": "#000000",
    "text_dim": "#404040",
    "timeline": "#c0c0c0",
    "timeline_item": "#ffffff",
    "timeline_marker": "#404040",
    "toolbar": "#c0c0c0",
    "viewport_bottom": "#008080",
    "viewport_top": "#008080",
    "warning": "#806000",
    "file_background": "#c0c0c0",
    "sel_face": "#c0c0c0",
    "hover_edge": "#c0c0c0"
  },
  "radii": {
    "radius_sm": 0,
    "radius_md": 0,
    "radius_lg": 0,
    "radius_xl": 0,
    "control_radius": 0,
    "sketch_mode_radius": 0
  },
  "borders": {
    "primary": {
      "width": 1,
      "color": "#808080"
    },
    "secondary": {
      "width": 1,
      "color": "#808080"
    },
    "tertiary": {
      "width": 1,
      "color": "#808080"
    },
    "container": {
      "width": 1,
      "color": "#808080"
    },
    "control": {
      "width": 1,
      "color": "#808080"
    },
    "bevel": {
      "width": 1,
      "highlight": "#ffffff",
      "light": "#dfdfdf",
      "shadow": "#808080",
      "dark_shadow": "#000000"
    }
  },
  "icon_palette": {
    "ink": "#000000",
    "line": "#404040",
    "passive-1": "#006000",
    "active-1": "#000080",
    "component-orange-1": "#a00000",
    "component-yellow-1": "#806000",
    "solid": [
      "#404040",
      "#000000",
      "#000080"
    ]
  },
  "options": [
    {
      "id": "accent",
      "type": "accent",
      "swatches": [
        "own",
        "#008080",
        "#800080",
        "#808000"
      ],
      "custom": false,
      "label": {
        "de": "Akzent",
        "en": "Accent",
        "ja": "アクセント",
        "ko": "강조 색",
        "zh": "强调色"
      },
      "help": {
        "de": "Die Farbe von Auswahl und Hauptschaltflächen",
        "en": "The colour of selections and primary buttons",
        "ja": "選択範囲と主ボタンの色",
        "ko": "선택 영역과 주 버튼의 색",
        "zh": "选中内容和主按钮的颜色"
      }
    }
  ]
})json";

// Shares its radii and border widths with kClay, so a change of shape belongs in both. The radii
// rise 5, 8, 12, 16; control_radius equals radius_md and sketch_mode_radius equals radius_sm. The
// five borders repeat #4e4038, the value of the border key. on_accent is black because the accent
// is light: by the WCAG contrast formula black reaches about 7.9:1 on #e0895a, white only about
// 2.7:1. The dark mixes apply: accent_soft in green is 35 + 0.3 * 102 = 65.6, or 0x42, and
// selected_ink in blue is 90 + 0.35 * 165 = 147.75, or 0x94.
constexpr std::string_view kClayDark = R"json({
  "format": "vask-theme/1",
  "order": 240,
  "name": "Clay Dark",
  "base": "dark",
  "provenance": "The clay theme by lamplight, drawn for this program",
  "colors": {
    "accent": "#e0895a",
    "accent_soft": "#614230",
    "app_bar": "#1f1915",
    "app_bar_separator": "#85756a",
    "app_bar_tab_active": "#372d27",
    "app_bar_text": "#f0e6dc",
    "border": "#4e4038",
    "chip": "#e0895a",
    "control_border": "#4e4038",
    "control_fill": "#3a302a",
    "dialog_bg": "#2b231e",
    "dialog_body": "#2b231e",
    "dialog_border": "#4e4038",
    "dialog_footer": "#372d27",
    "dialog_label": "#f0e6dc",
    "dialog_rule": "#4e4038",
    "error": "#f08a7a",
    "field": "#3a302a",
    "form_dim": "#b8a696",
    "form_error": "#f08a7a",
    "form_ink": "#f0e6dc",
    "form_primary": "#e0895a",
    "form_primary_fill": "#e0895a",
    "form_success": "#9cc28a",
    "hover": "#453932",
    "icon": "#b8a696",
    "nav_dim": "#85756a",
    "nav_field": "#3a302a",
    "nav_hover": "#453932",
    "nav_press": "#4e4038",
    "nav_tip": "#f0e6dc",
    "nav_tip_ink": "#1f1915",
    "nav_viewport": "#1a1512",
    "on_accent": "#000000",
    "overlay": "#2b231ef0",
    "panel": "#2b231e",
    "panel_header": "#372d27",
    "selected_bg": "#614230",
    "selected_ink": "#ebb294",
    "text": "#f0e6dc",
    "text_dim": "#b8a696",
    "timeline": "#1f1915",
    "timeline_item": "#3a302a",
    "timeline_marker": "#b8a696",
    "toolbar": "#2b231e",
    "viewport_bottom": "#1a1512",
    "viewport_top": "#1a1512",
    "warning": "#e8b05a",
    "file_background": "#1f1915",
    "sel_face": "#1f1915",
    "hover_edge": "#1f1915"
  },
  "radii": {
    "radius_sm": 5,
    "radius_md": 8,
    "radius_lg": 12,
    "radius_xl": 16,
    "control_radius": 8,
    "sketch_mode_radius": 5
  },
  "borders": {
    "primary": {
      "width": 1,
      "color": "#4e4038"
    },
    "secondary": {
      "width": 1,
      "color": "#4e4038"
    },
    "tertiary": {
      "width": 1,
      "color": "#4e4038"
    },
    "container": {
      "width": 1,
      "color": "#4e4038"
    },
    "control": {
      "width": 1,
      "color": "#4e4038"
    }
  },
  "icon_palette": {
    "ink": "#f0e6dc",
    "line": "#b8a696",
    "passive-1": "#9cc28a",
    "active-1": "#e0895a",
    "component-orange-1": "#f08a7a",
    "component-yellow-1": "#e8b05a",
    "solid": [
      "#b8a696",
      "#f0e6dc",
      "#e0895a"
    ]
  }
})json";

// The selection is mixed with other shares than in the dark themes. accent_soft is 18 % accent
// over the panel, in green 238 - 0.18 * 155 = 210.1, or 0xd2, and selected_ink is the accent at 65
// % strength, darkened and not lightened: in red 176 * 0.65 = 114.4, or 0x72. The dark recipe
// would put paler text on a heavier fill. The app bar is dark although the base is light: it
// reuses the text colour #3b2f26, and app_bar_text reuses the panel's #f4eee6, so the two swap
// roles there. White on_accent reaches about 5.1:1 on #b0532a.
constexpr std::string_view kClay = R"json({
  "format": "vask-theme/1",
  "order": 230,
  "name": "Clay",
  "base": "light",
  "provenance": "Fired clay and unbleached paper, drawn for this program",
  "colors": {
    "accent": "#b0532a",
    "accent_soft": "#e8d2c4",
    "app_bar": "#3b2f26",
    "app_bar_separator": "#9a8a7c",
    "app_bar_tab_active": "#51463d",
    "app_bar_text": "#f4eee6",
    "border": "#d6c7b8",
    "chip": "#b0532a",
    "control_border": "#d6c7b8",
    "control_fill": "#fbf8f4",
    "dialog_bg": "#f4eee6",
    "dialog_body": "#f4eee6",
    "dialog_border": "#d6c7b8",
    "dialog_footer": "#e9e0d5",
    "dialog_label": "#3b2f26",
    "dialog_rule": "#d6c7b8",
    "error": "#a8321e",
    "field": "#fbf8f4",
    "form_dim": "#6e5f53",
    "form_error": "#a8321e",
    "form_ink": "#3b2f26",
    "form_primary": "#b0532a",
    "form_primary_fill": "#b0532a",
    "form_success": "#4f7a3a",
    "hover": "#ece4d9",
    "icon": "#6e5f53",
    "nav_dim": "#9a8a7c",
    "nav_field": "#fbf8f4",
    "nav_hover": "#ece4d9",
    "nav_press": "#d6c7b8",
    "nav_tip": "#3b2f26",
    "nav_tip_ink": "#ffffff",
    "nav_viewport": "#e2d8cc",
    "on_accent": "#ffffff",
    "overlay": "#f4eee6eb",
    "panel": "#f4eee6",
    "panel_header": "#e9e0d5",
    "selected_bg": "#e8d2c4",
    "selected_ink": "#72361b",
    "text": "#3b2f26",
    "text_dim": "#6e5f53",
    "timeline": "#e9e0d5",
    "timeline_item": "#fbf8f4",
    "timeline_marker": "#6e5f53",
    "toolbar": "#f4eee6",
    "viewport_bottom": "#e2d8cc",
    "viewport_top": "#e2d8cc",
    "warning": "#8f5a0a",
    "file_background": "#e9e0d5",
    "sel_face": "#e9e0d5",
    "hover_edge": "#e9e0d5"
  },
  "radii": {
    "radius_sm": 5,
    "radius_md": 8,
    "radius_lg": 12,
    "radius_xl": 16,
    "control_radius": 8,
    "sketch_mode_radius": 5
  },
  "borders": {
    "primary": {
      "width": 1,
      "color": "#d6c7b8"
    },
    "secondary": {
      "width": 1,
      "color": "#d6c7b8"
    },
    "tertiary": {
      "width": 1,
      "color": "#d6c7b8"
    },
    "container": {
      "width": 1,
      "color": "#d6c7b8"
    },
    "control": {
      "width": 1,
      "color": "#d6c7b8"
    }
  },
  "icon_palette": {
    "ink": "#3b2f26",
    "line": "#6e5f53",
    "passive-1": "#4f7a3a",
    "active-1": "#b0532a",
    "component-orange-1": "#a8321e",
    "component-yellow-1": "#8f5a0a",
    "solid": [
      "#6e5f53",
      "#3b2f26",
      "#b0532a"
    ]
  }
})json";

// The app bar is light here, #ececee with near-black text, so the active tab stands out by rising
// to white; kClay has a dark bar and lifts its tab from there. The choice of on_accent is close:
// white reaches about 4.7:1 on #0071e3 and black about 4.5:1, so a slightly lighter accent would
// turn the balance to black. The light mixes apply: accent_soft in red is 245 - 0.18 * 245 =
// 200.9, or 0xc9, and selected_ink in blue is 227 * 0.65 = 147.55, or 0x94. control_radius follows
// radius_sm at 6, not radius_md as in kClay.
constexpr std::string_view kCupertino = R"json({
  "format": "vask-theme/1",
  "order": 90,
  "name": "Cupertino",
  "base": "light",
  "provenance": "Apple's Human Interface Guidelines system colours, light appearance (systemBlue #0071e3)",
  "colors": {
    "accent": "#0071e3",
    "accent_soft": "#c9ddf3",
    "app_bar": "#ececee",
    "app_bar_separator": "#8e8e93",
    "app_bar_tab_active": "#ffffff",
    "app_bar_text": "#1d1d1f",
    "border": "#d2d2d7",
    "chip": "#0071e3",
    "control_border": "#d2d2d7",
    "control_fill": "#ffffff",
    "dialog_bg": "#f5f5f7",
    "dialog_body": "#f5f5f7",
    "dialog_border": "#d2d2d7",
    "dialog_footer": "#ececee",
    "dialog_label": "#1d1d1f",
    "dialog_rule": "#d2d2d7",
    "error": "#d70015",
    "field": "#ffffff",
    "form_dim": "#6e6e73",
    "form_error": "#d70015",
    "form_ink": "#1d1d1f",
    "form_primary": "#0071e3",
    "form_primary_fill": "#0071e3",
    "form_success": "#248a3d",
    "hover": "#e8e8ed",
    "icon": "#6e6e73",
    "nav_dim": "#8e8e93",
    "nav_field": "#ffffff",
    "nav_hover": "#e8e8ed",
    "nav_press": "#d2d2d7",
    "nav_tip": "#1d1d1f",
    "nav_tip_ink": "#ffffff",
    "nav_viewport": "#e5e5ea",
    "on_accent": "#ffffff",
    "overlay": "#f5f5f7eb",
    "panel": "#f5f5f7",
    "panel_header": "#ececee",
    "selected_bg": "#c9ddf3",
    "selected_ink": "#004994",
    "text": "#1d1d1f",
    "text_dim": "#6e6e73",
    "timeline": "#ececee",
    "timeline_item": "#ffffff",
    "timeline_marker": "#6e6e73",
    "toolbar": "#f5f5f7",
    "viewport_bottom": "#e5e5ea",
    "viewport_top": "#e5e5ea",
    "warning": "#b25000",
    "file_background": "#ececee",
    "sel_face": "#ececee",
    "hover_edge": "#ececee"
  },
  "radii": {
    "radius_sm": 6,
    "radius_md": 8,
    "radius_lg": 10,
    "radius_xl": 12,
    "control_radius": 6,
    "sketch_mode_radius": 6
  },
  "icon_palette": {
    "ink": "#1d1d1f",
    "line": "#6e6e73",
    "passive-1": "#248a3d",
    "active-1": "#0071e3",
    "component-orange-1": "#d70015",
    "component-yellow-1": "#b25000",
    "solid": [
      "#6e6e73",
      "#1d1d1f",
      "#0071e3"
    ]
  }
})json";

// A near-neutral ladder carries the depth: viewport #121213, app bar #161617, panel #1e1e1f,
// header #262628, field #2a2a2c, hover #323235, border #3a3a3d. Each step is only a few units
// wide, so moving one surface alone can make it meet its neighbour; field and header are just 4
// apart. Fields are lighter than the panel. Error, success and warning have the same values as in
// kOnyx. The text sets neither radii nor borders. The dark mixes apply: accent_soft in blue is 31
// + 0.3 * 161 = 79.3, or 0x4f, and selected_ink in red is 160 + 0.35 * 95 = 193.25, or 0xc1.
constexpr std::string_view kGraphite = R"json({
  "format": "vask-theme/1",
  "order": 180,
  "name": "Graphite",
  "base": "dark",
  "provenance": "Neutral graphite greys with a slate accent, drawn for this program",
  "colors": {
    "accent": "#a0aec0",
    "accent_soft": "#45494f",
    "app_bar": "#161617",
    "app_bar_separator": "#76767b",
    "app_bar_tab_active": "#262628",
    "app_bar_text": "#e2e2e4",
    "border": "#3a3a3d",
    "chip": "#a0aec0",
    "control_border": "#3a3a3d",
    "control_fill": "#2a2a2c",
    "dialog_bg": "#1e1e1f",
    "dialog_body": "#1e1e1f",
    "dialog_border": "#3a3a3d",
    "dialog_footer": "#262628",
    "dialog_label": "#e2e2e4",
    "dialog_rule": "#3a3a3d",
    "error": "#f28b82",
    "field": "#2a2a2c",
    "form_dim": "#a8a8ad",
    "form_error": "#f28b82",
    "form_ink": "#e2e2e4",
    "form_primary": "#a0aec0",
    "form_primary_fill": "#a0aec0",
    "form_success": "#81c995",
    "hover": "#323235",
    "icon": "#a8a8ad",
    "nav_dim": "#76767b",
    "nav_field": "#2a2a2c",
    "nav_hover": "#323235",
    "nav_press": "#3a3a3d",
    "nav_tip": "#e2e2e4",
    "nav_tip_ink": "#161617",
    "nav_viewport": "#121213",
    "on_accent": "#000000",
    "overlay": "#1e1e1ff0",
    "panel": "#1e1e1f",
    "panel_header": "#262628",
    "selected_bg": "#45494f",
    "selected_ink": "#c1cad6",
    "text": "#e2e2e4",
    "text_dim": "#a8a8ad",
    "timeline": "#161617",
    "timeline_item": "#2a2a2c",
    "timeline_marker": "#a8a8ad",
    "toolbar": "#1e1e1f",
    "viewport_bottom": "#121213",
    "viewport_top": "#121213",
    "warning": "#fdd663",
    "file_background": "#161617",
    "sel_face": "#161617",
    "hover_edge": "#161617"
  },
  "icon_palette": {
    "ink": "#e2e2e4",
    "line": "#a8a8ad",
    "passive-1": "#81c995",
    "active-1": "#a0aec0",
    "component-orange-1": "#f28b82",
    "component-yellow-1": "#fdd663",
    "solid": [
      "#a8a8ad",
      "#e2e2e4",
      "#a0aec0"
    ]
  }
})json";

// The green twin of kAmberPhosphor, with the same keys and the same zero radii, so a structural
// edit belongs in both. Error #99ff99 and warning #ccff99 are paler greens, and form_success is
// the text colour. Text and accent are one value, which makes ink, active-1 and the last two solid
// shades equal. The panel is #050d06, not the black of the viewport, and the mix starts from it:
// accent_soft in green is 13 + 0.3 * 242 = 85.6, or 0x56. In selected_ink only red and blue can
// rise, red to 51 + 0.35 * 204 = 122.4, or 0x7a; green is already 255.
constexpr std::string_view kGreenPhosphor = R"json({
  "format": "vask-theme/1",
  "order": 100,
  "name": "Green Phosphor",
  "base": "dark",
  "requires": 3,
  "provenance": "P1 green phosphor terminal: #33ff66 glow on black",
  "colors": {
    "accent": "#33ff66",
    "accent_soft": "#135623",
    "app_bar": "#000000",
    "app_bar_separator": "#1b8a38",
    "app_bar_tab_active": "#0b1a0d",
    "app_bar_text": "#33ff66",
    "border": "#1f5a2a",
    "chip": "#33ff66",
    "control_border": "#1f5a2a",
    "control_fill": "#0b1a0d",
    "dialog_bg": "#050d06",
    "dialog_body": "#050d06",
    "dialog_border": "#1f5a2a",
    "dialog_footer": "#0b1a0d",
    "dialog_label": "#33ff66",
    "dialog_rule": "#1f5a2a",
    "error": "#99ff99",
    "field": "#0b1a0d",
    "form_dim": "#22bb4a",
    "form_error": "#99ff99",
    "form_ink": "#33ff66",
    "form_primary": "#33ff66",
    "form_primary_fill": "#33ff66",
    "form_success": "#33ff66",
    "hover": "#122a16",
    "icon": "#22bb4a",
    "nav_dim": "#1b8a38",
    "nav_field": "#0b1a0d",
    "nav_hover": "#122a16",
    "nav_press": "#1f5a2a",
    "nav_tip": "#33ff66",
    "nav_tip_ink": "#000000",
    "nav_viewport": "#000000",
    "on_accent": "#000000",
    "overlay": "#050d06f0",
    "panel": "#050d06",
    "panel_header": "#0b1a0d",
    "selected_bg": "#135623",
    "selected_ink": "#7aff9c",
    "text": "#33ff66",
    "text_dim": "#22bb4a",
    "timeline": "#000000",
    "timeline_item": "#0b1a0d",
    "timeline_marker": "#22bb4a",
    "toolbar": "#050d06",
    "viewport_bottom": "#000000",
    "viewport_top": "#000000",
    "warning": "#ccff99",
    "file_background": "#000000",
    "sel_face": "#000000",
    "hover_edge": "#000000"
  },
  "radii": {
    "radius_sm": 0,
    "radius_md": 0,
    "radius_lg": 0,
    "radius_xl": 0,
    "control_radius": 0,
    "sketch_mode_radius": 0
  },
  "icon_palette": {
    "ink": "#33ff66",
    "line": "#22bb4a",
    "passive-1": "#33ff66",
    "active-1": "#33ff66",
    "component-orange-1": "#99ff99",
    "component-yellow-1": "#ccff99",
    "solid": [
      "#22bb4a",
      "#33ff66",
      "#33ff66"
    ]
  },
  "options": [
    {
      "id": "accent",
      "type": "none"
    }
  ]
})json";

// The contrast option has three values but two overlays: standard, the default, matches neither
// condition and leaves the base colours. soft lifts the panel from #282828 to #32302f, which is
// the base field colour, so field and control_fill move on to #3c3836 or they would merge with the
// panel. hard lowers the panel to #1d2021, the base app bar and viewport colour, so those drop to
// #141617. dialog_bg, dialog_body and toolbar equal the panel and are listed beside it each time
// to stay equal. accent_soft is in neither overlay and stays mixed over #282828: in red 40 + 0.3 *
// 210 = 103, or 0x67.
constexpr std::string_view kGruvboxDark = R"json({
  "format": "vask-theme/1",
  "order": 10,
  "name": "Gruvbox Dark",
  "base": "dark",
  "provenance": "Gruvbox by Pavel Pertsev: the dark palette (bg0 #282828, fg #ebdbb2, bright yellow accent)",
  "colors": {
    "accent": "#fabd2f",
    "accent_soft": "#67552a",
    "app_bar": "#1d2021",
    "app_bar_separator": "#928374",
    "app_bar_tab_active": "#3c3836",
    "app_bar_text": "#ebdbb2",
    "border": "#504945",
    "chip": "#fabd2f",
    "control_border": "#504945",
    "control_fill": "#32302f",
    "dialog_bg": "#282828",
    "dialog_body": "#282828",
    "dialog_border": "#504945",
    "dialog_footer": "#3c3836",
    "dialog_label": "#ebdbb2",
    "dialog_rule": "#504945",
    "error": "#fb4934",
    "field": "#32302f",
    "form_dim": "#bdae93",
    "form_error": "#fb4934",
    "form_ink": "#ebdbb2",
    "form_primary": "#fabd2f",
    "form_primary_fill": "#fabd2f",
    "form_success": "#b8bb26",
    "hover": "#504945",
    "icon": "#bdae93",
    "nav_dim": "#928374",
    "nav_field": "#32302f",
    "nav_hover": "#504945",
    "nav_press": "#504945",
    "nav_tip": "#ebdbb2",
    "nav_tip_ink": "#1d2021",
    "nav_viewport": "#1d2021",
    "on_accent": "#282828",
    "overlay": "#282828f0",
    "panel": "#282828",
    "panel_header": "#3c3836",
    "selected_bg": "#67552a",
    "selected_ink": "#fcd478",
    "text": "#ebdbb2",
    "text_dim": "#bdae93",
    "timeline": "#1d2021",
    "timeline_item": "#32302f",
    "timeline_marker": "#bdae93",
    "toolbar": "#282828",
    "viewport_bottom": "#1d2021",
    "viewport_top": "#1d2021",
    "warning": "#fe8019",
    "file_background": "#1d2021",
    "sel_face": "#1d2021",
    "hover_edge": "#1d2021"
  },
  "icon_palette": {
    "ink": "#ebdbb2",
    "line": "#bdae93",
    "passive-1": "#b8bb26",
    "active-1": "#fabd2f",
    "component-orange-1": "#fb4934",
    "component-yellow-1": "#fe8019",
    "solid": [
      "#bdae93",
      "#ebdbb2",
      "#fabd2f"
    ]
  },
  "options": [
    {
      "id": "contrast",
      "type": "choice",
      "default": "standard",
      "values": [
        {
          "id": "soft",
          "label": {
            "de": "Weich",
            "en": "Soft",
            "ja": "ソフト",
            "ko": "부드럽게",
            "zh": "柔和"
          }
        },
        {
          "id": "standard",
          "label": {
            "de": "Standard",
            "en": "Standard",
            "ja": "標準",
            "ko": "표준",
            "zh": "标准"
          }
        },
        {
          "id": "hard",
          "label": {
            "de": "Hart",
            "en": "Hard",
            "ja": "ハード",
            "ko": "강하게",
            "zh": "强烈"
          }
        }
      ],
      "label": {
        "de": "Kontrast",
        "en": "Contrast",
        "ja": "コントラスト",
        "ko": "대비",
        "zh": "对比度"
      },
      "help": {
        "de": "Wie stark sich der Hintergrund von den Bedienfeldern abhebt",
        "en": "How far the background steps apart from the panels",
        "ja": "背景とパネルの明るさの差",
        "ko": "배경과 패널의 밝기 차이",
        "zh": "背景与面板之间的明暗差别"
      }
    }
  ],
  "overlays": [
    {
      "when": {
        "opt": "contrast",
        "eq": "soft"
      },
      "colors": {
        "panel": "#32302f",
        "dialog_bg": "#32302f",
        "dialog_body": "#32302f",
        "toolbar": "#32302f",
        "field": "#3c3836",
        "control_fill": "#3c3836"
      }
    },
    {
      "when": {
        "opt": "contrast",
        "eq": "hard"
      },
      "colors": {
        "panel": "#1d2021",
        "dialog_bg": "#1d2021",
        "dialog_body": "#1d2021",
        "toolbar": "#1d2021",
        "app_bar": "#141617",
        "viewport_top": "#141617",
        "viewport_bottom": "#141617"
      }
    }
  ]
})json";

// Has the same contrast option as kGruvboxDark, but its overlays move other keys. soft darkens the
// panel group from #fbf1c7 to #f2e5bc and can leave field at #f9f5d7, which is lighter than both.
// hard lightens the group to #f9f5d7, the base field colour, so field and control_fill go to white
// to stay apart. The conditions name values by id, so an id renamed in the values list has to be
// renamed in eq too, while labels can change freely. The light mixes apply: accent_soft in red is
// 251 - 0.18 * 244 = 207.08, or 0xcf.
constexpr std::string_view kGruvboxLight = R"json({
  "format": "vask-theme/1",
  "order": 40,
  "name": "Gruvbox Light",
  "base": "light",
  "provenance": "Gruvbox by Pavel Pertsev: the light palette (bg0 #fbf1c7, fg #3c3836, faded blue accent)",
  "colors": {
    "accent": "#076678",
    "accent_soft": "#cfd8b9",
    "app_bar": "#3c3836",
    "app_bar_separator": "#928374",
    "app_bar_tab_active": "#534e47",
    "app_bar_text": "#fbf1c7",
    "border": "#d5c4a1",
    "chip": "#076678",
    "control_border": "#d5c4a1",
    "control_fill": "#f9f5d7",
    "dialog_bg": "#fbf1c7",
    "dialog_body": "#fbf1c7",
    "dialog_border": "#d5c4a1",
    "dialog_footer": "#ebdbb2",
    "dialog_label": "#3c3836",
    "dialog_rule": "#d5c4a1",
    "error": "#9d0006",
    "field": "#f9f5d7",
    "form_dim": "#665c54",
    "form_error": "#9d0006",
    "form_ink": "#3c3836",
    "form_primary": "#076678",
    "form_primary_fill": "#076678",
    "form_success": "#79740e",
    "hover": "#ebdbb2",
    "icon": "#665c54",
    "nav_dim": "#928374",
    "nav_field": "#f9f5d7",
    "nav_hover": "#ebdbb2",
    "nav_press": "#d5c4a1",
    "nav_tip": "#3c3836",
    "nav_tip_ink": "#ffffff",
    "nav_viewport": "#d5c4a1",
    "on_accent": "#ffffff",
    "overlay": "#fbf1c7eb",
    "panel": "#fbf1c7",
    "panel_header": "#ebdbb2",
    "selected_bg": "#cfd8b9",
    "selected_ink": "#05424e",
    "text": "#3c3836",
    "text_dim": "#665c54",
    "timeline": "#ebdbb2",
    "timeline_item": "#f9f5d7",
    "timeline_marker": "#665c54",
    "toolbar": "#fbf1c7",
    "viewport_bottom": "#d5c4a1",
    "viewport_top": "#d5c4a1",
    "warning": "#af3a03",
    "file_background": "#ebdbb2",
    "sel_face": "#ebdbb2",
    "hover_edge": "#ebdbb2"
  },
  "icon_palette": {
    "ink": "#3c3836",
    "line": "#665c54",
    "passive-1": "#79740e",
    "active-1": "#076678",
    "component-orange-1": "#9d0006",
    "component-yellow-1": "#af3a03",
    "solid": [
      "#665c54",
      "#3c3836",
      "#076678"
    ]
  },
  "options": [
    {
      "id": "contrast",
      "type": "choice",
      "default": "standard",
      "values": [
        {
          "id": "soft",
          "label": {
            "de": "Weich",
            "en": "Soft",
            "ja": "ソフト",
            "ko": "부드럽게",
            "zh": "柔和"
          }
        },
        {
          "id": "standard",
          "label": {
            "de": "Standard",
            "en": "Standard",
            "ja": "標準",
            "ko": "표준",
            "zh": "标准"
          }
        },
        {
          "id": "hard",
          "label": {
            "de": "Hart",
            "en": "Hard",
            "ja": "ハード",
            "ko": "강하게",
            "zh": "强烈"
          }
        }
      ],
      "label": {
        "de": "Kontrast",
        "en": "Contrast",
        "ja": "コントラスト",
        "ko": "대비",
        "zh": "对比度"
      },
      "help": {
        "de": "Wie stark sich der Hintergrund von den Bedienfeldern abhebt",
        "en": "How far the background steps apart from the panels",
        "ja": "背景とパネルの明るさの差",
        "ko": "배경과 패널의 밝기 차이",
        "zh": "背景与面板之间的明暗差别"
      }
    }
  ],
  "overlays": [
    {
      "when": {
        "opt": "contrast",
        "eq": "soft"
      },
      "colors": {
        "panel": "#f2e5bc",
        "dialog_bg": "#f2e5bc",
        "dialog_body": "#f2e5bc",
        "toolbar": "#f2e5bc"
      }
    },
    {
      "when": {
        "opt": "contrast",
        "eq": "hard"
      },
      "colors": {
        "panel": "#f9f5d7",
        "dialog_bg": "#f9f5d7",
        "dialog_body": "#f9f5d7",
        "toolbar": "#f9f5d7",
        "field": "#ffffff",
        "control_fill": "#ffffff"
      }
    }
  ]
})json";

constexpr std::string_view kHighContrast = R"json({
  "format": "vask-theme/1",
  "order": 170,
  "name": "High Contrast",
  "base": "dark",
  "requires": 3,
  "provenance": "Windows high-contrast black: white text, yellow highlights, every edge drawn",
  "colors": {
    "accent": "#ffff00",
    "accent_soft": "#4d4d00",
    "app_bar": "#000000",
    "app_bar_separator": "#c0c0c0",
    "app_bar_tab_active": "#1a1a1a",
    "app_bar_text": "#ffffff",
    "border": "#ffffff",
    "chip": "#ffff00",
    "control_border": "#ffffff",
    "control_fill": "#000000",
    "dialog_bg": "#000000",
    "dialog_body": "#000000",
    "dialog_border": "#ffffff",
    "dialog_footer": "#1a1a1a",
    "dialog_label": "#ffffff",
    "dialog_rule": "#ffffff",
    "error": "#ff6b6b",
    "field": "#000000",
    "form_dim": "#e0e0e0",
    "form_error": "#ff6b6b",
    "form_ink": "#ffffff",
    "form_primary": "#ffff00",
    "form_primary_fill": "#ffff00",
    "form_success": "#3ff23f",
    "hover": "#333333",
    "icon": "#e0e0e0",
    "nav_dim": "#c0c0c0",
    "nav_field": "#000000",
    "nav_hover": "#333333",
    "nav_press": "#ffffff",
    "nav_tip": "#ffffff",
    "nav_tip_ink": "#000000",
    "nav_viewport": "#000000",
    "on_accent": "#000000",
    "overlay": "#000000ff",
    "panel": "#000000",
    "panel_header": "#1a1a1a",
    "selected_bg": "#4d4d00",
    "selected_ink": "#ffff59",
    "text": "#ffffff",
    "text_dim": "#e0e0e0",
    "timeline": "#000000",
    "timeline_item": "#000000",
    "timeline_marker": "#e0e0e0",
    "toolbar": "#000000",
    "viewport_bottom": "#000000",
    "viewport_top": "#000000",
    "warning": "#ffd000",
    "file_background": "#000000",
    "sel_face": "#000000",
    "hover_edge": "#000000"
  },
  "icon_palette": {
    "ink": "#ffffff",
    "line": "#e0e0e0",
    "passive-1": "#3ff23f",
    "active-1": "#ffff00",
    "component-orange-1": "#ff6b6b",
    "component-yellow-1": "#ffd000",
    "solid": [
      "#e0e0e0",
      "#ffffff",
      "#ffff00"
    ]
  },
  "options": [
    {
      "id": "accent",
      "type": "accent",
      "swatches": [
        "own",
        "#00ffff",
        "#ff80ff",
        "#80ff80"
      ],
      "custom": false,
      "label": {
        "de": "Akzent",
        "en": "Accent",
        "ja": "アクセント",
        "ko": "강조 색",
        "zh": "强调色"
      },
      "help": {
        "de": "Die Farbe von Auswahl und Hauptschaltflächen",
        "en": "The colour of selections and primary buttons",
        "ja": "選択範囲と主ボタンの色",
        "ko": "선택 영역과 주 버튼의 색",
        "zh": "选中内容和主按钮的颜色"
      },
      "floors": {
        "text": 7,
        "mark": 4.5
      }
    }
  ]
})json";

// selected_ink goes 45 % of the way to white, not the 35 % of most dark themes here: in red 136 +
// 0.45 * 119 = 189.55, or 0xbe. The reason shows in the contrast with selected_bg, a fairly light
// #495e6b: 35 % would give about 4.4:1, while 45 % gives about 4.7:1 and so clears the 4.5:1 that
// WCAG asks of normal text. Check that ratio again when the accent or the panel changes.
// accent_soft keeps the 30 % share, in red 46 + 0.3 * 90 = 73, or 0x49. Header, field and active
// tab share #3b4252, one step above the panel.
constexpr std::string_view kNord = R"json({
  "format": "vask-theme/1",
  "order": 160,
  "name": "Nord",
  "base": "dark",
  "provenance": "Nord by Arctic Ice Studio: Polar Night surfaces, Snow Storm text, Frost accent #88c0d0",
  "colors": {
    "accent": "#88c0d0",
    "accent_soft": "#495e6b",
    "app_bar": "#2a2f3a",
    "app_bar_separator": "#81a1c1",
    "app_bar_tab_active": "#3b4252",
    "app_bar_text": "#eceff4",
    "border": "#4c566a",
    "chip": "#88c0d0",
    "control_border": "#4c566a",
    "control_fill": "#3b4252",
    "dialog_bg": "#2e3440",
    "dialog_body": "#2e3440",
    "dialog_border": "#4c566a",
    "dialog_footer": "#3b4252",
    "dialog_label": "#eceff4",
    "dialog_rule": "#4c566a",
    "error": "#bf616a",
    "field": "#3b4252",
    "form_dim": "#d8dee9",
    "form_error": "#bf616a",
    "form_ink": "#eceff4",
    "form_primary": "#88c0d0",
    "form_primary_fill": "#88c0d0",
    "form_success": "#a3be8c",
    "hover": "#434c5e",
    "icon": "#d8dee9",
    "nav_dim": "#81a1c1",
    "nav_field": "#3b4252",
    "nav_hover": "#434c5e",
    "nav_press": "#4c566a",
    "nav_tip": "#eceff4",
    "nav_tip_ink": "#2a2f3a",
    "nav_viewport": "#242933",
    "on_accent": "#000000",
    "overlay": "#2e3440f0",
    "panel": "#2e3440",
    "panel_header": "#3b4252",
    "selected_bg": "#495e6b",
    "selected_ink": "#bedce5",
    "text": "#eceff4",
    "text_dim": "#d8dee9",
    "timeline": "#2a2f3a",
    "timeline_item": "#3b4252",
    "timeline_marker": "#d8dee9",
    "toolbar": "#2e3440",
    "viewport_bottom": "#242933",
    "viewport_top": "#242933",
    "warning": "#ebcb8b",
    "file_background": "#2a2f3a",
    "sel_face": "#2a2f3a",
    "hover_edge": "#2a2f3a"
  },
  "icon_palette": {
    "ink": "#eceff4",
    "line": "#d8dee9",
    "passive-1": "#a3be8c",
    "active-1": "#88c0d0",
    "component-orange-1": "#bf616a",
    "component-yellow-1": "#ebcb8b",
    "solid": [
      "#d8dee9",
      "#eceff4",
      "#88c0d0"
    ]
  }
})json";

// The mixes here show how halves are rounded, which matters when they are worked out again:
// accent_soft in green is 42 + 0.3 * 105 = 73.5, stored as 74 or 0x4a, and in blue 54 + 0.3 * 195
// = 112.5, stored as 113 or 0x71, so halves go up. selected_ink in green is 147 + 0.35 * 108 =
// 184.8, or 0xb9. Fields, app bar and timeline share #21222c, darker than the panel, and the
// header #343746 is lighter. hover, nav_press and border are the same #44475a. The muted blue
// #6272a4 is both nav_dim and app_bar_separator.
constexpr std::string_view kNosferatu = R"json({
  "format": "vask-theme/1",
  "order": 190,
  "name": "Nosferatu",
  "base": "dark",
  "provenance": "The vampire palette of the Dracula theme by Zeno Rocha (bg #282a36, purple #bd93f9)",
  "colors": {
    "accent": "#bd93f9",
    "accent_soft": "#554a71",
    "app_bar": "#21222c",
    "app_bar_separator": "#6272a4",
    "app_bar_tab_active": "#343746",
    "app_bar_text": "#f8f8f2",
    "border": "#44475a",
    "chip": "#bd93f9",
    "control_border": "#44475a",
    "control_fill": "#21222c",
    "dialog_bg": "#282a36",
    "dialog_body": "#282a36",
    "dialog_border": "#44475a",
    "dialog_footer": "#343746",
    "dialog_label": "#f8f8f2",
    "dialog_rule": "#44475a",
    "error": "#ff5555",
    "field": "#21222c",
    "form_dim": "#c6c8d4",
    "form_error": "#ff5555",
    "form_ink": "#f8f8f2",
    "form_primary": "#bd93f9",
    "form_primary_fill": "#bd93f9",
    "form_success": "#50fa7b",
    "hover": "#44475a",
    "icon": "#c6c8d4",
    "nav_dim": "#6272a4",
    "nav_field": "#21222c",
    "nav_hover": "#44475a",
    "nav_press": "#44475a",
    "nav_tip": "#f8f8f2",
    "nav_tip_ink": "#21222c",
    "nav_viewport": "#191a21",
    "on_accent": "#000000",
    "overlay": "#282a36f0",
    "panel": "#282a36",
    "panel_header": "#343746",
    "selected_bg": "#554a71",
    "selected_ink": "#d4b9fb",
    "text": "#f8f8f2",
    "text_dim": "#c6c8d4",
    "timeline": "#21222c",
    "timeline_item": "#21222c",
    "timeline_marker": "#c6c8d4",
    "toolbar": "#282a36",
    "viewport_bottom": "#191a21",
    "viewport_top": "#191a21",
    "warning": "#ffb86c",
    "file_background": "#21222c",
    "sel_face": "#21222c",
    "hover_edge": "#21222c"
  },
  "icon_palette": {
    "ink": "#f8f8f2",
    "line": "#c6c8d4",
    "passive-1": "#50fa7b",
    "active-1": "#bd93f9",
    "component-orange-1": "#ff5555",
    "component-yellow-1": "#ffb86c",
    "solid": [
      "#c6c8d4",
      "#f8f8f2",
      "#bd93f9"
    ]
  }
})json";

// The icon palette repeats values from colors, and a JSON text cannot refer from one to the other,
// so both places need the edit: ink is text, line is text_dim, passive-1 is form_success, active-1
// is accent, component-orange-1 is error and component-yellow-1 is warning. The solid triple is
// text_dim, text, accent. The form keys copy in the same way, form_ink from text and form_primary
// from accent. Text is a mid grey, #abb2bf, not near white, and app_bar_text and nav_tip follow
// it. accent_soft in red is 40 + 0.3 * 57 = 57.1, or 0x39.
constexpr std::string_view kOneDark = R"json({
  "format": "vask-theme/1",
  "order": 130,
  "name": "One Dark",
  "base": "dark",
  "provenance": "Atom's One Dark syntax and UI palette (bg #282c34, blue #61afef)",
  "colors": {
    "accent": "#61afef",
    "accent_soft": "#39536c",
    "app_bar": "#21252b",
    "app_bar_separator": "#5c6370",
    "app_bar_tab_active": "#2c313a",
    "app_bar_text": "#abb2bf",
    "border": "#3e4451",
    "chip": "#61afef",
    "control_border": "#3e4451",
    "control_fill": "#21252b",
    "dialog_bg": "#282c34",
    "dialog_body": "#282c34",
    "dialog_border": "#3e4451",
    "dialog_footer": "#2c313a",
    "dialog_label": "#abb2bf",
    "dialog_rule": "#3e4451",
    "error": "#e06c75",
    "field": "#21252b",
    "form_dim": "#8f96a2",
    "form_error": "#e06c75",
    "form_ink": "#abb2bf",
    "form_primary": "#61afef",
    "form_primary_fill": "#61afef",
    "form_success": "#98c379",
    "hover": "#3a3f4b",
    "icon": "#8f96a2",
    "nav_dim": "#5c6370",
    "nav_field": "#21252b",
    "nav_hover": "#3a3f4b",
    "nav_press": "#3e4451",
    "nav_tip": "#abb2bf",
    "nav_tip_ink": "#21252b",
    "nav_viewport": "#1b1f25",
    "on_accent": "#000000",
    "overlay": "#282c34f0",
    "panel": "#282c34",
    "panel_header": "#2c313a",
    "selected_bg": "#39536c",
    "selected_ink": "#98cbf5",
    "text": "#abb2bf",
    "text_dim": "#8f96a2",
    "timeline": "#21252b",
    "timeline_item": "#21252b",
    "timeline_marker": "#8f96a2",
    "toolbar": "#282c34",
    "viewport_bottom": "#1b1f25",
    "viewport_top": "#1b1f25",
    "warning": "#e5c07b",
    "file_background": "#21252b",
    "sel_face": "#21252b",
    "hover_edge": "#21252b"
  },
  "icon_palette": {
    "ink": "#abb2bf",
    "line": "#8f96a2",
    "passive-1": "#98c379",
    "active-1": "#61afef",
    "component-orange-1": "#e06c75",
    "component-yellow-1": "#e5c07b",
    "solid": [
      "#8f96a2",
      "#abb2bf",
      "#61afef"
    ]
  }
})json";

// The richest text in the table: per-tab colours, six options and an overlay. tabs tints panel and
// viewport_top for layout, print and cut, but tab_colours defaults to false. blur defaults to 60,
// which is also its maximum. The first accent swatch equals the theme's own accent, and the last
// is an object that brings its own panel, header and border. custom is a vividness range of 0 to
// 35 where other accent swatch lists have false. contrast defaults to soft, which has no overlay;
// defined redraws the lines and restates primary_inset in full, since its color repeats the old
// border value.
constexpr std::string_view kOnyx = R"json({
  "format": "vask-theme/1",
  "order": 260,
  "name": "Onyx",
  "base": "dark",
  "requires": 3,
  "provenance": "Polished black stone with soft glass surfaces, drawn for this program",
  "colors": {
    "accent": "#8ab4f8",
    "accent_soft": "#354258",
    "app_bar": "#09090b",
    "app_bar_separator": "#71717a",
    "app_bar_tab_active": "#18181b",
    "app_bar_text": "#ececef",
    "border": "#27272a",
    "chip": "#8ab4f8",
    "control_border": "#27272a",
    "control_fill": "#1c1c20",
    "dialog_bg": "#111113",
    "dialog_body": "#111113",
    "dialog_border": "#27272a",
    "dialog_footer": "#18181b",
    "dialog_label": "#ececef",
    "dialog_rule": "#27272a",
    "error": "#f28b82",
    "field": "#1c1c20",
    "form_dim": "#a1a1aa",
    "form_error": "#f28b82",
    "form_ink": "#ececef",
    "form_primary": "#8ab4f8",
    "form_primary_fill": "#8ab4f8",
    "form_success": "#81c995",
    "hover": "#232327",
    "icon": "#a1a1aa",
    "nav_dim": "#71717a",
    "nav_field": "#1c1c20",
    "nav_hover": "#232327",
    "nav_press": "#27272a",
    "nav_tip": "#ececef",
    "nav_tip_ink": "#09090b",
    "nav_viewport": "#060607",
    "on_accent": "#000000",
    "overlay": "#111113f0",
    "panel": "#111113",
    "panel_header": "#18181b",
    "selected_bg": "#354258",
    "selected_ink": "#b3cefa",
    "text": "#ececef",
    "text_dim": "#a1a1aa",
    "timeline": "#09090b",
    "timeline_item": "#1c1c20",
    "timeline_marker": "#a1a1aa",
    "toolbar": "#111113",
    "viewport_bottom": "#060607",
    "viewport_top": "#060607",
    "warning": "#fdd663",
    "file_background": "#09090b",
    "sel_face": "#09090b",
    "hover_edge": "#09090b"
  },
  "radii": {
    "radius_sm": 6,
    "radius_md": 10,
    "radius_lg": 14,
    "radius_xl": 18,
    "control_radius": 8,
    "sketch_mode_radius": 6
  },
  "borders": {
    "primary_inset": {
      "width": 1,
      "color": "#27272a",
      "gap": 1
    }
  },
  "icon_palette": {
    "ink": "#ececef",
    "line": "#a1a1aa",
    "passive-1": "#81c995",
    "active-1": "#8ab4f8",
    "component-orange-1": "#f28b82",
    "component-yellow-1": "#fdd663",
    "solid": [
      "#a1a1aa",
      "#ececef",
      "#8ab4f8"
    ]
  },
  "tabs": {
    "layout": {
      "panel": "#10131a",
      "viewport_top": "#0a0d12"
    },
    "print": {
      "panel": "#14110f",
      "viewport_top": "#0d0b09"
    },
    "cut": {
      "panel": "#0f1411",
      "viewport_top": "#090d0b"
    }
  },
  "options": [
    {
      "id": "opacity",
      "type": "range",
      "default": 80,
      "min": 60,
      "max": 100
    },
    {
      "id": "blur",
      "type": "range",
      "default": 60,
      "max": 60
    },
    {
      "id": "tab_colours",
      "type": "bool",
      "default": false
    },
    {
      "id": "tab_fade_ms",
      "type": "range",
      "default": 240
    },
    {
      "id": "accent",
      "type": "accent",
      "swatches": [
        "#8ab4f8",
        "#c58af9",
        "#78d9b4",
        "own",
        {
          "colour": "#e2b86b",
          "colors": {
            "panel": "#14120e",
            "panel_header": "#1c1912",
            "border": "#2e281c"
          }
        }
      ],
      "custom": {
        "vividness": [
          0,
          35
        ]
      },
      "label": {
        "de": "Akzent",
        "en": "Accent",
        "ja": "アクセント",
        "ko": "강조 색",
        "zh": "强调色"
      },
      "help": {
        "de": "Die Farbe von Auswahl und Hauptschaltflächen",
        "en": "The colour of selections and primary buttons",
        "ja": "選択範囲と主ボタンの色",
        "ko": "선택 영역과 주 버튼의 색",
        "zh": "选中内容和主按钮的颜色"
      }
    },
    {
      "id": "contrast",
      "type": "choice",
      "default": "soft",
      "values": [
        {
          "id": "soft",
          "label": {
            "de": "Weich",
            "en": "Soft",
            "ja": "ソフト",
            "ko": "부드럽게",
            "zh": "柔和"
          }
        },
        {
          "id": "defined",
          "label": {
            "de": "Klar",
            "en": "Defined",
            "ja": "くっきり",
            "ko": "선명하게",
            "zh": "清晰"
          }
        }
      ],
      "label": {
        "de": "Kontrast",
        "en": "Contrast",
        "ja": "コントラスト",
        "ko": "대비",
        "zh": "对比度"
      },
      "help": {
        "de": "Weiche Kanten oder deutlich gezogene Rahmen und Trennlinien",
        "en": "Soft edges, or clearly drawn borders and separators",
        "ja": "やわらかい境界か、はっきりした枠線と区切り線か",
        "ko": "부드러운 경계 또는 또렷한 테두리와 구분선",
        "zh": "柔和的边缘，或清晰的边框和分隔线"
      }
    },
    {
      "id": "brightness",
      "type": "range",
      "effect": "surface_brightness",
      "min": 60,
      "max": 120,
      "step": 1,
      "default": 100,
      "unit": "%",
      "label": {
        "de": "Flächenhelligkeit",
        "en": "Surface brightness",
        "ja": "面の明るさ",
        "ko": "표면 밝기",
        "zh": "表面亮度"
      },
      "help": {
        "de": "Macht Bedienfelder, Felder und Rahmen dunkler oder heller",
        "en": "Darkens or lightens panels, fields and borders",
        "ja": "パネル・入力欄・枠線を暗く、または明るくします",
        "ko": "패널, 입력란, 테두리를 어둡게 또는 밝게 합니다",
        "zh": "使面板、输入框和边框变暗或变亮"
      }
    }
  ],
  "overlays": [
    {
      "when": {
        "opt": "contrast",
        "eq": "defined"
      },
      "colors": {
        "border": "#3f3f46",
        "control_border": "#52525b",
        "dialog_rule": "#3f3f46"
      },
      "borders": {
        "primary_inset": {
          "width": 1,
          "color": "#3f3f46",
          "gap": 1
        }
      }
    }
  ]
})json";

// accent_soft is a lavender of its own, #ccccff, not a mix: its blue is 255, above both the
// panel's 221 and the accent's 180, which no blend of the two can reach. selected_ink does follow
// the light recipe, 90 * 0.65 = 58.5 to 0x3b and 180 * 0.65 = 117 to 0x75. The app bar is the same
// #cccccc as header, dialog footer and timeline, and the active tab rises to #eeeeee. The
// overlay's alpha 0xeb is 235 / 255, about 92 %. In this table requires appears in exactly the
// themes that carry an accent option, as here.
constexpr std::string_view kPlatinum9 = R"json({
  "format": "vask-theme/1",
  "order": 80,
  "name": "Platinum 9",
  "base": "light",
  "requires": 3,
  "provenance": "The platinum appearance of 1999 desktops: light greys and lavender highlights",
  "colors": {
    "accent": "#5a5ab4",
    "accent_soft": "#ccccff",
    "app_bar": "#cccccc",
    "app_bar_separator": "#777777",
    "app_bar_tab_active": "#eeeeee",
    "app_bar_text": "#000000",
    "border": "#999999",
    "chip": "#5a5ab4",
    "control_border": "#999999",
    "control_fill": "#ffffff",
    "dialog_bg": "#dddddd",
    "dialog_body": "#dddddd",
    "dialog_border": "#999999",
    "dialog_footer": "#cccccc",
    "dialog_label": "#000000",
    "dialog_rule": "#999999",
    "error": "#b00000",
    "field": "#ffffff",
    "form_dim": "#444444",
    "form_error": "#b00000",
    "form_ink": "#000000",
    "form_primary": "#5a5ab4",
    "form_primary_fill": "#5a5ab4",
    "form_success": "#1a6a1a",
    "hover": "#e8e8e8",
    "icon": "#444444",
    "nav_dim": "#777777",
    "nav_field": "#ffffff",
    "nav_hover": "#e8e8e8",
    "nav_press": "#999999",
    "nav_tip": "#000000",
    "nav_tip_ink": "#ffffff",
    "nav_viewport": "#bbbbbb",
    "on_accent": "#ffffff",
    "overlay": "#ddddddeb",
    "panel": "#dddddd",
    "panel_header": "#cccccc",
    "selected_bg": "#ccccff",
    "selected_ink": "#3b3b75",
    "text": "#000000",
    "text_dim": "#444444",
    "timeline": "#cccccc",
    "timeline_item": "#ffffff",
    "timeline_marker": "#444444",
    "toolbar": "#dddddd",
    "viewport_bottom": "#bbbbbb",
    "viewport_top": "#bbbbbb",
    "warning": "#8a5a00",
    "file_background": "#cccccc",
    "sel_face": "#cccccc",
    "hover_edge": "#cccccc"
  },
  "radii": {
    "radius_sm": 2,
    "radius_md": 3,
    "radius_lg": 4,
    "radius_xl": 6,
    "control_radius": 3,
    "sketch_mode_radius": 2
  },
  "icon_palette": {
    "ink": "#000000",
    "line": "#444444",
    "passive-1": "#1a6a1a",
    "active-1": "#5a5ab4",
    "component-orange-1": "#b00000",
    "component-yellow-1": "#8a5a00",
    "solid": [
      "#444444",
      "#000000",
      "#5a5ab4"
    ]
  },
  "options": [
    {
      "id": "accent",
      "type": "accent",
      "swatches": [
        "own",
        "#3366cc",
        "#cc6600",
        "#339966"
      ],
      "custom": false,
      "label": {
        "de": "Akzent",
        "en": "Accent",
        "ja": "アクセント",
        "ko": "강조 색",
        "zh": "强调色"
      },
      "help": {
        "de": "Die Farbe von Auswahl und Hauptschaltflächen",
        "en": "The colour of selections and primary buttons",
        "ja": "選択範囲と主ボタンの色",
        "ko": "선택 영역과 주 버튼의 색",
        "zh": "选中内容和主按钮的颜色"
      }
    }
  ]
})json";

// Like kNord, this theme takes selected_ink 45 % towards white: in red 38 + 0.45 * 217 = 135.65,
// or 0x88. Against selected_bg #0b4865 that gives about 5:1, where the usual 35 % would give about
// 4.4:1 and miss 4.5:1. accent_soft keeps the 30 % share, in green 43 + 0.3 * 96 = 71.8, or 0x48.
// Accent, error, success and warning are the same values as in kSolarizedLight, so change them in
// both. The radii are set here and absent there. borders is present but empty, so it names no
// border, and on_accent is black in both.
constexpr std::string_view kSolarizedDark = R"json({
  "format": "vask-theme/1",
  "order": 155,
  "name": "Solarized Dark",
  "base": "dark",
  "provenance": "Solarized by Ethan Schoonover, dark: base03 #002b36, base1 text, blue #268bd2",
  "colors": {
    "accent": "#268bd2",
    "accent_soft": "#0b4865",
    "app_bar": "#00212b",
    "app_bar_separator": "#657b83",
    "app_bar_tab_active": "#073642",
    "app_bar_text": "#93a1a1",
    "border": "#0f4a58",
    "chip": "#268bd2",
    "control_border": "#0f4a58",
    "control_fill": "#073642",
    "dialog_bg": "#002b36",
    "dialog_body": "#002b36",
    "dialog_border": "#0f4a58",
    "dialog_footer": "#073642",
    "dialog_label": "#93a1a1",
    "dialog_rule": "#0f4a58",
    "error": "#dc322f",
    "field": "#073642",
    "form_dim": "#839496",
    "form_error": "#dc322f",
    "form_ink": "#93a1a1",
    "form_primary": "#268bd2",
    "form_primary_fill": "#268bd2",
    "form_success": "#859900",
    "hover": "#063a46",
    "icon": "#839496",
    "nav_dim": "#657b83",
    "nav_field": "#073642",
    "nav_hover": "#063a46",
    "nav_press": "#0f4a58",
    "nav_tip": "#93a1a1",
    "nav_tip_ink": "#00212b",
    "nav_viewport": "#00212b",
    "on_accent": "#000000",
    "overlay": "#002b36f0",
    "panel": "#002b36",
    "panel_header": "#073642",
    "selected_bg": "#0b4865",
    "selected_ink": "#88bfe6",
    "text": "#93a1a1",
    "text_dim": "#839496",
    "timeline": "#00212b",
    "timeline_item": "#073642",
    "timeline_marker": "#839496",
    "toolbar": "#002b36",
    "viewport_bottom": "#00212b",
    "viewport_top": "#00212b",
    "warning": "#b58900",
    "file_background": "#00212b",
    "sel_face": "#00212b",
    "hover_edge": "#00212b"
  },
  "radii": {
    "radius_sm": 3,
    "radius_md": 4,
    "radius_lg": 6,
    "radius_xl": 8,
    "control_radius": 4,
    "sketch_mode_radius": 3
  },
  "borders": {},
  "icon_palette": {
    "ink": "#93a1a1",
    "line": "#839496",
    "passive-1": "#859900",
    "active-1": "#268bd2",
    "component-orange-1": "#dc322f",
    "component-yellow-1": "#b58900",
    "solid": [
      "#839496",
      "#93a1a1",
      "#268bd2"
    ]
  }
})json";

// on_accent is black although the base is light, because the accent is a mid blue: on #268bd2
// black reaches about 5.7:1 and white only about 3.7:1, under 4.5:1. Copying white from another
// light theme would lose that. The app bar is dark, #073642, and its active tab goes darker still,
// to #002b36, where kSolarizedDark lightens its tab. Header, hover, timeline and viewport share
// #eee8d5. The light mixes apply: accent_soft in red is 253 - 0.18 * 215 = 214.3, or 0xd6, and
// selected_ink in blue is 210 * 0.65 = 136.5, or 0x89.
constexpr std::string_view kSolarizedLight = R"json({
  "format": "vask-theme/1",
  "order": 150,
  "name": "Solarized Light",
  "base": "light",
  "provenance": "Solarized by Ethan Schoonover, light: base3 #fdf6e3, base02 text, blue #268bd2",
  "colors": {
    "accent": "#268bd2",
    "accent_soft": "#d6e3e0",
    "app_bar": "#073642",
    "app_bar_separator": "#93a1a1",
    "app_bar_tab_active": "#002b36",
    "app_bar_text": "#eee8d5",
    "border": "#d9d2bf",
    "chip": "#268bd2",
    "control_border": "#d9d2bf",
    "control_fill": "#fffbef",
    "dialog_bg": "#fdf6e3",
    "dialog_body": "#fdf6e3",
    "dialog_border": "#d9d2bf",
    "dialog_footer": "#eee8d5",
    "dialog_label": "#073642",
    "dialog_rule": "#d9d2bf",
    "error": "#dc322f",
    "field": "#fffbef",
    "form_dim": "#586e75",
    "form_error": "#dc322f",
    "form_ink": "#073642",
    "form_primary": "#268bd2",
    "form_primary_fill": "#268bd2",
    "form_success": "#859900",
    "hover": "#eee8d5",
    "icon": "#586e75",
    "nav_dim": "#93a1a1",
    "nav_field": "#fffbef",
    "nav_hover": "#eee8d5",
    "nav_press": "#d9d2bf",
    "nav_tip": "#073642",
    "nav_tip_ink": "#ffffff",
    "nav_viewport": "#eee8d5",
    "on_accent": "#000000",
    "overlay": "#fdf6e3eb",
    "panel": "#fdf6e3",
    "panel_header": "#eee8d5",
    "selected_bg": "#d6e3e0",
    "selected_ink": "#195a89",
    "text": "#073642",
    "text_dim": "#586e75",
    "timeline": "#eee8d5",
    "timeline_item": "#fffbef",
    "timeline_marker": "#586e75",
    "toolbar": "#fdf6e3",
    "viewport_bottom": "#eee8d5",
    "viewport_top": "#eee8d5",
    "warning": "#b58900",
    "file_background": "#eee8d5",
    "sel_face": "#eee8d5",
    "hover_edge": "#eee8d5"
  },
  "icon_palette": {
    "ink": "#073642",
    "line": "#586e75",
    "passive-1": "#859900",
    "active-1": "#268bd2",
    "component-orange-1": "#dc322f",
    "component-yellow-1": "#b58900",
    "solid": [
      "#586e75",
      "#073642",
      "#268bd2"
    ]
  }
})json";

// Fields, app bar and timeline share #16161e, a little darker than the panel #1a1b26, with the
// viewport below them at #13131a and the header above at #24283b. Hover #292e42 and nav_press
// #3b4261 are separate steps here, and nav_press equals the border. file_background, sel_face and
// hover_edge repeat the timeline colour, as they do in the other themes, so the four move
// together. accent_soft in green is 27 + 0.3 * 135 = 67.5, rounded up to 68 or 0x44, and
// selected_ink in red is 122 + 0.35 * 133 = 168.55, or 0xa9. The text sets no radii, borders or
// options.
constexpr std::string_view kTokyoNight = R"json({
  "format": "vask-theme/1",
  "order": 140,
  "name": "Tokyo Night",
  "base": "dark",
  "provenance": "Tokyo Night by enkia: the night variant (bg #1a1b26, blue #7aa2f7)",
  "colors": {
    "accent": "#7aa2f7",
    "accent_soft": "#374465",
    "app_bar": "#16161e",
    "app_bar_separator": "#565f89",
    "app_bar_tab_active": "#24283b",
    "app_bar_text": "#c0caf5",
    "border": "#3b4261",
    "chip": "#7aa2f7",
    "control_border": "#3b4261",
    "control_fill": "#16161e",
    "dialog_bg": "#1a1b26",
    "dialog_body": "#1a1b26",
    "dialog_border": "#3b4261",
    "dialog_footer": "#24283b",
    "dialog_label": "#c0caf5",
    "dialog_rule": "#3b4261",
    "error": "#f7768e",
    "field": "#16161e",
    "form_dim": "#9aa5ce",
    "form_error": "#f7768e",
    "form_ink": "#c0caf5",
    "form_primary": "#7aa2f7",
    "form_primary_fill": "#7aa2f7",
    "form_success": "#9ece6a",
    "hover": "#292e42",
    "icon": "#9aa5ce",
    "nav_dim": "#565f89",
    "nav_field": "#16161e",
    "nav_hover": "#292e42",
    "nav_press": "#3b4261",
    "nav_tip": "#c0caf5",
    "nav_tip_ink": "#16161e",
    "nav_viewport": "#13131a",
    "on_accent": "#000000",
    "overlay": "#1a1b26f0",
    "panel": "#1a1b26",
    "panel_header": "#24283b",
    "selected_bg": "#374465",
    "selected_ink": "#a9c3fa",
    "text": "#c0caf5",
    "text_dim": "#9aa5ce",
    "timeline": "#16161e",
    "timeline_item": "#16161e",
    "timeline_marker": "#9aa5ce",
    "toolbar": "#1a1b26",
    "viewport_bottom": "#13131a",
    "viewport_top": "#13131a",
    "warning": "#e0af68",
    "file_background": "#16161e",
    "sel_face": "#16161e",
    "hover_edge": "#16161e"
  },
  "icon_palette": {
    "ink": "#c0caf5",
    "line": "#9aa5ce",
    "passive-1": "#9ece6a",
    "active-1": "#7aa2f7",
    "component-orange-1": "#f7768e",
    "component-yellow-1": "#e0af68",
    "solid": [
      "#9aa5ce",
      "#c0caf5",
      "#7aa2f7"
    ]
  }
})json";

// A theme's text holds no id, so the string in its row is the one read_builtin checks for repeats
// and passes on. Row order is not the final order: the first row, 1-bit-dark, has order 76, while
// the sorted list begins with gruvbox-dark at 10, gruvbox-light at 40 and classic-95 at 70. The 23
// orders all differ, and gaps such as 200 to 230 leave room for more. A repeated id makes
// read_builtin throw for the whole table, not skip one row. A new theme needs both a constant and
// a row, since the constants cannot be reached from outside this namespace.
constexpr BuiltinTheme kClassic[] = {
    {"1-bit-dark", k1BitDark},
    {"1-bit", k1Bit},
    {"amber-phosphor", kAmberPhosphor},
    {"blueprint", kBlueprint},
    {"catppuccin-mocha", kCatppuccinMocha},
    {"cga", kCga},
    {"classic-95", kClassic95},
    {"clay-dark", kClayDark},
    {"clay", kClay},
    {"cupertino", kCupertino},
    {"graphite", kGraphite},
    {"green-phosphor", kGreenPhosphor},
    {"gruvbox-dark", kGruvboxDark},
    {"gruvbox-light", kGruvboxLight},
    {"high-contrast", kHighContrast},
    {"nord", kNord},
    {"nosferatu", kNosferatu},
    {"one-dark", kOneDark},
    {"onyx", kOnyx},
    {"platinum-9", kPlatinum9},
    {"solarized-dark", kSolarizedDark},
    {"solarized-light", kSolarizedLight},
    {"tokyo-night", kTokyoNight},
};

}  // namespace

// The span takes its length from the array, so a row added above needs no count changed here.
// Nothing is copied or parsed: the caller gets a view of constant data with static storage, which
// stays valid for the whole run and is not the caller's to free. The array is constexpr, so the
// call also works from another file's static initialiser, whatever the order in which those run. A
// malformed theme text goes unnoticed at this point and comes to light only when the span is
// handed to read_builtin.
std::span<const BuiltinTheme> classic() { return kClassic; }

}  // namespace vask_theme::builtin
