/*
 * Checks both version readings against tables of texts, so a new case is one more row. The strict
 * table compares whole optionals, which tells a refused text from 0.0.0. The loose table gives 1.2
 * and 1.2.0 both ways round, since neither is newer than the other.
 */
#include "vask/update/version.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vask_update {
namespace {

TEST(Version, ReadsExactlyThreeNumbers) {
  struct Case {
    std::string text;
    std::optional<Triple> want;
  };
  // A + is dropped once and only at a piece's front: 3+build keeps its + and fails the digit test,
  // as does the +2 left over from ++2. 4294967295 is the largest uint32_t, so one more is refused.
  const Case cases[] = {
      {"1.2.3", Triple{1, 2, 3}},
      {"\t2.0.1\n", Triple{2, 0, 1}},
      {"\u00a0\u30001.2.3\u2028", Triple{1, 2, 3}},  // Unicode blanks around it
      {"+1.+2.+3", Triple{1, 2, 3}},
      {"01.02.03", Triple{1, 2, 3}},
      {"4294967295.0.0", Triple{4294967295u, 0, 0}},
      {"4294967296.0.0", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3.", std::nullopt},
      {".1.2.3", std::nullopt},
      {"1..2", std::nullopt},
      {"1.-2.3", std::nullopt},
      {"1.2.-3", std::nullopt},
      {"1. 2.3", std::nullopt},
      {"1.2.3+build", std::nullopt},
      {"1.2.3-beta", std::nullopt},
      {"v1.2.3", std::nullopt},
      {"1.++2.3", std::nullopt},
      {"1.+.3", std::nullopt},
      {"1.2.3\xff", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(version(c.text), c.want) << c.text;
}

TEST(Version, TriplesOrderFieldByField) {
  EXPECT_LT((Triple{0, 9, 9}), (Triple{1, 0, 0}));
  EXPECT_LT((Triple{1, 2, 9}), (Triple{1, 3, 0}));
  EXPECT_LT((Triple{1, 2, 3}), (Triple{1, 2, 4}));
}

TEST(Version, NewerLoose) {
  struct Case {
    std::string candidate, reference;
    bool newer;
  };
  // 2.0-1 splits into 2, 0, 1 and beats 2.0, which is padded to 2, 0, 0.
  const Case cases[] = {
      {"1.2.4", "1.2.3", true},
      {"1.2.3", "1.2.3", false},
      {"1.2", "1.2.0", false},
      {"1.2.0", "1.2", false},
      {"1.2.0.1", "1.2", true},
      {"1.10", "1.9", true},
      {"1.9", "1.10", false},
      {"2.0+5", "2.0.4", true},   // "+" separates like "."
      {"2.0-1", "2.0", true},
      {"2.0-beta", "2.0", false},  // the word counts as 0
      {"1..2", "1.0.2", false},    // the empty piece counts as 0
      {" 1.3", "1.2", false},      // a blank makes the first piece 0
      {"v2.0", "1.0", false},
      {"18446744073709551615", "1", true},
      {"18446744073709551616", "1", false},  // too big: counts as 0
      {"1.2.3", "1.2.3-beta", false},
      {"", "0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(newer_loose(c.candidate, c.reference), c.newer) << c.candidate << " vs " << c.reference;
}

}  // namespace
}  // namespace vask_update
