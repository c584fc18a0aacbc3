// Reading cut files back and timing plans. Cut files come from other software, so 50 MB of
// HP-GL and 50 MB of random bytes must each parse in well under a few seconds (every stray
// byte is counted in a fixed table, not under a formatted key), and the simulation of a
// million-point plan must stay quick and small: peak_rss_mb reports the process's peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <random>
#include <string>

#include "core/cutter/dialect/dmpl/dmpl.hpp"
#include "core/cutter/dialect/gpgl/gpgl.hpp"
#include "core/cutter/dialect/hpgl/hpgl.hpp"
#include "core/cutter/dialect/sniff/sniff.hpp"
#include "core/cutter/sim/sim.hpp"

namespace {

using namespace corvel_core::cutter;

// 50 × 1,048,576 = 52,428,800 bytes.
constexpr size_t kSize = 50u << 20;

const std::vector<uint8_t>& hpgl_file() {
  static const std::vector<uint8_t> data = [] {
    std::string s = "IN;SP1;VS30;FS120;";
    // The size is tested between records, so the text ends on a whole one, slightly past kSize.
    // For k = 1 the record is PU1,1;PD401,1,401,401; which is two sides of a 400-unit square. The
    // remainders keep the coordinates bounded however many records it takes.
    for (int k = 0; s.size() < kSize; ++k)
      s += "PU" + std::to_string(k % 40000) + "," + std::to_string(k % 977) + ";PD" + std::to_string(k % 40000 + 400) +
           "," + std::to_string(k % 977) + "," + std::to_string(k % 40000 + 400) + "," + std::to_string(k % 977 + 400) +
           ";";
    return std::vector<uint8_t>(s.begin(), s.end());
  }();
  return data;
}

// The fixed seed gives the same bytes on every run, so timings and command counts can be compared
// between builds. The vector is filled once and shared by the benchmarks that read noise.
const std::vector<uint8_t>& random_bytes() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(kSize);
    std::mt19937_64 rng(27);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }();
  return data;
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Linux reports ru_maxrss in KiB. It is the highest value since the process started, so a later
  // benchmark can't show less than an earlier one, and the input vectors held in memory count too;
  // filter to a single benchmark to see its own peak.
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Times one parser on one input. The result is destroyed inside the loop, so freeing the commands
// is part of the time; the cmds counter comes from the last iteration and shows when a parser
// starts reading the same bytes differently.
template <class F>
void parse_bench(benchmark::State& state, const std::vector<uint8_t>& data, F parse) {
  size_t cmds = 0;
  for (auto _ : state) {
    auto cut = parse(data);
    cmds = cut.cmds.size();
    benchmark::DoNotOptimize(cut);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["cmds"] = static_cast<double>(cmds);
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_HpglFile(benchmark::State& s) {
  parse_bench(s, hpgl_file(), [](const auto& d) { return dialect::hpgl::parse(d, false); });
}
void BM_HpglRandom(benchmark::State& s) {
  parse_bench(s, random_bytes(), [](const auto& d) { return dialect::hpgl::parse(d, false); });
}
// The same parser and bytes as BM_HpglRandom, with the flag set to true.
void BM_CammGlRandom(benchmark::State& s) {
  parse_bench(s, random_bytes(), [](const auto& d) { return dialect::hpgl::parse(d, true); });
}
void BM_GpglRandom(benchmark::State& s) {
  parse_bench(s, random_bytes(), [](const auto& d) { return dialect::gpgl::parse(d); });
}
void BM_DmplRandom(benchmark::State& s) {
  parse_bench(s, random_bytes(), [](const auto& d) { return dialect::dmpl::parse(d); });
}
void BM_Sniff(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(dialect::sniff(random_bytes()));
}

void BM_OfPlanMillionPoints(benchmark::State& state) {
  std::vector<plan::CutOp> ops;
  for (int k = 0; k < 1000; ++k) {
    plan::CutOp op;
    op.closed = true;
    for (int j = 0; j < 1000; ++j) {
      // 1000 steps of 0.00628 rad end at 6.274, just short of the full turn of 6.283, so the last
      // point doesn't repeat the first and the closing edge bridges the gap.
      const double a = j * 0.00628;
      // Integer division gives the row: 20 circles to a row, 50 rows. Circles 25 mm across on a 30
      // mm pitch stay 5 mm apart, and the last one ends at 632.5 × 1532.5, within the 700 × 1600
      // page.
      op.path.push_back({50 + (k % 20) * 30 + 12.5 * std::cos(a), 50 + (k / 20) * 30 + 12.5 * std::sin(a)});
    }
    ops.push_back(std::move(op));
  }
  const auto plan = plan::CutPlan::single_page({}, std::move(ops), plan::PlanSource::made(), 700, 1600, {});
  caps::CutterCaps c;
  c.id = "bench";
  c.units_per_mm = 40;
  c.passes = {{plan::Pass::Kiss, 1, 30.0, 120.0}};
  double total = 0;
  for (auto _ : state) {
    const auto sim = sim::Simulation::of_plan(plan, c, sim::Motion{});
    total = sim.total_s;
    // Includes one lookup halfway through the cut in the timed work, besides building the
    // simulation.
    benchmark::DoNotOptimize(sim.at(total / 2));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1'000'000);
  state.counters["cut_s"] = total;
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

BENCHMARK(BM_HpglFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HpglRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CammGlRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpglRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DmplRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sniff);
BENCHMARK(BM_OfPlanMillionPoints)->Unit(benchmark::kMillisecond);

}  // namespace
