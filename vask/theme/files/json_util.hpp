// vask/theme/files/json_util.hpp: small helpers the theme-file readers share (not for users
// of the library).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vask/base/error.hpp"
#include "vask/base/node.hpp"

namespace vask_theme::files {

// A fault of a theme file: its fixed message. Prefixes ("theme t: ", "`options[2]`: ") are
// added as context layers, so display() gives the whole text.
class ThemeError : public vask_base::Error {
 public:
  using vask_base::Error::Error;
};

[[noreturn]] void fail(std::string message);

namespace detail {

using vask_base::Node;

// Every table deduplicated (the last of repeated keys wins, as a JSON map keeps it) and
// ordered by key, so "in key order" is simply table order.
void normalize(Node& n);

const Node* member(const Node& object, std::string_view key);  // null for a non-table
// A JSON non-negative integer (not a fraction such as 4.0).
bool is_uint(const Node& n);
// A JSON number as a finite 32-bit float.
std::optional<float> finite_f32(const Node& n);
// Trimmed of Unicode white space at both ends.
std::string_view trim(std::string_view text);
// Unicode scalar values in valid UTF-8.
size_t char_count(std::string_view text);
// The value written back as compact JSON text.
std::string json_text(const Node& n);
// Shortest digits that read back as the same 32-bit float, no exponent.
std::string number_text(float v);

}  // namespace detail
}  // namespace vask_theme::files
