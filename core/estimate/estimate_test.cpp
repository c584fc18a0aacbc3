/*
 * Checks the ink and film estimate and its JSON form. A small made-up printer with round volumes
 * and prices feeds estimate, and the results are compared with sums worked out by hand or repeated
 * in the test. The JSON tests then write an estimate and read it back, and go through the ways in
 * which a document is accepted or refused.
 */
#include "core/estimate/estimate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vask/base/error.hpp"

namespace corvel_core::estimate {
namespace {

// Prices rise by 0.2 per channel, so a mixed-up channel shows in the cost. The name table has six
// entries, so channels must not be above 6.
config::PrinterConfig printer(size_t channels) {
  config::PrinterConfig p;
  p.name = "test";
  const char* names[] = {"C", "M", "Y", "K", "W", "R"};
  for (size_t i = 0; i < channels; ++i) {
    config::ChannelDef def;
    def.name = names[i];
    def.price_per_ml = 0.2 * static_cast<double>(i + 1);
    p.channels.push_back(def);
  }
  p.drops.level_volume_pl = {4, 8, 12};
  p.roll.film_price_per_m = 3.5;
  return p;
}

TEST(Estimate, ChannelMillilitresCostAndFilm) {
  // 4, 4 and 3 million pl make 11 million pl = 0.011 ml, which costs 0.0022 at 0.2 per ml. The 999
  // at level 0 must not show up anywhere. Film is 1.25 m × 3.5 = 4.375.
  const std::vector<std::array<uint64_t, 4>> counts{{999, 1'000'000, 500'000, 250'000}};
  const InkEstimate e = estimate(printer(1), counts, 1.25);
  ASSERT_EQ(e.channels.size(), 1u);
  EXPECT_EQ(e.channels[0].name, "C");
  EXPECT_EQ(e.channels[0].drops, (std::array<uint64_t, 3>{1'000'000, 500'000, 250'000}));  // level 0 dropped
  EXPECT_DOUBLE_EQ(e.channels[0].ml, 0.011);
  EXPECT_DOUBLE_EQ(e.channels[0].cost, 0.0022);
  EXPECT_DOUBLE_EQ(e.total_ml, 0.011);
  EXPECT_DOUBLE_EQ(e.ink_cost, 0.0022);
  EXPECT_DOUBLE_EQ(e.film_m, 1.25);
  EXPECT_DOUBLE_EQ(e.film_cost, 4.375);
  EXPECT_DOUBLE_EQ(e.total_cost, 0.0022 + 4.375);
}

TEST(Estimate, ShorterListSetsChannelCountAndSumsFollowChannelOrder) {
  struct Case {
    size_t channels;
    size_t counts;
    size_t expected;
  };
  // Fewer counts than channels, fewer channels than counts, then none of either; the last two must
  // give an empty list and not an error.
  for (const Case& c : {Case{6, 4, 4}, Case{2, 5, 2}, Case{0, 3, 0}, Case{4, 0, 0}}) {
    std::vector<std::array<uint64_t, 4>> counts(c.counts);
    // Level 2 stays at zero. The first channel has 1 small and 1000 large drops: 4 + 12,000 =
    // 12,004 pl.
    for (size_t i = 0; i < c.counts; ++i) counts[i] = {0, i + 1, 0, 1000 * (i + 1)};
    const InkEstimate e = estimate(printer(c.channels), counts, 2);
    ASSERT_EQ(e.channels.size(), c.expected) << c.channels << " " << c.counts;
    double ml = 0, cost = 0;
    for (size_t i = 0; i < c.expected; ++i) {
      const double want = (4.0 * static_cast<double>(i + 1) + 12.0 * 1000.0 * static_cast<double>(i + 1)) * 1e-9;
      EXPECT_DOUBLE_EQ(e.channels[i].ml, want);
      ml += e.channels[i].ml;
      cost += e.channels[i].cost;
    }
    // Exact comparison works because the test adds the same values in the same order as estimate;
    // another order could differ in the last bit.
    EXPECT_EQ(e.total_ml, ml);
    EXPECT_EQ(e.ink_cost, cost);
    EXPECT_EQ(e.film_cost, 7.0);
    // Without channels the film is still charged, 2 m × 3.5 = 7.
    if (c.expected == 0) {
      EXPECT_EQ(e.total_cost, e.film_cost);
    }
  }
}

TEST(EstimateJson, KeysInOrderAndRoundTrip) {
  // The second channel has no drops, which provides the whole number zero that the "0.0" check
  // below looks for.
  const std::vector<std::array<uint64_t, 4>> counts{{0, 1'000'000, 500'000, 250'000}, {0, 0, 0, 0}};
  const InkEstimate e = estimate(printer(2), counts, 1.25);
  const std::string text = vask_base::to_json(e);
  const char* keys[] = {"\"channels\"", "\"name\"", "\"drops\"", "\"ml\"",         "\"cost\"",
                        "\"total_ml\"", "\"ink_cost\"", "\"film_m\"", "\"film_cost\"", "\"total_cost\""};
  size_t at = 0;
  // Each search starts where the last key was found, so a key written too early is missed. The
  // quotes are part of the pattern, which keeps "ml" from matching inside "total_ml".
  for (const char* k : keys) {
    const size_t found = text.find(k, at);
    ASSERT_NE(found, std::string::npos) << k << " in\n" << text;
    at = found;
  }
  EXPECT_NE(text.find("\n  \"total_ml\""), std::string::npos) << text;  // two-space indent
  EXPECT_NE(text.find("\"film_m\": 1.25"), std::string::npos) << text;
  EXPECT_NE(text.find("\"ml\": 0.0,"), std::string::npos) << text;  // a double keeps its fraction
  // Doubles are compared exactly, so the text must carry enough digits to restore the same values.
  EXPECT_EQ(vask_base::from_json<InkEstimate>(text), e);
}

TEST(EstimateJson, ReadingRules) {
  const std::string channel = R"({"name": "C", "drops": [1, 2, 3], "ml": 0.5, "cost": 1.0})";
  // Wraps a valid channel, so rows that use it differ only in the outer keys.
  const auto doc = [&](std::string body) { return "{\"channels\": [" + channel + "], " + body + "}"; };
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // One row reads, despite its unknown key "note". The others break one rule each: a missing or
  // repeated key, two or four drops instead of three, 1.0 where an integer is due, 2^64, which is
  // one past the largest uint64_t, and a negative count.
  const std::vector<Case> cases{
      {doc(R"("total_ml": 1.0, "ink_cost": 2.0, "film_m": 3.0, "total_cost": 5.0)"), "missing field `film_cost`"},
      {doc(R"("total_ml": 1.0, "ink_cost": 2.0, "film_m": 3.0, "film_cost": 2.0, "total_cost": 5.0, "note": 1)"), ""},
      {doc(R"("total_ml": 1.0, "total_ml": 1.0, "ink_cost": 2.0, "film_m": 3.0, "film_cost": 2.0, "total_cost": 5.0)"),
       "duplicate field `total_ml`"},
      {R"({"channels": [{"name": "C", "drops": [1, 2], "ml": 0.5, "cost": 1.0}], "total_ml": 1.0, "ink_cost": 2.0,
          "film_m": 3.0, "film_cost": 2.0, "total_cost": 5.0})",
       "invalid length 2"},
      {R"({"channels": [{"name": "C", "drops": [1, 2, 3, 4], "ml": 0.5, "cost": 1.0}], "total_ml": 1.0, "ink_cost": 2.0,
          "film_m": 3.0, "film_cost": 2.0, "total_cost": 5.0})",
       "invalid length 4"},
      {R"({"channels": [{"name": "C", "drops": [1.0, 2, 3], "ml": 0.5, "cost": 1.0}], "total_ml": 1.0, "ink_cost": 2.0,
          "film_m": 3.0, "film_cost": 2.0, "total_cost": 5.0})",
       "expected u64"},
      {R"({"channels": [{"name": "C", "drops": [18446744073709551616, 2, 3], "ml": 0.5, "cost": 1.0}], "total_ml": 1.0,
          "ink_cost": 2.0, "film_m": 3.0, "film_cost": 2.0, "total_cost": 5.0})",
       "expected u64"},
      {R"({"channels": [{"name": "C", "drops": [1, 2, -3], "ml": 0.5, "cost": 1.0}], "total_ml": 1.0, "ink_cost": 2.0,
          "film_m": 3.0, "film_cost": 2.0, "total_cost": 5.0})",
       "invalid value"},
      {R"({"channels": [{"name": "C", "drops": [1, 2, 3], "ml": 0.5}], "total_ml": 1.0, "ink_cost": 2.0,
          "film_m": 3.0, "film_cost": 2.0, "total_cost": 5.0})",
       "missing field `cost`"},
  };
  for (const Case& c : cases) {
    if (c.error.empty()) {
      const InkEstimate e = vask_base::from_json<InkEstimate>(c.text);
      EXPECT_EQ(e.film_cost, 2.0);
      ASSERT_EQ(e.channels.size(), 1u);
      EXPECT_EQ(e.channels[0].drops, (std::array<uint64_t, 3>{1, 2, 3}));
      continue;
    }
    try {
      (void)vask_base::from_json<InkEstimate>(c.text);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "read: " << c.text;
    } catch (const vask_base::Error& err) {
      // Looks for the expected words anywhere in the message, so text around them may change.
      EXPECT_NE(err.display().find(c.error), std::string::npos) << err.display();
    }
  }
}

}  // namespace
}  // namespace corvel_core::estimate
