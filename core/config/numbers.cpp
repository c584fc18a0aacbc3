#include "core/config/numbers.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/base/toml.hpp"

namespace corvel_core::config {
namespace {

bool number_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
         c == '+' || c == '-';
}

// The number's own text in the source: the token that ends where the parser says the value
// ends. The digits of the value when there is no source or the token doesn't read as it.
std::string written(const vask_base::Node& n, std::string_view text) {
  const std::string digits = n.is_int() ? (n.big_unsigned() ? std::to_string(n.as_uint()) : std::to_string(n.as_int()))
                                        : fmt::format("{}", n.as_double());
  if (text.empty() || !n.pos.known()) return digits;
  size_t at = 0;
  for (uint32_t line = 1; line < n.pos.line; ++line) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return digits;
    ++at;
  }
  const size_t end = at + n.pos.column;  // one past the value's last byte
  if (n.pos.column == 0 || end > text.size()) return digits;
  size_t begin = end;
  while (begin > at && number_byte(text[begin - 1])) --begin;
  const std::string_view token = text.substr(begin, end - begin);
  if (token.empty()) return digits;
  try {
    const vask_base::Node again = vask_base::parse_toml("v = " + std::string(token));
    const vask_base::Node* v = again.find("v");
    if (v && v->is_number() && v->as_double() == n.as_double()) return std::string(token);
  } catch (const vask_base::Error&) {
  }
  return digits;
}

std::string bound(double v) { return vask_base::fmt_f64(v); }

void check_value(const vask_base::Node& n, const NumberRange& r, const std::string& key, std::string_view text) {
  if (!n.is_number()) return;
  const double v = n.is_int() && n.big_unsigned() ? static_cast<double>(n.as_uint()) : n.as_double();
  if (!std::isfinite(v)) return;
  const bool low = r.above_lo ? !(v > r.lo) : v < r.lo;
  if (!low && v <= r.hi) return;
  // An infinite bound is no bound: the range is open on that side.
  std::string range;
  if (std::isinf(r.hi)) range = r.above_lo ? fmt::format("more than {}", bound(r.lo)) : fmt::format("{} or more", bound(r.lo));
  else if (std::isinf(r.lo)) range = fmt::format("at most {}", bound(r.hi));
  else range = r.above_lo ? fmt::format("more than {} and at most {}", bound(r.lo), bound(r.hi))
                          : fmt::format("{} to {}", bound(r.lo), bound(r.hi));
  throw vask_base::Error(fmt::format("{} = {}: use {}", key, written(n, text), range));
}

void walk(const vask_base::Node& n, std::string_view path, const NumberRange& r, const std::string& key,
          std::string_view text) {
  if (path.empty()) {
    check_value(n, r, key, text);
    return;
  }
  const size_t dot = path.find('.');
  std::string_view seg = path.substr(0, dot);
  const std::string_view rest = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
  if (seg == "*") {
    if (!n.is_table()) return;
    for (const auto& [k, v] : n.entries())
      walk(v, rest, r, key.empty() ? vask_base::toml_key(k) : key + "." + vask_base::toml_key(k), text);
    return;
  }
  size_t arrays = 0;
  while (seg.ends_with("[]")) {
    seg.remove_suffix(2);
    ++arrays;
  }
  if (!n.is_table()) return;
  const vask_base::Node* child = n.find(seg);
  if (!child) return;
  const std::string here = key.empty() ? std::string(seg) : key + "." + std::string(seg);
  // Each "[]" steps into the elements of one array level.
  const auto into = [&](const auto& self, const vask_base::Node& node, size_t left, const std::string& at) -> void {
    if (left == 0) {
      walk(node, rest, r, at, text);
      return;
    }
    if (!node.is_array()) return;
    for (size_t k = 0; k < node.items().size(); ++k)
      self(self, node.items()[k], left - 1, fmt::format("{}[{}]", at, k));
  };
  into(into, *child, arrays, here);
}

}  // namespace

void check_numbers(const vask_base::Node& table, std::span<const NumberRange> ranges, std::string_view text) {
  for (const NumberRange& r : ranges) walk(table, r.key, r, "", text);
}

}  // namespace corvel_core::config
