// The framework's built-in preference pages and fields.
#include "vask/product/prefs.hpp"

namespace vask_product::prefs {

// Builds a fresh schema on each call and returns it by value, so a caller can edit its copy before
// sharing it. The order of the calls matters: it sets the order of fields on a page and of
// sections by first appearance. A field is tied to its page by the id text, so both spellings must
// agree. Members left out keep Field's own defaults: Switch, Always and no on_release.
Schema shared(const SharedDefaults& d) {
  Schema s;
  // Page members go by position: id, title, icon, summary, keywords, group. The groups below run
  // Look, Look, Input, Input, Extend, Extend, already ascending, so the stable sort in
  // Schema::pages keeps the order of addition.
  s.add_page({"appearance", "Appearance", "prefs_appearance", "Theme, accent colour, size and colour vision.",
              {"look", "colours", "colors", "dark mode", "light mode"}, Group::Look});
  s.add_page({"layout", "Layout", "prefs_layout", "The window and its frame.", {"window"}, Group::Look});
  s.add_page({"navigation", "Navigation", "prefs_navigation",
              "How the mouse wheel and the trackpad move the canvas.", {"mouse", "trackpad", "canvas"},
              Group::Input});
  s.add_page({"shortcuts", "Shortcuts", "prefs_shortcuts", "Every command's keys.",
              {"keys", "keyboard", "hotkeys", "bindings"}, Group::Input});
  s.add_page({"updates", "Updates", "prefs_updates", "New versions: when to look for them and when to install them.",
              {"version", "upgrade", "download"}, Group::Extend});
  // No field below names this page, so fields_on gives an empty list for it. A search still finds
  // it through its own texts: "telemetry" gives a hit with page_matched set and no keys.
  s.add_page({"privacy", "Privacy", "prefs_privacy", "What goes over the network, and when.",
              {"network", "internet", "online", "data", "tracking", "telemetry"}, Group::Extend});

  // The limit counts characters, so 120 two-byte letters, 240 bytes, still fit. As the kind is
  // Text and not Choice, a theme name isn't checked against a list.
  const kind::Text theme_text{120};

  s.add_field({.key = "appearance.follow_system",
               .label = "Follow the system",
               .help = "One theme, or a day theme and a night theme that follow the system's light and dark mode.",
               .page = "appearance",
               .section = "Theme",
               .keywords = {"one theme", "day", "night", "automatic", "dark mode"},
               .kind = kind::Bool{},
               .default_value = false,
               .control = Control::Custom});
  // The three theme defaults go in as the caller gives them. Nothing here cuts them to the limit,
  // so the caller has to keep within it.
  s.add_field({.key = "appearance.theme",
               .label = "Theme",
               .help = "The colours of every panel, control and window.",
               .page = "appearance",
               .section = "Theme",
               .keywords = {"high contrast", "light", "dark", "import"},
               .kind = theme_text,
               .default_value = d.theme,
               .control = Control::Custom});
  s.add_field({.key = "appearance.theme_day",
               .label = "Day theme",
               .help = "The theme while the system is in light mode.",
               .page = "appearance",
               .section = "Theme",
               .keywords = {},
               .kind = theme_text,
               .default_value = d.theme_day,
               .control = Control::Custom});
  s.add_field({.key = "appearance.theme_night",
               .label = "Night theme",
               .help = "The theme while the system is in dark mode.",
               .page = "appearance",
               .section = "Theme",
               .keywords = {},
               .kind = theme_text,
               .default_value = d.theme_night,
               .control = Control::Custom});
  // Eight values; accept turns -4 into 0 and 1e300 into 7. The default is an int64_t because Value
  // compares the member as well as the content: 0.0 here would differ from the whole number 0 that
  // accept returns.
  s.add_field({.key = "appearance.accent",
               .label = "Accent colour",
               .help = "The colour of selections, focus and the main button. The first is the app's own.",
               .page = "appearance",
               .section = "Accent",
               .keywords = {"accent color", "highlight", "swatch"},
               .kind = kind::Int{.min = 0, .max = 7, .step = 1, .unit = std::nullopt},
               .default_value = int64_t{0},
               .control = Control::Custom});
  // The limits are applied to stored values but the step isn't: 300 becomes 250.0, while 100.25
  // stays. Of the two sliders in this schema, this is the one that sets on_release.
  s.add_field({.key = "appearance.ui_scale",
               .label = "Interface scale",
               .help = "Everything bigger or smaller, as a percentage. It changes when you let go.",
               .page = "appearance",
               .section = "Scale",
               .keywords = {"size", "zoom", "bigger", "smaller", "text size"},
               .kind = kind::Number{.min = 50, .max = 250, .step = 5, .unit = " %", .decimals = 0},
               .default_value = 100.0,
               .control = Control::Slider,
               .on_release = true});
  // Each option is the stored value, then the label, and the default must match a stored value
  // exactly. std::string is spelled out because under the first C++17 variant rules a bare
  // literal, being a pointer, would become the bool member of Value.
  s.add_field({.key = "appearance.color_vision",
               .label = "Colour vision",
               .help = "Status colours that stay apart for protanopia (red), deuteranopia (green) or tritanopia (blue).",
               .page = "appearance",
               .section = "Colour vision",
               .keywords = {"color vision", "colour blind", "color blind", "deuteranopia", "protanopia", "tritanopia"},
               .kind = kind::Choice{{{"off", "Off"}, {"protan", "Protan"}, {"deutan", "Deutan"}, {"tritan", "Tritan"}}},
               .default_value = std::string("off"),
               .control = Control::Segmented});

  // FrameChoice affects display alone. The field is in the schema for any host, so its key has a
  // default and can be set even where the window hides it.
  s.add_field({.key = "layout.system_title_bar",
               .label = "Use the system title bar",
               .help = "The system's own window frame and title bar instead of the app's. It changes at once.",
               .page = "layout",
               .section = "Window",
               .keywords = {"frame", "decorations", "caption", "titlebar", "window buttons"},
               .kind = kind::Bool{},
               .default_value = false,
               .control = Control::Switch,
               .visibility = Visibility::FrameChoice});

  // Turns the caller's bool into a stored option value: true gives "pan", false gives "zoom". Both
  // words must stay in the options, or the default would be a value that accept refuses.
  s.add_field({.key = "navigation.wheel",
               .label = "The wheel",
               .help = "What turning the mouse wheel does on the canvas. The other is the wheel with \u2318 (Ctrl), or a pinch.",
               .page = "navigation",
               .section = "Mouse wheel",
               .keywords = {"scroll", "pan", "zoom", "pinch"},
               .kind = kind::Choice{{{"zoom", "Zooms"}, {"pan", "Pans"}}},
               .default_value = std::string(d.wheel_pans ? "pan" : "zoom"),
               .control = Control::Segmented});
  // Search reads the labels and not the stored values, so "up zooms out" finds this field and
  // "up_in" doesn't.
  s.add_field({.key = "navigation.zoom_direction",
               .label = "Zoom direction",
               .help = "Which way of turning the wheel zooms in.",
               .page = "navigation",
               .section = "Mouse wheel",
               .keywords = {"reverse", "invert", "natural"},
               .kind = kind::Choice{{{"up_in", "Up zooms in"}, {"up_out", "Up zooms out"}}},
               .default_value = std::string("up_in"),
               .control = Control::Segmented});
  s.add_field({.key = "navigation.zoom_speed",
               .label = "Zoom speed",
               .help = "How far one notch of the wheel zooms.",
               .page = "navigation",
               .section = "Mouse wheel",
               .keywords = {"sensitivity", "faster", "slower"},
               .kind = kind::Number{.min = 0.25, .max = 4, .step = 0.05, .unit = "\u00d7", .decimals = 2},
               .default_value = 1.0,
               .control = Control::Slider});

  // One text holds all the key bindings, so restore_page on this page resets them together.
  s.add_field({.key = "shortcuts.keys",
               .label = "Keyboard shortcuts",
               .help = "Every command's keys: change one, give one a second key, or take one away. Restore page "
                       "defaults puts them all back.",
               .page = "shortcuts",
               .section = "Shortcuts",
               .keywords = {"keys", "hotkeys", "bindings", "rebind", "key equivalents"},
               .kind = kind::Text{200000},
               .default_value = std::string(),
               .control = Control::Custom});

  s.add_field({.key = "updates.auto_check",
               .label = "Check for updates automatically",
               .help = "When the app opens and once a day. Nothing is installed until you say so.",
               .page = "updates",
               .section = "Updates",
               .keywords = {"automatic", "new version"},
               .kind = kind::Bool{},
               .default_value = d.auto_check,
               .control = Control::Switch});
  s.add_field({.key = "updates.auto_download",
               .label = "Download updates in the background",
               .help = "A new version downloads by itself as soon as it is found.",
               .page = "updates",
               .section = "Updates",
               .keywords = {"automatic"},
               .kind = kind::Bool{},
               .default_value = d.auto_download,
               .control = Control::Switch});
  s.add_field({.key = "updates.install_on_quit",
               .label = "Install a downloaded update on quit",
               .help = "When you quit, a downloaded update is put in place without asking.",
               .page = "updates",
               .section = "Updates",
               .keywords = {"automatic", "restart"},
               .kind = kind::Bool{},
               .default_value = d.install_on_quit,
               .control = Control::Switch});
  // The separate section makes sections_on list Updates, then Channel. Internal visibility hides
  // the field but doesn't limit what accept takes.
  s.add_field({.key = "updates.channel",
               .label = "Channel",
               .help = "Internal builds can follow the internal channel, for releases before they're public.",
               .page = "updates",
               .section = "Channel",
               .keywords = {"beta", "internal", "stable"},
               .kind = kind::Choice{{{"stable", "Stable"}, {"internal", "Internal"}}},
               .default_value = std::string("stable"),
               .control = Control::Segmented,
               .visibility = Visibility::Internal});
  // 7 + 1 + 3 + 1 + 4 fields make 16. The tests check this total, so adding or removing a field
  // changes the number there too.
  return s;
}

}  // namespace vask_product::prefs
