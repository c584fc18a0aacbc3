/*
 * Splits ops where they turn with or against the pull, and reverses the parts running against it.
 * PullCut::apply checks the direction and makes it a unit vector once, then passes each op to
 * chains(). There each segment gets a class, segments running across borrow one, and each stretch
 * of equal class becomes a run.
 */
#include "core/cutter/filter/pull.hpp"

#include <algorithm>
#include <cmath>

#include "core/cutter/caps.hpp"
#include "core/cutter/filter/geom.hpp"
#include "core/cutter/filter/map_pages.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::filter::pull {

using plan::CutOp;
using plan::Point;

std::vector<CutOp> chains(const CutOp& op, Point u) {
  std::vector<Point> p = op.polyline();
  const size_t segs = p.size() - 1;
  std::vector<signed char> cls(segs);
  for (size_t k = 0; k < segs; ++k) {
    const double dx = p[k + 1].x - p[k].x, dy = p[k + 1].y - p[k].y;
    const double dot = dx * u.x + dy * u.y;
    // hypot: the squares of a segment 1e200 mm long overflow, and an infinite tolerance
    // would take it for one running across.
    const double tol = 1e-9 * std::max(std::hypot(dx, dy), 1.0);
    cls[k] = dot > tol ? 1 : dot < -tol ? -1 : 0;
  }
  const auto first = std::find_if(cls.begin(), cls.end(), [](signed char c) { return c != 0; });
  if (first == cls.end()) return {op};
  const auto last = std::find_if(cls.rbegin(), cls.rend(), [](signed char c) { return c != 0; });
  // Leading across segments have none before them: a closed op takes the last class, an open one
  // the first that follows.
  const signed char lead = op.closed ? *last : *first;
  std::fill(cls.begin(), first, lead);
  for (auto it = first + 1; it != cls.end(); ++it)
    if (*it == 0) *it = *(it - 1);

  if (op.closed) {
    size_t k = 0;
    while (k < segs && cls[k] == cls[k == 0 ? segs - 1 : k - 1]) ++k;
    // At k = 0 the path already starts at a change; at k = segs there is none.
    if (k < segs && k > 0) {
      // The repeated closing point must go before rotating. Points and classes turn by the same k,
      // so cls[i] still belongs to the segment from p[i].
      p.pop_back();
      std::rotate(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(k), p.end());
      p.push_back(p.front());
      std::rotate(cls.begin(), cls.begin() + static_cast<std::ptrdiff_t>(k), cls.end());
    }
  }

  std::vector<CutOp> out;
  for (size_t a = 0; a < segs;) {
    size_t b = a;
    while (b + 1 < segs && cls[b + 1] == cls[a]) ++b;
    // Segments a to b need points a to b + 1, so neighbouring runs share a point.
    std::vector<Point> run(p.begin() + static_cast<std::ptrdiff_t>(a), p.begin() + static_cast<std::ptrdiff_t>(b + 2));
    if (cls[a] < 0) std::reverse(run.begin(), run.end());
    out.push_back(CutOp{std::move(run), false, op.pass, op.piece});
    a = b + 1;
  }
  return out;
}

plan::CutPlan PullCut::apply(plan::CutPlan plan, const caps::CutterCaps&) const {
  // hypot: squaring a far point (1e300) would overflow to an infinite length and no direction.
  const double len = std::hypot(towards.x, towards.y);
  if (!(len > 1e-12) || !std::isfinite(len)) throw vask_base::Error("pull cut needs a direction");
  const Point u{towards.x / len, towards.y / len};
  return map_pages(std::move(plan), [&](const plan::Page&, std::vector<CutOp> ops) {
    std::vector<CutOp> out;
    out.reserve(ops.size());
    for (CutOp& op : ops) {
      if (op.pass == plan::Pass::Draw || op.path.size() < 2) {
        out.push_back(std::move(op));
        continue;
      }
      std::vector<CutOp> runs = chains(op, u);
      out.insert(out.end(), std::make_move_iterator(runs.begin()), std::make_move_iterator(runs.end()));
    }
    return out;
  });
}

}  // namespace corvel_core::cutter::filter::pull
