/*
 * Opens each closed cut and runs it on past its own start, so the knife passes the place where it
 * began a second time. The length is checked before map_pages hands over the ops page by page.
 */
#include "core/cutter/filter/overcut.hpp"

#include <algorithm>
#include <cmath>

#include "core/cutter/caps.hpp"
#include "core/cutter/filter/geom.hpp"
#include "core/cutter/filter/map_pages.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::filter::overcut {

plan::CutPlan Overcut::apply(plan::CutPlan plan, const caps::CutterCaps&) const {
  const double v = length_mm;
  // Negated so that NaN, which fails the comparison, is refused as well.
  if (!(std::isfinite(v) && v >= 0)) throw vask_base::Error("overcut must be 0 mm or more");
  if (v == 0) return plan;
  return map_pages(std::move(plan), [&](const plan::Page&, std::vector<plan::CutOp> ops) {
    for (plan::CutOp& op : ops) {
      if (!op.closed || op.pass == plan::Pass::Draw || op.path.size() < 2) continue;
      std::vector<plan::Point> ring = op.polyline();
      // A ring of 40 mm gets 2 mm more from a length of 2, but 40 mm from a length of 50.
      const double n = std::min(v, geom::length(ring));
      const std::vector<plan::Point> extra = geom::sub_polyline(ring, 0, n);
      // The extra stretch begins at the point where the ring closes, so its first point is skipped
      // to avoid a duplicate.
      ring.insert(ring.end(), extra.begin() + 1, extra.end());
      op.path = std::move(ring);
      op.closed = false;
    }
    return ops;
  });
}

}  // namespace corvel_core::cutter::filter::overcut
