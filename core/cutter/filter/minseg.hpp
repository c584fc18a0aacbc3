// core/cutter/filter/minseg.hpp: the "minimum segment" filter.
//
//   MinSegment::apply   every op thinned by thin(); ops it drops are counted in one note:
//                       "{n} speck / specks smaller than {v} mm left out". Refuses "the
//                       minimum segment must be 0 mm or more"; 0 changes nothing.
//   MinSegment::thin    points closer than min_mm to the last kept one left out; an open op
//                       keeps its end point; a closed op stays closed. Nothing (drop the op)
//                       for a closed op of fewer than 3 points left, or an open op of at most
//                       2 points whose ends lie closer than min_mm.
#pragma once

#include <optional>
#include <string_view>

#include "core/cutter/plan/plan.hpp"

namespace corvel_core::cutter::caps {
struct CutterCaps;
}

namespace corvel_core::cutter::filter::minseg {

struct MinSegment {
  static constexpr std::string_view kName = "minimum segment";
  double min_mm = 0;
  plan::CutPlan apply(plan::CutPlan plan, const caps::CutterCaps& caps) const;
  static std::optional<plan::CutOp> thin(double min_mm, plan::CutOp op);
  bool operator==(const MinSegment&) const = default;
};

}  // namespace corvel_core::cutter::filter::minseg
