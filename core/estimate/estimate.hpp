// core/estimate/estimate.hpp: ink and film use of a finished job.
//
//   ChannelInk    one printer channel: its name, drops at levels 1..3, millilitres, cost
//   InkEstimate   all channels in printer order, their sums, film length and cost, total;
//                 read and written as a JSON object (keys in declaration order; every key
//                 required, unknown keys ignored)
//   estimate      the drop counts of a PRN writer (per channel, levels 0..3) and a film
//                 length priced by a printer description
//
// Drop volumes are picolitres (1 pl = 1e-9 ml); prices are per millilitre and per metre in
// the printer's own currency. Nothing is rounded.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/config/printer.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::estimate {

struct ChannelInk {
  std::string name;
  std::array<uint64_t, 3> drops{};  // levels 1, 2, 3 (small, medium, large)
  double ml = 0.0;
  double cost = 0.0;

  bool operator==(const ChannelInk&) const = default;
};

struct InkEstimate {
  std::vector<ChannelInk> channels;
  double total_ml = 0.0;
  double ink_cost = 0.0;
  double film_m = 0.0;
  double film_cost = 0.0;
  double total_cost = 0.0;

  bool operator==(const InkEstimate&) const = default;
};

// Channels and counts are paired in order; the shorter list sets the channel count. Level 0
// (no drop) of each count is not used.
InkEstimate estimate(const config::PrinterConfig& config, std::span<const std::array<uint64_t, 4>> drop_counts,
                     double film_m);

}  // namespace corvel_core::estimate

template <>
struct vask_base::Record<corvel_core::estimate::ChannelInk> {
  using T = corvel_core::estimate::ChannelInk;
  static constexpr std::string_view name = "ChannelInk";
  static void fields(auto& f) {
    f.req("name", &T::name);
    f.req("drops", &T::drops);
    f.req("ml", &T::ml);
    f.req("cost", &T::cost);
  }
};

template <>
struct vask_base::Record<corvel_core::estimate::InkEstimate> {
  using T = corvel_core::estimate::InkEstimate;
  static constexpr std::string_view name = "InkEstimate";
  static void fields(auto& f) {
    f.req("channels", &T::channels);
    f.req("total_ml", &T::total_ml);
    f.req("ink_cost", &T::ink_cost);
    f.req("film_m", &T::film_m);
    f.req("film_cost", &T::film_cost);
    f.req("total_cost", &T::total_cost);
  }
};
