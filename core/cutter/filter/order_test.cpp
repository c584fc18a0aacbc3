#include "core/cutter/filter/order.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "core/cutter/filter/testing.hpp"

namespace corvel_core::cutter::filter::order {
namespace {

using namespace filter::testing;
const caps::CutterCaps kCaps = caps_with(std::nullopt, std::nullopt);

Path circle(Point c, double r, int n = 12) {
  Path p;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    p.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return p;
}

std::vector<CutOp> ordered(Order o, std::vector<CutOp> ops, Point origin = {0, 0}) {
  return o.apply(one_page(std::move(ops), origin), kCaps).ops;
}

TEST(Order, SwitchedOffKeepsEverything) {
  const CutPlan plan = paged({{op({{50, 0}, {0, 0}}), op(square(0, 0, 100), true), op(square(10, 10, 5), true)},
                              {op({{9, 1000}}, false, Pass::Draw)}});
  EXPECT_EQ((Order{false, false, false}.apply(plan, kCaps)), plan);
}

TEST(Order, ByPass) {
  const std::vector<CutOp> ops{op({{0, 0}, {1, 0}}, false, Pass::Through), op({{0, 1}, {1, 1}}, false, Pass::Draw),
                               op({{0, 2}, {1, 2}}, false, Pass::Through), op({{0, 3}, {1, 3}}, false, Pass::Score)};
  EXPECT_EQ(ordered({false, true, false}, ops), (std::vector<CutOp>{ops[1], ops[3], ops[0], ops[2]}));
}

TEST(Order, InnerFirst) {
  const Order inner{true, false, false};
  const CutOp outline = op(square(0, 0, 100), true), ring = op(circle({50, 50}, 30), true),
              dot = op(circle({50, 50}, 5), true);
  EXPECT_EQ(ordered(inner, {outline, dot}), (std::vector<CutOp>{dot, outline}));
  EXPECT_EQ(ordered(inner, {outline, ring, dot}), (std::vector<CutOp>{dot, ring, outline}));
  EXPECT_EQ(ordered(inner, {ring, outline, dot}), (std::vector<CutOp>{dot, ring, outline}));
  // Equal areas never contain each other; nothing lies inside an open path or a closed one of
  // two points.
  const CutOp twin = op(square(0, 0, 100), true, Pass::Score);
  EXPECT_EQ(ordered(inner, {outline, twin}), (std::vector<CutOp>{outline, twin}));
  const CutOp open_box = op(square(0, 0, 100)), two = op({{0, 0}, {100, 100}}, true), tiny = op({{50, 50}});
  EXPECT_EQ(ordered(inner, {open_box, two, tiny}), (std::vector<CutOp>{open_box, two, tiny}));
  // An open path inside a closed outline is contained and comes first.
  const CutOp slit = op({{20, 20}, {80, 20}});
  EXPECT_EQ(ordered(inner, {outline, slit}), (std::vector<CutOp>{slit, outline}));
  // A piece touching the outline's box edges from inside can be contained; one point outside is
  // enough to not be.
  const CutOp touching = op({{0.5, 0}, {99.5, 0}, {50, 10}}, true);
  EXPECT_TRUE(contains(op({{0, -1}, {100, -1}, {100, 100}, {0, 100}}, true), touching));
  EXPECT_FALSE(contains(outline, op({{20, 20}, {120, 20}})));

  // A point on a horizontal edge: the bottom edge's right end is crossed, the top edge's isn't,
  // so a piece resting on the bottom edge lies inside and one reaching the top edge doesn't.
  // The same through the filter with an outline of many points.
  Path many;
  for (int k = 0; k < 10; ++k) many.push_back({k * 10.0, 0});
  for (int k = 0; k < 10; ++k) many.push_back({100, k * 10.0});
  for (int k = 0; k < 10; ++k) many.push_back({100 - k * 10.0, 100});
  for (int k = 0; k < 10; ++k) many.push_back({0, 100 - k * 10.0});
  struct EdgeCase {
    const char* what;
    CutOp piece;
    bool inside;
  };
  const EdgeCase edge_cases[] = {
      {"on the bottom edge", op({{40, 0}, {60, 0}, {50, 10}}, true), true},
      {"on the top edge", op({{40, 100}, {60, 100}, {50, 90}}, true), false},
  };
  for (const auto& c : edge_cases) {
    EXPECT_EQ(contains(outline, c.piece), c.inside) << c.what;
    const CutOp big = op(many, true);
    EXPECT_EQ(ordered(inner, {big, c.piece}),
              c.inside ? (std::vector<CutOp>{c.piece, big}) : (std::vector<CutOp>{big, c.piece}))
        << c.what;
  }
}

TEST(Order, NearestNeighbour) {
  const Order nn{false, false, true};
  // Entered at its near end and reversed; the knife then stands at (100, 0), so the square next
  // to it comes next, entered at its nearest corner (its third point).
  const CutOp far_sq = op(square(-50, 0, 10), true), line = op({{100, 0}, {10, 0}}),
              near_sq = op({{110, 10}, {101, 10}, {101, 1}, {110, 1}}, true);
  const std::vector<CutOp> out = ordered(nn, {far_sq, line, near_sq});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].path, (Path{{10, 0}, {100, 0}}));
  EXPECT_EQ(out[1].path, (Path{{101, 1}, {110, 1}, {110, 10}, {101, 10}}));
  EXPECT_EQ(out[2].path.front(), (Point{-40, 0}));  // the knife came back to (101, 1)
  // Ties go to the op listed first.
  const CutOp a = op({{5, 0}, {6, 0}}), b = op({{0, 5}, {0, 6}});
  EXPECT_EQ(ordered(nn, {a, b}), (std::vector<CutOp>{a, b}));
  EXPECT_EQ(ordered(nn, {b, a}), (std::vector<CutOp>{b, a}));
  // With by_pass the first score op is the one nearest where the last draw op ended; the knife
  // starts at the page origin.
  const CutOp pen = op({{200, 200}, {300, 300}}, false, Pass::Draw), s1 = op({{0, 0}, {1, 1}}, false, Pass::Score),
              s2 = op({{290, 290}, {280, 280}}, false, Pass::Score);
  const std::vector<CutOp> passes = ordered({false, true, true}, {s1, s2, pen}, {200, 190});
  EXPECT_EQ(passes[0], pen);
  EXPECT_EQ(passes[1], s2);
}

// Distances whose squares overflow or underflow a double still tell the nearer op and point.
TEST(Order, NearestAtAnyDistance) {
  const Order nn{false, false, true};
  for (const double scale : {1e200, 1e-200}) {
    const CutOp far = op({{2 * scale, 0}, {2 * scale, 3 * scale}}), near = op({{scale, 0}, {scale, 3 * scale}});
    // The knife then stands at near's end, nearer far's last point: far is reversed.
    const std::vector<CutOp> out = ordered(nn, {far, near});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], near) << scale;
    EXPECT_EQ(out[1].path, (Path{{2 * scale, 3 * scale}, {2 * scale, 0}})) << scale;
    const EntryChoice e = entry(op({{3 * scale, 0}, {scale, 0}, {scale, scale}}, true), {0, 0});
    EXPECT_EQ(e.entry.vertex, 1u) << scale;
    EXPECT_EQ(e.distance, scale) << scale;
  }
}

// The order as the filter's rules read, pair by pair and op by op, to check the indexed one.
std::vector<CutOp> reference(const Order& s, std::vector<CutOp> ops, Point knife) {
  const size_t n = ops.size();
  std::vector<int> count(n, 0);
  std::vector<std::vector<size_t>> containers(n);
  if (s.inner_first)
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j)
        if (i != j && contains(ops[i], ops[j])) ++count[i], containers[j].push_back(i);
  std::vector<bool> done(n, false);
  std::vector<CutOp> out;
  for (size_t step = 0; step < n; ++step) {
    size_t pick = n;
    EntryChoice best;
    for (size_t m = 0; m < n; ++m) {
      if (done[m] || count[m] != 0) continue;
      if (!s.nearest_neighbour) {
        pick = m;
        best = {};
        break;
      }
      const EntryChoice e = entry(ops[m], knife);
      if (pick == n || e.distance < best.distance) pick = m, best = e;
    }
    done[pick] = true;
    enter(ops[pick], best.entry);
    for (size_t i : containers[pick]) --count[i];
    knife = ops[pick].closed ? ops[pick].path.front() : ops[pick].path.back();
    out.push_back(ops[pick]);
  }
  return out;
}

TEST(Order, MatchesTheRulesOnRandomPages) {
  std::mt19937 rng(11);
  auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto half_mm = [](double v) { return std::round(v * 2) / 2; };  // coarse grid: equal distances happen
  for (int round = 0; round < 30; ++round) {
    std::vector<CutOp> ops;
    const int count = 5 + round * 2;
    for (int k = 0; k < count; ++k) {
      const Point c{half_mm(real(0, 200)), half_mm(real(0, 200))};
      const double r = real(1, 60);
      const int kind = static_cast<int>(real(0, 3));
      if (kind == 0) {
        // A bumpy outline, large ones with enough points to use the banded point test.
        const int pts = r > 30 ? 80 : 7;
        Path p;
        for (int i = 0; i < pts; ++i) {
          const double a = 2 * std::numbers::pi * i / pts, rr = r * (0.8 + 0.2 * std::sin(5.0 * a));
          p.push_back({half_mm(c.x + rr * std::cos(a)), half_mm(c.y + rr * std::sin(a))});
        }
        ops.push_back(op(p, true));
      } else if (kind == 1) {
        ops.push_back(op({c, {half_mm(c.x + real(-5, 5)), half_mm(c.y + real(-5, 5))}, {c.x, c.y + 1}}));
      } else {
        ops.push_back(op(square(c.x, c.y, half_mm(r)), true));
      }
    }
    for (const Order s : {Order{true, false, false}, Order{true, false, true}, Order{false, false, true}}) {
      const Point origin{half_mm(real(-20, 220)), 0};
      EXPECT_EQ(ordered(s, ops, origin), reference(s, ops, origin))
          << "round " << round << " inner " << s.inner_first << " nearest " << s.nearest_neighbour;
    }
  }
}

}  // namespace
}  // namespace corvel_core::cutter::filter::order
