#include "vask/update/internal/text.hpp"
#include "vask/base/utf8.hpp"

#include <cstdint>
#include <optional>

namespace vask_update::internal {
namespace {

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point starting at `at`; nothing for a malformed sequence.
std::optional<char32_t> decode_at(std::string_view s, size_t at, size_t& len) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[at + k]); };
  const uint8_t lead = b(0);
  if (lead < 0x80) {
    len = 1;
    return lead;
  }
  char32_t c;
  char32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) len = 2, c = lead & 0x1F, min = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) len = 3, c = lead & 0x0F, min = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) len = 4, c = lead & 0x07, min = 0x10000;
  else return std::nullopt;
  if (at + len > s.size()) return std::nullopt;
  for (size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b(k) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return c;
}

// Start of the code point that ends just before `end`: at most 3 continuation bytes back.
size_t start_before(std::string_view s, size_t end) {
  size_t at = end - 1;
  while (at > 0 && end - at < 4 && (static_cast<uint8_t>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::string_view trim_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len = 0;
    const auto c = decode_at(text, begin, len);
    if (!c || !is_space(*c)) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    const size_t at = start_before(text, end);
    size_t len = 0;
    const auto c = decode_at(text, at, len);
    if (!c || at + len != end || !is_space(*c)) break;
    end = at;
  }
  return text.substr(begin, end - begin);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::string out;
  size_t at = 0;
  for (size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(text, at, hit - at);
    out.append(to);
  }
  out.append(text, at);
  return out;
}

bool valid_utf8(std::string_view s) { return vask_base::valid_utf8(s); }

}  // namespace vask_update::internal
