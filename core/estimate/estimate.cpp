/*
 * Turns drop counts into millilitres and cost in one pass, adding up the totals as it goes, so
 * they are sums in channel order.
 */
#include "core/estimate/estimate.hpp"

#include <algorithm>

namespace corvel_core::estimate {

InkEstimate estimate(const config::PrinterConfig& config, std::span<const std::array<uint64_t, 4>> drop_counts,
                     double film_m) {
  InkEstimate out;
  const size_t n = std::min(config.channels.size(), drop_counts.size());
  const auto& vol = config.drops.level_volume_pl;
  out.channels.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const auto& def = config.channels[i];
    const auto& c = drop_counts[i];
    ChannelInk ch;
    ch.name = def.name;
    ch.drops = {c[1], c[2], c[3]};
    // The volumes start at level 1, so vol[0] goes with c[1]. For example 1,000,000 × 4 pl +
    // 500,000 × 8 pl = 8,000,000 pl, or 0.008 ml.
    ch.ml = (vol[0] * static_cast<double>(c[1]) + vol[1] * static_cast<double>(c[2]) +
             vol[2] * static_cast<double>(c[3])) *
            1e-9;
    ch.cost = ch.ml * def.price_per_ml;
    out.total_ml += ch.ml;
    out.ink_cost += ch.cost;
    out.channels.push_back(std::move(ch));
  }
  out.film_m = film_m;
  out.film_cost = film_m * config.roll.film_price_per_m;
  out.total_cost = out.ink_cost + out.film_cost;
  return out;
}

}  // namespace corvel_core::estimate
