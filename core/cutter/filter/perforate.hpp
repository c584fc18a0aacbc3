// core/cutter/filter/perforate.hpp: the "perforate" filter.
//
//   Perforate::apply   each perforate-pass op of 2 or more points becomes dashes along its
//                      polyline (a closed op once round from its first point): cut_mm long,
//                      gap_mm apart, the last ending at the polyline's end; an op no longer
//                      than 1e-9 mm is dropped. Dashes are open perforate ops with the op's
//                      piece, in its place. Refuses "a perforation needs cuts longer than 0
//                      mm and gaps of 0 mm or more", and settings that would make more than
//                      kMostDashes dashes in one plan.
#pragma once

#include <cstddef>

#include "core/cutter/filter/settings.hpp"

namespace corvel_core::cutter::filter::perforate {

// A plan's worth of dashes: a kilometre of 0.5 mm dashes, far more than any sheet of film
// holds, and few enough that a mistyped cut length can't exhaust memory.
inline constexpr size_t kMostDashes = 2'000'000;

}  // namespace corvel_core::cutter::filter::perforate
