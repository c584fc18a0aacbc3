// core/cutter/filter/overcut.hpp: the "overcut" filter.
//
//   Overcut::apply   each closed op of 2 or more points, any pass but draw, is cut once round
//                    and then on along its own start for length_mm (at most one more round);
//                    it comes out open. Refuses "overcut must be 0 mm or more"; 0 changes
//                    nothing.
#pragma once

#include <string_view>

#include "core/cutter/plan/plan.hpp"

namespace corvel_core::cutter::caps {
struct CutterCaps;
}

namespace corvel_core::cutter::filter::overcut {

struct Overcut {
  static constexpr std::string_view kName = "overcut";
  double length_mm = 0;
  plan::CutPlan apply(plan::CutPlan plan, const caps::CutterCaps& caps) const;
  bool operator==(const Overcut&) const = default;
};

}  // namespace corvel_core::cutter::filter::overcut
