// vask/update/internal/text.hpp: the few text rules the update code shares.
//
//   trim_space     strips Unicode white space (the White_Space property) from both ends
//   replace_all    every occurrence of a text replaced, left to right
//   valid_utf8     whether bytes are well-formed UTF-8 (no surrogates, overlongs or values
//                  past U+10FFFF)
#pragma once

#include <string>
#include <string_view>

namespace vask_update::internal {

std::string_view trim_space(std::string_view text);
std::string replace_all(std::string text, std::string_view from, std::string_view to);
bool valid_utf8(std::string_view text);

}  // namespace vask_update::internal
