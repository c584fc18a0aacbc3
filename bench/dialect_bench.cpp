// Cut-file encoding speed: a sheet's cut is encoded on every send and every re-encoding, so a
// million points in each language must take well under a second. 1,000 closed ops of 1,000
// points each on one page.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/cutter/dialect/dialect.hpp"

namespace {

using namespace corvel_core::cutter;

plan::CutPlan million_points() {
  std::vector<plan::CutOp> ops;
  for (int k = 0; k < 1000; ++k) {
    plan::CutOp op;
    op.closed = true;
    for (int j = 0; j < 1000; ++j) {
      const double a = j * 0.00628;
      op.path.push_back({50 + (k % 20) * 30 + 12.5 * std::cos(a), 50 + (k / 20) * 30 + 12.5 * std::sin(a)});
    }
    ops.push_back(std::move(op));
  }
  return plan::CutPlan::single_page({}, std::move(ops), plan::PlanSource::made(), 700, 1600, {});
}

void encode(benchmark::State& state, dialect::DialectKind kind) {
  const auto plan = million_points();
  caps::CutterCaps c;
  c.id = "bench";
  c.dialect = {kind, dialect::Park::Origin};
  c.units_per_mm = 40;
  c.transports = {transport::TransportKind::FileOut};
  c.passes = {{plan::Pass::Kiss, 1, 30.0, 120.0}};
  for (auto _ : state) benchmark::DoNotOptimize(dialect::encode_page(plan, 0, c));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1'000'000);
}

void BM_Hpgl(benchmark::State& s) { encode(s, dialect::DialectKind::Hpgl); }
void BM_Gpgl(benchmark::State& s) { encode(s, dialect::DialectKind::Gpgl); }
void BM_Dmpl(benchmark::State& s) { encode(s, dialect::DialectKind::Dmpl); }

BENCHMARK(BM_Hpgl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gpgl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dmpl)->Unit(benchmark::kMillisecond);

}  // namespace
