/*
 * Checks both factors before the plan is touched, then stretches each page's points in place about
 * that page's own origin.
 */
#include "core/cutter/filter/scale.hpp"

#include "core/cutter/caps.hpp"
#include "core/cutter/filter/map_pages.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::cutter::filter::scale {

namespace {
bool in_reach(double f) { return f > 0.5 && f < 2; }  // NaN fails
}  // namespace

plan::CutPlan ScaleCalibration::apply(plan::CutPlan plan, const caps::CutterCaps&) const {
  if (!in_reach(x) || !in_reach(y))
    throw vask_base::Error::format("a scale correction of {} × {} is out of reach (0.5 to 2)", vask_base::fmt_f64(x),
                                   vask_base::fmt_f64(y));
  return map_pages(std::move(plan), [&](const plan::Page& page, std::vector<plan::CutOp> ops) {
    const plan::Point o = page.origin_mm;
    // With x = 1.01 and an origin at 10, a point at 110 moves to 10 + 1.01 × 100 = 111.
    for (plan::CutOp& op : ops)
      for (plan::Point& p : op.path) p = {o.x + x * (p.x - o.x), o.y + y * (p.y - o.y)};
    return ops;
  });
}

}  // namespace corvel_core::cutter::filter::scale
