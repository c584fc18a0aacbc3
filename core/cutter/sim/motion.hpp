// core/cutter/sim/motion.hpp: a cutter's motion figures, the `motion` table of its description.
//
//   Motion         cut and travel speeds (mm/s), one acceleration (mm/s²), tool-down and
//                  tool-up times (s); every key optional with its default, unknown keys refused.
//     check        the speeds and the acceleration finite and above 0, the times finite and
//                  not below 0, in field order: "the simulator's {key} must be above 0" /
//                  "the simulator's {key} can't be negative".
//
// The description loader checks the figures once, the cut simulation again before it runs.
#pragma once

#include <string_view>

#include "vask/base/record.hpp"

namespace corvel_core::cutter::sim {

struct Motion {
  double cut_mm_s = 300;
  double travel_mm_s = 600;
  double accel_mm_s2 = 2000;
  double pen_down_s = 0.05;
  double pen_up_s = 0.05;

  void check() const;

  bool operator==(const Motion&) const = default;
};

}  // namespace corvel_core::cutter::sim

template <>
struct vask_base::Record<corvel_core::cutter::sim::Motion> {
  using T = corvel_core::cutter::sim::Motion;
  static constexpr std::string_view name = "Motion";
  static void fields(auto& f) {
    f.opt("cut_mm_s", &T::cut_mm_s);
    f.opt("travel_mm_s", &T::travel_mm_s);
    f.opt("accel_mm_s2", &T::accel_mm_s2);
    f.opt("pen_down_s", &T::pen_down_s);
    f.opt("pen_up_s", &T::pen_up_s);
    f.deny_unknown();
  }
};
