/*
 * Measures, cuts and clips polylines. PolylineCursor turns distances into points by walking
 * forward and remembering the segment reached and the length before it; sub_polyline is one use of
 * a fresh cursor. clip_polyline works on each segment's parameter range, 0 at its start and 1 at
 * its end, and joins surviving stretches into open pieces.
 */
#include "core/cutter/filter/geom.hpp"

#include <algorithm>

namespace corvel_core::cutter::filter::geom {

double length(std::span<const Point> points) {
  double total = 0;
  for (size_t k = 1; k < points.size(); ++k) total += distance(points[k - 1], points[k]);
  return total;
}

PolylineCursor::At PolylineCursor::locate(double s) {
  // Written as a negation so that NaN also becomes 0.
  if (!(s > 0)) s = 0;
  const size_t n = points_.size();
  if (n == 1) return {points_[0], 0};
  while (k_ + 1 < n) {
    const Point a = points_[k_], b = points_[k_ + 1];
    const double t = distance(a, b);
    const double r = s - base_;
    // A distance that falls on a vertex stays on the earlier segment: on (0,0), (10,0), (10,10), s
    // = 10 gives (10,0) on segment 0. piece() therefore has to skip vertices equal to its first
    // point.
    if (r <= t) {
      // Two equal neighbouring points would otherwise give 0 / 0 here.
      if (t == 0) return {a, k_};
      const double f = r / t;
      return {{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f}, k_};
    }
    base_ += t;
    ++k_;
  }
  return {points_[n - 1], n - 2};
}

std::vector<Point> PolylineCursor::piece(double from, double to) {
  const At a = locate(from);
  const At b = locate(to);
  std::vector<Point> out;
  // The unsigned difference relies on from <= to; the 2 are the end points, the rest the vertices
  // between them.
  out.reserve(b.segment - a.segment + 2);
  out.push_back(a.point);
  for (size_t i = a.segment + 1; i <= b.segment; ++i)
    if (!(points_[i] == a.point)) out.push_back(points_[i]);
  if (!(b.point == out.back())) out.push_back(b.point);
  return out;
}

std::vector<Point> sub_polyline(std::span<const Point> points, double from, double to) {
  return PolylineCursor(points).piece(from, to);
}

namespace {

constexpr double kMinPieceMm = 1e-9;
constexpr double kSameStart = 1e-12;
constexpr double kLeaves = 0.999999999999;

// Liang and Barsky along one axis; false rejects the segment.
bool clip_axis(double p, double d, double lo, double hi, double& t0, double& t1) {
  // The segment does not move along this axis, so it is in or out as a whole, and the divisions
  // below would be by zero.
  if (d == 0) return !(p < lo || p > hi);
  if (d > 0) {
    // Going up, the segment enters at lo and leaves at hi. From -5 to 5 with bounds 0 and 100, r =
    // 0.5 raises t0 and s = 10.5 leaves t1 at 1. An infinite bound gives an infinite quotient,
    // which changes neither.
    const double r = (lo - p) / d;
    if (r > t1) return false;
    t0 = std::fmax(t0, r);
    const double s = (hi - p) / d;
    if (s < t0) return false;
    t1 = std::fmin(t1, s);
  } else {
    // Going down, the roles swap: the segment leaves at lo, which lowers t1, and enters at hi,
    // which raises t0.
    const double r = (p - lo) / (-d);
    if (r < t0) return false;
    t1 = std::fmin(t1, r);
    const double s = (hi - p) / d;
    if (s > t1) return false;
    t0 = std::fmax(t0, s);
  }
  return true;
}

}  // namespace

std::vector<Piece> clip_polyline(std::span<const Point> points, bool closed, const Rect& rect) {
  const auto outside = std::find_if(points.begin(), points.end(), [&](Point p) { return !rect.contains(p); });
  if (outside == points.end()) return {Piece{{points.begin(), points.end()}, closed}};

  std::vector<Point> ring;
  std::span<const Point> work = points;
  if (closed) {
    // Start and end outside, so no inside stretch is split at the seam.
    ring.reserve(points.size() + 1);
    ring.insert(ring.end(), outside, points.end());
    ring.insert(ring.end(), points.begin(), outside);
    // A closed path does not repeat its first point, so this adds the edge that leads back to the
    // start.
    ring.push_back(*outside);
    work = ring;
  }
  std::vector<Piece> out;
  if (work.size() < 2) return out;

  std::vector<Point> current;
  auto end_piece = [&] {
    if (current.size() >= 2 && length(current) > kMinPieceMm) out.push_back(Piece{std::move(current), false});
    current.clear();
  };
  for (size_t k = 0; k + 1 < work.size(); ++k) {
    const Point p = work[k], q = work[k + 1];
    const double dx = q.x - p.x, dy = q.y - p.y;
    double t0 = 0, t1 = 1;
    if (!clip_axis(p.x, dx, rect.min_x, rect.max_x, t0, t1) || !clip_axis(p.y, dy, rect.min_y, rect.max_y, t0, t1)) {
      end_piece();
      continue;
    }
    // The path's own vertices where the clip keeps them, rather than recomputed copies.
    auto at = [&](double t) { return t == 0 ? p : t == 1 ? q : Point{p.x + t * dx, p.y + t * dy}; };
    // A stretch continues only if the segment is inside from its very start; its first point is
    // then already in current as the end of the previous segment.
    if (current.empty() || t0 > kSameStart) {
      end_piece();
      current.push_back(at(t0));
    }
    current.push_back(at(t1));
    // Leaving before the segment's end closes the piece, so a later return begins a new one.
    if (t1 < kLeaves) end_piece();
  }
  // An open path can end inside, with its last piece still pending.
  end_piece();
  return out;
}

}  // namespace corvel_core::cutter::filter::geom
