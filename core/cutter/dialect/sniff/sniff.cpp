#include "core/cutter/dialect/sniff/sniff.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace corvel_core::cutter::dialect {

namespace {

constexpr size_t kLook = 4096;

// The length of the white-space character at s (ASCII and the Unicode spaces in UTF-8), or 0.
size_t space_at(std::string_view s) {
  const auto b = [&](size_t k) { return k < s.size() ? static_cast<uint8_t>(s[k]) : 0; };
  const uint8_t c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
  if (c == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3;
  if (c == 0xe2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8a) || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf))
    return 3;
  if (c == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3;
  if (c == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  return 0;
}

bool ends_command(std::string_view text, size_t at) {
  if (at >= text.size()) return true;
  const char c = text[at];
  return (c >= '0' && c <= '9') || c == '\n' || c == '\r' || c == ' ' || c == '+' || c == '-' || c == ';';
}

}  // namespace

// Bytes that are not valid UTF-8 would read as replacement characters; they are never ASCII,
// so working on the bytes themselves finds the same ASCII tokens at the same places.
std::optional<DialectKind> sniff(std::span<const uint8_t> bytes) {
  const size_t n = std::min(bytes.size(), kLook);
  std::string text(reinterpret_cast<const char*>(bytes.data()), n);
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const std::string_view t = text;

  size_t lead = 0;
  while (lead < t.size()) {
    const size_t w = space_at(t.substr(lead));
    if (!w) break;
    lead += w;
  }
  if (t.substr(lead).starts_with(";:")) return DialectKind::Dmpl;

  bool hpgl = false;
  for (std::string_view token : {"IN", "PU", "PD", "PA", "SP"}) {
    for (size_t at = t.find(token); at != std::string_view::npos && !hpgl; at = t.find(token, at + 1))
      hpgl = ends_command(t, at + token.size());
    if (hpgl) break;
  }

  if (t.find('\x03') != std::string_view::npos) {
    const bool label = t.find("LB") != std::string_view::npos;
    if (!label) return DialectKind::Gpgl;
    if (!hpgl) return std::nullopt;
  } else if (!hpgl) {
    return std::nullopt;
  }
  if (t.find(";!") != std::string_view::npos || (!t.empty() && t.front() == '!')) return DialectKind::CammGl;
  return DialectKind::Hpgl;
}

}  // namespace corvel_core::cutter::dialect
