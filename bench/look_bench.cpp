// The look: the font atlas of the installed fonts at 1 and 2 pixels per point (build time
// and texture size), and a headless frame painting 500 icons of the base set, a quarter of
// them mirrored.
#include <benchmark/benchmark.h>

#include "vask/look/icons.hpp"
#include "vask/look/install.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace {

using namespace vask_toolkit;

void BM_InstalledFontAtlas(benchmark::State& state) {
  const float ppp = static_cast<float>(state.range(0));
  double seconds = 0;
  Vec2 size;
  for (auto _ : state) {
    testing::Harness h({800, 600}, ppp);
    vask_look::install_product(h.ctx(), vask_product::tavelon());
    h.run();  // the atlas is built at the start of the pass
    seconds += h.ctx().font_atlas_build_seconds();
    size = h.ctx().font_atlas_size();
  }
  state.counters["build_ms"] = 1000 * seconds / static_cast<double>(state.iterations());
  state.counters["atlas_w"] = size.x;
  state.counters["atlas_h"] = size.y;
}
BENCHMARK(BM_InstalledFontAtlas)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// A window of Latin labels in every text style: the atlas holds what they show.
void BM_LatinWindowAtlas(benchmark::State& state) {
  const float ppp = static_cast<float>(state.range(0));
  Vec2 size;
  for (auto _ : state) {
    testing::Harness h({800, 600}, ppp);
    vask_look::install_product(h.ctx(), vask_product::tavelon());
    h.set_ui([&](Ui& ui) {
      float y = 0;
      for (const auto& [name, font] : ui.style().text_styles) {
        ui.painter().galley({0, y}, ui.ctx().layout_no_wrap("Crème brûlée — 1,234.50 € (Ångström) “quoted” …", font,
                                                            Color::white()));
        y += 20;
      }
    });
    h.run_until_still();
    size = h.ctx().font_atlas_size();
  }
  state.counters["atlas_w"] = size.x;
  state.counters["atlas_h"] = size.y;
}
BENCHMARK(BM_LatinWindowAtlas)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_IconFrame(benchmark::State& state) {
  testing::Harness h({1600, 1000}, 1);
  vask_look::install_product(h.ctx(), vask_product::tavelon());
  const auto ids = vask_look::icons::base::SET.master_ids();
  h.set_ui([&](Ui& ui) {
    Painter p = ui.painter();
    for (int i = 0; i < 500; ++i) {
      const Rect r = Rect::from_min_size({static_cast<float>(i % 50) * 30, static_cast<float>(i / 50) * 30}, {20, 20});
      const std::string_view id = ids[static_cast<size_t>(i) % ids.size()];
      if (i % 4 == 0) vask_look::icons::paint_ink_mirrored(p, r, id, Color::white());
      else vask_look::icons::paint_ink(p, r, id, Color::white());
    }
  });
  h.run();
  h.run();  // the icon size is in the atlas from the second pass on
  for (auto _ : state) benchmark::DoNotOptimize(h.run());
  state.counters["icons"] = 500;
}
BENCHMARK(BM_IconFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
