// vask/artwork/dxf.hpp: DXF drawings into vector artwork.
//
//   import        the whole file's bytes to an Artwork (millimetres, the drawing's y-up axes),
//                 or throws vask_artwork::Error (DwgGiven, DxfUnreadable, DxfNothingToCut).
//
// The steps, usable on their own:
//   units_factor  millimetres per drawing unit for a $INSUNITS code.
//   Kind, Piece   one drawn entity before joining.
//   Affine        a 2-D placement; `after` composes (a.after(b) applies b first).
//   ocs           the placement of an entity's object coordinate system.
//   arc_nodes     a circular arc as bulge nodes, at most a half turn each.
//   poly_nodes    the nodes of old-style POLYLINE vertices.
//   Budget        the work and size limits of one import.
//   Reader        reads entities into pieces, expanding block references.
//   spline_nodes  a SPLINE as nodes (exact Bézier spans, approximation, or fit points);
//                 de_boor, ControlSpline and fit_cubics are its parts.
//   Grid, find_end, join   open pieces of a layer joined end to end into paths.
//
// Limits: blocks nest at most 16 levels below the model space and a drawing expands at most
// 100000 block placements (content beyond is not read). Beyond those, a drawing that would
// take more than kMaxNodes nodes, kMaxEntityReads entity reads, a spline of more than
// kMaxControlPoints control points, kMaxCubics spline cubics or kMaxSplineWork spline
// evaluation work is refused as unreadable, so a hostile file ends in a plain error instead
// of exhausting memory or time. The work is weighed by degree, which bounds high degrees.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vask/artwork/artwork.hpp"
#include "vask/artwork/dxf_drawing.hpp"
#include "vask/artwork/geom.hpp"

namespace vask_artwork::dxf {

struct Limits;
Artwork import(std::span<const std::uint8_t> bytes);
inline Artwork import(std::string_view bytes) {
  return import(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
// The same with other work limits (tests use small ones).
Artwork import(std::span<const std::uint8_t> bytes, const Limits& limits);

inline constexpr int kMaxBlockDepth = 16;
inline constexpr std::size_t kMaxInserts = 100'000;
inline constexpr std::size_t kMaxNodes = 4'000'000;
inline constexpr std::size_t kMaxEntityReads = 16'000'000;
// Degrees up to this are evaluated without allocating.
inline constexpr std::int32_t kSmallSplineDegree = 16;
inline constexpr std::size_t kMaxControlPoints = 1'000'000;
inline constexpr std::size_t kMaxCubics = 4'000'000;
// Spline evaluations weighted by their cost, (degree + 1)^2 each.
inline constexpr std::uint64_t kMaxSplineWork = 400'000'000;
// Entries looked at while finding piece ends to join.
inline constexpr std::uint64_t kMaxJoinScans = 200'000'000;

// Millimetres per drawing unit; codes without a physical size (and unknown codes) give 1.
double units_factor(std::int32_t insunits);

enum class Kind { Line, Arc, Circle, Ellipse, Polyline, Spline };
std::string_view kind_name(Kind kind);

struct Piece {
  std::vector<geom::Node> nodes;
  std::string layer;
  bool closed = false;
  Kind kind = Kind::Line;
};

struct Affine {
  double xx = 1, xy = 0, yx = 0, yy = 1, tx = 0, ty = 0;

  geom::Pt apply(geom::Pt p) const { return {xx * p.x + xy * p.y + tx, yx * p.x + yy * p.y + ty}; }
  geom::Pt linear(geom::Pt p) const { return {xx * p.x + xy * p.y, yx * p.x + yy * p.y}; }
  // This placement applied after `first`.
  Affine after(const Affine& first) const;
  // Keeps circles circular: equal, orthogonal columns (within 1e-9 relative).
  bool conformal() const;
  bool mirrors() const { return xx * yy < xy * yx; }
  // The largest stretch of the linear part, at least 1e-12.
  double stretch() const;
};

Affine ocs(Vec3 normal, double elevation);
std::vector<geom::Node> arc_nodes(double cx, double cy, double r, double start, double sweep);
std::optional<std::vector<geom::Node>> poly_nodes(std::span<const Vertex> vertices, bool closed);

struct Limits {
  std::size_t nodes = kMaxNodes;
  std::size_t entity_reads = kMaxEntityReads;
  std::size_t cubics = kMaxCubics;
  std::uint64_t spline_work = kMaxSplineWork;
  std::uint64_t join_scans = kMaxJoinScans;
};

// Counts what one import has used; every take_* throws DrawingError past its limit.
class Budget {
 public:
  explicit Budget(const Limits& limits = {}) : limits_(limits) {}
  void take_nodes(std::size_t n);
  void take_read();
  void take_cubic();
  void take_work(std::uint64_t units);
  void take_scans(std::uint64_t n);

 private:
  Limits limits_;
  std::size_t nodes_ = 0;
  std::size_t reads_ = 0;
  std::size_t cubics_ = 0;
  std::uint64_t work_ = 0;
  std::uint64_t scans_ = 0;
};

// The state of one import: entities read into pieces, in drawing units.
class Reader {
 public:
  Reader(const Drawing& drawing, double tolerance, Budget& budget);

  void entity(const Entity& entity, const Affine& placement, int depth, const std::string& parent_layer);
  void place(std::vector<geom::Node> nodes, bool closed, Kind kind, const Affine& placement);

  std::vector<Piece> pieces;
  std::string layer = "0";  // effective layer of the entity being read
  double tolerance;         // 0.005 mm in drawing units
  std::size_t texts = 0;
  std::size_t inserts = 0;

 private:
  void insert(const InsertData& d, const Affine& placement, int depth);

  const Drawing& drawing_;
  Budget& budget_;
  std::unordered_map<std::string, std::size_t> blocks_;  // ASCII-lower-case name to first block
};

// [SECTION] Splines

// The blossom of span k at parameters t_1 … t_p (de Boor in homogeneous coordinates).
geom::Pt de_boor(std::span<const XY> control, std::span<const double> weights, std::span<const double> knots,
                 int p, std::size_t k, std::span<const double> t);

// One span of a spline given by control points.
struct ControlSpline {
  std::span<const XY> control;
  std::span<const double> weights;
  std::span<const double> knots;
  int degree = 3;
  std::size_t span = 0;
  Budget* budget = nullptr;  // charged per evaluation when set

  // The span's own polynomial at t (also slightly outside the span).
  geom::Pt at(double t) const;
  // p + 1 zeros, then 1, 2, …, then n − p repeated p + 1 times.
  static std::vector<double> clamped_knots(std::size_t n, int p);
};

// Appends cubics that follow the curve from a to b within the tolerance (halving at most 16
// times, so at most 65536 cubics).
void fit_cubics(const ControlSpline& curve, double a, double b, int depth, double tolerance,
                std::vector<geom::Cubic>& out, Budget* budget = nullptr);

struct SplineNodes {
  std::vector<geom::Node> nodes;
  bool closed = false;
};
// The nodes of a SPLINE under `placement` (which sets the local tolerance), or none when it
// draws nothing.
std::optional<SplineNodes> spline_nodes(const SplineData& spline, double tolerance, const Affine& placement,
                                        Budget& budget);

// [SECTION] Joining

// Open pieces' end points in cells 0.01 mm square, indices in the order added. Cell numbers
// are whole numbers held as doubles, so every finite point has a cell however far out it lies
// (where neighbouring numbers coincide, points within 0.001 mm are equal anyway).
class Grid {
 public:
  using Key = std::pair<double, double>;
  struct Cell {
    std::vector<std::uint32_t> pieces;
    std::size_t first_live = 0;  // entries before it are pieces already used
  };

  explicit Grid(std::span<const Piece> pieces);
  static Key cell_of(geom::Pt p);
  Cell* find(Key key);

 private:
  struct Hash {
    std::size_t operator()(const Key& c) const {
      return std::hash<std::uint64_t>()(std::bit_cast<std::uint64_t>(c.first) * 0x9E3779B97F4A7C15ull ^
                                        std::bit_cast<std::uint64_t>(c.second));
    }
  };
  std::unordered_map<Key, Cell, Hash> cells_;
};

struct End {
  std::size_t piece;
  bool at_end;  // the piece's last point (false: its first)
};
// The unused piece end on `layer` nearest to `point` within 0.001 mm (first found on ties).
std::optional<End> find_end(Grid& grid, std::span<const Piece> pieces, const std::vector<bool>& used,
                            std::string_view layer, geom::Pt point, Budget* budget = nullptr);

struct Joined {
  std::vector<geom::Node> nodes;
  bool closed = false;
  std::string kind;
  std::string layer;
};
std::vector<Joined> join(std::span<const Piece> pieces, Budget* budget = nullptr);

}  // namespace vask_artwork::dxf
