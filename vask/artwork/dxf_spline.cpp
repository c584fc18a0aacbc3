// SPLINE entities: exact Bézier spans for non-rational quadratic and cubic B-splines,
// recursive cubic approximation for other degrees and rational splines, the control polygon
// for degree 1, and a Catmull-Rom curve through the fit points when the control points
// cannot be used.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "vask/artwork/dxf.hpp"

namespace vask_artwork::dxf {

using geom::Cubic;
using geom::Node;
using geom::Pt;

namespace {

// A point with x and y already multiplied by its weight, so rational splines can be interpolated
// linearly and divided by w once at the end.
struct Homogeneous {
  double x, y, w;
};

// Grows with the square of the degree, like the loops in de_boor: 16 for a cubic. Widening first
// keeps the product out of int.
std::uint64_t evaluation_cost(int p) {
  const auto q = static_cast<std::uint64_t>(p) + 1;
  return q * q;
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

// Evaluates the polynomial piece of knot span k with a separate parameter for each of the p
// rounds. Equal parameters give a point on the curve; mixed ones give the Bézier control points
// that control_nodes needs. k must be at least p and less than the number of control points, and t
// must hold p values. Small degrees avoid the heap.
Pt de_boor(std::span<const XY> control, std::span<const double> weights, std::span<const double> knots, int p,
           std::size_t k, std::span<const double> t) {
  const auto up = static_cast<std::size_t>(p);
  std::array<Homogeneous, kSmallSplineDegree + 1> small;
  std::vector<Homogeneous> large;
  Homogeneous* d = small.data();
  if (up + 1 > small.size()) {
    large.resize(up + 1);
    d = large.data();
  }
  for (std::size_t j = 0; j <= up; ++j) {
    const std::size_t i = k - up + j;
    const double w = i < weights.size() ? weights[i] : 1.0;
    d[j] = {w * control[i].x, w * control[i].y, w};
  }
  for (std::size_t r = 1; r <= up; ++r) {
    // Runs downwards because the update is in place: d[j - 1] must still hold the value of the
    // previous round.
    for (std::size_t j = up; j >= r; --j) {
      const double lo = knots[k - up + j];
      const double hi = knots[k + j - r + 1];
      // Repeated knots can make the interval empty; alpha is then 0 instead of a division by zero.
      const double alpha = std::abs(hi - lo) > 1e-300 ? (t[r - 1] - lo) / (hi - lo) : 0;
      d[j] = {d[j - 1].x + alpha * (d[j].x - d[j - 1].x), d[j - 1].y + alpha * (d[j].y - d[j - 1].y),
              d[j - 1].w + alpha * (d[j].w - d[j - 1].w)};
    }
  }
  return {d[up].x / d[up].w, d[up].y / d[up].w};
}

// The span is not looked up from t, so the caller must set it first. A t slightly outside the span
// extends the same piece, which fit_cubics relies on for its slopes.
Pt ControlSpline::at(double t) const {
  if (budget) budget->take_work(evaluation_cost(degree));
  std::array<double, kSmallSplineDegree> small;
  std::vector<double> large;
  std::span<double> ts;
  const auto up = static_cast<std::size_t>(degree);
  if (up <= small.size()) {
    ts = std::span(small.data(), up);
  } else {
    large.resize(up);
    ts = large;
  }
  std::fill(ts.begin(), ts.end(), t);
  return de_boor(control, weights, knots, degree, span, ts);
}

// Makes knots that repeat at both ends, so the curve starts and ends on its outer control points.
// For n = 5 and p = 3 they are 0 0 0 0 1 2 2 2 2. The arithmetic is signed because i - p is
// negative for the first entries.
std::vector<double> ControlSpline::clamped_knots(std::size_t n, int p) {
  const auto up = static_cast<std::ptrdiff_t>(p);
  const auto last = static_cast<std::ptrdiff_t>(n) - up;
  std::vector<double> u(n + static_cast<std::size_t>(p) + 1);
  for (std::size_t i = 0; i < u.size(); ++i) {
    u[i] = static_cast<double>(std::min(std::max(static_cast<std::ptrdiff_t>(i) - up, std::ptrdiff_t{0}), last));
  }
  return u;
}

void fit_cubics(const ControlSpline& curve, double a, double b, int depth, double tolerance, std::vector<Cubic>& out,
                Budget* budget) {
  const Pt e = curve.at(a);
  const Pt f = curve.at(b);
  // Slopes come from central differences a hundred-thousandth of the interval to each side.
  // Multiplied by a third of the interval, they give the handles of a cubic with the same end
  // points and end directions.
  const double h = (b - a) * 1e-5;
  const Pt da = (curve.at(a + h) - curve.at(a - h)) / (2 * h);
  const Pt db = (curve.at(b + h) - curve.at(b - h)) / (2 * h);
  const Cubic candidate{e, e + da * ((b - a) / 3), f - db * ((b - a) / 3), f};
  bool close = true;
  // Compares curve and candidate at 15 inner parameters, 1/16 to 15/16, and stops at the first gap
  // that is too wide.
  for (int j = 1; j <= 15 && close; ++j) {
    const double w = j / 16.0;
    const double gap = geom::distance(bernstein(candidate, w), curve.at(a + (b - a) * w));
    close = gap <= tolerance;  // not-a-number counts as too far
  }
  // At depth 16 the candidate is taken whatever its gap, which bounds one span to 65536 cubics and
  // ends the recursion even for values that are not numbers.
  if (close || depth >= 16) {
    if (budget) budget->take_cubic();
    out.push_back(candidate);
    return;
  }
  const double m = (a + b) / 2;
  fit_cubics(curve, a, m, depth + 1, tolerance, out, budget);
  fit_cubics(curve, m, b, depth + 1, tolerance, out, budget);
}

namespace {

bool near(Pt a, Pt b, double d) { return geom::distance(a, b) <= d; }

// Needs a degree of at least 1 and more control points than the degree, which spline_nodes checks.
// An empty result sends the caller to the fit points.
std::vector<Node> control_nodes(const SplineData& s, double tolerance, Budget& budget) {
  const std::size_t n = s.control.size();
  const int p = s.degree;
  const auto up = static_cast<std::size_t>(p);

  std::vector<double> knots;
  // The file's knots are used only if their count fits, n + p + 1, and they are finite and in
  // order; otherwise clamped ones replace them.
  const bool given_knots = s.knots.size() == n + up + 1 &&
                           std::all_of(s.knots.begin(), s.knots.end(), [](double v) { return std::isfinite(v); }) &&
                           std::is_sorted(s.knots.begin(), s.knots.end());
  knots = given_knots ? s.knots : ControlSpline::clamped_knots(n, p);
  // The curve runs from knots[p] to knots[n]; if that range is empty there is nothing to draw.
  if (!(knots[n] > knots[up])) return {};

  std::vector<double> weights(n, 1.0);
  bool rational = false;
  if (s.weights.size() == n &&
      std::all_of(s.weights.begin(), s.weights.end(), [](double w) { return std::isfinite(w) && w > 0; })) {
    weights = s.weights;
    const double w0 = weights[0];
    // Equal weights cancel out, so a spline with all weights at 2 still takes the exact route.
    rational = std::any_of(weights.begin(), weights.end(), [&](double w) { return std::abs(w - w0) > 1e-12 * w0; });
  }

  std::vector<Node> nodes;
  if (p == 1) {
    for (const XY& c : s.control) {
      const Pt at{c.x, c.y};
      if (!nodes.empty() && near(nodes.back().at, at, 1e-9)) continue;
      Node node;
      node.at = at;
      nodes.push_back(node);
    }
    return nodes;
  }

  std::vector<Cubic> cubics;
  ControlSpline curve{s.control, weights, knots, p, 0, &budget};
  for (std::size_t i = up; i < n; ++i) {
    // A repeated knot makes a span of no length, which adds nothing to the curve.
    if (!(knots[i] < knots[i + 1])) continue;
    const double a = knots[i];
    const double b = knots[i + 1];
    curve.span = i;
    const auto blossom = [&](std::initializer_list<double> t) {
      // blossom calls de_boor directly, past the charge in ControlSpline::at, so it pays for
      // itself.
      budget.take_work(evaluation_cost(p));
      return de_boor(s.control, weights, knots, p, i, std::span(t.begin(), t.size()));
    };
    if (p == 3 && !rational) {
      budget.take_cubic();
      // Swapping a for b one argument at a time yields the four Bézier points of the span.
      cubics.push_back({blossom({a, a, a}), blossom({a, a, b}), blossom({a, b, b}), blossom({b, b, b})});
    } else if (p == 2 && !rational) {
      const Pt q0 = blossom({a, a});
      const Pt q1 = blossom({a, b});
      const Pt q2 = blossom({b, b});
      budget.take_cubic();
      // Raises the quadratic to a cubic without changing its shape: for q values 0, 3, 6 the inner
      // points are 2 and 4.
      cubics.push_back({q0, q0 + (q1 - q0) * (2.0 / 3), q2 + (q1 - q2) * (2.0 / 3), q2});
    } else {
      fit_cubics(curve, a, b, 0, tolerance, cubics, &budget);
    }
  }

  for (const Cubic& c : cubics) {
    if (near(c.c1, c.p0, 1e-12) && near(c.c2, c.p0, 1e-12) && near(c.p3, c.p0, 1e-12)) continue;
    // A start node is needed for the first cubic, and again if a cubic begins away from where the
    // last one ended. Otherwise neighbours share a node.
    if (nodes.empty() || !near(nodes.back().at, c.p0, 1e-9)) {
      Node start;
      start.at = c.p0;
      nodes.push_back(start);
    }
    const Pt out = c.c1 - c.p0;
    // Handles are offsets from their node, and one of nearly no length is left unset.
    nodes.back().out = out.length() > 1e-12 ? std::optional<Pt>(out) : std::nullopt;
    Node end;
    end.at = c.p3;
    const Pt in = c.c2 - c.p3;
    if (in.length() > 1e-12) end.in = in;
    nodes.push_back(end);
  }
  return nodes;
}

std::optional<SplineNodes> fit_nodes(const SplineData& s) {
  std::vector<Node> nodes;
  for (const XY& f : s.fit) {
    const Pt at{f.x, f.y};
    if (!nodes.empty() && near(nodes.back().at, at, 1e-9)) continue;
    Node node;
    node.at = at;
    node.smooth = true;
    nodes.push_back(node);
  }
  if (nodes.size() < 2) return std::nullopt;
  const bool flagged = (s.flags & 3) != 0;
  bool closed = false;
  // Four nodes are required so that three remain once the repeated first point is dropped.
  if (flagged && nodes.size() >= 4 && near(nodes.back().at, nodes.front().at, 1e-9)) {
    nodes.pop_back();
    closed = true;
  } else if (flagged) {
    closed = nodes.size() >= 3;
  }
  // The ends of an open curve have a neighbour on one side only, so they are excluded from the
  // automatic handles below.
  if (!closed) {
    nodes.front().smooth = false;
    nodes.back().smooth = false;
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].smooth || nodes[i].in || nodes[i].out) continue;
    const geom::Handles h = geom::auto_handles(nodes, i, closed);
    if (!h.in && !h.out) {
      nodes[i].smooth = false;
      continue;
    }
    nodes[i].in = h.in;
    nodes[i].out = h.out;
  }
  return SplineNodes{std::move(nodes), closed};
}

}  // namespace

std::optional<SplineNodes> spline_nodes(const SplineData& s, double tolerance, const Affine& placement,
                                        Budget& budget) {
  const std::size_t n = s.control.size();
  const bool finite = std::all_of(s.control.begin(), s.control.end(),
                                  [](const XY& c) { return std::isfinite(c.x) && std::isfinite(c.y); });
  // The degree is tested before the cast, since a negative one would turn into a huge unsigned
  // number. Too many control points is an error, not a reason to use the fit points.
  if (s.degree >= 1 && n > static_cast<std::size_t>(s.degree) && finite) {
    if (n > kMaxControlPoints) {
      throw DrawingError(
          fmt::format("a spline has {} control points; at most {} are read", n, kMaxControlPoints));
    }
    // Brings the tolerance into the spline's own units: with a stretch of 10, 0.01 becomes 0.001.
    std::vector<Node> nodes = control_nodes(s, tolerance / placement.stretch(), budget);
    if (nodes.size() >= 2) return SplineNodes{std::move(nodes), false};
  }
  return fit_nodes(s);
}

}  // namespace vask_artwork::dxf
