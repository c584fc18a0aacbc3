/*
 * Thins the points of each op so that very short segments disappear, and drops ops too small to
 * cut. apply checks the limit, runs thin over the ops page by page and adds a note if it dropped
 * some; thin works on one op alone.
 */
#include "core/cutter/filter/minseg.hpp"

#include <cmath>

#include "core/cutter/caps.hpp"
#include "core/cutter/filter/geom.hpp"
#include "core/cutter/filter/map_pages.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::cutter::filter::minseg {

using plan::CutOp;
using plan::Point;

std::optional<CutOp> MinSegment::thin(double v, CutOp op) {
  if (op.path.size() < 2) return op;
  const Point end = op.path.back();
  std::vector<Point> kept;
  kept.push_back(op.path.front());
  // Distance is taken from the last kept point, so small steps add up: with v = 1 and x at 0, 0.4,
  // 0.8, 1.2, the points 0 and 1.2 stay.
  for (size_t k = 1; k < op.path.size(); ++k)
    if (geom::distance(kept.back(), op.path[k]) >= v) kept.push_back(op.path[k]);
  if (op.closed) {
    if (kept.size() < 2) return std::nullopt;
    while (kept.size() > 1 && geom::distance(kept.back(), kept.front()) < v) kept.pop_back();
    if (kept.size() <= 2) return std::nullopt;
  } else {
    // The end point replaces a last kept point too close to it: with v = 1, x at 0, 1, 1.5 becomes
    // 0, 1.5. The size check protects the start point.
    if (kept.size() >= 2 && geom::distance(kept.back(), end) < v) kept.pop_back();
    if (!(kept.back() == end)) kept.push_back(end);
    if (geom::distance(kept.front(), end) < v && kept.size() <= 2) return std::nullopt;
  }
  op.path = std::move(kept);
  return op;
}

plan::CutPlan MinSegment::apply(plan::CutPlan plan, const caps::CutterCaps&) const {
  const double v = min_mm;
  if (!(std::isfinite(v) && v >= 0)) throw vask_base::Error("the minimum segment must be 0 mm or more");
  // Needed for 0 to change nothing, since thin would still drop closed ops of fewer than 3 points.
  if (v == 0) return plan;
  size_t dropped = 0;
  plan = map_pages(std::move(plan), [&](const plan::Page&, std::vector<CutOp> ops) {
    std::vector<CutOp> out;
    out.reserve(ops.size());
    for (CutOp& op : ops) {
      if (std::optional<CutOp> t = thin(v, std::move(op))) out.push_back(std::move(*t));
      else ++dropped;
    }
    return out;
  });
  if (dropped > 0)
    plan.notes.push_back(fmt::format("{} {} smaller than {} mm left out", dropped, dropped == 1 ? "speck" : "specks",
                                     vask_base::fmt_f64(v)));
  return plan;
}

}  // namespace corvel_core::cutter::filter::minseg
