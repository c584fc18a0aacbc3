/*
 * Checks the tables of a theme file, or of one overlay, and converts them to colours, borders,
 * ramps and tab surfaces. parse_layer is the main path: it collects colour and radius faults and
 * throws them together, then runs parse_borders and parse_icon_palette on the tables it has just
 * stored, for their checks alone. The stored tables stay as JSON nodes, so the same two functions
 * can be called again later to get typed values. parse_tabs stands apart and depends on the
 * process-wide tab list, which set_tabs has to fill first for a tab to count as listed.
 */
#include "vask/theme/files/layer.hpp"

#include <algorithm>
#include <mutex>

#include "vask/base/json.hpp"
#include "vask/theme/files/names.hpp"

namespace vask_theme::files {

using namespace detail;

std::optional<Color> parse_color(std::string_view text) { return hex::parse(trim(text)); }

// Both accepted shapes are reduced to a list of node pointers, so one loop converts them and names
// the exact item that failed. The pointers refer into value and are not kept after the call.
std::vector<Color> colors_of(const Node& value, size_t count) {
  std::vector<const Node*> items;
  if (value.is_string() && count == 1) {
    items.push_back(&value);
  } else if (value.is_array() && value.items().size() == count) {
    for (const Node& item : value.items()) items.push_back(&item);
  } else {
    fail(count == 1 ? "must be a colour such as \"#282828\"" : "must be a list of " + std::to_string(count) + " colours");
  }
  std::vector<Color> out;
  for (const Node* item : items) {
    std::optional<Color> c = item->is_string() ? parse_color(item->as_string()) : std::nullopt;
    if (!c) fail("`" + json_text(*item) + "` is not a colour such as \"#282828\"");
    out.push_back(*c);
  }
  return out;
}

std::map<std::string, Node> table_map(const Node& object) {
  std::map<std::string, Node> out;
  for (const auto& [k, v] : object.entries()) out.insert_or_assign(k, v);
  return out;
}

namespace {

// The message of one colour entry, or nothing when it is good.
std::optional<std::string> colour_fault(const std::string& name, const Node& value) {
  if (!is_key(name)) return "`" + name + "` is not a theme colour";
  const Node* text = &value;
  // A one-element array is judged by its element, matching what colors_of accepts for a count of
  // 1.
  if (value.is_array() && value.items().size() == 1) text = &value.items()[0];
  if (!text->is_string()) return "`" + name + "` must be a colour such as \"#282828\"";
  if (!parse_color(text->as_string())) return "`" + name + "` `" + json_text(*text) + "` is not a colour such as \"#282828\"";
  return std::nullopt;
}

// Both bounds are inclusive. A missing member, a non-number and a number out of range all give
// nothing, so each caller needs a single message.
std::optional<float> number_in(const Node* v, float lo, float hi) {
  if (!v) return std::nullopt;
  const auto f = finite_f32(*v);
  if (!f || *f < lo || *f > hi) return std::nullopt;
  return *f == 0 ? 0.0f : *f;  // negative zero counts as 0
}

}  // namespace

ThemeLayer parse_layer(const Node& value) {
  ThemeLayer layer;
  if (!value.is_table()) return layer;
  // Bad entries are gathered here, while a table of the wrong type or with too many entries throws
  // at once and the gathered ones are not reported.
  std::vector<std::string> faults;

  if (const Node* colors = value.find("colors")) {
    if (!colors->is_table()) fail("`colors` must be an object of colour names and values");
    std::map<std::string, Node> table = table_map(*colors);
    if (table.size() > 512) fail("`colors` has more than 512 entries");
    // Dropped names go after the size check, so they still count towards the 512, and before
    // colour_fault, which would report those that are not theme colours.
    std::erase_if(table, [](const auto& e) { return is_always_dropped(e.first); });
    for (const auto& [name, v] : table)
      if (auto f = colour_fault(name, v)) faults.push_back(std::move(*f));
    layer.colors = std::move(table);
  }

  if (const Node* radii = value.find("radii")) {
    if (!radii->is_table()) fail("`radii` must be an object of radius names and values");
    const std::map<std::string, Node> table = table_map(*radii);
    if (table.size() > 5) fail("`radii` has more than 5 entries");
    for (const auto& [name, v] : table) {
      if (!is_radius_name(name)) {
        faults.push_back("`radii." + name + "` is not a theme radius");
      } else if (!is_uint(v) || v.big_unsigned() || v.as_int() > 32) {
        faults.push_back("`radii." + name + "` must be an integer from 0 to 32");
      } else {
        layer.radii[name] = static_cast<uint8_t>(v.as_int());
      }
    }
  }

  // Thrown before borders and the icon palette are read, so their faults show up once colours and
  // radii are good. Colour faults come first, each group in name order.
  if (!faults.empty()) {
    if (faults.size() > 8) faults.resize(8);
    std::string joined;
    for (const auto& f : faults) joined += (joined.empty() ? "" : "; ") + f;
    fail(joined);
  }

  if (const Node* borders = value.find("borders")) {
    if (!borders->is_table()) fail("`borders` must be an object of border roles");
    layer.borders = table_map(*borders);
    parse_borders(layer.borders);
  }
  if (const Node* palette = value.find("icon_palette")) {
    if (!palette->is_table()) fail("`icon_palette` must be an object of icon roles and ramps");
    layer.icon_palette = table_map(*palette);
    parse_icon_palette(layer.icon_palette);
  }
  return layer;
}

Borders parse_borders(const std::map<std::string, Node>& table) {
  if (table.size() > 7) fail("`borders` has more than seven roles");
  Borders out;
  for (const auto& [role, v] : table) {
    // The opening backquote is left unclosed so that a message can end the path here or extend it,
    // as "` must be an object" and ".width` must be" do.
    const std::string at = "`borders." + role;
    if (!v.is_table()) fail(at + "` must be an object");

    if (role == "bevel") {
      static constexpr std::string_view kSettings[] = {"width", "highlight", "light", "shadow", "dark_shadow"};
      for (const auto& [k, _] : v.entries())
        if (std::find(std::begin(kSettings), std::end(kSettings), k) == std::end(kSettings))
          fail("`borders.bevel` has an unknown setting");
      const auto width = number_in(v.find("width"), 0, 2);
      // number_in lets 0 through, so the strict lower bound is tested separately: a bevel of width
      // 0 is refused, while a role border below may have it.
      if (!width || !(*width > 0)) fail("`borders.bevel.width` must be a finite number greater than 0 and at most 2");
      Bevel bevel;
      bevel.width = *width;
      for (auto [key, dst] : {std::pair{"highlight", &bevel.highlight}, std::pair{"light", &bevel.light},
                              std::pair{"shadow", &bevel.shadow}, std::pair{"dark_shadow", &bevel.dark_shadow}}) {
        const Node* c = v.find(key);
        const auto colour = c && c->is_string() ? parse_color(c->as_string()) : std::nullopt;
        if (!colour) fail(std::string("`borders.bevel.") + key + "` must be #rrggbb or #rrggbbaa");
        *dst = *colour;
      }
      out.bevel = bevel;
      continue;
    }

    for (const auto& [k, _] : v.entries()) {
      const bool known = k == "color" || k == "width" || (role == "secondary" && k == "pattern") ||
                         (role == "primary_inset" && k == "gap");
      if (!known) fail(at + "` has an unknown setting");
    }
    const auto width = number_in(v.find("width"), 0, 4);
    if (!width) fail(at + ".width` must be a finite number from 0 to 4");
    const Node* c = v.find("color");
    const auto colour = c && c->is_string() ? parse_color(c->as_string()) : std::nullopt;
    if (!colour) fail(at + ".color` must be #rrggbb or #rrggbbaa");

    const BorderRole plain{*width, *colour};
    // `primary_inset` passes through this chain without a store because it also needs its gap,
    // read further down. An unknown role is refused here, after its settings, width and colour
    // were checked, so a fault in those is reported first.
    if (role == "primary") out.primary = plain;
    else if (role == "secondary") out.secondary = plain;
    else if (role == "tertiary") out.tertiary = plain;
    else if (role == "container") out.container = plain;
    else if (role == "control") out.control = plain;
    else if (role != "primary_inset") fail(at + "` is not a border role");

    if (role == "secondary") {
      if (const Node* p = v.find("pattern")) {
        if (!p->is_string() || (p->as_string() != "solid" && p->as_string() != "dotted"))
          fail("`borders.secondary.pattern` must be solid or dotted");
        out.secondary_pattern = p->as_string() == "dotted" ? 1 : 0;
      }
    }
    if (role == "primary_inset") {
      const auto gap = number_in(v.find("gap"), 0, 12);
      if (!gap) fail("`borders.primary_inset.gap` must be a finite number from 0 to 12");
      out.primary_inset = InsetRole{*width, *colour, *gap};
    }
  }
  return out;
}

std::optional<std::map<std::string, std::vector<Color>>> parse_icon_palette(const std::map<std::string, Node>& table) {
  if (table.empty()) return std::nullopt;
  if (table.size() > 64) fail("too many icon palette entries");
  std::map<std::string, std::vector<Color>> out;
  for (const auto& [name, v] : table) {
    const std::string at = "`icon_palette." + name + "`";
    const bool good_name = !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    if (!good_name) fail(at + " is not an icon role or ramp name");
    std::vector<Color> colours;
    try {
      // An array has to hold three colours, so a one-element array is refused here although
      // colors_of itself would take it for a count of 1.
      colours = colors_of(v, v.is_array() ? 3 : 1);
    } catch (const ThemeError& e) {
      // Rethrown with the entry's name in front, as colors_of does not know which entry it was
      // given.
      fail(at + " " + e.display());
    }
    for (Color c : colours)
      if (c.a != 255) fail(at + " must use opaque colours");
    out[name] = std::move(colours);
  }
  return out;
}

namespace {
std::mutex tabs_mutex;
bool tabs_set = false;
std::vector<std::string> TABS;
}  // namespace

void set_tabs(std::vector<std::string> names) {
  std::lock_guard lock(tabs_mutex);
  // A separate flag rather than a test for an empty TABS, so setting an empty list also counts as
  // the one allowed call.
  if (tabs_set) return;
  tabs_set = true;
  TABS = std::move(names);
}

std::vector<std::string> tabs() {
  std::lock_guard lock(tabs_mutex);
  return TABS;
}

TabColors parse_tabs(const Node* value, bool lenient) {
  TabColors out;
  if (!value) return out;
  if (!value->is_table()) fail("`tabs` must be an object");
  const auto table = table_map(*value);
  const auto known = tabs();
  if (!lenient && table.size() > known.size()) fail("`tabs` has too many entries");
  for (const auto& [tab, v] : table) {
    const bool listed = std::find(known.begin(), known.end(), tab) != known.end();
    if (!listed && !lenient) fail("`tabs." + tab + "` is not one of the app's tabs");
    if (!v.is_table()) fail("`tabs." + tab + "` must be an object");
    std::map<std::string, Node> surfaces;
    for (const auto& [surface, c] : table_map(v)) {
      if (surface != "panel" && surface != "viewport_top" && surface != "viewport_bottom")
        fail("`tabs." + tab + "." + surface + "` is not a tab surface");
      if (!c.is_string() || !parse_color(c.as_string()))
        fail("`tabs." + tab + "." + surface + "` must be #rrggbb or #rrggbbaa");
      surfaces[surface] = c;
    }
    // An unlisted tab reaches this point in lenient mode only, and after the same surface and
    // colour checks. A listed tab with an empty object still gets an entry.
    if (listed) out[tab] = std::move(surfaces);
  }
  return out;
}

}  // namespace vask_theme::files
