#include "core/cutter/knife/knife.hpp"

#include <algorithm>
#include <cmath>

#include "vask/base/number.hpp"

namespace corvel_core::cutter::knife {

using plan::Point;

std::vector<Point> drag(std::span<const Point> holder, double offset_mm, Point tip, double step) {
  std::vector<Point> out{tip};
  if (holder.size() < 2) return out;
  for (size_t i = 0; i + 1 < holder.size(); ++i) {
    const Point a = holder[i], b = holder[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    // Callers pass a positive step; should one not, each segment takes one step rather than
    // an endless number.
    const auto k = step > 0 ? std::max<int64_t>(vask_base::saturating_cast<int64_t>(std::ceil(len / step)), 1) : 1;
    for (int64_t j = 1; j <= k; ++j) {
      // A + (B − A)·j/k, multiplied before it is divided, as the path is defined.
      const double jd = static_cast<double>(j), kd = static_cast<double>(k);
      const Point p{a.x + dx * jd / kd, a.y + dy * jd / kd};
      const double ex = p.x - tip.x, ey = p.y - tip.y;
      const double d = std::sqrt(ex * ex + ey * ey);
      if (d > 1e-12) tip = {p.x - offset_mm * ex / d, p.y - offset_mm * ey / d};
      out.push_back(tip);
    }
  }
  return out;
}

}  // namespace corvel_core::cutter::knife
