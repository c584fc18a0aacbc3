// Resolving built-in themes as the theme picker previews them: Onyx with a swatch, the
// product's pair over every swatch, and the picker's whole set (every listed theme, and
// every swatch of each), with and without a product accent installed.
#include <benchmark/benchmark.h>

#include "vask/theme/accent_option.hpp"
#include "vask/theme/builtin.hpp"
#include "vask/theme/files/resolve.hpp"

namespace {

using namespace vask_theme;

void product_accent(bool on) {
  if (on) accent_option::PRODUCT_ACCENT = accent_option::ProductAccent{{31, 168, 214, 255}, {11, 132, 176, 255}};
  else accent_option::PRODUCT_ACCENT.reset();
}

size_t swatches(const files::ThemeFile& theme) {
  const auto spec = files::accent_spec(theme);
  return spec && spec->swatches ? spec->swatches->size() : 0;
}

// Arg: the swatch position (1: a plain colour, 4: the swatch with its own colour table).
void BM_ResolveOnyxSwatch(benchmark::State& state) {
  files::ThemeFile onyx;
  for (auto& f : builtin::read_builtin(builtin::classic()))
    if (f.id == "onyx") onyx = f;
  const files::Values values{{"accent", static_cast<float>(state.range(0))}};
  for (auto _ : state) benchmark::DoNotOptimize(files::resolve_for_tab(onyx, values));
}
BENCHMARK(BM_ResolveOnyxSwatch)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_ResolvePairSwatches(benchmark::State& state) {
  const auto pair = builtin::read_builtin(builtin::product_pair("tavelon"));
  product_accent(state.range(0));
  for (auto _ : state) {
    for (const auto& theme : pair)
      for (float swatch = 0; swatch < 6; ++swatch)
        benchmark::DoNotOptimize(files::resolve_for_tab(theme, {{"accent", swatch}}));
  }
  product_accent(false);
  state.SetItemsProcessed(state.iterations() * 12);
}
BENCHMARK(BM_ResolvePairSwatches)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The picker's set: each listed theme with its defaults, and each of its swatches.
void BM_ResolvePickerSet(benchmark::State& state) {
  auto themes = builtin::read_builtin(builtin::product_pair("tavelon"));
  for (auto& f : builtin::read_builtin(builtin::classic())) themes.push_back(std::move(f));
  product_accent(state.range(0));
  size_t per_set = 0;
  for (auto _ : state) {
    per_set = 0;
    for (const auto& theme : themes) {
      benchmark::DoNotOptimize(files::resolve_for_tab(theme, {}));
      ++per_set;
      for (size_t i = 0, n = swatches(theme); i < n; ++i, ++per_set)
        benchmark::DoNotOptimize(files::resolve_for_tab(theme, {{"accent", static_cast<float>(i)}}));
    }
  }
  product_accent(false);
  state.counters["resolutions"] = static_cast<double>(per_set);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(per_set));
}
BENCHMARK(BM_ResolvePickerSet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadCatalogue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(builtin::read_builtin(builtin::classic()));
}
BENCHMARK(BM_ReadCatalogue)->Unit(benchmark::kMillisecond);

void BM_ReadPair(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(builtin::read_builtin(builtin::product_pair("tavelon")));
}
BENCHMARK(BM_ReadPair)->Unit(benchmark::kMicrosecond);

}  // namespace
