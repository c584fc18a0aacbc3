/*
 * Checks the JSON form of a RIP's result in both directions. One fixed result is written, read
 * back and searched for its keys; then edited copies of that text are read again, each reduced to
 * a word or an error message. The edits search the writer's own output, so a change in its spacing
 * or number format breaks them too.
 */
#include "core/pipeline/result.hpp"

#include <gtest/gtest.h>

#include "vask/base/error.hpp"

namespace corvel_core::pipeline {
namespace {

RipResult sample() {
  RipResult r;
  r.width_px = 8504;
  r.lines = 28346;
  r.width_mm = sheet_mm(8504, 720);
  r.length_mm = sheet_mm(28346, 720);
  r.ink.film_m = r.length_mm / 1000;
  r.seconds = 0.1;
  r.color = "built-in CMYK";
  return r;
}

// An error without a position keeps its whole text, since find then gives npos and substr takes
// everything.
std::string outcome(const std::string& text) {
  try {
    const RipResult r = vask_base::from_json<RipResult>(text);
    return r == sample() ? "same" : "other";
  } catch (const vask_base::Error& e) {
    // Positions belong to the JSON reader; the message is the record's.
    const std::string text = e.display();
    return "error: " + text.substr(0, text.find(" at line "));
  }
}

// The millimetres come from the pixel counts; the floats read back exactly.
TEST(RipResultRecord, WrittenWithEveryKeyAndReadBack) {
  const RipResult r = sample();
  EXPECT_EQ(vask_base::from_json<RipResult>(vask_base::to_json(r)), r);
  const std::string text = vask_base::to_json(r);
  EXPECT_NE(text.find("\"width_mm\": 300.0022222222222,\n  \"length_mm\": 999.9838888888889,\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  \"color\": \"built-in CMYK\",\n  \"warnings\": []\n}"), std::string::npos) << text;
  // The line break and exactly two spaces before a key match the outer object's keys only, not
  // deeper ones; the first match is at 1, just past the brace, so starting from 0 holds.
  size_t at = 0;
  for (const char* key : {"\"prn\"", "\"width_px\"", "\"lines\"", "\"width_mm\"", "\"length_mm\"", "\"ink\"",
                          "\"seconds\"", "\"color\"", "\"warnings\""}) {
    const size_t next = text.find(std::string("\n  ") + key);
    ASSERT_NE(next, std::string::npos) << key;
    EXPECT_GT(next, at) << key;
    at = next;
  }
}

TEST(RipResultRecord, ReadingRules) {
  const std::string full = vask_base::to_json(sample());
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = full;
    const size_t at = t.find(from);
    // A pattern that isn't found fails the test by name; otherwise the unedited text would quietly
    // read as "same".
    if (at == std::string::npos) ADD_FAILURE() << from;
    else t.replace(at, from.size(), to);
    return t;
  };
  const size_t ink_at = full.find("  \"ink\": {"), seconds_at = full.find("  \"seconds\"");
  const size_t color_at = full.find("  \"color\""), warnings_at = full.find("  \"warnings\"");
  std::string no_ink_nor_color = full;
  // The later key goes first, so the offsets of the earlier one still hold.
  no_ink_nor_color.erase(color_at, warnings_at - color_at).erase(ink_at, seconds_at - ink_at);
  // 4294967295 is the largest u32, so it reads but differs from 8504, while one more is refused.
  // With two keys gone, the first declared is the one named.
  const std::pair<std::string, std::string> cases[] = {
      {full, "same"},
      {replaced("\"seconds\": 0.1,", "\"extra\": {\"a\": [1, null]}, \"seconds\": 0.1,"), "same"},
      {replaced("\"seconds\": 0.1,", ""), "error: missing field `seconds`"},
      {no_ink_nor_color, "error: missing field `ink`"},
      {replaced("\"seconds\": 0.1,", "\"seconds\": 0.1, \"seconds\": 0.1,"), "error: duplicate field `seconds`"},
      {replaced("\"width_px\": 8504", "\"width_px\": 4294967295"), "other"},
      {replaced("\"width_px\": 8504", "\"width_px\": 4294967296"),
       "error: invalid value: integer `4294967296`, expected u32"},
      {replaced("\"lines\": 28346", "\"lines\": -1"), "error: invalid value: integer `-1`, expected u32"},
      {replaced("\"seconds\": 0.1", "\"seconds\": 1"), "other"},
      {replaced("\"color\": \"built-in CMYK\"", "\"color\": 5"), "error: invalid type: integer `5`, expected a string"},
      {"[1]", "error: invalid type: integer `1`, expected struct PrnSummary"},
      {"[]", "error: invalid length 0, expected struct RipResult with 9 elements"},
      {"5", "error: invalid type: integer `5`, expected struct RipResult"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(outcome(text), want) << text;
}

}  // namespace
}  // namespace corvel_core::pipeline
