// core/cutter/knife/knife.hpp: where a drag knife's blade tip really goes.
//
//   drag   the tip's path behind a holder travelling the given path: each holder segment is
//          walked in max(1, ceil(length / step)) equal steps, and at each the tip moves onto
//          the line from the holder to the tip's old place, offset_mm from the holder (it
//          stays put within 1e-12 mm of the holder). Starts with tip_start and gains one point
//          per step; fewer than 2 holder points give tip_start alone.
//
// The inverse of the blade-offset filter's holder path (core/cutter/filter/blade.hpp); the cut
// simulation's knife view shows both.
#pragma once

#include <span>
#include <vector>

#include "core/cutter/plan/point.hpp"

namespace corvel_core::cutter::knife {

// step must be above 0 (one that is not gives one step a segment).
std::vector<plan::Point> drag(std::span<const plan::Point> holder_path, double offset_mm, plan::Point tip_start,
                              double step);

}  // namespace corvel_core::cutter::knife
