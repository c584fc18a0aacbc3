// core/cutter/filter/clip.hpp: the "clip to bed" filter.
//
//   ClipToBed::apply   every op of a page clipped to what the bed reaches on that page: x
//                      from 0 to the bed's width, y from the page's start along the feed to
//                      that plus the bed's length (unbounded where the bed gives no size). An
//                      op wholly inside stays as it is; any other becomes its open pieces (none
//                      when wholly outside) and is counted in one note: "{n} cut runs / cuts
//                      run past the cutter's bed ({w} × {l} mm); the parts outside are left
//                      out", sizes in whole mm or "any". A bed with no size changes nothing.
#pragma once

#include <string_view>

#include "core/cutter/plan/plan.hpp"

namespace corvel_core::cutter::caps {
struct CutterCaps;
}

namespace corvel_core::cutter::filter::clip {

struct ClipToBed {
  static constexpr std::string_view kName = "clip to bed";
  plan::CutPlan apply(plan::CutPlan plan, const caps::CutterCaps& caps) const;
  bool operator==(const ClipToBed&) const = default;
};

}  // namespace corvel_core::cutter::filter::clip
