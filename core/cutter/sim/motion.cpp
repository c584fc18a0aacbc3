/*
 * Refuses motion figures that the simulator's divisions and square roots can't work with, and
 * throws at the first bad one.
 */
#include "core/cutter/sim/motion.hpp"

#include <cmath>

#include "vask/base/error.hpp"

namespace corvel_core::cutter::sim {

void Motion::check() const {
  const std::pair<std::string_view, double> speeds[] = {
      {"cut_mm_s", cut_mm_s}, {"travel_mm_s", travel_mm_s}, {"accel_mm_s2", accel_mm_s2}};
  for (const auto& [key, v] : speeds)
    if (!(std::isfinite(v) && v > 0)) throw vask_base::Error::format("the simulator's {} must be above 0", key);
  const std::pair<std::string_view, double> times[] = {{"pen_down_s", pen_down_s}, {"pen_up_s", pen_up_s}};
  // Zero passes here, and so does -0.0, which compares equal to 0; NaN and infinity are refused.
  for (const auto& [key, v] : times)
    if (!(std::isfinite(v) && v >= 0)) throw vask_base::Error::format("the simulator's {} can't be negative", key);
}

}  // namespace corvel_core::cutter::sim
