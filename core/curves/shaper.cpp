/*
 * Limits ink amounts and bends them through per-channel tables into device bytes. with_extras
 * resolves curves and limits once and also works out, for each byte of the four process inks, its
 * limited fraction and its curve's byte. apply sums the limited fractions and, while the total
 * holds, returns the ready bytes; past it, the fractions are scaled and go through lookup again.
 * apply_extended works from fractions on each call and counts the extra inks in the total.
 */
#include "core/curves/shaper.hpp"

#include <algorithm>
#include <cmath>

namespace corvel_core::curves {
namespace {

// NaN counts as lo, so no NaN ever reaches an index or a byte.
float clamp(float v, float lo, float hi) {
  // Negated because comparisons with NaN are false: written as v <= lo, NaN would pass on to the
  // next line and come back as hi.
  if (!(v > lo)) return lo;
  return v < hi ? v : hi;
}

Table table_for(const CurvesFile* curves, const std::string& name) {
  if (curves)
    if (const auto* points = curve_for(*curves, name)) return curve_lut(*points);
  return curve_lut({});
}

}  // namespace

uint8_t lookup(const Table& table, float v) noexcept {
  const float x = v * 255.0f;
  const float fl = std::floor(x);
  // NaN and negatives fail the test and take index 0; the cap at 255 keeps the cast to size_t in
  // range.
  const size_t i = fl > 0.0f ? static_cast<size_t>(std::min(fl, 255.0f)) : 0;
  // With an identity table, v = 0.5 gives x = 127.5, i = 127, t = 0.5 and r = 127.5 rounded to
  // 128.
  const float t = x - static_cast<float>(i);
  const float lo = table[std::min<size_t>(i, 255)];
  const float hi = table[std::min<size_t>(i + 1, 255)];
  const float r = std::round((lo * (1.0f - t) + hi * t) * 255.0f);
  if (!(r > 0.0f)) return 0;
  return r >= 255.0f ? 255 : static_cast<uint8_t>(r);
}

InkShaper InkShaper::with_extras(const config::InkLimits& limits, const CurvesFile* curves,
                                 const std::vector<std::string>& extras) {
  static constexpr std::array<const char*, 4> kProcess = {"C", "M", "Y", "K"};
  InkShaper s;
  for (size_t c = 0; c < 4; ++c) {
    s.process_tables_[c] = table_for(curves, kProcess[c]);
    s.process_limits_[c] = clamp(limits.cmyk_percent[c] / 100.0f, 0.0f, 1.0f);
  }
  s.extra_tables_.reserve(extras.size());
  s.extra_limits_.reserve(extras.size());
  for (const std::string& name : extras) {
    s.extra_tables_.push_back(table_for(curves, name));
    auto it = limits.channel_percent.find(name);
    const float pct = it == limits.channel_percent.end() ? 100.0f : it->second;
    s.extra_limits_.push_back(clamp(pct / 100.0f, 0.0f, 1.0f));
  }
  s.total_limit_ = clamp(limits.total_percent / 100.0f, 0.0f, static_cast<float>(4 + extras.size()));
  for (size_t c = 0; c < 4; ++c)
    for (uint32_t b = 0; b < 256; ++b) {
      s.limited_[c][b] = static_cast<float>(b) / 255.0f * s.process_limits_[c];
      s.bent_[c][b] = lookup(s.process_tables_[c], s.limited_[c][b]);
    }
  return s;
}

std::array<uint8_t, 4> InkShaper::apply(std::array<uint8_t, 4> cmyk) const noexcept {
  std::array<float, 4> v;
  float sum = 0.0f;
  for (size_t c = 0; c < 4; ++c) {
    v[c] = limited_[c][cmyk[c]];
    sum += v[c];
  }
  if (!(sum > 0.0f && sum > total_limit_))
    return {bent_[0][cmyk[0]], bent_[1][cmyk[1]], bent_[2][cmyk[2]], bent_[3][cmyk[3]]};
  // A total limit of 0 makes f 0, so each channel gets its curve's value at 0, which a curve may
  // put above 0.
  const float f = total_limit_ / sum;
  for (float& x : v) x *= f;
  std::array<uint8_t, 4> out;
  for (size_t c = 0; c < 4; ++c) out[c] = lookup(process_tables_[c], v[c]);
  return out;
}

void InkShaper::apply_extended(std::array<float, 4> cmyk, std::span<const float> extras,
                               std::span<uint8_t> out_cmyk, std::span<uint8_t> out_extras) const noexcept {
  const size_t n = std::min({extras.size(), extra_tables_.size(), out_extras.size(), kMaxExtras});
  std::array<float, 4> v;
  std::array<float, kMaxExtras> e;
  float sum = 0.0f;
  for (size_t c = 0; c < 4; ++c) {
    v[c] = clamp(cmyk[c], 0.0f, 1.0f) * process_limits_[c];
    sum += v[c];
  }
  for (size_t i = 0; i < n; ++i) {
    e[i] = clamp(extras[i], 0.0f, 1.0f);
    if (i < extra_limits_.size()) e[i] *= extra_limits_[i];
    sum += e[i];
  }
  const float f = sum > 0.0f && sum > total_limit_ ? total_limit_ / sum : 1.0f;
  const size_t nc = std::min<size_t>(4, out_cmyk.size());
  // All four inks count in the sum above even when out_cmyk is shorter.
  for (size_t c = 0; c < nc; ++c) out_cmyk[c] = lookup(process_tables_[c], f * v[c]);
  for (size_t i = 0; i < n; ++i) out_extras[i] = lookup(extra_tables_[i], f * e[i]);
}

}  // namespace corvel_core::curves
