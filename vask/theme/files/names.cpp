/*
 * Holds the fixed name lists of theme files and answers questions about them: whether a name is a
 * colour or radius, and which Tokens member it stands for. Colour lookups go through a table built
 * from color_fields() on first use and grouped by name length; the drop lists and radius names are
 * plain arrays searched in order. The lists are compile-time constants, so the views and spans
 * given out stay valid for the whole run. skip_upstream_only::tables is the one function here that
 * edits a document.
 */
#include "vask/theme/files/names.hpp"

#include <algorithm>
#include <array>

namespace vask_theme::files {

namespace {

constexpr std::string_view kKeys[] = {
    "nav_hover", "nav_press", "nav_dim", "nav_viewport", "nav_tip", "nav_tip_ink",
    "nav_tip_key_border", "nav_field", "app_bar", "toolbar", "panel", "panel_header", "border",
    "text", "text_dim", "accent", "accent_soft", "sketch_accent", "error", "warning", "icon",
    "timeline", "hover", "viewport_top", "viewport_bottom", "dialog_bg", "dialog_border", "chip",
    "overlay", "app_bar_text", "app_bar_hover", "timeline_item", "timeline_item_error",
    "timeline_marker", "field", "sketch_ink", "sketch_soft", "surface_fill", "surface_ink",
    "surface_soft", "mesh_fill", "mesh_ink", "mesh_soft", "form_fill", "form_tab_ink", "form_soft",
    "sheet_fill", "sheet_ink", "sheet_soft", "render_fill", "render_ink", "render_soft",
    "tab_on_fill_dark", "app_bar_separator", "on_accent", "agent_ok", "agent_busy",
    "app_bar_hover_subtle", "app_bar_hover_button", "app_bar_hover_strong", "app_bar_tab_active",
    "form_ink", "form_dim", "form_primary", "form_primary_fill", "form_error", "form_error_fill",
    "form_success", "form_success_fill", "dialog_body", "dialog_footer", "dialog_rule",
    "control_fill", "control_border", "dialog_label", "selected_ink", "selected_bg", "card_fill",
};
// Adding or removing a key has to update this count, and the order of the array is the order
// keys() returns.
static_assert(std::size(kKeys) == 78);

// parse_layer removes these from a colour table before it checks the entries, so their values are
// not checked either.
constexpr std::string_view kAlwaysDropped[] = {
    "icon_fill", "heading_bg", "subheading_bg", "app_bar_icon", "icons.sky", "icons.sheet",
    "icons.sheet_2", "icons.sheet_line", "icons.sheet_light", "icons.glint", "icons.plane",
    "icons.floor", "icons.paint", "icons.draft", "icons.fold", "icons.axes", "icons.folder",
    "icons.stripe", "icons.access", "icons.interference", "icons.curvature", "icons.warning",
};
static_assert(std::size(kAlwaysDropped) == 22);

// Unlike the list above, these are not removed by parse_layer: unless tables() has run on the
// document first, such a name goes through the ordinary colour check.
constexpr std::string_view kUpstreamOnly[] = {
    "file_dim", "file_recovery_well", "file_background", "file_surface", "file_border",
    "file_image_tint", "file_rail", "file_rail_ink", "file_rail_hover", "file_primary",
    "file_primary_ink", "file_primary_border", "file_recovery", "file_recovery_ink",
    "file_recovery_border", "sel_face", "sel_edge", "sel_edge_rim", "hover_edge", "hover_edge_halo",
    "hover_edge_lit", "hover_feature_edge", "sel_profile", "sel_profile_edge", "hover_profile",
    "hover_profile_edge", "sel_vertex", "origin_plane", "origin_plane_edge", "origin_plane_hover",
    "origin_point", "axis_x", "axis_y", "axis_z", "principal_axis_1", "principal_axis_2",
    "principal_axis_3", "construction_plane", "construction_geom", "body", "body_edge", "isoparm",
    "manipulator", "joint_manipulator", "joint_axis", "preview_add", "preview_new",
    "preview_sketch", "preview_cut", "navigator_face", "navigator_border", "navigator_text",
    "navigator_hover", "grid", "grid_major", "body_selected", "sketch", "sketch_fixed",
    "sketch_halo", "sketch_locked", "sketch_conflict", "dimension", "dimension_driven",
    "sketch_point", "sketch_point_free", "section_cap", "profile_fill", "glyph_bg", "glyph_edge",
    "glyph_text", "rubber_band", "box_window", "box_crossing", "sketch_projected", "sketch_lost",
    "sketch_construction", "sketch_centerline", "sketch_group", "bend_up", "bend_down",
    "paper_white", "paper_ink", "paper_blueprint", "paper_blueprint_ink", "paper_prussian_blue",
    "paper_prussian_blue_ink", "paper_dark", "paper_dark_ink", "paper_lines", "paper_dark_lines",
    "interference", "comb_envelope", "comb_teeth", "continuity", "section_hatch", "surface_accent",
    "mesh_accent", "form_accent", "render_accent", "logo", "library_highlights", "icons.highlight",
    "icons.agent", "icons.marker_halo", "gizmo", "triad", "cube_face", "cube_border", "cube_text",
    "cube_hover",
};
static_assert(std::size(kUpstreamOnly) == 110);

// The same five names appear in radius_slot, and parse_layer limits `radii` to 5 entries; a new
// radius has to be added in all three places.
constexpr std::string_view kRadii[] = {"radius_sm", "radius_md", "radius_lg", "radius_xl", "control_radius"};

// The colour fields grouped by name length (4 to 20 bytes), so a lookup compares only names
// of the right length and never allocates.
struct ByLength {
  // The longest names in kKeys, such as app_bar_hover_button, have exactly 20 bytes, and the
  // shortest, such as text, have 4.
  static constexpr size_t kMin = 4, kMax = 20;
  std::array<std::vector<ColorField>, kMax + 1> groups;
  ByLength() {
    // The length is used as index without a check, so a field name over kMax bytes needs kMax
    // raised first; one under kMin would be stored but not found.
    for (const ColorField& f : color_fields()) groups[f.name.size()].push_back(f);
  }
  // Gives a pointer to member, not an address, so the one shared table serves every Tokens object.
  Color Tokens::*find(std::string_view name) const {
    // Also keeps the index below within the array for arbitrary input, such as an empty name.
    if (name.size() < kMin || name.size() > kMax) return nullptr;
    for (const ColorField& f : groups[name.size()])
      if (f.name == name) return f.member;
    return nullptr;
  }
};

const ByLength& by_length() {
  // Built on the first call; the language makes that initialization happen once even with several
  // threads.
  static const ByLength table;
  return table;
}

}  // namespace

std::vector<std::string_view> keys() { return {std::begin(kKeys), std::end(kKeys)}; }

// Colours a theme may set or leave out, kept beside the table as optional tokens.
bool is_key(std::string_view name) { return by_length().find(name) != nullptr || name == "control_accent"; }

// Null for `control_accent` unless color_fields() lists it, though is_key accepts that name, so a
// caller has to test the result even after is_key. The pointer is good as long as tokens lives.
Color* slot(Tokens& tokens, std::string_view name) {
  Color Tokens::*m = by_length().find(name);
  return m ? &(tokens.*m) : nullptr;
}

uint8_t* radius_slot(Tokens& t, std::string_view name) {
  if (name == "radius_sm") return &t.radius_sm;
  if (name == "radius_md") return &t.radius_md;
  if (name == "radius_lg") return &t.radius_lg;
  if (name == "radius_xl") return &t.radius_xl;
  if (name == "control_radius") return &t.control_radius;
  return nullptr;
}

bool is_radius_name(std::string_view name) {
  return std::find(std::begin(kRadii), std::end(kRadii), name) != std::end(kRadii);
}

std::span<const std::string_view> always_dropped() { return kAlwaysDropped; }

bool is_always_dropped(std::string_view name) {
  return std::find(std::begin(kAlwaysDropped), std::end(kAlwaysDropped), name) != std::end(kAlwaysDropped);
}

std::span<const std::string_view> upstream_only() { return kUpstreamOnly; }

void skip_upstream_only::tables(vask_base::Node& object) {
  if (!object.is_table()) return;
  if (vask_base::Node* colors = object.find("colors"); colors && colors->is_table()) {
    auto& e = colors->entries();
    // Every entry with a listed name goes, repeated ones included, so the table needs no
    // normalizing first.
    std::erase_if(e, [](const auto& entry) {
      return std::find(std::begin(kUpstreamOnly), std::end(kUpstreamOnly), entry.first) != std::end(kUpstreamOnly);
    });
  }
  if (vask_base::Node* radii = object.find("radii"); radii && radii->is_table()) {
    std::erase_if(radii->entries(), [](const auto& entry) { return entry.first == "sketch_mode_radius"; });
  }
}

}  // namespace vask_theme::files
