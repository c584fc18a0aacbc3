// vask/product/text.hpp: the small UTF-8 text routines the product layer needs.
//
//   valid_utf8        whether bytes are well-formed UTF-8 (no surrogates, no overlongs)
//   utf8_lossy        bytes as UTF-8, each ill-formed sequence replaced by U+FFFD
//   cut_chars         the first N characters (Unicode scalar values) of a text
//   lower             the text lower-cased character by character (simple case mapping)
//   lower_full        the text's full Unicode lower case by the root rules: a word's final
//                     capital sigma becomes "ς", "İ" an "i" and a combining dot
//   split_whitespace  the words of a text, split at Unicode white space
//
// Texts are std::string holding UTF-8; none of these throws on ill-formed input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vask_product::text {

bool valid_utf8(std::string_view bytes);
std::string utf8_lossy(std::string_view bytes);

// Keeps the first `max_chars` characters; a text that is not valid UTF-8 counts every byte
// that does not continue a sequence as one character.
std::string cut_chars(std::string_view s, size_t max_chars);

std::string lower(std::string_view s);
std::string lower_full(std::string_view s);
std::vector<std::string> split_whitespace(std::string_view s);

}  // namespace vask_product::text
