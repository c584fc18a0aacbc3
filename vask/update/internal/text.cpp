/*
 * Provides small text helpers, leaving trimming and the UTF-8 check to vask_base and replacing in
 * one pass.
 */
#include "vask/update/internal/text.hpp"
#include "vask/base/utf8.hpp"

namespace vask_update::internal {

std::string_view trim_space(std::string_view text) { return vask_base::trim_white_space(text); }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // An empty `from` would match without moving on, and the loop would never end.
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
