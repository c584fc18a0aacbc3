/*
 * Turns version text into numbers in two ways: a strict reading that gives up at the first bad
 * piece, and a loose comparison that carries on with 0 in its place. Both cut the text in a single
 * pass and hand each piece to one digit reader, whose empty result covers empty, non-digit and
 * overflowing pieces alike. No state is kept between calls.
 */
#include "vask/update/version.hpp"

#include <charconv>
#include <vector>

#include "vask/update/internal/text.hpp"

namespace vask_update {
namespace {

template <class U>
std::optional<U> digits_only(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  U v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<uint64_t> loose_pieces(std::string_view s) {
  std::vector<uint64_t> out;
  size_t start = 0;
  // Running on to k == s.size() closes the last piece, so an empty text still yields one piece, 0.
  for (size_t k = 0; k <= s.size(); ++k) {
    if (k == s.size() || s[k] == '.' || s[k] == '-' || s[k] == '+') {
      out.push_back(digits_only<uint64_t>(s.substr(start, k - start)).value_or(0));
      start = k + 1;
    }
  }
  return out;
}

}  // namespace

std::optional<Triple> version(std::string_view text) {
  const std::string_view s = internal::trim_space(text);
  uint32_t parts[3];
  size_t count = 0;
  size_t start = 0;
  for (size_t k = 0; k <= s.size(); ++k) {
    if (k != s.size() && s[k] != '.') continue;
    // Tested before the write below, so a fourth piece can't run past parts.
    if (count == 3) return std::nullopt;
    std::string_view part = s.substr(start, k - start);
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    const auto v = digits_only<uint32_t>(part);
    if (!v) return std::nullopt;
    parts[count++] = *v;
    start = k + 1;
  }
  if (count != 3) return std::nullopt;
  return Triple{parts[0], parts[1], parts[2]};
}

bool newer_loose(std::string_view candidate, std::string_view reference) {
  const auto a = loose_pieces(candidate);
  const auto b = loose_pieces(reference);
  for (size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
    const uint64_t x = k < a.size() ? a[k] : 0;
    const uint64_t y = k < b.size() ? b[k] : 0;
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace vask_update
