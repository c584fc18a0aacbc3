#include "core/cutter/filter/blade.hpp"

#include <cmath>
#include <numbers>

#include "core/cutter/caps.hpp"
#include "core/cutter/filter/geom.hpp"
#include "core/cutter/filter/map_pages.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::cutter::filter::blade {

namespace {

using plan::Point;

constexpr double kSame = 1e-12;
constexpr double kStepDeg = 5;

// Appends the holder's swing about `centre` from heading `from` to heading `to`, radius l:
// one step per started 5 degrees, the last landing on centre + l·to.
void swivel(std::vector<Point>& out, Point centre, Point from, Point to, double l) {
  const double cross = from.x * to.y - from.y * to.x;
  const double dot = from.x * to.x + from.y * to.y;
  const double a = std::atan2(cross, dot);
  if (a == 0) return;
  // Headings of segments too long for a double to measure are NaN: no swing then.
  const int n = vask_base::saturating_cast<int>(std::ceil(std::fabs(a) * 180 / std::numbers::pi / kStepDeg));
  for (int k = 1; k <= n; ++k) {
    const double t = a * k / n;
    const double c = std::cos(t), s = std::sin(t);
    out.push_back({centre.x + l * (from.x * c - from.y * s), centre.y + l * (from.x * s + from.y * c)});
  }
}

// The plain root of squares everywhere it is finite, so ordinary paths keep their exact
// bits; hypot beyond that, where the squares overflow and the direction would be lost.
Point unit_vector(double dx, double dy) {
  double d = std::sqrt(dx * dx + dy * dy);
  if (!std::isfinite(d)) d = std::hypot(dx, dy);
  return {dx / d, dy / d};
}

}  // namespace

std::pair<std::vector<Point>, Point> BladeOffset::holder_path(std::span<const Point> points, Point heading) const {
  std::vector<Point> p;
  p.reserve(points.size());
  for (const Point& q : points)
    if (p.empty() || geom::distance(p.back(), q) > kSame) p.push_back(q);
  if (p.size() < 2) return {std::move(p), heading};

  const double l = offset_mm;
  auto unit = [&](size_t i) { return unit_vector(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y); };
  std::vector<Point> out;
  out.reserve(p.size() * 2 + 40);
  Point d = unit(0);
  out.push_back({p[0].x + l * heading.x, p[0].y + l * heading.y});
  swivel(out, p[0], heading, d, l);
  for (size_t i = 1; i < p.size(); ++i) {
    out.push_back({p[i].x + l * d.x, p[i].y + l * d.y});
    if (i + 1 == p.size()) break;
    const Point next = unit(i);
    swivel(out, p[i], d, next, l);
    d = next;
  }
  return {std::move(out), d};
}

plan::CutPlan BladeOffset::apply(plan::CutPlan plan, const caps::CutterCaps&) const {
  if (!(std::isfinite(offset_mm) && offset_mm > 0)) throw vask_base::Error("the blade offset must be above 0 mm");
  // hypot: a heading of any length above 0 has a direction, even where its square overflows.
  if (!(std::hypot(start_heading.x, start_heading.y) > kSame))
    throw vask_base::Error("the blade's starting heading needs a direction");
  const Point start = unit_vector(start_heading.x, start_heading.y);
  return map_pages(std::move(plan), [&](const plan::Page&, std::vector<plan::CutOp> ops) {
    Point heading = start;
    for (plan::CutOp& op : ops) {
      if (op.pass == plan::Pass::Draw) continue;
      auto [path, after] = holder_path(op.polyline(), heading);
      op.path = std::move(path);
      op.closed = false;
      heading = after;
    }
    return ops;
  });
}

}  // namespace corvel_core::cutter::filter::blade
