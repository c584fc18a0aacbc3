// Resolving a built-in theme as the theme picker previews it: every accent swatch of the
// product's pair, with and without a product accent installed.
#include <benchmark/benchmark.h>

#include "vask/theme/accent_option.hpp"
#include "vask/theme/builtin.hpp"
#include "vask/theme/files/resolve.hpp"

namespace {

using namespace vask_theme;

void BM_ResolvePairSwatches(benchmark::State& state) {
  const auto pair = builtin::read_builtin(builtin::product_pair("tavelon"));
  if (state.range(0)) accent_option::PRODUCT_ACCENT = accent_option::ProductAccent{{31, 168, 214, 255}, {11, 132, 176, 255}};
  for (auto _ : state) {
    for (const auto& theme : pair)
      for (float swatch = 0; swatch < 6; ++swatch)
        benchmark::DoNotOptimize(files::resolve_for_tab(theme, {{"accent", swatch}}));
  }
  accent_option::PRODUCT_ACCENT.reset();
  state.SetItemsProcessed(state.iterations() * 12);
}
BENCHMARK(BM_ResolvePairSwatches)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReadPair(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(builtin::read_builtin(builtin::product_pair("tavelon")));
}
BENCHMARK(BM_ReadPair)->Unit(benchmark::kMicrosecond);

}  // namespace
