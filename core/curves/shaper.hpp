// core/curves/shaper.hpp: ink limits and linearisation curves applied to device values.
//
//   InkShaper            built once per engine from the media's ink limits and curves, then
//                        read-only and shared by every worker thread
//     with_extras        the shaper for C, M, Y, K and the named extra channels
//     apply              plain CMYK bytes
//     apply_extended     CMYK and extra inks as fractions, to device bytes
//   kMaxExtras           the most extra values one call shapes (a fixed buffer, no allocation)
//
// Order on both paths: each channel scaled by its limit (100 % input becomes the limit, no
// clipping), then all scaled down together when their sum is above the total limit, then
// each bent by its curve: the one of the channel's name, else of that name with its ASCII
// letters upper-cased (as calibrate linearize files them). Missing curves are the identity; an
// extra channel with no limit of its own has 100 %.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/config/media.hpp"
#include "core/curves/curves.hpp"

namespace corvel_core::curves {

class InkShaper {
 public:
  static constexpr size_t kMaxExtras = 16;

  // Limits in percent: cmyk_percent / 100 and channel_percent / 100 clamped to 0..1,
  // total_percent / 100 clamped to 0..(4 + extras.size()).
  static InkShaper with_extras(const config::InkLimits& limits, const CurvesFile* curves,
                               const std::vector<std::string>& extras);

  std::array<uint8_t, 4> apply(std::array<uint8_t, 4> cmyk) const noexcept;

  // Shapes the first min(extras, extra tables, out_extras, 16) extra values, writing that many
  // bytes of out_extras; the rest of out_extras is left as it was. Writes min(4, out_cmyk)
  // bytes of out_cmyk. Inputs are clamped to 0..1 (NaN as 0).
  void apply_extended(std::array<float, 4> cmyk, std::span<const float> extras,
                      std::span<uint8_t> out_cmyk, std::span<uint8_t> out_extras) const noexcept;

  const std::array<Table, 4>& process_tables() const { return process_tables_; }
  const std::array<float, 4>& process_limits() const { return process_limits_; }
  const std::vector<Table>& extra_tables() const { return extra_tables_; }
  const std::vector<float>& extra_limits() const { return extra_limits_; }
  float total_limit() const { return total_limit_; }

 private:
  InkShaper() = default;

  std::array<Table, 4> process_tables_{};
  std::array<float, 4> process_limits_{};
  // apply() by byte while the total stays within its limit: each channel's value as a
  // fraction of its limit, and its curve's byte for it, worked out once.
  std::array<std::array<float, 256>, 4> limited_{};
  std::array<std::array<uint8_t, 256>, 4> bent_{};
  std::vector<Table> extra_tables_;
  std::vector<float> extra_limits_;
  float total_limit_ = 4.0f;
};

// A fraction through a table: linear between the two nearest entries, then to a byte.
uint8_t lookup(const Table& table, float v) noexcept;

}  // namespace corvel_core::curves
