/*
 * Replaces perforate-pass ops by open dashes, page by page through map_pages, with one dash count
 * running across the pages so that the limit holds for the whole plan.
 */
#include "core/cutter/filter/perforate.hpp"

#include <cmath>

#include "core/cutter/caps.hpp"
#include "core/cutter/filter/geom.hpp"
#include "core/cutter/filter/map_pages.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::cutter::filter::perforate {

namespace {
// In mm: a remainder this short counts as nothing, so rounding can't add a speck of a dash at a
// line's end.
constexpr double kEmpty = 1e-9;
}

plan::CutPlan Perforate::apply(plan::CutPlan plan, const caps::CutterCaps&) const {
  const double c = cut_mm, g = gap_mm;
  // Written as a negation so that a NaN gap is refused too.
  if (!(std::isfinite(c) && c > 0 && g >= 0))
    throw vask_base::Error("a perforation needs cuts longer than 0 mm and gaps of 0 mm or more");
  size_t dashes = 0;
  return map_pages(std::move(plan), [&](const plan::Page&, std::vector<plan::CutOp> ops) {
    std::vector<plan::CutOp> out;
    out.reserve(ops.size());
    for (plan::CutOp& op : ops) {
      if (op.pass != plan::Pass::Perforate || op.path.size() < 2) {
        out.push_back(std::move(op));
        continue;
      }
      const std::vector<plan::Point> line = op.polyline();
      const double len = geom::length(line);
      if (len - kEmpty <= 0) continue;
      // Checked before any dash is made, so the hot loop below cannot run away.
      const double count = std::floor(len / (c + g)) + 1;
      // For 10 mm with 3 mm cuts and 1 mm gaps, count is floor(10 / 4) + 1 = 3. It stays a double
      // because a huge count might not fit a size_t.
      if (!(count <= static_cast<double>(kMostDashes) - static_cast<double>(dashes)))
        throw vask_base::Error::format(
            "a perforation of {} mm cuts and {} mm gaps makes more than {} dashes on this sheet; choose longer cuts",
            vask_base::fmt_f64(c), vask_base::fmt_f64(g), kMostDashes);
      geom::PolylineCursor cursor(line);
      double s = 0;
      do {
        const double e = std::fmin(s + c, len);
        out.push_back(plan::CutOp{cursor.piece(s, e), false, plan::Pass::Perforate, op.piece});
        ++dashes;
        s = e + g;
      } while (s < len - kEmpty);
    }
    return out;
  });
}

}  // namespace corvel_core::cutter::filter::perforate
