// vask/artwork/geom.hpp: points, path nodes and the geometry on them.
//
//   Pt, Node           a point (or offset) and one node of a path: optional handles stored as
//                      offsets from `at`, a circular-arc bulge to the next node, a smooth flag.
//   Line, Cubic, Arc   the three kinds of Segment, the curve from one node to the next.
//   auto_handles       computed handles of a smooth node that has none (centripetal
//                      Catmull-Rom tangent).
//   segment            the curve from node i to node (i + 1) mod n.
//   arc_circle         centre, radius, start angle and sweep of a bulge arc.
//   segment_points     points along a segment within a tolerance (its start excluded).
//   arc_points         the same for a bulge arc.
//   flatten            the polyline of a whole path.
//   circle             a full circle as two half-turn bulge nodes.
//   reverse            a path run the other way, in place.
//
// Millimetres, x to the right, y upwards. A bulge is tan(sweep / 4), positive counter-
// clockwise; 1 is a half circle. Tolerances are distances in the same unit, floored at 1e-5;
// a cubic takes at most 1024 steps and an arc 4096, so a flattened path stays bounded
// whatever the input. All functions are pure.
#pragma once

#include <cmath>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace vask_artwork::geom {

struct Pt {
  double x = 0;
  double y = 0;

  friend Pt operator+(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
  friend Pt operator-(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
  friend Pt operator*(Pt a, double k) { return {a.x * k, a.y * k}; }
  friend Pt operator*(double k, Pt a) { return {a.x * k, a.y * k}; }
  friend Pt operator/(Pt a, double k) { return {a.x / k, a.y / k}; }
  friend bool operator==(Pt a, Pt b) = default;
  double length() const { return std::hypot(x, y); }
};

inline double distance(Pt a, Pt b) { return (a - b).length(); }
inline double dot(Pt a, Pt b) { return a.x * b.x + a.y * b.y; }

struct Node {
  std::optional<Pt> in;   // handle into the node, offset from `at`
  std::optional<Pt> out;  // handle out of the node, offset from `at`
  Pt at;
  double bulge = 0;       // arc to the next node: tan(sweep / 4), 0 for none
  bool smooth = false;

  friend bool operator==(const Node&, const Node&) = default;
};

struct Line {
  Pt from, to;
};
struct Cubic {
  Pt p0, c1, c2, p3;
};
struct Arc {
  double bulge;  // non-zero
  Pt from, to;
};
using Segment = std::variant<Line, Cubic, Arc>;

struct Handles {
  std::optional<Pt> in;
  std::optional<Pt> out;
};

// Handles for node i when it is smooth, has a neighbour on each side (the path is closed or i
// is inside it), the path has at least 3 nodes and neither neighbour is within 1e-9 of it.
// Existing handles of the node are not looked at.
Handles auto_handles(std::span<const Node> nodes, std::size_t i, bool closed);

// The curve from node i to node (i + 1) mod n. `nodes` is not empty and i < nodes.size().
Segment segment(std::span<const Node> nodes, std::size_t i, bool closed);

// The circle a bulge arc lies on: centre, radius, start angle (radians) and signed sweep.
struct ArcCircle {
  Pt centre;
  double radius;
  double start;
  double sweep;
};
ArcCircle arc_circle(Pt from, Pt to, double bulge);

// Points after the segment's start, the last exactly its end.
std::vector<Pt> segment_points(const Segment& segment, double tolerance);
std::vector<Pt> arc_points(Pt from, Pt to, double bulge, double tolerance);

// The path's polyline; a closed path's first point is not repeated at the end.
std::vector<Pt> flatten(std::span<const Node> nodes, bool closed, double tolerance);

// Two plain nodes, (cx + r, cy) and (cx - r, cy), each with bulge 1. The caller closes the path.
std::vector<Node> circle(double cx, double cy, double r);

// The same curve run the other way. A closed path keeps its first node first.
void reverse(std::vector<Node>& nodes, bool closed);

}  // namespace vask_artwork::geom
