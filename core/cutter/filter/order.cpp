#include "core/cutter/filter/order.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <queue>

#include "core/cutter/caps.hpp"
#include "core/cutter/filter/geom.hpp"
#include "core/cutter/filter/map_pages.hpp"

namespace corvel_core::cutter::filter::order {

// [SECTION] Index
//   Entries              entry, enter
//   Containment          boxes and areas, the even-odd test, the band index of large outlines,
//                        the sweep over candidate containers
//   Nearest entry        a k-d tree over entry points with live counts
//   Ordering one group   and Order::apply

using plan::CutOp;
using plan::Point;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

using geom::distance;

}  // namespace

// [SECTION] Entries

EntryChoice entry(const CutOp& op, Point knife) {
  const auto& p = op.path;
  if (op.closed) {
    size_t best = 0;
    double d = distance(knife, p[0]);
    for (size_t k = 1; k < p.size(); ++k) {
      const double e = distance(knife, p[k]);
      if (e < d) d = e, best = k;
    }
    return {{Entry::Kind::Vertex, best}, d};
  }
  const double first = distance(knife, p.front()), last = distance(knife, p.back());
  if (first > last) return {{Entry::Kind::End, 0}, last};
  return {{Entry::Kind::Start, 0}, first};
}

void enter(CutOp& op, Entry e) {
  if (e.kind == Entry::Kind::End) std::reverse(op.path.begin(), op.path.end());
  if (e.kind == Entry::Kind::Vertex && e.vertex > 0 && e.vertex < op.path.size())
    std::rotate(op.path.begin(), op.path.begin() + static_cast<std::ptrdiff_t>(e.vertex), op.path.end());
}

// [SECTION] Containment

namespace {

struct Box {
  double min_x = kInf, min_y = kInf, max_x = -kInf, max_y = -kInf;
  bool within(const Box& o) const {
    return o.min_x <= min_x && max_x <= o.max_x && o.min_y <= min_y && max_y <= o.max_y;
  }
};

Box box_of(const std::vector<Point>& path) {
  Box b;
  for (const Point& p : path) {
    b.min_x = std::min(b.min_x, p.x);
    b.max_x = std::max(b.max_x, p.x);
    b.min_y = std::min(b.min_y, p.y);
    b.max_y = std::max(b.max_y, p.y);
  }
  return b;
}

double area_of(const CutOp& op) {
  if (!op.closed) return 0;
  const auto& p = op.path;
  double sum = 0;
  for (size_t k = 0; k < p.size(); ++k) {
    const Point a = p[k], b = p[(k + 1) % p.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return std::fabs(sum / 2);
}

bool crosses(Point a, Point b, Point q) {
  return (q.y < a.y) != (q.y < b.y) && q.x < a.x + (q.y - a.y) / (b.y - a.y) * (b.x - a.x);
}

bool inside_naive(const std::vector<Point>& poly, Point q) {
  bool in = false;
  for (size_t k = 0; k < poly.size(); ++k)
    if (crosses(poly[k], poly[(k + 1) % poly.size()], q)) in = !in;
  return in;
}

// The edges of one outline grouped by horizontal bands, so a point test looks only at the edges
// of its band. An edge can only be crossed by a point whose y lies in its y range, and the band
// of a y is monotonic in y, so the band holds every edge the full test would count: the parity
// is the same.
class EdgeBands {
 public:
  explicit EdgeBands(const std::vector<Point>& poly) : poly_(poly) {
    double lo = kInf, hi = -kInf;
    for (const Point& p : poly) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
    y0_ = lo;
    const size_t n = poly.size();
    size_t bands = std::max<size_t>(1, n / 2);
    // A comb of tall edges would put every edge in every band: use fewer bands then.
    for (;;) {
      inv_h_ = hi > lo ? static_cast<double>(bands) / (hi - lo) : 0;
      bands_ = bands;
      size_t total = 0;
      for (size_t k = 0; k < n; ++k) {
        const auto [b0, b1] = span(k);
        total += b1 - b0 + 1;
      }
      if (total <= 16 * n || bands == 1) break;
      bands = std::max<size_t>(1, bands / 4);
    }
    start_.assign(bands_ + 1, 0);
    for (size_t k = 0; k < n; ++k) {
      const auto [b0, b1] = span(k);
      for (size_t b = b0; b <= b1; ++b) ++start_[b + 1];
    }
    for (size_t b = 0; b < bands_; ++b) start_[b + 1] += start_[b];
    edges_.resize(start_[bands_]);
    std::vector<size_t> fill(start_.begin(), start_.end() - 1);
    for (size_t k = 0; k < n; ++k) {
      const auto [b0, b1] = span(k);
      for (size_t b = b0; b <= b1; ++b) edges_[fill[b]++] = static_cast<uint32_t>(k);
    }
  }

  bool inside(Point q) const {
    const size_t b = band(q.y);
    bool in = false;
    const size_t n = poly_.size();
    for (size_t e = start_[b]; e < start_[b + 1]; ++e) {
      const size_t k = edges_[e];
      if (crosses(poly_[k], poly_[(k + 1) % n], q)) in = !in;
    }
    return in;
  }

 private:
  size_t band(double y) const {
    const double f = std::floor((y - y0_) * inv_h_);
    if (!(f > 0)) return 0;
    if (f >= static_cast<double>(bands_ - 1)) return bands_ - 1;
    return static_cast<size_t>(f);
  }
  std::pair<size_t, size_t> span(size_t k) const {
    const double ya = poly_[k].y, yb = poly_[(k + 1) % poly_.size()].y;
    return {band(std::min(ya, yb)), band(std::max(ya, yb))};
  }

  const std::vector<Point>& poly_;
  double y0_ = 0;
  double inv_h_ = 0;
  size_t bands_ = 1;
  std::vector<size_t> start_;
  std::vector<uint32_t> edges_;
};

constexpr size_t kBandedFrom = 32;  // outlines of fewer points are tested edge by edge

struct Shape {
  Box box;
  double area = 0;
  bool has_box = false;
  bool can_contain = false;
  std::unique_ptr<EdgeBands> bands;  // made on first use
};

bool inside(Shape& s, const std::vector<Point>& poly, Point q) {
  if (poly.size() < kBandedFrom) return inside_naive(poly, q);
  if (!s.bands) s.bands = std::make_unique<EdgeBands>(poly);
  return s.bands->inside(q);
}

}  // namespace

bool contains(const CutOp& i, const CutOp& j) {
  if (&i == &j || !i.closed || i.path.size() < 3 || j.path.empty()) return false;
  if (!(area_of(j) < area_of(i)) || !box_of(j.path).within(box_of(i.path))) return false;
  return std::all_of(j.path.begin(), j.path.end(), [&](Point q) { return inside_naive(i.path, q); });
}

namespace {

// For each op of the group, the ops it lies inside; the count of ops inside each.
struct Containment {
  std::vector<std::vector<uint32_t>> containers;
  std::vector<uint32_t> inside_count;
};

Containment containment(const std::vector<const CutOp*>& ops) {
  const size_t n = ops.size();
  Containment c{std::vector<std::vector<uint32_t>>(n), std::vector<uint32_t>(n, 0)};
  std::vector<Shape> shapes(n);
  std::vector<uint32_t> holders, queries;
  for (size_t k = 0; k < n; ++k) {
    const CutOp& op = *ops[k];
    if (op.path.empty()) continue;
    shapes[k].box = box_of(op.path);
    shapes[k].has_box = true;
    shapes[k].area = area_of(op);
    shapes[k].can_contain = op.closed && op.path.size() >= 3;
    queries.push_back(static_cast<uint32_t>(k));
    if (shapes[k].can_contain) holders.push_back(static_cast<uint32_t>(k));
  }
  if (holders.empty()) return c;
  auto by_min_x = [&](uint32_t a, uint32_t b) { return shapes[a].box.min_x < shapes[b].box.min_x; };
  std::stable_sort(holders.begin(), holders.end(), by_min_x);
  std::stable_sort(queries.begin(), queries.end(), by_min_x);

  // Sweep along x: a holder is active from its left edge on and leaves once its right edge
  // lies left of the queries' left edges, which only grow.
  std::vector<uint32_t> active;
  size_t next = 0;
  for (uint32_t j : queries) {
    const Shape& sj = shapes[j];
    while (next < holders.size() && shapes[holders[next]].box.min_x <= sj.box.min_x) active.push_back(holders[next++]);
    std::erase_if(active, [&](uint32_t i) { return shapes[i].box.max_x < sj.box.min_x; });
    for (uint32_t i : active) {
      if (i == j) continue;
      Shape& si = shapes[i];
      if (!(sj.area < si.area) || !sj.box.within(si.box)) continue;
      const auto& poly = ops[i]->path;
      const bool all_in = std::all_of(ops[j]->path.begin(), ops[j]->path.end(),
                                      [&](Point q) { return inside(si, poly, q); });
      if (!all_in) continue;
      ++c.inside_count[i];
      c.containers[j].push_back(i);
    }
  }
  return c;
}

// [SECTION] Nearest entry

// Entry points of a group's ops in a k-d tree whose nodes count the points still live; an op's
// points are live while it is free to go. The nearest live point wins, ties to the earlier op
// and then to the lower point index, which is the entry that entry() picks.
class EntryTree {
 public:
  // Ops whose `free` flag is set start live.
  EntryTree(const std::vector<const CutOp*>& ops, const std::vector<bool>& free) {
    for (size_t m = 0; m < ops.size(); ++m) {
      const auto& path = ops[m]->path;
      if (path.empty()) continue;
      if (ops[m]->closed) {
        for (size_t v = 0; v < path.size(); ++v) pts_.push_back({path[v], static_cast<uint32_t>(m), static_cast<uint32_t>(v)});
      } else {
        pts_.push_back({path.front(), static_cast<uint32_t>(m), 0});
        if (path.size() > 1)
          pts_.push_back({path.back(), static_cast<uint32_t>(m), static_cast<uint32_t>(path.size() - 1)});
      }
    }
    Box all;
    for (const Pt& p : pts_) {
      all.min_x = std::min(all.min_x, p.p.x), all.max_x = std::max(all.max_x, p.p.x);
      all.min_y = std::min(all.min_y, p.p.y), all.max_y = std::max(all.max_y, p.p.y);
    }
    if (!pts_.empty()) build(0, pts_.size(), all);
    live_.resize(pts_.size());
    for (size_t k = 0; k < pts_.size(); ++k) live_[k] = free[pts_[k].member] ? 1 : 0;
    if (!pts_.empty()) count_live(0);
    first_of_.assign(ops.size() + 1, 0);
    for (const Pt& p : pts_) ++first_of_[p.member + 1];
    for (size_t m = 0; m < ops.size(); ++m) first_of_[m + 1] += first_of_[m];
    slots_.resize(pts_.size());
    std::vector<size_t> fill(first_of_.begin(), first_of_.end() - 1);
    for (size_t k = 0; k < pts_.size(); ++k) slots_[fill[pts_[k].member]++] = static_cast<uint32_t>(k);
  }

  void set_live(size_t member, bool on) {
    for (size_t s = first_of_[member]; s < first_of_[member + 1]; ++s) {
      const uint32_t pos = slots_[s];
      if (static_cast<bool>(live_[pos]) == on) continue;
      live_[pos] = on;
      size_t node = 0;
      for (;;) {
        nodes_[node].live += on ? 1 : -1;
        if (nodes_[node].left == kLeaf) break;
        node = pos < nodes_[nodes_[node].left].hi ? nodes_[node].left : nodes_[node].right;
      }
    }
  }

  // The member whose live entry point lies nearest q; none when nothing is live.
  std::optional<uint32_t> nearest(Point q) const {
    if (nodes_.empty() || nodes_[0].live == 0) return std::nullopt;
    Best best;
    search(0, q, best);
    return best.member;
  }

 private:
  static constexpr uint32_t kLeaf = std::numeric_limits<uint32_t>::max();
  static constexpr size_t kLeafSize = 8;
  struct Pt {
    Point p;
    uint32_t member;
    uint32_t vertex;
  };
  struct Node {
    Box box;
    size_t lo = 0, hi = 0;
    uint32_t left = kLeaf, right = kLeaf;
    int64_t live = 0;
  };
  struct Best {
    double d = kInf;
    uint32_t member = kLeaf;
    uint32_t vertex = kLeaf;
  };

  // `loose` holds the range's points; it only chooses the split axis. Node boxes are tight,
  // made from the children's after they are built.
  uint32_t build(size_t lo, size_t hi, const Box& loose) {
    const auto id = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back({});
    nodes_[id].lo = lo;
    nodes_[id].hi = hi;
    if (hi - lo <= kLeafSize) {
      Box b;
      for (size_t k = lo; k < hi; ++k) {
        const Point p = pts_[k].p;
        b.min_x = std::min(b.min_x, p.x), b.max_x = std::max(b.max_x, p.x);
        b.min_y = std::min(b.min_y, p.y), b.max_y = std::max(b.max_y, p.y);
      }
      nodes_[id].box = b;
      return id;
    }
    const auto first = pts_.begin() + static_cast<std::ptrdiff_t>(lo), last = pts_.begin() + static_cast<std::ptrdiff_t>(hi);
    const size_t mid = lo + (hi - lo) / 2;
    const auto nth = pts_.begin() + static_cast<std::ptrdiff_t>(mid);
    Box left = loose, right = loose;
    if (loose.max_x - loose.min_x >= loose.max_y - loose.min_y) {
      std::nth_element(first, nth, last, [](const Pt& a, const Pt& c) { return a.p.x < c.p.x; });
      left.max_x = right.min_x = nth->p.x;
    } else {
      std::nth_element(first, nth, last, [](const Pt& a, const Pt& c) { return a.p.y < c.p.y; });
      left.max_y = right.min_y = nth->p.y;
    }
    const uint32_t l = build(lo, mid, left);
    const uint32_t r = build(mid, hi, right);
    const Box& bl = nodes_[l].box;
    const Box& br = nodes_[r].box;
    nodes_[id].box = {std::min(bl.min_x, br.min_x), std::min(bl.min_y, br.min_y), std::max(bl.max_x, br.max_x),
                      std::max(bl.max_y, br.max_y)};
    nodes_[id].left = l;
    nodes_[id].right = r;
    return id;
  }

  // Live counts of a subtree from the points' flags.
  int64_t count_live(uint32_t id) {
    Node& n = nodes_[id];
    if (n.left == kLeaf) {
      n.live = 0;
      for (size_t k = n.lo; k < n.hi; ++k) n.live += live_[k];
    } else {
      n.live = count_live(n.left) + count_live(n.right);
    }
    return n.live;
  }

  // No point in the box lies nearer q than this. The two ways of `length_of` may round apart
  // by an ulp or two where one gives way to the other, so the bound is kept a little low.
  static double lower_bound(const Box& b, Point q) {
    const double dx = std::max({b.min_x - q.x, 0.0, q.x - b.max_x});
    const double dy = std::max({b.min_y - q.y, 0.0, q.y - b.max_y});
    return geom::length_of(dx, dy) * (1 - 1e-15);
  }

  void search(uint32_t id, Point q, Best& best) const {
    const Node& n = nodes_[id];
    if (n.live == 0 || lower_bound(n.box, q) > best.d) return;
    if (n.left == kLeaf) {
      for (size_t k = n.lo; k < n.hi; ++k) {
        if (!live_[k]) continue;
        const Pt& p = pts_[k];
        const double d = distance(q, p.p);
        if (d < best.d || (d == best.d && (p.member < best.member || (p.member == best.member && p.vertex < best.vertex))))
          best = {d, p.member, p.vertex};
      }
      return;
    }
    const double dl = lower_bound(nodes_[n.left].box, q), dr = lower_bound(nodes_[n.right].box, q);
    if (dl <= dr) {
      search(n.left, q, best);
      search(n.right, q, best);
    } else {
      search(n.right, q, best);
      search(n.left, q, best);
    }
  }

  std::vector<Pt> pts_;
  std::vector<uint8_t> live_;
  std::vector<Node> nodes_;
  std::vector<size_t> first_of_;  // member m's slots: first_of_[m] .. first_of_[m + 1]
  std::vector<uint32_t> slots_;   // positions in pts_
};

// [SECTION] Ordering one group

void order_group(std::vector<CutOp>& page_ops, const std::vector<size_t>& members, const Order& settings, Point& knife,
                 std::vector<CutOp>& out) {
  const size_t n = members.size();
  std::vector<const CutOp*> ops(n);
  for (size_t k = 0; k < n; ++k) ops[k] = &page_ops[members[k]];
  Containment c = settings.inner_first ? containment(ops)
                                       : Containment{std::vector<std::vector<uint32_t>>(n), std::vector<uint32_t>(n, 0)};

  std::vector<bool> emitted(n, false);
  std::unique_ptr<EntryTree> tree;
  std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> first_free;
  auto free_to_go = [&](uint32_t m) {
    if (tree) tree->set_live(m, true);
    else first_free.push(m);
  };
  if (settings.nearest_neighbour) {
    std::vector<bool> free(n);
    for (size_t m = 0; m < n; ++m) free[m] = c.inside_count[m] == 0;
    tree = std::make_unique<EntryTree>(ops, free);
  } else {
    for (uint32_t m = 0; m < n; ++m)
      if (c.inside_count[m] == 0) free_to_go(m);
  }

  for (size_t done = 0; done < n; ++done) {
    std::optional<uint32_t> pick;
    if (tree) {
      pick = tree->nearest(knife);
    } else if (!first_free.empty()) {
      pick = first_free.top();
      first_free.pop();
    }
    if (!pick) {
      // Containment as defined never holds every remaining op back; should it, they follow as
      // they are.
      for (size_t m = 0; m < n; ++m)
        if (!emitted[m]) out.push_back(std::move(page_ops[members[m]]));
      return;
    }
    const uint32_t m = *pick;
    CutOp& op = page_ops[members[m]];
    if (tree) {
      enter(op, entry(op, knife).entry);
      tree->set_live(m, false);
    }
    emitted[m] = true;
    for (uint32_t i : c.containers[m])
      if (--c.inside_count[i] == 0) free_to_go(i);
    knife = op.closed ? op.path.front() : op.path.back();
    out.push_back(std::move(op));
  }
}

}  // namespace

plan::CutPlan Order::apply(plan::CutPlan plan, const caps::CutterCaps&) const {
  if (!inner_first && !by_pass && !nearest_neighbour) return plan;
  return map_pages(std::move(plan), [&](const plan::Page& page, std::vector<CutOp> ops) {
    std::vector<std::vector<size_t>> groups(by_pass ? 6 : 1);
    for (size_t k = 0; k < ops.size(); ++k) groups[by_pass ? static_cast<size_t>(ops[k].pass) : 0].push_back(k);
    Point knife = page.origin_mm;
    std::vector<CutOp> out;
    out.reserve(ops.size());
    for (const auto& g : groups)
      if (!g.empty()) order_group(ops, g, *this, knife, out);
    return out;
  });
}

}  // namespace corvel_core::cutter::filter::order
