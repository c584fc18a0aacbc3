/*
 * Warns about the numbers of a parsed table that lie outside given ranges and leaves the table as
 * it is. note_clamps starts one walk for each clamp; walk uses up the key path segment by segment
 * while it builds the key shown to the user, and hands the node at the path's end to note_value,
 * which compares and warns. The warnings thus come in the order of the clamps.
 */
#include "core/config/numbers.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "vask/base/number.hpp"
#include "vask/base/toml.hpp"
#include "vask/base/warnings.hpp"

namespace corvel_core::config {
namespace {

using vask_base::Node;
using vask_base::SourceFile;

// An unsigned integer too large for the signed type has to be read through as_uint.
std::string digits(const Node& n) {
  if (n.is_int()) return n.big_unsigned() ? std::to_string(n.as_uint()) : std::to_string(n.as_int());
  // Shortest digits, in exponent form where fixed would run long (1e+30).
  return fmt::format("{}", n.as_double());
}

void note_value(const Node& n, const Clamp& c, const std::string& key, std::span<const SourceFile> files) {
  if (!n.is_number() || files.empty()) return;
  const double v = n.is_int() && n.big_unsigned() ? static_cast<double>(n.as_uint()) : n.as_double();
  if (std::isnan(v)) return;
  // Both ends belong to the range: 100 held to 0 to 100 gives no warning.
  double to;
  if (v < c.lo) to = c.lo;
  else if (v > c.hi) to = c.hi;
  else return;
  // A file index past the list falls back to the first file, which exists because an empty list
  // returned above.
  const SourceFile& f = n.pos.file < files.size() ? files[n.pos.file] : files[0];
  std::string where = fmt::format("{} {}", f.kind, f.path);
  if (n.pos.known()) where += fmt::format(" line {}", n.pos.line);
  vask_base::warn(fmt::format("{}: `{}{}` = {} is clamped to {}", where, f.prefix, key, digits(n), vask_base::fmt_f64(to)));
}

void walk(const Node& n, std::string_view path, const Clamp& c, const std::string& key,
          std::span<const SourceFile> files) {
  if (path.empty()) {
    note_value(n, c, key, files);
    return;
  }
  const size_t dot = path.find('.');
  std::string_view seg = path.substr(0, dot);
  const std::string_view rest = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
  if (seg == "*") {
    if (!n.is_table()) return;
    for (const auto& [k, v] : n.entries())
      walk(v, rest, c, key.empty() ? vask_base::toml_key(k) : key + "." + vask_base::toml_key(k), files);
    return;
  }
  // The brackets are counted and cut off before the lookup: "a[][]" looks up "a" and then goes two
  // array levels down.
  size_t arrays = 0;
  while (seg.ends_with("[]")) {
    seg.remove_suffix(2);
    ++arrays;
  }
  if (!n.is_table()) return;
  const Node* child = n.find(seg);
  if (!child) return;
  const std::string here = key.empty() ? std::string(seg) : key + "." + std::string(seg);
  // Each "[]" steps into the elements of one array level.
  const auto into = [&](const auto& self, const Node& node, size_t left, const std::string& at) -> void {
    if (left == 0) {
      walk(node, rest, c, at, files);
      return;
    }
    if (!node.is_array()) return;
    for (size_t k = 0; k < node.items().size(); ++k)
      self(self, node.items()[k], left - 1, fmt::format("{}[{}]", at, k));
  };
  into(into, *child, arrays, here);
}

}  // namespace

void note_clamps(const Node& table, std::span<const Clamp> clamps, std::span<const SourceFile> files) {
  for (const Clamp& c : clamps) walk(table, c.key, c, "", files);
}

}  // namespace corvel_core::config
