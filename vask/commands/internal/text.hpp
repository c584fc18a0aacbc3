// vask/commands/internal/text.hpp: the Unicode text rules of the command framework.
//
//   decode / encode   UTF-8 to code points and back; a byte that starts no valid sequence
//                     decodes as U+FFFD
//   is_space          the White_Space property
//   is_alnum          ASCII letters and digits, and what Unicode counts as alphabetic or numeric
//   trim              strips white space from both ends
//   lower             full Unicode lower case (ASCII text takes a fast path)
//   char_count        the number of code points
//   same_ascii_case   equal when ASCII letters are compared without case
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vask_commands::internal {

std::u32string decode(std::string_view text);
std::string encode(std::u32string_view text);

bool is_space(char32_t c);
bool is_alnum(char32_t c);

std::string_view trim(std::string_view text);
std::string lower(std::string_view text);
size_t char_count(std::string_view text);
bool same_ascii_case(std::string_view a, std::string_view b);

// Pieces of `text` between white space, empty pieces dropped.
std::vector<std::u32string_view> split_space(std::u32string_view text);
// Pieces of `text` between characters that are not alphanumeric; empty pieces kept unless
// `drop_empty`.
std::vector<std::u32string_view> split_words(std::u32string_view text, bool drop_empty = false);

}  // namespace vask_commands::internal
