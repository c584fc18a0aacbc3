// vask/artwork/svg_path.hpp: the small grammars of SVG attributes, and path geometry.
//
//   Point, Transform       a point in user units and a 2-D affine matrix [a b c d e f].
//   Segment                one absolute path segment: move, line, quadratic, cubic or close.
//   Unit, Length           a number with its unit, as written.
//   parse_number           one SVG number at the front of a text (consumed).
//   parse_length           a whole attribute value as a length.
//   parse_numbers          a list of numbers separated by white space and/or commas.
//   parse_transform        a transform list; nothing when it is malformed.
//   parse_path_data        path data to absolute segments; an error ends the data there,
//                          keeping what came before it.
//   append_arc             an elliptical arc as cubics of at most a quarter turn each, with
//                          handles 4/3·tan(θ/4)·r, so circular arcs can be recognised again.
//   append_ellipse         a full ellipse (or circle) as four such quarter arcs.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vask_artwork::svg {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(Point, Point) = default;
};

// (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  // The transform that applies `inner` first, then this one.
  Transform operator*(const Transform& inner) const;
  bool invertible() const;
  static Transform translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Transform scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
  friend bool operator==(const Transform&, const Transform&) = default;
};

enum class SegOp { Move, Line, Quad, Cubic, Close };

// Move and Line use p[0]; Quad p[0] (control) and p[1] (end); Cubic p[0], p[1] (controls)
// and p[2] (end); Close none.
struct Segment {
  SegOp op = SegOp::Move;
  Point p[3];
  friend bool operator==(const Segment&, const Segment&) = default;
};

enum class Unit { None, Px, Em, Ex, In, Cm, Mm, Pt, Pc, Percent };

struct Length {
  double number = 0;
  Unit unit = Unit::None;
};

// Reads one number (sign, digits, fraction, exponent) from the front of `s`, after leading
// white space, and removes it; nothing (and `s` unchanged) when there is none.
std::optional<double> parse_number(std::string_view& s);
// A length filling the whole text (white space around it allowed).
std::optional<Length> parse_length(std::string_view text);
// Numbers separated by white space and/or one comma; stops at the first thing that isn't one.
std::vector<double> parse_numbers(std::string_view text);
std::optional<Transform> parse_transform(std::string_view text);
std::vector<Segment> parse_path_data(std::string_view d);

// Appends the cubics of the arc from `from` to `to` (radii, x-axis rotation in degrees, the
// two flags as in path data). Degenerate radii give a line; equal end points give nothing.
void append_arc(std::vector<Segment>& out, Point from, double rx, double ry, double rotation_deg, bool large,
                bool sweep, Point to);
// A closed ellipse: a move to (cx + rx, cy), four quarter arcs with increasing angle, close.
void append_ellipse(std::vector<Segment>& out, double cx, double cy, double rx, double ry);

}  // namespace vask_artwork::svg
