// The typed-number reader on what people type and on hostile texts (a pasted megabyte of
// digits and operators, 10^5 parentheses), and a headless frame of 200 number fields.
#include <benchmark/benchmark.h>

#include <string>

#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/expr.hpp"

namespace {

using namespace vask_ui;

void BM_ReadTypedLength(benchmark::State& state) {
  const std::string texts[] = {"12,5", "1 1/2in", "1in+1cm", "-10%", "2*3in", "(1+2)/4mm"};
  for (auto _ : state)
    for (const std::string& t : texts) benchmark::DoNotOptimize(expr::read_kind(t, expr::LengthMm{1}, false, 10));
  // The 6 is the number of texts above and must change with them, or the rate per text comes out
  // wrong.
  state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_ReadTypedLength);

void BM_ReadHostileMegabyte(benchmark::State& state) {
  std::string big;
  // The test for 7 comes first, so i = 35 adds "*(" and not "-". The brackets opened here are
  // never closed, so nesting deepens along the whole text.
  for (int i = 0; big.size() < (1 << 20); ++i) big += i % 7 == 0 ? "*(" : i % 5 == 0 ? "-" : "12345.6789+";
  for (auto _ : state) benchmark::DoNotOptimize(expr::read_kind(big, expr::LengthMm{1}, true, 0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(big.size()));
}
BENCHMARK(BM_ReadHostileMegabyte)->Unit(benchmark::kMillisecond);

void BM_ReadDeepParentheses(benchmark::State& state) {
  // Openings alone, with no number or closing bracket: the input is pure nesting depth.
  const std::string deep(100'000, '(');
  for (auto _ : state) benchmark::DoNotOptimize(expr::expr(deep));
}
BENCHMARK(BM_ReadDeepParentheses)->Unit(benchmark::kMicrosecond);

void BM_NumberFieldsFrame(benchmark::State& state) {
  vask_toolkit::testing::Harness h({1600, 8000}, 1);
  std::vector<double> values(200, 3.14159);
  h.set_ui([&](vask_toolkit::Ui& ui) {
    fields::NumberFieldOptions o;
    o.decimals = 2;
    // Each field is bound to its own element by reference, and the starting 3.14159 lies within
    // the bounds.
    for (double& v : values) fields::bounded_number_field(ui, v, {0.0, 10.0}, o);
  });
  // One frame is run before timing, so that first-frame setup stays out of the figure.
  h.run();
  for (auto _ : state) benchmark::DoNotOptimize(h.run());
}
BENCHMARK(BM_NumberFieldsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
