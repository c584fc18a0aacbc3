// vask/base/toml.hpp: TOML text to and from Node.
//
// parse_toml reads a TOML 1.0 document into a table node (keys of each table in byte order;
// dates and times become their text). Syntax errors read "<what is wrong> at line L column C";
// a bare key given twice (or a table defined twice) reads "duplicate field `<key>` at ...".
//
// write_toml writes a table node as a document in the layout the system's files use:
//   - each table's plain keys first, in table order, then its sub-tables as [a.b] sections and
//     its arrays of tables as [[a.b]] sections, in table order;
//   - a table with no plain keys but sub-tables gets no header of its own; an empty one does;
//   - sections are separated by one blank line;
//   - in the Pretty style an array of two or more elements is written one element a line,
//     indented by four spaces and followed by a comma, the closing bracket on its own line;
//     shorter arrays, and arrays inside arrays, stay on one line;
//   - a node marked inline_ (a table, or an array of tables) is written as an inline value;
//   - 32-bit floats as their shortest 32-bit digits, whole numbers with ".0"; a double whose
//     fixed form would run past 100 characters (1e98 and up, tiny ones such as 1e-99) in
//     exponent form ("1e300"), which parse_toml reads back.
// The text ends with a newline when it is not empty.
#pragma once

#include <string>
#include <string_view>

#include "vask/base/node.hpp"

namespace vask_base {

Node parse_toml(std::string_view text);

enum class TomlStyle { Pretty, Compact };
std::string write_toml(const Node& table, TomlStyle style = TomlStyle::Pretty);

// A value as TOML writes it on one line ("a", 1.0, [1, 2], { a = 1 }).
std::string toml_value(const Node& n);
// A key as TOML writes it: bare when it is made of A-Z a-z 0-9 _ -, else quoted.
std::string toml_key(std::string_view key);

}  // namespace vask_base
