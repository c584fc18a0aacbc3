// core/cutter/filter/blade.hpp: the "blade offset" filter, for cutters whose firmware leaves
// the drag knife's offset to the host.
//
//   BladeOffset::holder_path   the path the knife holder travels so that the blade tip,
//                              trailing offset_mm behind it, cuts the wanted points: the
//                              holder runs offset_mm ahead along each segment and swivels
//                              round each corner (and from the arriving heading at the start)
//                              in steps of at most 5 degrees. Gives the path and the heading
//                              it leaves with.
//   BladeOffset::apply         each knife op (any pass but draw) replaced by its holder path,
//                              open; the heading runs on from op to op and starts again from
//                              start_heading on every page. Refuses "the blade offset must be
//                              above 0 mm" and "the blade's starting heading needs a direction".
//
// A heading is a unit vector from the tip to the holder axis: where the knife last moved.
// knife::drag (core/cutter/knife) follows the tip behind a holder path, the other way round.
#pragma once

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cutter/plan/plan.hpp"

namespace corvel_core::cutter::caps {
struct CutterCaps;
}

namespace corvel_core::cutter::filter::blade {

struct BladeOffset {
  static constexpr std::string_view kName = "blade offset";
  plan::Point start_heading{1, 0};  // any length above 0
  double offset_mm = 0;

  // Points closer than 1e-12 mm to the last kept one are merged; fewer than 2 left come back
  // with the heading unchanged. heading is a unit vector.
  std::pair<std::vector<plan::Point>, plan::Point> holder_path(std::span<const plan::Point> points,
                                                               plan::Point heading) const;
  plan::CutPlan apply(plan::CutPlan plan, const caps::CutterCaps& caps) const;
  bool operator==(const BladeOffset&) const = default;
};

}  // namespace corvel_core::cutter::filter::blade
