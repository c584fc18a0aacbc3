// vask/theme/files/layer.hpp: the tables of a theme file or of one overlay, checked.
//
// A layer keeps its colour, border and icon-palette tables as written (JSON values) and its
// radii as whole numbers; the resolution converts them again. Every reader here throws
// ThemeError with the fixed message of the first fault (colour and radius faults of one
// layer are collected: at most 8, joined with "; ").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/base/node.hpp"
#include "vask/theme/files/json_util.hpp"
#include "vask/theme/tokens.hpp"

namespace vask_theme::files {

using vask_base::Node;

struct ThemeLayer {
  std::map<std::string, Node> colors;
  std::map<std::string, uint8_t> radii;
  std::map<std::string, Node> borders;
  std::map<std::string, Node> icon_palette;
  friend bool operator==(const ThemeLayer&, const ThemeLayer&) = default;
};

// Tab name → surface name → colour text as written.
using TabColors = std::map<std::string, std::map<std::string, Node>>;

// The colour syntax: "#rrggbb" or "#rrggbbaa" once trimmed; the stored colour.
std::optional<Color> parse_color(std::string_view text);

// `count` colours out of a value: count 1 takes a colour text or an array of one, other
// counts an array of exactly that many.
std::vector<Color> colors_of(const Node& value, size_t count);

ThemeLayer parse_layer(const Node& value);
Borders parse_borders(const std::map<std::string, Node>& table);
// Name → its one or three colours; nothing for an empty table.
std::optional<std::map<std::string, std::vector<Color>>> parse_icon_palette(const std::map<std::string, Node>& table);
// Absent (null pointer) gives an empty map. Lenient: tabs not in the app's list are checked,
// then dropped; strict: they are refused.
TabColors parse_tabs(const Node* value, bool lenient);

// The application's workspace tab names, settable once per process (later calls are ignored).
void set_tabs(std::vector<std::string> names);
std::vector<std::string> tabs();

// A table object as a map, for the layer fields.
std::map<std::string, Node> table_map(const Node& object);

}  // namespace vask_theme::files
