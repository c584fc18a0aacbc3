/*
 * Turns parsed JSON nodes into the plain values the theme readers work with: ordered tables,
 * checked numbers, trimmed text and value text for messages. The checking helpers answer a wrong
 * type with null, false or nothing, so the reader that called them picks the message and hands it
 * to fail, which throws it as a ThemeError.
 */
#include "vask/theme/files/json_util.hpp"

#include <cmath>
#include <limits>
#include <map>

#include "vask/base/json.hpp"
#include "vask/base/number.hpp"
#include "vask/base/utf8.hpp"

namespace vask_theme::files {

void fail(std::string message) { throw ThemeError(std::move(message)); }

namespace detail {

void normalize(Node& n) {
  if (n.is_array()) {
    for (Node& item : n.items()) normalize(item);
  } else if (n.is_table()) {
    std::map<std::string, Node> unique;
    for (auto& [k, v] : n.entries()) unique.insert_or_assign(std::move(k), std::move(v));
    n.entries().clear();
    for (auto& [k, v] : unique) {
      // Runs after deduplication, so a value replaced by a later duplicate is not visited.
      normalize(v);
      n.entries().emplace_back(k, std::move(v));
    }
  }
}

const Node* member(const Node& object, std::string_view key) {
  return object.is_table() ? object.find(key) : nullptr;
}

// A big unsigned value passes too, so a caller about to use as_int has to rule it out first.
bool is_uint(const Node& n) { return n.is_int() && (n.big_unsigned() || n.as_int() >= 0); }

std::optional<float> finite_f32(const Node& n) {
  if (!n.is_number()) return std::nullopt;
  const double d = n.is_int() ? (n.big_unsigned() ? static_cast<double>(n.as_uint()) : static_cast<double>(n.as_int()))
                              : n.as_double();
  // Doubles below 2^128 - 2^103 round to a finite float (those past FLT_MAX to FLT_MAX); from
  // there on they round to infinity. Clamped by hand: the cast past FLT_MAX isn't defined.
  if (!std::isfinite(d) || std::fabs(d) >= 0x1.ffffffp127) return std::nullopt;
  constexpr float kMax = std::numeric_limits<float>::max();
  if (std::fabs(d) > kMax) return d > 0 ? kMax : -kMax;
  return static_cast<float>(d);
}

std::string_view trim(std::string_view text) { return vask_base::trim_white_space(text); }

size_t char_count(std::string_view text) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped: a two-byte character adds 1.
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string json_text(const Node& n) { return vask_base::write_json(n, vask_base::JsonStyle::Compact); }

std::string number_text(float v) { return vask_base::fmt_f32(v); }

}  // namespace detail
}  // namespace vask_theme::files
