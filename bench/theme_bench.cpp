// The theme maths that run every frame or at every resolution: the tokens in force, the
// accent search and a readable translucent fill.
#include <benchmark/benchmark.h>

#include "vask/theme/accent.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/tokens.hpp"

namespace {

using namespace vask_theme;

void BM_Themed(benchmark::State& state) {
  set_custom(Custom{Tokens::dark(), true});
  const auto vision = static_cast<ColorVision>(state.range(0));
  for (auto _ : state) {
    Tokens t = Tokens::themed(true, vision);
    benchmark::DoNotOptimize(t);
  }
  set_custom(std::nullopt);
}
BENCHMARK(BM_Themed)->Arg(0)->Arg(2);

void BM_Solve(benchmark::State& state) {
  const Color panel = Tokens::light().panel;
  // floor 3 is met near the middle of the band; 21 walks all 25 candidates.
  const double floor = static_cast<double>(state.range(0));
  float hue = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(accent::solve(panel, hue, 55, 0.42f, 0.60f, floor));
    hue = hue >= 355 ? 0 : hue + 5;
  }
}
BENCHMARK(BM_Solve)->Arg(3)->Arg(21);

void BM_ReadableFill(benchmark::State& state) {
  const Tokens t = Tokens::light();
  const Color inks[] = {t.text, t.form_ink, t.dialog_label, t.text_dim, t.form_dim};
  for (auto _ : state) benchmark::DoNotOptimize(readable_fill(t.panel, inks, 0.4f));
}
BENCHMARK(BM_ReadableFill);

void BM_PanelOpacity(benchmark::State& state) {
  const Tokens base = Tokens::light();
  for (auto _ : state) {
    Tokens t = base;
    t.apply_panel_opacity(60);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_PanelOpacity);

}  // namespace
