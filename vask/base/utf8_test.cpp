#include "vask/base/utf8.hpp"

#include <gtest/gtest.h>

namespace vask_base {
namespace {

TEST(Utf8Offsets, CharactersAndBytesOfMixedWidths) {
  const std::string s = "a\u00e9\u2713\U0001F600b";  // 1, 2, 3, 4 and 1 bytes
  EXPECT_EQ(utf8_chars(s), 5u);
  const size_t bytes_before[] = {0, 1, 3, 6, 10, 11};
  for (size_t c = 0; c <= 5; ++c) {
    EXPECT_EQ(utf8_byte_of_char(s, c), bytes_before[c]) << c;
    EXPECT_EQ(utf8_char_of_byte(s, bytes_before[c]), c) << c;
  }
  EXPECT_EQ(utf8_byte_of_char(s, 99), s.size());
  EXPECT_EQ(utf8_char_of_byte(s, 99), 5u);
  EXPECT_EQ(utf8_chars(""), 0u);
}

}  // namespace
}  // namespace vask_base
