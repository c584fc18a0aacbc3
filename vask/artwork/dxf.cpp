/*
 * Turns the bytes of a DXF drawing into vector paths in millimetres. import_drawing reads the
 * drawing, and a Reader walks its entities, expanding block references recursively; each shape is
 * built as nodes in its own coordinates and passed to Reader::place, which applies the placement
 * and stores a piece. The pieces are then scaled to millimetres, filtered, joined end to end and
 * given artwork layers. One Budget is shared by all these steps and throws once a limit is passed.
 * The public import turns such failures into the errors that callers see.
 */
#include "vask/artwork/dxf.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "vask/base/number.hpp"

// [SECTION] Units, kinds, placements
// [SECTION] Budget
// [SECTION] Entities
// [SECTION] Placing pieces
// [SECTION] Import

namespace vask_artwork::dxf {

using geom::Node;
using geom::Pt;

namespace {

constexpr double kDegree = 0.017453292519943295;
constexpr double kTwoPi = 2 * std::numbers::pi;
// Sweeps from here up count as whole turns, so a rounding error just below 2π leaves no tiny gap.
// arc_nodes and its callers must agree on this bound, because it decides whether an end node
// exists.
constexpr double kFullTurn = 6.283185306179586;  // 2π − 1e-9

// Changes A to Z and no other bytes, so UTF-8 sequences survive and the result does not depend on
// the locale.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A vector too short to give a direction becomes no handle at all; a NaN length fails the
// comparison and ends the same way.
std::optional<Pt> handle(Pt v) {
  if (v.length() > 1e-12) return v;
  return std::nullopt;
}

}  // namespace

// [SECTION] Units, kinds, placements

double units_factor(std::int32_t code) {
  // Every factor must stay above zero, because import_drawing divides its tolerance by it: for
  // code 1 that gives 0.005 / 25.4, about 0.0002 drawing units.
  switch (code) {
    case 1: return 25.4;
    case 2: return 304.8;
    case 3: return 1609344;
    case 4: return 1;
    case 5: return 10;
    case 6: return 1000;
    case 7: return 1000000;
    case 8: return 2.54e-5;
    case 9: return 0.0254;
    case 10: return 914.4;
    case 11: return 1e-7;
    case 12: return 1e-6;
    case 13: return 0.001;
    case 14: return 100;
    case 15: return 10000;
    case 16: return 100000;
    case 21: return 304.8006096012192;
    case 22: return 25.4000508001016;
    case 23: return 914.4018288036576;
    case 24: return 1609347.2186944373;
    default: return 1;  // unitless, gigametres to parsecs, unknown codes
  }
}

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Line: return "Line";
    case Kind::Arc: return "Arc";
    case Kind::Circle: return "Circle";
    case Kind::Ellipse: return "Ellipse";
    case Kind::Polyline: return "Polyline";
    case Kind::Spline: return "Spline";
  }
  return "Line";
}

// The matrix product of this and b. The offset of b passes through this linear part first: a scale
// of 2 with tx 3, after a placement with tx 5, gives tx 2 * 5 + 3 = 13.
Affine Affine::after(const Affine& b) const {
  return {xx * b.xx + xy * b.yx, xx * b.xy + xy * b.yy, yx * b.xx + yy * b.yx,
          yx * b.xy + yy * b.yy, xx * b.tx + xy * b.ty + tx, yx * b.tx + yy * b.ty + ty};
}

// Compares the squared lengths of the two columns and their dot product. The sign of the
// determinant plays no part, so a mirroring placement can be conformal too.
bool Affine::conformal() const {
  const double cx2 = xx * xx + yx * yx;
  const double cy2 = xy * xy + yy * yy;
  const double d = xx * xy + yx * yy;
  return std::abs(cx2 - cy2) <= 1e-9 * std::max({cx2, cy2, 1e-12}) && std::abs(d) <= 1e-9 * std::max(cx2, 1e-12);
}

// The larger singular value, from the sum of squares f and the determinant d. Scales 3 and 2 give
// f = 13, d = 6, then sqrt((13 + 5) / 2) = 3. The inner maximum stops rounding from putting a
// negative number under the root, and the 1e-12 floor lets place divide by the result.
double Affine::stretch() const {
  const double f = xx * xx + xy * xy + yx * yx + yy * yy;
  const double d = xx * yy - xy * yx;
  return std::fmax(std::sqrt((f + std::sqrt(std::max(f * f - 4 * d * d, 0.0))) / 2), 1e-12);
}

Affine ocs(Vec3 normal, double elevation) {
  const double l = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
  // The negated comparison also catches NaN. A normal without a usable direction, like one
  // pointing straight up, gives the identity.
  if (!(l >= 1e-12) || !std::isfinite(l)) return {};
  const Vec3 n{normal.x / l, normal.y / l, normal.z / l};
  if (std::abs(n.z - 1) < 1e-12) return {};
  // The DXF arbitrary axis rule: the x axis is world Z × normal, or world Y × normal when the
  // normal is so close to Z that the first product would nearly vanish. For the normal (0, 0, -1)
  // this gives x axis (-1, 0, 0) and y axis (0, 1, 0), which mirrors the shape in x.
  Vec3 ax = (std::abs(n.x) < 1.0 / 64 && std::abs(n.y) < 1.0 / 64) ? Vec3{n.z, 0, -n.x} : Vec3{-n.y, n.x, 0};
  const double axl = std::sqrt(ax.x * ax.x + ax.y * ax.y + ax.z * ax.z);
  ax = {ax.x / axl, ax.y / axl, ax.z / axl};
  Vec3 ay{n.y * ax.z - n.z * ax.y, n.z * ax.x - n.x * ax.z, n.x * ax.y - n.y * ax.x};
  const double ayl = std::sqrt(ay.x * ay.x + ay.y * ay.y + ay.z * ay.z);
  ay = {ay.x / ayl, ay.y / ayl, ay.z / ayl};
  // Elevation moves the shape along its normal; just the x and y parts of that shift show in the
  // plane.
  return {ax.x, ay.x, ax.y, ay.y, elevation * n.x, elevation * n.y};
}

// Splits the sweep into equal steps of at most half a turn, each with the bulge tan(step / 4),
// signed like the sweep. A sweep of 3π/2 gives 2 steps of 3π/4, bulge about 0.668, and 3 nodes. A
// whole turn gets no end node, so the caller must mark it closed. Subtracting 1e-9 keeps rounding
// from adding a step to an exact half turn.
std::vector<Node> arc_nodes(double cx, double cy, double r, double start, double sweep) {
  // At most a handful of steps for any sweep the entities give; a wild one is clamped.
  const double estimate = std::ceil(std::abs(sweep) / std::numbers::pi - 1e-9);
  const std::size_t n = std::clamp<std::size_t>(vask_base::saturating_cast<std::size_t>(estimate), 1, 4096);
  const double step = sweep / static_cast<double>(n);
  const double b = std::tan(step / 4);
  std::vector<Node> nodes;
  nodes.reserve(n + 1);
  for (std::size_t k = 0; k < n; ++k) {
    const double a = start + static_cast<double>(k) * step;
    Node node;
    node.at = {cx + r * std::cos(a), cy + r * std::sin(a)};
    node.bulge = b;
    nodes.push_back(node);
  }
  if (std::abs(sweep) < kFullTurn) {
    Node end;
    end.at = {cx + r * std::cos(start + sweep), cy + r * std::sin(start + sweep)};
    nodes.push_back(end);
  }
  return nodes;
}

namespace {

// Vertices into nodes: a repeated vertex gives its bulge to the node before; a closed
// polyline drops a last node on its first, an open one clears its last bulge.
std::vector<Node> merge_vertices(std::span<const Vertex> vertices, bool closed, bool skip_frame) {
  std::vector<Node> nodes;
  for (const Vertex& v : vertices) {
    if (skip_frame && (v.flags & 16) != 0) continue;
    const double bulge = std::isfinite(v.bulge) ? v.bulge : 0;
    const Pt at{v.x, v.y};
    // A bulge describes the segment leaving its vertex, so of two coinciding vertices the later
    // one's bulge is the one that applies.
    if (!nodes.empty() && geom::distance(nodes.back().at, at) <= 1e-9) {
      nodes.back().bulge = bulge;
      continue;
    }
    Node node;
    node.at = at;
    node.bulge = bulge;
    nodes.push_back(node);
  }
  if (closed) {
    // The size check keeps a closed outline of two nodes from shrinking to one.
    if (nodes.size() > 2 && geom::distance(nodes.back().at, nodes.front().at) <= 1e-9) nodes.pop_back();
  } else if (!nodes.empty()) {
    nodes.back().bulge = 0;
  }
  return nodes;
}

}  // namespace

std::optional<std::vector<Node>> poly_nodes(std::span<const Vertex> vertices, bool closed) {
  std::vector<Node> nodes = merge_vertices(vertices, closed, true);
  if (nodes.size() < 2) return std::nullopt;
  return nodes;
}

// [SECTION] Budget

void Budget::take_nodes(std::size_t n) {
  // Counts are added before the check, so exactly the limit is still accepted and the next one
  // throws. The counters are not reset, which makes a Budget good for one import.
  nodes_ += n;
  if (nodes_ > limits_.nodes) throw DrawingError(fmt::format("the drawing expands to more than {} points", limits_.nodes));
}

void Budget::take_read() {
  if (++reads_ > limits_.entity_reads) {
    throw DrawingError(fmt::format("the drawing expands to more than {} entities", limits_.entity_reads));
  }
}

void Budget::take_cubic() {
  if (++cubics_ > limits_.cubics) {
    throw DrawingError(fmt::format("its splines need more than {} curve pieces", limits_.cubics));
  }
}

void Budget::take_work(std::uint64_t units) {
  work_ += units;
  if (work_ > limits_.spline_work) throw DrawingError("its splines take too long to convert");
}

void Budget::take_scans(std::uint64_t n) {
  scans_ += n;
  if (scans_ > limits_.join_scans) throw DrawingError("too many of its line ends meet at the same points");
}

// [SECTION] Entities

Reader::Reader(const Drawing& drawing, double tolerance_, Budget& budget)
    : tolerance(tolerance_), drawing_(drawing), budget_(budget) {
  // try_emplace leaves an existing entry alone, so of blocks whose names differ at most in ASCII
  // case the first wins.
  for (std::size_t i = 0; i < drawing.blocks.size(); ++i) blocks_.try_emplace(ascii_lower(drawing.blocks[i].name), i);
}

void Reader::entity(const Entity& e, const Affine& placement, int depth, const std::string& parent_layer) {
  // Charged before the visibility check, so hidden entities use up the budget too.
  budget_.take_read();
  if (e.invisible) return;
  // Inside a block, an entity on layer "0" takes the layer of the reference that placed it. place
  // copies this member into the piece, so it must be set before a shape is built.
  layer = (depth > 0 && e.layer == "0") ? parent_layer : e.layer;
  switch (e.type) {
    case EntityType::Arc: {
      const auto& d = std::get<CircleData>(e.data);
      if (!(d.radius > 0)) return;
      // Brings the sweep into (0, 360]: from 350 to 10 degrees, fmod gives -340 and the sweep
      // becomes 20. Equal angles give 360, a full circle.
      double sweep = std::fmod(d.end - d.start, 360.0);
      if (sweep <= 0) sweep += 360;
      // A sweep arc_nodes takes for a whole turn (no end node) closes too: open, its second half
      // would start no segment.
      const bool full = sweep >= 359.999999999 || sweep * kDegree >= kFullTurn;
      place(arc_nodes(d.centre.x, d.centre.y, d.radius, d.start * kDegree, sweep * kDegree), full,
            full ? Kind::Circle : Kind::Arc, placement.after(ocs(d.normal, d.centre.z)));
      return;
    }
    case EntityType::Circle: {
      const auto& d = std::get<CircleData>(e.data);
      if (!(d.radius > 0)) return;
      place(geom::circle(d.centre.x, d.centre.y, d.radius), true, Kind::Circle,
            placement.after(ocs(d.normal, d.centre.z)));
      return;
    }
    case EntityType::Line: {
      const auto& d = std::get<LineData>(e.data);
      const Pt a{d.start.x, d.start.y};
      const Pt b{d.end.x, d.end.y};
      if (geom::distance(a, b) <= 1e-12) return;
      std::vector<Node> nodes(2);
      nodes[0].at = a;
      nodes[1].at = b;
      // Line ends are taken in world coordinates, so no object coordinate system is applied,
      // unlike for arcs and circles.
      place(std::move(nodes), false, Kind::Line, placement);
      return;
    }
    case EntityType::Ellipse: {
      const auto& d = std::get<EllipseData>(e.data);
      const double nl = std::sqrt(d.normal.x * d.normal.x + d.normal.y * d.normal.y + d.normal.z * d.normal.z);
      const Vec3 n = nl > 1e-12 ? Vec3{d.normal.x / nl, d.normal.y / nl, d.normal.z / nl} : Vec3{0, 0, 1};
      const Vec3& m = d.major;
      if (!(d.ratio > 0) || m.x * m.x + m.y * m.y + m.z * m.z < 1e-24) return;
      // The minor axis is ratio times normal × major: major (2, 0), ratio 0.5 and an upward normal
      // give (0, 1). With both axes as its columns, `unit` maps a unit circle onto the ellipse,
      // and place turns the arcs into cubics if the result isn't circular.
      const Pt minor{d.ratio * (n.y * m.z - n.z * m.y), d.ratio * (n.z * m.x - n.x * m.z)};
      double sweep = std::fmod(d.end - d.start, kTwoPi);
      if (sweep <= 1e-12) sweep += kTwoPi;
      const Affine unit{m.x, minor.x, m.y, minor.y, d.centre.x, d.centre.y};
      place(arc_nodes(0, 0, 1, d.start, sweep), sweep >= kFullTurn, Kind::Ellipse, placement.after(unit));
      return;
    }
    case EntityType::LwPolyline: {
      const auto& d = std::get<PolylineData>(e.data);
      const bool closed = (d.flags & 1) != 0;
      std::vector<Node> nodes = merge_vertices(d.vertices, closed, false);
      if (nodes.size() < 2) return;
      place(std::move(nodes), closed, Kind::Polyline, placement.after(ocs(d.normal, d.elevation)));
      return;
    }
    case EntityType::Polyline: {
      const auto& d = std::get<PolylineData>(e.data);
      if ((d.flags & (64 | 16)) != 0) return;
      const bool closed = (d.flags & 1) != 0;
      // With this flag the vertices are used without an object coordinate system, and their bulges
      // are cleared, so straight segments remain.
      if ((d.flags & 8) != 0) {
        std::vector<Vertex> flat(d.vertices.begin(), d.vertices.end());
        for (Vertex& v : flat) v.bulge = 0;
        std::optional<std::vector<Node>> nodes = poly_nodes(flat, closed);
        if (nodes) place(std::move(*nodes), closed, Kind::Polyline, placement);
        return;
      }
      std::optional<std::vector<Node>> nodes = poly_nodes(d.vertices, closed);
      if (nodes) place(std::move(*nodes), closed, Kind::Polyline, placement.after(ocs(d.normal, d.elevation)));
      return;
    }
    case EntityType::Spline: {
      // The placement passed here sets the tolerance; the nodes come back in local coordinates and
      // place transforms them, once.
      std::optional<SplineNodes> s = spline_nodes(std::get<SplineData>(e.data), tolerance, placement, budget_);
      if (s) place(std::move(s->nodes), s->closed, Kind::Spline, placement);
      return;
    }
    case EntityType::Insert:
      insert(std::get<InsertData>(e.data), placement, depth);
      return;
    case EntityType::Text:
      ++texts;
      return;
  }
}

void Reader::insert(const InsertData& d, const Affine& placement, int depth) {
  const auto found = blocks_.find(ascii_lower(d.block));
  if (found == blocks_.end()) return;
  // The depth limit is also what ends the recursion when a block contains itself, directly or
  // through others.
  if (d.sx == 0 || d.sy == 0 || !std::isfinite(d.sx) || !std::isfinite(d.sy) || depth >= kMaxBlockDepth) return;
  const Block& block = drawing_.blocks[found->second];
  const std::string parent = layer;  // nested reads overwrite `layer`
  const double theta = d.rotation * kDegree;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const Affine m{d.sx * c, -d.sy * s, d.sx * s, d.sy * c, 0, 0};
  const Affine a = placement.after(ocs(d.normal, d.at.z));
  const int columns = std::max<int>(d.columns, 1);
  const int rows = std::max<int>(d.rows, 1);
  // The base point after scaling and rotation. Subtracting it below makes the block's base land on
  // the insertion point.
  const Pt base = m.linear({block.base.x, block.base.y});
  for (int r = 0; r < rows; ++r) {
    for (int col = 0; col < columns; ++col) {
      // The counter runs over the whole drawing. Reaching its limit skips further placements
      // quietly instead of throwing, so the pieces read so far are kept.
      if (inserts >= kMaxInserts) return;
      ++inserts;
      const double ox = col * d.column_spacing;
      const double oy = r * d.row_spacing;
      Affine cell = m;
      // Grid offsets are rotated but not scaled: with a rotation of 90 degrees and a column
      // spacing of 10, the second column lies 10 up in y, whatever sx is.
      cell.tx = d.at.x + (c * ox - s * oy) - base.x;
      cell.ty = d.at.y + (s * ox + c * oy) - base.y;
      const Affine total = a.after(cell);
      for (const Entity& child : block.entities) entity(child, total, depth + 1, parent);
    }
  }
}

// [SECTION] Placing pieces

namespace {

// Arcs of a piece replaced by cubics, for a placement that would not keep them circular.
std::vector<Node> arcs_to_cubics(const std::vector<Node>& nodes, bool closed, double tolerance, Budget& budget) {
  const std::size_t n = nodes.size();
  // An open piece has one segment fewer than nodes. The subtraction needs at least one node, and
  // place asks for two before calling.
  const std::size_t segments = closed ? n : n - 1;
  std::vector<Node> out;
  out.reserve(n);
  // The outer optional says that the previous segment was an arc, so the next node's incoming
  // handle must be replaced; the inner one is the new handle, which may be none.
  std::optional<std::optional<Pt>> pending_in;
  for (std::size_t i = 0; i < n; ++i) {
    Node node = nodes[i];
    if (pending_in) {
      node.in = *pending_in;
      pending_in.reset();
    }
    const bool arc = i < segments && node.bulge != 0 && std::holds_alternative<geom::Arc>(geom::segment(nodes, i, closed));
    node.bulge = 0;
    if (!arc) {
      budget.take_nodes(1);
      out.push_back(node);
      continue;
    }
    const geom::ArcCircle c = geom::arc_circle(nodes[i].at, nodes[(i + 1) % n].at, nodes[i].bulge);
    const double sweep = std::abs(c.sweep);
    std::size_t k = std::clamp<std::size_t>(
        vask_base::saturating_cast<std::size_t>(std::ceil(sweep / (std::numbers::pi / 2) - 1e-9)), 1, 1024);
    if (k <= 1023) {
      // Starts with at most a quarter turn per cubic and adds cubics until the estimated error,
      // relative to the radius, fits. One cubic over a quarter turn errs by about 3.0e-4: with
      // tolerance 0.005, radius 10 allows 5e-4 and needs one, while radius 100 allows 5e-5 and
      // needs two.
      const double limit = tolerance / c.radius;
      while (k < 1024) {
        const double q = sweep / (4 * static_cast<double>(k));
        const double error = 1.1 * (2.0 / 27) * std::pow(std::sin(q), 6) / std::pow(std::cos(q), 2);
        if (!(error > limit)) break;
        ++k;
      }
    }
    const double kd = static_cast<double>(k);
    // Handle length for a unit circle, about 0.552 for a quarter turn. It has the sign of the
    // sweep, so the handles of clockwise arcs point the other way.
    const double h = (4.0 / 3) * std::tan((c.sweep / kd) / 4);
    const auto angle = [&](std::size_t j) { return c.start + static_cast<double>(j) * c.sweep / kd; };
    const auto out_vec = [&](double a) { return Pt{-h * std::sin(a), h * std::cos(a)} * c.radius; };
    const auto in_vec = [&](double a) { return Pt{h * std::sin(a), -h * std::cos(a)} * c.radius; };
    // Covers the start node and the k - 1 nodes between cubics; the end node is counted when its
    // own turn comes.
    budget.take_nodes(k);
    node.out = handle(out_vec(angle(0)));
    out.push_back(node);
    for (std::size_t j = 1; j < k; ++j) {
      const double a = angle(j);
      Node b;
      b.at = c.centre + Pt{std::cos(a), std::sin(a)} * c.radius;
      b.in = handle(in_vec(a));
      b.out = handle(out_vec(a));
      b.smooth = true;
      out.push_back(b);
    }
    const std::optional<Pt> end_in = handle(in_vec(angle(k)));
    // A closing arc ends at the first node, which has already been written, so its handle is
    // stored there directly.
    if (i + 1 < n) {
      pending_in = end_in;
    } else {
      out[0].in = end_in;
    }
  }
  return out;
}

}  // namespace

void Reader::place(std::vector<Node> nodes, bool closed, Kind kind, const Affine& a) {
  const bool arcs = std::any_of(nodes.begin(), nodes.end(), [](const Node& n) { return n.bulge != 0; });
  if (!a.conformal() && nodes.size() >= 2 && arcs) {
    // The nodes are still in local coordinates, so the tolerance shrinks by the stretch they are
    // about to undergo. This has to come before the transform below, which can't express a
    // distorted arc as a bulge.
    nodes = arcs_to_cubics(nodes, closed, tolerance / a.stretch(), budget_);
  } else {
    budget_.take_nodes(nodes.size());
  }
  const bool mirror = a.mirrors();
  for (Node& node : nodes) {
    node.at = a.apply(node.at);
    // Handles are vectors relative to their node, so they take the linear part without the offset.
    if (node.in) node.in = a.linear(*node.in);
    if (node.out) node.out = a.linear(*node.out);
    // Mirroring reverses the direction in which an arc turns, and the sign of the bulge holds that
    // direction.
    if (mirror) node.bulge = -node.bulge;
  }
  pieces.push_back(Piece{std::move(nodes), layer, closed, kind});
}

// [SECTION] Import

namespace {

bool finite(Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Refuses pieces with fewer than two nodes or with a number that isn't finite.
bool usable(const Piece& piece) {
  if (piece.nodes.size() < 2) return false;
  return std::all_of(piece.nodes.begin(), piece.nodes.end(), [](const Node& n) {
    return finite(n.at) && (!n.in || finite(*n.in)) && (!n.out || finite(*n.out)) && std::isfinite(n.bulge);
  });
}

bool blank(std::string_view name) {
  const auto* s = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    // Malformed UTF-8 reads as U+FFFD, which is not white space, so such a name is not blank. An
    // empty name is.
    U8_NEXT_OR_FFFD(s, i, length, c);
    if (!u_isUWhiteSpace(c)) return false;
  }
  return true;
}

// The artwork layer of a path on the DXF layer `name`, or 0 for none.
std::uint32_t path_layer(Artwork& art, const std::string& name,
                         const std::unordered_map<std::string, std::int32_t>& table) {
  if (name == "0" || ascii_lower(name) == "defpoints" || blank(name)) return 0;
  std::optional<std::uint8_t> colour;
  const auto found = table.find(ascii_lower(name));
  // A table colour outside 1 to 255, such as a negative one, leaves the layer without a colour,
  // and the check keeps the cast to 8 bits from wrapping.
  if (found != table.end() && found->second >= 1 && found->second <= 255) {
    colour = static_cast<std::uint8_t>(found->second);
  }
  return art.layer_index(name, colour);
}

Artwork import_drawing(std::span<const std::uint8_t> bytes, const Limits& limits) {
  const Drawing drawing = read_drawing(bytes);
  const double factor = units_factor(drawing.insunits);
  Budget budget(limits);
  Reader reader(drawing, 0.005 / factor, budget);
  for (const Entity& e : drawing.entities) {
    // Paper space entities are left out. The others start at depth 0 with the identity placement.
    if (!e.paper) reader.entity(e, Affine{}, 0, "0");
  }
  std::vector<Piece> pieces;
  pieces.reserve(reader.pieces.size());
  for (Piece& piece : reader.pieces) {
    for (Node& n : piece.nodes) {
      n.at = n.at * factor;
      if (n.in) n.in = *n.in * factor;
      if (n.out) n.out = *n.out * factor;
    }
    // Checked after scaling, since the multiplication itself can overflow to infinity.
    if (usable(piece)) pieces.push_back(std::move(piece));
  }
  reader.pieces.clear();

  std::unordered_map<std::string, std::int32_t> table;
  // The first entry for a name wins, and path_layer must look names up in the same lower case.
  for (const LayerEntry& l : drawing.layers) table.try_emplace(ascii_lower(l.name), l.colour);

  Artwork art;
  for (Joined& j : join(pieces, &budget)) {
    ArtPath path;
    path.kind = std::move(j.kind);
    path.nodes = std::move(j.nodes);
    path.closed = j.closed;
    path.layer = path_layer(art, j.layer, table);
    art.paths.push_back(std::move(path));
  }
  art.mark_cuts();
  // The count of texts seen lets the error tell a drawing that held text from one without any.
  if (art.paths.empty()) throw Error::dxf_nothing_to_cut(reader.texts > 0);
  return art;
}

}  // namespace

Artwork import(std::span<const std::uint8_t> bytes) { return import(bytes, Limits{}); }

Artwork import(std::span<const std::uint8_t> bytes, const Limits& limits) {
  // Files starting with these bytes are reported as DWG before any attempt to read them as DXF.
  // The size check keeps memcmp within the data.
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "AC10", 4) == 0) throw Error::dwg_given();
  // Handlers are tried in order: an Error such as dxf_nothing_to_cut passes through unchanged, a
  // DrawingError keeps its message, and other standard exceptions, such as a failed allocation,
  // become a plain unreadable error.
  try {
    return import_drawing(bytes, limits);
  } catch (const Error&) {
    throw;
  } catch (const DrawingError& e) {
    throw Error::dxf_unreadable(e.what());
  } catch (const std::exception&) {
    throw Error::dxf_unreadable();
  }
}

}  // namespace vask_artwork::dxf
