/*
 * Turns an artwork's alpha channel into closed cut rings. outline reduces the image, marks covered
 * cells in a grid with an empty margin, fills holes, grows the shape, then walks its edges in
 * whole-cell coordinates. Only after that are points converted to millimetres, measured by area
 * and simplified through dp. The order matters: holes are filled before growing, so a gap that
 * growth closes off stays open and yields a ring of its own.
 */
#include "core/cutter/trace/trace.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "vask/base/number.hpp"

namespace corvel_core::cutter::trace {

using plan::Point;

namespace {

// Leaves room to add 3 or 4 in uint32_t without wrapping.
constexpr uint32_t kFar = (1u << 30) - 1;  // chamfer distance of a cell not reached yet

std::vector<Ring> rectangle(double w, double h, double o) { return {{{-o, -o}, {w + o, -o}, {w + o, h + o}, {-o, h + o}}}; }

uint32_t cells_for(double mm) {
  return std::max<uint32_t>(2, vask_base::saturating_cast<uint32_t>(std::round(mm * kCellsPerMm)));
}

// One byte a cell, 1 inside; row-major.
struct Grid {
  size_t w = 0, h = 0;
  std::vector<uint8_t> cells;
  uint8_t& at(size_t x, size_t y) { return cells[y * w + x]; }
  bool inside(size_t x, size_t y) const { return cells[y * w + x] != 0; }
};

// Every outside cell the grid's border can't reach through outside cells becomes inside.
void fill_holes(Grid& g) {
  constexpr uint8_t kReached = 2;
  std::vector<size_t> stack;
  auto seed = [&](size_t x, size_t y) {
    if (g.at(x, y) == 0) {
      // Marked when pushed, not when popped, so a cell enters the stack at most once.
      g.at(x, y) = kReached;
      stack.push_back(y * g.w + x);
    }
  };
  for (size_t x = 0; x < g.w; ++x) {
    seed(x, 0);
    seed(x, g.h - 1);
  }
  for (size_t y = 0; y < g.h; ++y) {
    seed(0, y);
    seed(g.w - 1, y);
  }
  while (!stack.empty()) {
    const size_t i = stack.back();
    stack.pop_back();
    const size_t x = i % g.w, y = i / g.w;
    if (x > 0) seed(x - 1, y);
    if (x + 1 < g.w) seed(x + 1, y);
    if (y > 0) seed(x, y - 1);
    if (y + 1 < g.h) seed(x, y + 1);
  }
  for (uint8_t& c : g.cells) c = c == kReached ? 0 : 1;
}

// Two-pass 3-4 chamfer distance; cells within `reach` chamfer units become inside.
void grow(Grid& g, uint64_t reach) {
  const size_t w = g.w, h = g.h;
  std::vector<uint32_t> d(w * h);
  for (size_t i = 0; i < d.size(); ++i) d[i] = g.cells[i] ? 0 : kFar;
  auto relax = [&](uint32_t& v, uint32_t from, uint32_t step) { v = std::min(v, from + step); };
  // One cell straight costs 3 and one diagonal 4, near the true ratio of 1 to 1.41. This pass
  // carries distances right and down, the second left and up; both are needed to reach cells on
  // every side. A reach of 15 takes in 5 cells straight but 3 diagonally, as 4 would cost 16.
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      uint32_t& v = d[y * w + x];
      if (x > 0) relax(v, d[y * w + x - 1], 3);
      if (y > 0) {
        relax(v, d[(y - 1) * w + x], 3);
        if (x > 0) relax(v, d[(y - 1) * w + x - 1], 4);
        if (x + 1 < w) relax(v, d[(y - 1) * w + x + 1], 4);
      }
    }
  for (size_t y = h; y-- > 0;)
    for (size_t x = w; x-- > 0;) {
      uint32_t& v = d[y * w + x];
      if (x + 1 < w) relax(v, d[y * w + x + 1], 3);
      if (y + 1 < h) {
        relax(v, d[(y + 1) * w + x], 3);
        if (x + 1 < w) relax(v, d[(y + 1) * w + x + 1], 4);
        if (x > 0) relax(v, d[(y + 1) * w + x - 1], 4);
      }
    }
  for (size_t i = 0; i < d.size(); ++i) g.cells[i] = d[i] <= reach ? 1 : 0;
}

struct Lattice {
  int64_t x = 0, y = 0;
  bool operator==(const Lattice&) const = default;
};

// Needs coordinates that are not negative and fit 32 bits; a negative y would spill into the half
// that holds x.
uint64_t key_of(Lattice p) { return (static_cast<uint64_t>(p.x) << 32) | static_cast<uint64_t>(p.y); }

// The boundary of the inside cells as rings of lattice points, inside on the right.
std::vector<std::vector<Lattice>> walk_rings(const Grid& g) {
  // Two edges leave a point where two inside cells touch only at that corner, hence a list.
  std::unordered_map<uint64_t, std::vector<Lattice>> edges;
  std::vector<Lattice> starts;
  auto add = [&](Lattice from, Lattice to) {
    auto [it, fresh] = edges.try_emplace(key_of(from));
    if (fresh) starts.push_back(from);
    it->second.push_back(to);
  };
  for (size_t y = 0; y < g.h; ++y)
    for (size_t x = 0; x < g.w; ++x) {
      if (!g.inside(x, y)) continue;
      const int64_t X = static_cast<int64_t>(x), Y = static_cast<int64_t>(y);
      // Each edge runs with its cell on the right, y pointing down: the top edge goes left to
      // right, the right edge downwards. Sides shared by two inside cells give no edge.
      if (y == 0 || !g.inside(x, y - 1)) add({X, Y}, {X + 1, Y});
      if (x + 1 == g.w || !g.inside(x + 1, y)) add({X + 1, Y}, {X + 1, Y + 1});
      if (y + 1 == g.h || !g.inside(x, y + 1)) add({X + 1, Y + 1}, {X, Y + 1});
      if (x == 0 || !g.inside(x - 1, y)) add({X, Y + 1}, {X, Y});
    }
  // Sets the order of the rings: by their leftmost point, the topmost of these on a tie, which is
  // also where each ring begins.
  std::sort(starts.begin(), starts.end(), [](Lattice a, Lattice b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });

  std::vector<std::vector<Lattice>> rings;
  for (const Lattice start : starts) {
    std::vector<Lattice>& first = edges.find(key_of(start))->second;
    while (!first.empty()) {
      std::vector<Lattice> ring{start};
      Lattice cur = first.back();
      first.pop_back();
      int64_t dx = cur.x - start.x, dy = cur.y - start.y;
      while (!(cur == start)) {
        ring.push_back(cur);
        auto it = edges.find(key_of(cur));
        if (it == edges.end() || it->second.empty()) break;
        std::vector<Lattice>& out = it->second;
        // A right turn keeps shapes that touch only at a corner apart.
        size_t pick = 0;
        // With y down, a right turn maps direction (dx, dy) to (-dy, dx): heading right (1, 0)
        // becomes down (0, 1). If no edge fits, the first is taken.
        for (size_t k = 0; k < out.size(); ++k)
          if (out[k].x - cur.x == -dy && out[k].y - cur.y == dx) {
            pick = k;
            break;
          }
        const Lattice next = out[pick];
        out[pick] = out.back();
        out.pop_back();
        dx = next.x - cur.x;
        dy = next.y - cur.y;
        cur = next;
      }
      if (ring.size() >= 4) rings.push_back(std::move(ring));
    }
  }
  return rings;
}

// Positive for rings running clockwise on the sheet, negative for rings round a gap, so the caller
// compares the absolute value.
double area(const Ring& r) {
  double twice = 0;
  for (size_t k = 0; k < r.size(); ++k) {
    const Point a = r[k], b = r[(k + 1) % r.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2;
}

// Simplified in two halves split at the point farthest from the first, so the ring's start
// is no special corner of the result.
Ring simplify(const Ring& r) {
  size_t far = 0;
  double best = -1;
  for (size_t k = 0; k < r.size(); ++k) {
    const double dx = r[k].x - r[0].x, dy = r[k].y - r[0].y;
    const double d2 = dx * dx + dy * dy;
    if (d2 >= best) {
      best = d2;
      far = k;
    }
  }
  std::vector<Point> second(r.begin() + static_cast<ptrdiff_t>(far), r.end());
  second.push_back(r[0]);
  // For a square from 4,4 to 16,16 the first half gives 4,4 16,4 16,16 and the second 16,16 4,16
  // 4,4. Dropping the last point of each half leaves the four corners with none repeated.
  Ring out = dp(std::span(r.data(), far + 1));
  out.pop_back();
  std::vector<Point> tail = dp(second);
  out.insert(out.end(), tail.begin(), tail.end() - 1);
  return out;
}

}  // namespace

std::vector<Point> dp(std::span<const Point> points) {
  if (points.size() == 1) return {points[0], points[0]};
  std::vector<bool> keep(points.size(), false);
  keep.front() = keep.back() = true;
  // Iterative: a long staircase would recurse once per point.
  std::vector<std::pair<size_t, size_t>> todo{{0, points.size() - 1}};
  while (!todo.empty()) {
    const auto [i, j] = todo.back();
    todo.pop_back();
    const Point a = points[i], z = points[j];
    const double len = std::hypot(z.x - a.x, z.y - a.y);
    double best = 0;
    size_t at = 0;
    for (size_t k = i + 1; k < j; ++k) {
      const Point p = points[k];
      // With both ends practically on one spot the chord has no direction, so the distance to that
      // spot is used; otherwise it is the distance to the line through both ends.
      const double d = len < 1e-12 ? std::hypot(p.x - a.x, p.y - a.y)
                                   : std::abs((z.y - a.y) * (p.x - a.x) - (z.x - a.x) * (p.y - a.y)) / len;
      if (d > best) {
        best = d;
        at = k;
      }
    }
    // Also ends a span with no points between its ends, where best is 0 and at names no point to
    // split at.
    if (best <= kToleranceMm) continue;
    keep[at] = true;
    todo.emplace_back(at, j);
    todo.emplace_back(i, at);
  }
  std::vector<Point> out;
  for (size_t k = 0; k < points.size(); ++k)
    if (keep[k]) out.push_back(points[k]);
  return out;
}

std::vector<Ring> outline(input::Artwork artwork, double width_mm, double height_mm, double offset_mm) {
  const double o = offset_mm;
  input::Artwork art = std::move(artwork).downscaled(cells_for(width_mm), cells_for(height_mm));
  const size_t ch = art.channels();
  const size_t pixels = static_cast<size_t>(art.width) * art.height;
  bool opaque = true;
  for (size_t k = 0; k < pixels && opaque; ++k) opaque = art.pixels[k * ch + ch - 1] == 255;
  if (opaque) return rectangle(width_mm, height_mm, o);

  const size_t w = art.width, h = art.height;
  const double sx = static_cast<double>(w) / width_mm, sy = static_cast<double>(h) / height_mm;
  const size_t grow_cells = o > 0 ? vask_base::saturating_cast<uint32_t>(std::ceil(o * sx)) : 0;
  // The margin holds the growth plus 2 cells, so the ink stays clear of the border that fill_holes
  // starts from and the grown shape still fits. A 1 mm offset at 5 cells a millimetre gives 7
  // cells a side.
  const size_t b = grow_cells + 2;
  Grid g{w + 2 * b, h + 2 * b, {}};
  g.cells.assign(g.w * g.h, 0);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) g.at(x + b, y + b) = art.pixels[(y * w + x) * ch + ch - 1] >= 128 ? 1 : 0;
  fill_holes(g);
  // Three chamfer units make a cell: 1 mm at 5 cells is 15 units, while 0.1 mm comes to 2, less
  // than one step, and grows nothing.
  if (o > 0) grow(g, vask_base::saturating_cast<uint64_t>(std::round(o * sx * 3)));

  std::vector<Ring> out;
  for (const std::vector<Lattice>& lr : walk_rings(g)) {
    Ring r;
    r.reserve(lr.size());
    const auto bb = static_cast<double>(b);
    for (const Lattice p : lr) r.push_back({(static_cast<double>(p.x) - bb) / sx, (static_cast<double>(p.y) - bb) / sy});
    if (std::abs(area(r)) < kSmallestRingMm2) continue;
    out.push_back(simplify(r));
  }
  if (out.empty()) return rectangle(width_mm, height_mm, o);
  return out;
}

std::vector<Ring> item_outline(const layout::JobItem& item, double offset_mm, double dpi, const ArtworkLoader& load) {
  input::Artwork art = load(item, true, std::min(dpi, kMostDpi));
  return outline(std::move(art), item.width_mm, item.height_mm, offset_mm);
}

}  // namespace corvel_core::cutter::trace
