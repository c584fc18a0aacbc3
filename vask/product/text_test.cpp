/*
 * Checks the UTF-8 helpers on short byte strings written as hex escapes, each paired with its
 * exact result. The first table runs each input through both valid_utf8 and utf8_lossy, which
 * share one decoder.
 */
#include "vask/product/text.hpp"

#include <gtest/gtest.h>

namespace vask_product::text {
namespace {

const std::string kFffd = "\xef\xbf\xbd";

TEST(Utf8, ValidityAndLossyReplacement) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
    const char* why;
  };
  // The number of replacements depends on how far a sequence was valid. E2 8C is a good start cut
  // short, so two bytes give one; after ED the second byte may be at most 9F, so A0 fails at once
  // and all three bytes are replaced singly.
  const Case cases[] = {
      {"plain", true, "plain", "ASCII"},
      {"caf\xc3\xa9 \xe2\x8c\x98 \xf0\x9f\x99\x82", true, "caf\xc3\xa9 \xe2\x8c\x98 \xf0\x9f\x99\x82", "2, 3, 4 bytes"},
      {"a\xffz", false, "a" + kFffd + "z", "a byte that never starts a character"},
      {"\xc0\xaf", false, kFffd + kFffd, "overlong slash: two bad bytes"},
      {"\xed\xa0\x80", false, kFffd + kFffd + kFffd, "a surrogate"},
      {"\xe2\x8c", false, kFffd, "a truncated sequence is one replacement"},
      {"\xe2\x8cz", false, kFffd + "z", "truncated, then ASCII"},
      {"\xf4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd, "above U+10FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_utf8(c.in), c.valid) << c.why;
    EXPECT_EQ(utf8_lossy(c.in), c.lossy) << c.why;
  }
}

TEST(Utf8, CutCountsCharactersNotBytes) {
  EXPECT_EQ(cut_chars("h\xc3\xa9llo", 2), "h\xc3\xa9");
  EXPECT_EQ(cut_chars("\xf0\x9f\x99\x82\xf0\x9f\x99\x82", 1), "\xf0\x9f\x99\x82");
  EXPECT_EQ(cut_chars("abc", 3), "abc");
  EXPECT_EQ(cut_chars("abc", 0), "");
}

TEST(Utf8, LowerAndSplit) {
  EXPECT_EQ(lower("Dark MODE \xc3\x89t\xc3\xa9"), "dark mode \xc3\xa9t\xc3\xa9");
  // U+00A0 and U+3000 separate words too, and white space at either end adds no empty word.
  EXPECT_EQ(split_whitespace("  one\ttwo\xc2\xa0three\xe3\x80\x80"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(split_whitespace(" \n ").empty());
}

}  // namespace
}  // namespace vask_product::text
