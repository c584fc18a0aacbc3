/*
 * Turns constant colour tables into the light and dark token sets and picks, per thread, which set
 * is in force. The named table feeds both the built-in sets and the public field list, so the two
 * can't disagree on names or order. A lookup copies the matching custom or built-in set, then lays
 * the colour-vision replacements over that copy; panel tokens bypass both steps.
 */
#include "vask/theme/tokens.hpp"

namespace vask_theme {

// Each thread starts from these defaults and doesn't see what another thread sets, so a thread
// that resolves tokens must set its own values.
thread_local bool DARK = false;
thread_local ColorVision VISION = ColorVision::Off;
thread_local std::optional<Custom> CUSTOM;
thread_local std::optional<Tokens> PANEL_TOKENS;

// An empty argument goes back to the built-in sets. Tokens already handed out are copies and keep
// their old look until fetched again.
void set_custom(std::optional<Custom> custom) { CUSTOM = std::move(custom); }

namespace {

// The digit must be 0-9 or a-f, as nothing is checked here: an upper-case 'A' would take the
// second branch and give 17 instead of 10.
constexpr int hex_digit(char ch) {
  return ch >= 'a' ? ch - 'a' + 10 : ch - '0';
}
constexpr uint8_t hex_byte(const char* s) { return static_cast<uint8_t>(hex_digit(s[0]) * 16 + hex_digit(s[1])); }

// A table colour, "#rrggbb" or "#rrggbbaa" (lower case), in stored form.
template <size_t N>
constexpr Color c(const char (&s)[N]) {
  // N counts the closing null, so "#rrggbb" is 8 and "#rrggbbaa" is 10. A code of another length
  // doesn't compile.
  static_assert(N == 8 || N == 10);
  return premultiplied(hex_byte(s + 1), hex_byte(s + 3), hex_byte(s + 5), N == 10 ? hex_byte(s + 7) : 255);
}

// The member pointer lets one loop fill either appearance and lets the field list come from the
// same row.
struct Builtin {
  std::string_view name;
  Color Tokens::*member;
  Color light, dark;
};

// A new named colour needs a row here besides its member in Tokens. Without the row, build leaves
// the member at its default and color_fields doesn't report it.
constexpr Builtin kNamed[] = {
    {"nav_hover", &Tokens::nav_hover, c("#e9edf2"), c("#3a4150")},
    {"nav_press", &Tokens::nav_press, c("#dce2ea"), c("#464e60")},
    {"nav_dim", &Tokens::nav_dim, c("#8895a7"), c("#7c879a")},
    {"nav_viewport", &Tokens::nav_viewport, c("#eef1f5"), c("#262b35")},
    {"nav_tip", &Tokens::nav_tip, c("#1b2430"), c("#eef1f5")},
    {"nav_tip_ink", &Tokens::nav_tip_ink, c("#ffffff"), c("#1b2430")},
    {"nav_tip_key_border", &Tokens::nav_tip_key_border, c("#808ca099"), c("#808ca099")},
    {"nav_field", &Tokens::nav_field, c("#ffffff"), c("#2f343e")},
    {"form_ink", &Tokens::form_ink, c("#1b2430"), c("#dee2e8")},
    {"form_dim", &Tokens::form_dim, c("#4a5868"), c("#b4bbc8")},
    {"form_primary", &Tokens::form_primary, c("#236ead"), c("#3a88ee")},
    {"form_primary_fill", &Tokens::form_primary_fill, c("#236ead"), c("#3a88ee")},
    {"form_error", &Tokens::form_error, c("#a1342c"), c("#f06460")},
    {"form_error_fill", &Tokens::form_error_fill, c("#fcefed"), c("#6e3236")},
    {"form_success", &Tokens::form_success, c("#276b2c"), c("#8fdb9a")},
    {"form_success_fill", &Tokens::form_success_fill, c("#e5f2e6"), c("#2c4a33")},
    {"app_bar", &Tokens::app_bar, c("#343840"), c("#1c1f26")},
    {"app_bar_separator", &Tokens::app_bar_separator, c("#8891a0"), c("#8891a0")},
    {"toolbar", &Tokens::toolbar, c("#f6f7f9"), c("#272b34")},
    {"panel", &Tokens::panel, c("#fafbfc"), c("#272b34")},
    {"panel_header", &Tokens::panel_header, c("#eceef2"), c("#2f343e")},
    {"border", &Tokens::border, c("#d0d4dc"), c("#3f4552")},
    {"text", &Tokens::text, c("#262a32"), c("#dee2e8")},
    {"text_dim", &Tokens::text_dim, c("#6e7480"), c("#949ba8")},
    {"accent", &Tokens::accent, c("#2678da"), c("#3a88ee")},
    {"accent_soft", &Tokens::accent_soft, c("#d6e6fa"), c("#2a466e")},
    {"sketch_accent", &Tokens::sketch_accent, c("#057f45"), c("#128d45")},
    {"sketch_ink", &Tokens::sketch_ink, c("#057f45"), c("#46be78")},
    {"sketch_soft", &Tokens::sketch_soft, c("#edf7f1"), c("#1f3b2b")},
    {"surface_fill", &Tokens::surface_fill, c("#a45000"), c("#b26a14")},
    {"surface_ink", &Tokens::surface_ink, c("#a45000"), c("#e0914a")},
    {"surface_soft", &Tokens::surface_soft, c("#fbebd8"), c("#45331e")},
    {"mesh_fill", &Tokens::mesh_fill, c("#e0b200"), c("#c6a800")},
    {"mesh_ink", &Tokens::mesh_ink, c("#8a6d00"), c("#d4b726")},
    {"mesh_soft", &Tokens::mesh_soft, c("#fff8dc"), c("#41391a")},
    {"form_fill", &Tokens::form_fill, c("#7349cd"), c("#8a6fcc")},
    {"form_tab_ink", &Tokens::form_tab_ink, c("#7349cd"), c("#b39bee")},
    {"form_soft", &Tokens::form_soft, c("#eee8fa"), c("#372f4f")},
    {"sheet_fill", &Tokens::sheet_fill, c("#1e6f96"), c("#2a7fa8")},
    {"sheet_ink", &Tokens::sheet_ink, c("#1e6f96"), c("#4fb3d9")},
    {"sheet_soft", &Tokens::sheet_soft, c("#e1f0f7"), c("#1f3a47")},
    {"render_fill", &Tokens::render_fill, c("#a8326e"), c("#c8588f")},
    {"render_ink", &Tokens::render_ink, c("#a8326e"), c("#e074ae")},
    {"render_soft", &Tokens::render_soft, c("#f8e6ef"), c("#402336")},
    {"tab_on_fill_dark", &Tokens::tab_on_fill_dark, c("#000000"), c("#000000")},
    {"on_accent", &Tokens::on_accent, c("#ffffff"), c("#ffffff")},
    {"agent_ok", &Tokens::agent_ok, c("#4cc27a"), c("#4cc27a")},
    {"agent_busy", &Tokens::agent_busy, c("#6cb4f0"), c("#6cb4f0")},
    {"error", &Tokens::error, c("#d63636"), c("#f06460")},
    {"warning", &Tokens::warning, c("#de961e"), c("#ecaa46")},
    {"icon", &Tokens::icon, c("#464e5c"), c("#d0d6e2")},
    {"timeline", &Tokens::timeline, c("#e8ebf0"), c("#21252d")},
    {"hover", &Tokens::hover, c("#e2eaf6"), c("#363d4a")},
    {"viewport_top", &Tokens::viewport_top, c("#f0f3f7"), c("#2e3440")},
    {"viewport_bottom", &Tokens::viewport_bottom, c("#cbd2dd"), c("#2e3440")},
    {"dialog_bg", &Tokens::dialog_bg, c("#fafbfc"), c("#272b34")},
    {"dialog_border", &Tokens::dialog_border, c("#d5dbe3"), c("#3f4552")},
    {"chip", &Tokens::chip, c("#2678da"), c("#3b65a8")},
    {"overlay", &Tokens::overlay, c("#ffffffeb"), c("#22262ef0")},
    {"app_bar_text", &Tokens::app_bar_text, c("#e6eaf2"), c("#e6eaf2")},
    {"app_bar_hover", &Tokens::app_bar_hover, c("#ffffff1c"), c("#ffffff1c")},
    {"app_bar_hover_subtle", &Tokens::app_bar_hover_subtle, c("#ffffff12"), c("#ffffff12")},
    {"app_bar_hover_button", &Tokens::app_bar_hover_button, c("#ffffff1e"), c("#ffffff1e")},
    {"app_bar_hover_strong", &Tokens::app_bar_hover_strong, c("#ffffff28"), c("#ffffff28")},
    {"app_bar_tab_active", &Tokens::app_bar_tab_active, c("#353b47"), c("#353b47")},
    {"dialog_body", &Tokens::dialog_body, c("#ffffff"), c("#272b34")},
    {"dialog_footer", &Tokens::dialog_footer, c("#f4f6f9"), c("#2f343e")},
    {"dialog_rule", &Tokens::dialog_rule, c("#e6eaf0"), c("#353b47")},
    {"control_fill", &Tokens::control_fill, c("#ffffff"), c("#1c1f26")},
    {"control_border", &Tokens::control_border, c("#c3cbd6"), c("#4a5262")},
    {"dialog_label", &Tokens::dialog_label, c("#3a4656"), c("#dee2e8")},
    {"selected_ink", &Tokens::selected_ink, c("#1a507f"), c("#9cc7f5")},
    {"selected_bg", &Tokens::selected_bg, c("#e8f1fa"), c("#2a466e")},
    {"card_fill", &Tokens::card_fill, c("#ffffff99"), c("#ffffff0e")},
    {"timeline_item", &Tokens::timeline_item, c("#ffffff"), c("#343a46")},
    {"timeline_item_error", &Tokens::timeline_item_error, c("#fadcdc"), c("#6e3236")},
    {"timeline_marker", &Tokens::timeline_marker, c("#464c58"), c("#aab2c0")},
    {"field", &Tokens::field, c("#ffffff"), c("#1e2229")},
};

// Position matters: apply_vision overwrites entries 12 to 17 by index, so inserting or moving an
// entry shifts what it replaces. Too few values would still compile and leave the tail at Color's
// default.
constexpr std::array<Color, 25> kFixedLight = {
    c("#f7f8fa"), c("#6f7c8f"), c("#ffffff"), c("#000000"), c("#ffffff"), c("#e4e9f0"),
    c("#c9d2de"), c("#ffffff"), c("#ffffff"), c("#000000"), c("#236ead"), c("#8a5300"),
    c("#d64545"), c("#2e9e5b"), c("#2f6fd0"), c("#2f7d5b"), c("#c98a00"), c("#b84a00"),
    c("#eef1f5"), c("#b74a00"), c("#fbebdd"), c("#ffffff"), c("#276b2c"), c("#e5f2e6"),
    c("#8a94a3")
};
// Entry k is the dark partner of entry k above: entry 17 is #b84a00 there and #f0a27a here.
constexpr std::array<Color, 25> kFixedDark = {
    c("#1c1f26"), c("#a3aec2"), c("#ffffff"), c("#000000"), c("#6b7790"), c("#515b72"),
    c("#394256"), c("#2f343e"), c("#ffffff"), c("#000000"), c("#8cbef5"), c("#e8c24a"),
    c("#f27a7a"), c("#62d48e"), c("#6ca8f7"), c("#7fd1ae"), c("#e8c24a"), c("#f0a27a"),
    c("#2f343e"), c("#f0a27a"), c("#4a3326"), c("#0f1620"), c("#7fd1ae"), c("#1f3a31"),
    c("#8a94a3")
};

const std::array<ColorField, std::size(kNamed)> kFields = [] {
  std::array<ColorField, std::size(kNamed)> out{};
  for (size_t k = 0; k < out.size(); ++k) out[k] = ColorField{kNamed[k].name, kNamed[k].member};
  return out;
}();

// Border roles, chosen-item colours and control_accent stay empty and the radii keep their
// in-class defaults. Both appearances share the three scales.
Tokens build(bool dark) {
  Tokens t;
  for (const auto& e : kNamed) t.*e.member = dark ? e.dark : e.light;
  t.fixed = dark ? kFixedDark : kFixedLight;
  t.space = {2, 3, 4, 6, 8, 10, 12, 14, 16, 24};
  // The steps aren't in rising order: 17 at index 12 follows 20 at index 11, so sorting them would
  // change what an index gives.
  t.size = {9.5f, 10, 10.5f, 11, 11.5f, 12, 12.5f, 13, 14, 15, 16, 20, 17, 22, 26, 28};
  t.metric = {70, 5, 48, 40, 264, 19, 26, 9, 4.5f, 11, 22, 28, 0.04f};
  return t;
}

// Filled during static initialisation, so a static initialiser in another source file can't count
// on them being ready.
const Tokens kLight = build(false);
const Tokens kDark = build(true);

}  // namespace

std::span<const ColorField> color_fields() { return kFields; }

Tokens Tokens::light() { return kLight; }
Tokens Tokens::dark() { return kDark; }

// Replaces but never restores: a call with Off on a set already altered leaves the earlier
// replacements in place. themed avoids this by starting from a fresh copy each time.
void Tokens::apply_vision(bool dark, ColorVision vision) {
  switch (vision) {
    // Returns rather than breaks, because the lines after the switch are meant for the other modes
    // only.
    case ColorVision::Off: return;
    case ColorVision::Protan:
    case ColorVision::Deutan:
      // Protan and Deutan share these values. They also overwrite what a custom theme set for the
      // same colours.
      if (dark) {
        sketch_accent = c("#1d7f89");
        form_success_fill = c("#2c3943");
      } else {
        form_success = c("#27584e");
        timeline_item_error = c("#e8c4aa");
        sketch_accent = c("#1d7d52");
        form_success_fill = c("#e3e3f6");
      }
      fixed[12] = c("#c82828");
      fixed[13] = c("#78d250");
      break;
    case ColorVision::Tritan:
      agent_busy = c("#e896be");
      fixed[12] = c("#dc3c3c");
      fixed[13] = c("#3caa3c");
      break;
  }
  fixed[14] = c("#3c64e6");
  fixed[15] = dark ? c("#e8eaee") : c("#141414");
  fixed[16] = dark ? c("#5c96ff") : c("#1e5ac8");
  // Taken from the set itself, so a custom theme's error colour carries over; the built-in light
  // set gives #d63636.
  fixed[17] = error;
}

Tokens Tokens::themed(bool dark, ColorVision vision) {
  // A custom set resolved for the other appearance is ignored: with a light custom set in force,
  // asking for dark gives kDark.
  Tokens t = CUSTOM && CUSTOM->dark == dark ? CUSTOM->tokens : (dark ? kDark : kLight);
  t.apply_vision(dark, vision);
  return t;
}

Tokens Tokens::current() {
  // Panel tokens are returned as they are, without a look at DARK, VISION or CUSTOM, so any
  // colour-vision replacement must already be in them.
  if (PANEL_TOKENS) return *PANEL_TOKENS;
  return themed(DARK, VISION);
}

namespace {
// Both directions read this table, so a name that is written can be read back. A mode without a
// row would be written as "off".
constexpr std::pair<ColorVision, std::string_view> kVisionNames[] = {
    {ColorVision::Off, "off"}, {ColorVision::Protan, "protan"}, {ColorVision::Deutan, "deutan"},
    {ColorVision::Tritan, "tritan"}};
}

std::string_view color_vision_text(ColorVision v) {
  for (const auto& [value, text] : kVisionNames)
    if (value == v) return text;
  return "off";
}

std::optional<ColorVision> color_vision_named(std::string_view text) {
  // The match is exact, case included: "deutan" is found, "Deutan" is not, and the caller decides
  // what an unknown name means.
  for (const auto& [value, name] : kVisionNames)
    if (name == text) return value;
  return std::nullopt;
}

}  // namespace vask_theme
