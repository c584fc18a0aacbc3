// vask/ui/ui_text.hpp: the kit's own words, by text id.
//
//   tr_by_id     the English text of an id ("ui.ok" → "OK"); an unknown id shows itself.
//                Binary search over a constant table sorted by byte order; no allocation
//   interpolate  fills "{name}" placeholders from (name, value) pairs in one pass; the first
//                pair of a name wins, values are never expanded again, an unknown or unclosed
//                placeholder stays as written
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vask_ui::ui_text {

struct Entry {
  std::string_view id;
  std::string_view text;
};

std::span<const Entry> entries();

std::string_view tr_by_id(std::string_view id);

using Pair = std::pair<std::string_view, std::string_view>;
std::string interpolate(std::string_view templ, std::span<const Pair> pairs);
inline std::string interpolate(std::string_view templ, std::initializer_list<Pair> pairs) {
  return interpolate(templ, std::span<const Pair>(pairs.begin(), pairs.size()));
}

}  // namespace vask_ui::ui_text
