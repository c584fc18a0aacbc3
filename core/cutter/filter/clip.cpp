/*
 * Clips the ops of a cut plan to the rectangle the bed covers on each page and records in one note
 * how many were affected. Each op goes through geom::clip_polyline; the result is compared with
 * the input, so an untouched op is moved along as it was and a changed one is replaced by its
 * pieces, in the same place in the order.
 */
#include "core/cutter/filter/clip.hpp"

#include <limits>

#include "core/cutter/caps.hpp"
#include "core/cutter/filter/geom.hpp"
#include "core/cutter/filter/map_pages.hpp"

namespace corvel_core::cutter::filter::clip {

plan::CutPlan ClipToBed::apply(plan::CutPlan plan, const caps::CutterCaps& caps) const {
  const caps::Bed& bed = caps.bed;
  if (!bed.width_mm && !bed.length_mm) return plan;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  size_t changed = 0;
  plan = map_pages(std::move(plan), [&](const plan::Page& page, std::vector<plan::CutOp> ops) {
    geom::Rect rect{-kInf, -kInf, kInf, kInf};
    if (bed.width_mm) rect.min_x = 0, rect.max_x = *bed.width_mm;
    // With a page starting at 300 mm and a bed 500 mm long, y runs from 300 to 800.
    if (bed.length_mm) rect.min_y = page.along_mm.first, rect.max_y = page.along_mm.first + *bed.length_mm;
    std::vector<plan::CutOp> out;
    out.reserve(ops.size());
    for (plan::CutOp& op : ops) {
      std::vector<geom::Piece> pieces = geom::clip_polyline(op.path, op.closed, rect);
      if (pieces.size() == 1 && pieces[0].closed == op.closed && pieces[0].points == op.path) {
        out.push_back(std::move(op));
        continue;
      }
      ++changed;
      // Pieces keep the pass and piece of their op, so later grouping by pass still works. An op
      // wholly outside adds nothing here but has been counted.
      for (geom::Piece& p : pieces) out.push_back(plan::CutOp{std::move(p.points), false, op.pass, op.piece});
    }
    return out;
  });
  if (changed > 0) {
    auto size = [](const std::optional<double>& v) { return v ? fmt::format("{:.0f}", *v) : std::string("any"); };
    plan.notes.push_back(fmt::format("{} {} past the cutter's bed ({} × {} mm); the parts outside are left out", changed,
                                     changed == 1 ? "cut runs" : "cuts run", size(bed.width_mm), size(bed.length_mm)));
  }
  return plan;
}

}  // namespace corvel_core::cutter::filter::clip
