/*
 * Turns paths of nodes into lines, cubics and arcs, and these into points. flatten asks segment
 * for the curve after each node and hands it to segment_points, which samples arcs through
 * arc_points and arc_circle. Smooth nodes without a stored handle get one from auto_handles along
 * the way. Each sampled piece leaves out its start and ends on the exact node position, so pieces
 * join without gaps or repeated points.
 */
#include "vask/artwork/geom.hpp"

#include <algorithm>
#include <numbers>

namespace vask_artwork::geom {
namespace {

// Closer points count as one: auto_handles would otherwise divide by the root of a zero distance,
// and arc_circle by a zero chord.
constexpr double kCoincident = 1e-9;
constexpr double kToleranceFloor = 1e-5;

// A step count from a floating-point estimate, clamped to [1, max]; not-a-number gives 1.
std::size_t step_count(double estimate, std::size_t max) {
  // The negated test is also true for not-a-number, which estimate < 1 would let through to the
  // cast.
  if (!(estimate >= 1)) return 1;
  // The cap is checked before the cast because converting a double too large for size_t is
  // undefined; infinity ends here as well.
  if (estimate >= static_cast<double>(max)) return max;
  return static_cast<std::size_t>(estimate);
}

Pt bernstein(const Cubic& c, double t) {
  const double u = 1 - t;
  const double b0 = u * u * u;
  const double b1 = 3 * t * u * u;
  const double b2 = 3 * t * t * u;
  const double b3 = t * t * t;
  return {b0 * c.p0.x + b1 * c.c1.x + b2 * c.c2.x + b3 * c.p3.x,
          b0 * c.p0.y + b1 * c.c1.y + b2 * c.c2.y + b3 * c.p3.y};
}

}  // namespace

// The knot spacing on each side is the square root of the distance to that neighbour, and a third
// of the spacing turns the tangent into a Bézier handle. For (-1,0), (0,1), (1,0) both roots are
// about 1.189, the tangent is about (0.841, 0), and the handles are (-1/3, 0) and (1/3, 0).
Handles auto_handles(std::span<const Node> nodes, std::size_t i, bool closed) {
  const std::size_t n = nodes.size();
  if (n < 3 || i >= n || !nodes[i].smooth) return {};
  if (!closed && (i == 0 || i == n - 1)) return {};
  const Pt p = nodes[i].at;
  // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero at i = 0.
  const Pt a = nodes[(i + n - 1) % n].at;
  const Pt b = nodes[(i + 1) % n].at;
  const double d1 = distance(p, a);
  const double d2 = distance(b, p);
  if (d1 < kCoincident || d2 < kCoincident) return {};
  const double s1 = std::sqrt(d1);
  const double s2 = std::sqrt(d2);
  const Pt t = (p - a) / s1 - (b - a) / (s1 + s2) + (b - p) / s2;
  return {t * (-s1 / 3), t * (s2 / 3)};
}

// A bulge takes precedence over handles, and a stored handle over a computed one. The index wraps
// even for an open path, so callers stop at n - 2 there.
Segment segment(std::span<const Node> nodes, std::size_t i, bool closed) {
  const std::size_t j = (i + 1) % nodes.size();
  const Pt from = nodes[i].at;
  const Pt to = nodes[j].at;
  if (nodes[i].bulge != 0 && distance(from, to) > kCoincident) return Arc{nodes[i].bulge, from, to};
  std::optional<Pt> out = nodes[i].out;
  if (!out) out = auto_handles(nodes, i, closed).out;
  std::optional<Pt> in = nodes[j].in;
  if (!in) in = auto_handles(nodes, j, closed).in;
  if (!in && !out) return Line{from, to};
  // When just one side has a handle, the other control point falls on its own node.
  return Cubic{from, out ? from + *out : from, in ? to + *in : to, to};
}

ArcCircle arc_circle(Pt from, Pt to, double b) {
  const Pt d = to - from;
  const double h = d.length();
  const Pt mid = (from + to) / 2;
  const Pt normal = Pt{-d.y, d.x} / h;
  // Signed distance from the chord's middle to the centre, positive to the left of the direction
  // of travel. With b = 0.5 and h = 4 it is 1.5 and the radius 2.5, which fits the half chord:
  // 1.5² + 2² = 2.5². The bulge must not be zero.
  const double o = (1 - b * b) * (h / 2) / (2 * b);
  const Pt c = mid + normal * o;
  const double r = (b * b + 1) * h / (4 * std::abs(b));
  return {c, r, std::atan2(from.y - c.y, from.x - c.x), 4 * std::atan(b)};
}

std::vector<Pt> arc_points(Pt from, Pt to, double b, double tolerance) {
  const ArcCircle a = arc_circle(from, to, b);
  // fmax drops a not-a-number tolerance in favour of the floor. Capping at the radius keeps the
  // acos argument from going below 0, so beta is at most a quarter turn.
  const double t = std::min(std::fmax(tolerance, kToleranceFloor), a.radius);
  const double beta = std::acos(1 - t / a.radius);
  // A chord spanning 2 * beta strays from the arc by radius * (1 - cos(beta)), which is t. Radius
  // 10 and tolerance 0.005 give beta of about 0.0316, so a half circle needs 49.7 steps, rounded
  // up to 50.
  const std::size_t steps = step_count(std::ceil(std::abs(a.sweep) / (2 * beta)), 4096);
  std::vector<Pt> points;
  points.reserve(steps);
  for (std::size_t k = 1; k < steps; ++k) {
    const double angle = a.start + a.sweep * static_cast<double>(k) / static_cast<double>(steps);
    points.push_back({a.centre.x + a.radius * std::cos(angle), a.centre.y + a.radius * std::sin(angle)});
  }
  points.push_back(to);
  return points;
}

std::vector<Pt> segment_points(const Segment& seg, double tolerance) {
  if (const auto* line = std::get_if<Line>(&seg)) return {line->to};
  if (const auto* arc = std::get_if<Arc>(&seg)) return arc_points(arc->from, arc->to, arc->bulge, tolerance);
  const Cubic& c = std::get<Cubic>(seg);
  const double m = std::max((c.p0 - 2 * c.c1 + c.c2).length(), (c.c1 - 2 * c.c2 + c.p3).length());
  const double t = std::fmax(tolerance, kToleranceFloor);
  // A chord over 1/n of the parameter range strays by at most 0.75 * m / n², where m is the larger
  // second difference of the control points; this solves for n. Evenly spaced points on a line
  // give m = 0 and one step.
  const std::size_t steps = step_count(std::ceil(std::sqrt(0.75 * m / t)), 1024);
  std::vector<Pt> points;
  points.reserve(steps);
  for (std::size_t k = 1; k < steps; ++k) {
    points.push_back(bernstein(c, static_cast<double>(k) / static_cast<double>(steps)));
  }
  points.push_back(c.p3);
  return points;
}

std::vector<Pt> flatten(std::span<const Node> nodes, bool closed, double tolerance) {
  const bool curved = std::any_of(nodes.begin(), nodes.end(), [](const Node& n) {
    return n.smooth || n.in || n.out || n.bulge != 0;
  });
  std::vector<Pt> points;
  if (nodes.size() < 2 || !curved) {
    points.reserve(nodes.size());
    for (const Node& n : nodes) points.push_back(n.at);
    return points;
  }
  points.push_back(nodes[0].at);
  const std::size_t count = closed ? nodes.size() : nodes.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<Pt> more = segment_points(segment(nodes, i, closed), tolerance);
    points.insert(points.end(), more.begin(), more.end());
  }
  // The closing segment ended on the first node, which is already at the front.
  if (closed) points.pop_back();
  return points;
}

std::vector<Node> circle(double cx, double cy, double r) {
  Node right;
  right.at = {cx + r, cy};
  right.bulge = 1;
  Node left;
  left.at = {cx - r, cy};
  left.bulge = 1;
  return {right, left};
}

void reverse(std::vector<Node>& nodes, bool closed) {
  const std::size_t n = nodes.size();
  if (n == 0) return;
  // Bulges are copied out first, since moving one to the next node would overwrite a value not yet
  // read.
  std::vector<double> bulges(n);
  for (std::size_t k = 0; k < n; ++k) {
    bulges[k] = nodes[k].bulge;
    nodes[k].bulge = 0;
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (bulges[k] == 0) continue;
    if (k + 1 < n) {
      // The segment from k to k + 1 will start at k + 1 once reversed, so its bulge moves there,
      // negated because the turn changes direction. On an open path the last node's bulge belongs
      // to no segment and is dropped.
      nodes[k + 1].bulge = -bulges[k];
    } else if (closed) {
      nodes[0].bulge = -bulges[k];
    }
  }
  std::reverse(nodes.begin(), nodes.end());
  // Reversal turns A B C D into D C B A; moving the last element to the front gives A D C B.
  if (closed && n > 1) std::rotate(nodes.rbegin(), nodes.rbegin() + 1, nodes.rend());
  for (Node& node : nodes) std::swap(node.in, node.out);
}

}  // namespace vask_artwork::geom
