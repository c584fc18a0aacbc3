#include "core/curves/shaper.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace corvel_core::curves {
namespace {

using Cmyk = std::array<uint8_t, 4>;

config::InkLimits limits(std::array<float, 4> cmyk, float total, std::map<std::string, float> channels = {}) {
  config::InkLimits l;
  l.cmyk_percent = cmyk;
  l.total_percent = total;
  l.channel_percent = std::move(channels);
  return l;
}

uint8_t byte_of(double fraction) { return static_cast<uint8_t>(std::lround(fraction * 255.0)); }

TEST(InkShaper, ChannelLimitsThenTotalLimit) {
  // C 80 %, total 250 %: full C, M, Y, K limit to 0.8, 1, 1, 1 (sum 3.8), then all scale by
  // 2.5 / 3.8 before the (identity) curves.
  const InkShaper s = InkShaper::with_extras(limits({80, 100, 100, 100}, 250), nullptr, {});
  const double f = 2.5 / 3.8;
  const Cmyk want = {byte_of(0.8 * f), byte_of(f), byte_of(f), byte_of(f)};
  EXPECT_EQ(want, (Cmyk{134, 168, 168, 168}));
  EXPECT_EQ(s.apply({255, 255, 255, 255}), want);

  std::array<uint8_t, 4> out{};
  s.apply_extended({1, 1, 1, 1}, {}, out, {});
  EXPECT_EQ(out, want);

  // Under the total, only the channel limit acts: it scales, it doesn't clip.
  EXPECT_EQ(s.apply({255, 0, 0, 0}), (Cmyk{204, 0, 0, 0}));
  EXPECT_EQ(s.apply({128, 0, 0, 0}), (Cmyk{102, 0, 0, 0}));
  EXPECT_EQ(s.apply({0, 0, 0, 0}), (Cmyk{0, 0, 0, 0}));
}

TEST(InkShaper, LimitsAreClamped) {
  struct Case {
    config::InkLimits limits;
    std::vector<std::string> extras;
    std::array<float, 4> process;
    float total;
  };
  const Case cases[] = {
      {limits({100, 100, 100, 100}, 400), {}, {1, 1, 1, 1}, 4},
      {limits({150, -20, 50, 100}, 900), {}, {1, 0, 0.5, 1}, 4},
      {limits({100, 100, 100, 100}, 900), {"Or", "G"}, {1, 1, 1, 1}, 6},
      {limits({100, 100, 100, 100}, -5), {}, {1, 1, 1, 1}, 0},
  };
  for (const Case& c : cases) {
    const InkShaper s = InkShaper::with_extras(c.limits, nullptr, c.extras);
    EXPECT_EQ(s.process_limits(), c.process);
    EXPECT_EQ(s.total_limit(), c.total);
  }
  const InkShaper s = InkShaper::with_extras(limits({100, 100, 100, 100}, 400, {{"Or", 60}, {"W", 300}}),
                                             nullptr, {"Or", "G", "W"});
  EXPECT_EQ(s.extra_limits(), (std::vector<float>{0.6f, 1.0f, 1.0f})) << "G has no limit of its own: 100 %";
}

TEST(InkShaper, CurvesBendAfterTheLimits) {
  CurvesFile curves;
  curves.channels["C"] = {{0, 0}, {1, 0.5}};  // halves cyan
  curves.channels["c"] = {{0, 0}, {1, 0}};    // another channel: names are exact
  curves.channels["Or"] = {{0, 1}, {1, 1}};   // orange always full
  const InkShaper s = InkShaper::with_extras(limits({50, 100, 100, 100}, 400), &curves, {"Or"});
  // C: 255 → limit 0.5 → curve 0.25 → 64. M, Y, K: identity.
  EXPECT_EQ(s.apply({255, 255, 10, 0}), (Cmyk{64, 255, 10, 0}));
  std::array<uint8_t, 4> out{};
  std::array<uint8_t, 1> extra{};
  s.apply_extended({1, 1, 0.5f, 0}, std::vector<float>{0.0f}, out, extra);
  EXPECT_EQ(out, (Cmyk{64, 255, 128, 0}));
  EXPECT_EQ(extra[0], 255);
}

// calibrate linearize upper-cases the channel names of the measurement sheet, so the curve it
// makes for a printer's "Orange" channel is filed as "ORANGE"; that curve bends Orange.
TEST(InkShaper, ExtraChannelTakesTheCurveCalibrateFiledForIt) {
  const std::vector<Point> half = {{0, 0}, {1, 0.5}}, full = {{0, 1}, {1, 1}};
  struct Case {
    std::string why;
    std::map<std::string, std::vector<Point>> channels;
    uint8_t want;  // Orange at 100 %
    std::vector<std::string> untaken;  // what calibration warns is never applied
  };
  const Case cases[] = {
      {"filed upper-cased", {{"ORANGE", half}}, 128, {}},
      {"exact name", {{"Orange", half}}, 128, {}},
      {"the exact name comes first", {{"Orange", half}, {"ORANGE", full}}, 128, {"ORANGE"}},
      {"another channel's curve", {{"GREEN", half}}, 255, {"GREEN"}},
      {"lower case is another name", {{"orange", half}}, 255, {"orange"}},
  };
  for (const Case& c : cases) {
    CurvesFile curves;
    curves.channels = c.channels;
    const InkShaper s = InkShaper::with_extras(limits({100, 100, 100, 100}, 500), &curves, {"Orange"});
    std::array<uint8_t, 4> out{};
    std::array<uint8_t, 1> extra{};
    s.apply_extended({0, 0, 0, 0}, std::vector<float>{1.0f}, out, extra);
    EXPECT_EQ(extra[0], c.want) << c.why;
    const std::string names[] = {"Orange"};
    EXPECT_EQ(untaken(curves, names), c.untaken) << c.why;
  }
}

TEST(InkShaper, BytesMatchThePlainRule) {
  // apply() against the rule as written: each channel by its limit, all scaled when the sum
  // passes the total, then the curve; every byte of each channel alone and a spread of mixes,
  // under and over totals of several sizes, with and without curves.
  CurvesFile bent;
  bent.channels["C"] = {{0, 0}, {0.3, 0.5}, {1, 0.9}};
  bent.channels["K"] = {{0, 0.1}, {1, 1}};
  const auto plain = [](const InkShaper& s, Cmyk in) {
    std::array<float, 4> v;
    float sum = 0.0f;
    for (size_t c = 0; c < 4; ++c) {
      v[c] = static_cast<float>(in[c]) / 255.0f * s.process_limits()[c];
      sum += v[c];
    }
    if (sum > 0.0f && sum > s.total_limit())
      for (float& x : v) x *= s.total_limit() / sum;
    Cmyk out;
    for (size_t c = 0; c < 4; ++c) out[c] = lookup(s.process_tables()[c], v[c]);
    return out;
  };
  std::vector<Cmyk> inputs;
  for (uint32_t b = 0; b < 256; ++b)
    for (size_t c = 0; c < 4; ++c) {
      Cmyk one{};
      one[c] = static_cast<uint8_t>(b);
      inputs.push_back(one);
    }
  uint32_t r = 7;
  for (int i = 0; i < 20000; ++i) {
    r = r * 1103515245u + 12345u;
    inputs.push_back({static_cast<uint8_t>(r >> 24), static_cast<uint8_t>(r >> 16), static_cast<uint8_t>(r >> 8),
                      static_cast<uint8_t>(r >> 4)});
  }
  for (const CurvesFile* curves : {static_cast<const CurvesFile*>(nullptr), static_cast<const CurvesFile*>(&bent)})
    for (float total : {400.0f, 280.0f, 150.0f, 0.0f})
      for (const auto& each : {std::array<float, 4>{100, 100, 100, 100}, std::array<float, 4>{80, 63.7f, 100, 95}}) {
        const InkShaper s = InkShaper::with_extras(limits(each, total), curves, {});
        for (const Cmyk& in : inputs)
          ASSERT_EQ(s.apply(in), plain(s, in)) << int(in[0]) << " " << int(in[1]) << " " << int(in[2]) << " "
                                               << int(in[3]) << " total " << total;
      }
}

TEST(InkShaper, TotalLimitCountsExtras) {
  const InkShaper s = InkShaper::with_extras(limits({100, 100, 100, 100}, 200, {{"Or", 50}}), nullptr, {"Or"});
  std::array<uint8_t, 4> out{};
  std::array<uint8_t, 1> extra{};
  // 1 + 1 + 0 + 0 + 0.5 × 1 = 2.5 > 2: everything scales by 0.8.
  s.apply_extended({1, 1, 0, 0}, std::vector<float>{1.0f}, out, extra);
  EXPECT_EQ(out, (Cmyk{204, 204, 0, 0}));
  EXPECT_EQ(extra[0], 102);
  // Inputs are clamped first; NaN counts as none.
  s.apply_extended({2, -1, std::numeric_limits<float>::quiet_NaN(), 0}, std::vector<float>{-3.0f}, out, extra);
  EXPECT_EQ(out, (Cmyk{255, 0, 0, 0}));
  EXPECT_EQ(extra[0], 0);
}

TEST(InkShaper, ExtendedUsesAtMostSixteenExtras) {
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back("X" + std::to_string(i));
  const InkShaper s = InkShaper::with_extras(limits({100, 100, 100, 100}, 2400), nullptr, names);
  const std::vector<float> values(20, 0.5f);
  std::vector<uint8_t> out_extras(20, 0xAA);
  std::array<uint8_t, 4> out{};
  s.apply_extended({0, 0, 0, 0}, values, out, out_extras);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(out_extras[i], i < 16 ? 128 : 0xAA) << i;
}

TEST(InkShaper, ExtendedNeverGoesPastTablesOrOutputs) {
  // Two extra tables but five values; an output of three bytes for them. Only two are shaped,
  // and the values beyond the tables don't count toward the total.
  const InkShaper s = InkShaper::with_extras(limits({100, 100, 100, 100}, 300), nullptr, {"A", "B"});
  const std::vector<float> values = {1, 1, 1, 1, 1};
  std::vector<uint8_t> out_extras(3, 0xAA);
  std::array<uint8_t, 4> out{};
  s.apply_extended({0.5f, 0, 0, 0}, values, out, out_extras);
  EXPECT_EQ(out_extras, (std::vector<uint8_t>{255, 255, 0xAA}));
  EXPECT_EQ(out[0], 128);
  // An output shorter than the tables: only what fits is written.
  std::vector<uint8_t> one(1, 0xAA);
  s.apply_extended({0, 0, 0, 0}, values, out, one);
  EXPECT_EQ(one[0], 255);
  // A short CMYK output gets its first bytes only.
  std::vector<uint8_t> two(2, 0xAA);
  s.apply_extended({1, 1, 0, 0}, {}, two, {});
  EXPECT_EQ(two, (std::vector<uint8_t>{255, 255}));
}

TEST(Lookup, InterpolatesBetweenEntries) {
  Table t{};
  for (size_t i = 0; i < t.size(); ++i) t[i] = i < 128 ? 0.0f : 1.0f;
  EXPECT_EQ(lookup(t, 127.0f / 255.0f), 0);
  EXPECT_EQ(lookup(t, 127.5f / 255.0f), 128);  // halfway between 0 and 1: 127.5 rounds up
  EXPECT_EQ(lookup(t, 128.0f / 255.0f), 255);
  EXPECT_EQ(lookup(t, 1.0f), 255);
  EXPECT_EQ(lookup(t, 0.0f), 0);
}

}  // namespace
}  // namespace corvel_core::curves
