#include "vask/base/utf8.hpp"

#include <gtest/gtest.h>

namespace vask_base {
namespace {

TEST(Utf8Trim, UnicodeWhiteSpaceAtEitherEnd) {
  struct Case {
    std::string text, trimmed;
  };
  const Case cases[] = {
      {" \t\n\v\f\rx y\r\n", "x y"},
      {"\u00a0\u2003builtin\u3000\u0085", "builtin"},
      {"\u2028\u202f\u205f\u1680", ""},
      {"", ""},
      {"\u00e9t\u00e9", "\u00e9t\u00e9"},          // letters of two bytes stay
      {"\u200bx\u200b", "\u200bx\u200b"},          // a zero-width space isn't white space
      {"\xc0\xa0x\xe0\x80\xa0", "\xc0\xa0x\xe0\x80\xa0"},  // overlong spaces aren't either
      {"x\xa0", "x\xa0"},                                // nor is a lone continuation byte
      {"\xc2", "\xc2"},                                  // or a cut-off sequence
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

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
