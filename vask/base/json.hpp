// vask/base/json.hpp: JSON text to and from Node.
//
// parse_json is strict RFC 8259 (no comments, no trailing commas, UTF-8 checked), nests at
// most `max_depth` arrays or objects deep (127 unless a format says otherwise), and keeps
// repeated keys so record readers can refuse them; with Unreadable::Keep, numbers past the
// double range and lone surrogates are marked in the tree instead of failing it.
// Its errors read like "expected `,` or `}` at line 3 column 7".
//
// write_json gives the pretty form (two-space indent, "key": value) or the compact form (no
// blanks at all), entries in table order, and no final newline.
#pragma once

#include <string>
#include <string_view>

#include "vask/base/node.hpp"

namespace vask_base {

inline constexpr int kJsonDepth = 127;
// Refuse: a number past the double range or a lone surrogate escape fails the parse. Keep: such
// a value becomes a node marked `unreadable` (±inf, or U+FFFD in the text), and an object with
// such a key is marked itself (the key holds U+FFFD), for readers that skip what they don't
// know and refuse only what they read. A marked node's position is where Refuse mode fails.
enum class Unreadable { Refuse, Keep };
Node parse_json(std::string_view text, int max_depth = kJsonDepth, Unreadable unreadable = Unreadable::Refuse);

enum class JsonStyle { Pretty, Compact };
std::string write_json(const Node& n, JsonStyle style = JsonStyle::Pretty);

// A JSON string literal of `text` (quotes included).
std::string json_string(std::string_view text);

}  // namespace vask_base
