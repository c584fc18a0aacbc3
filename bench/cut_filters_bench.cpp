// Cut filter chain speed: the cutter driver runs the whole chain before every cut, and the Cut
// tab runs it again whenever a setting changes, so a sheet of many pieces must pass in well
// under a second. A page of 2,000 pieces of 200 points each (every fifth with a hole inside it,
// every tenth a perforation) through all eleven filters, and each of the heavier filters
// alone; then the same chain on 1, 2 and 4 million points, whose times must grow in step with
// the points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "core/cutter/filter/chain.hpp"
#include "core/cutter/filter/blade.hpp"
#include "core/cutter/filter/order.hpp"
#include "core/cutter/filter/perforate.hpp"
#include "core/cutter/filter/pull.hpp"

namespace {

using namespace corvel_core::cutter;
using plan::CutOp;
using plan::Point;

// ops pieces of `points` points each, 40 to a row, 1 mm of wobble so no two sides are straight.
plan::CutPlan sheet(size_t ops, size_t points) {
  std::vector<CutOp> out;
  out.reserve(ops);
  for (size_t k = 0; k < ops; ++k) {
    const double cx = 20 + 30.0 * static_cast<double>(k % 40), cy = 20 + 30.0 * static_cast<double>(k / 40);
    const bool hole = k % 5 == 4;
    const double r = hole ? 4 : 12;
    std::vector<Point> p;
    p.reserve(points);
    for (size_t i = 0; i < points; ++i) {
      const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(points);
      const double rr = r + 0.5 * std::sin(7 * a);
      p.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    // A hole sits inside the piece before it.
    if (hole)
      for (Point& q : p) q.x -= 30;
    out.push_back(CutOp{std::move(p), true, k % 10 == 9 ? plan::Pass::Perforate : plan::Pass::Kiss, k});
  }
  const double length = 40 + 30.0 * static_cast<double>((ops + 39) / 40);
  return plan::CutPlan::single_page({}, std::move(out), plan::PlanSource::made(), 1240, length, {0, 0});
}

caps::CutterCaps cutter() {
  caps::CutterCaps c;
  c.name = "bench";
  c.bed = {1300.0, std::nullopt};
  c.offset = caps::OffsetMode::host(0.25);
  c.registration = registration::Registration::CornerSquares{5, 3};
  return c;
}

filter::FilterSettings everything() {
  filter::FilterSettings s;
  s.tile_mm = 1000;
  s.page_gap_mm = 10;
  s.weed_border = filter::weed::WeedBorder{5, 3, false};
  s.weed_lines = filter::weed::WeedLines{2, 1, true, true};
  s.perforate = filter::perforate::Perforate{2, 1};
  s.order = filter::order::Order{true, true, true};
  s.pull_cut = filter::pull::PullCut{{0, 1}};
  s.overcut_mm = 0.5;
  s.min_segment_mm = 0.05;
  s.scale = filter::scale::ScaleCalibration{1.001, 0.999};
  return s;
}

void BM_WholeChain(benchmark::State& state) {
  const auto ops = static_cast<size_t>(state.range(0)), points = static_cast<size_t>(state.range(1));
  const caps::CutterCaps caps = cutter();
  const filter::Chain chain = filter::chain(caps, everything());
  const plan::CutPlan plan = sheet(ops, points);
  size_t out_ops = 0;
  for (auto _ : state) {
    plan::CutPlan out = filter::run(chain, plan, caps);
    out_ops = out.ops.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["points"] = static_cast<double>(ops * points);
  state.counters["ops_out"] = static_cast<double>(out_ops);
  state.counters["ns_per_point"] =
      benchmark::Counter(static_cast<double>(ops * points), benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}

// One filter alone on the 2,000 × 200 page.
template <class F>
void BM_One(benchmark::State& state, F f) {
  const caps::CutterCaps caps = cutter();
  const plan::CutPlan plan = sheet(2000, 200);
  for (auto _ : state) benchmark::DoNotOptimize(f.apply(plan, caps));
}

BENCHMARK(BM_WholeChain)->Args({2000, 200})->Args({5000, 200})->Args({10000, 200})->Args({20000, 200})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_One, order, filter::order::Order{true, true, true})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_One, order_nearest, filter::order::Order{false, false, true})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_One, order_inner_first, filter::order::Order{true, false, false})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_One, pull_cut, filter::pull::PullCut{{0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_One, blade_offset, filter::blade::BladeOffset{{1, 0}, 0.25})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_One, perforate, filter::perforate::Perforate{2, 1})->Unit(benchmark::kMillisecond);

}  // namespace
