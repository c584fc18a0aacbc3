// core/cutter/filter/geom.hpp: the polyline geometry the plan filters share.
//
//   Rect            min x, min y, max x, max y; any bound may be infinite; bounds included.
//   Piece           a polyline with its closed flag.
//   distance, length   Euclidean, in mm.
//   PolylineCursor  points at distances along one polyline, walked forward only, so cutting
//                   a polyline into many pieces costs one pass over it.
//   sub_polyline    the part of a polyline between two distances along it.
//   clip_polyline   the pieces of a polyline inside a rectangle, in path order.
//
// A polyline is never implicitly closed: CutOp::polyline() appends a closed op's first point.
#pragma once

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "core/cutter/plan/point.hpp"

namespace corvel_core::cutter::filter::geom {

using plan::Point;

struct Rect {
  double min_x = 0;
  double min_y = 0;
  double max_x = 0;
  double max_y = 0;
  bool contains(Point p) const { return min_x <= p.x && p.x <= max_x && min_y <= p.y && p.y <= max_y; }
};

struct Piece {
  std::vector<Point> points;
  bool closed = false;
  bool operator==(const Piece&) const = default;
};

// The root of the squares where their sum is a normal number, so ordinary lengths keep their
// exact bits; hypot where the squares overflow or underflow (1e200 mm, 1e-165 mm), which would
// make a segment infinite or nothing.
inline double length_of(double dx, double dy) {
  const double squares = dx * dx + dy * dy;
  return std::isnormal(squares) ? std::sqrt(squares) : std::hypot(dx, dy);
}

inline double distance(Point a, Point b) { return length_of(b.x - a.x, b.y - a.y); }

double length(std::span<const Point> points);

class PolylineCursor {
 public:
  // The polyline must hold at least one point and outlive the cursor.
  explicit PolylineCursor(std::span<const Point> points) : points_(points) {}

  struct At {
    Point point;
    size_t segment = 0;  // the point lies on segment segment → segment + 1
  };
  // The point at distance s from the first point (below 0 or NaN: 0); beyond the end, the last
  // point on the last segment; a polyline of one point gives that point on segment 0. Calls
  // must come with s never decreasing.
  At locate(double s);
  // sub_polyline(from, to) of the same polyline; calls with from never decreasing.
  std::vector<Point> piece(double from, double to);

 private:
  std::span<const Point> points_;
  size_t k_ = 0;     // the segment the last point was found on
  double base_ = 0;  // length of the polyline before segment k_
};

// A, the points after A's segment up to B's (any equal to A left out), then B unless it equals
// the last point taken. Needs at least one point and from <= to.
std::vector<Point> sub_polyline(std::span<const Point> points, double from, double to);

// A polyline with no points or wholly inside: one piece, unchanged, with its closed flag.
// Otherwise open pieces (a closed path is first turned to start and end at its first point
// outside), each of at least 2 points and longer than 1e-9 mm, clipped segment by segment.
std::vector<Piece> clip_polyline(std::span<const Point> points, bool closed, const Rect& rect);

}  // namespace corvel_core::cutter::filter::geom
