// A headless toolkit frame: 2,000 clickable widgets in 200 nested scopes, each publishing its
// accessibility description. Reports time and heap allocations per frame.
#include <benchmark/benchmark.h>

#include "bench/alloc_count.hpp"

#include "vask/toolkit/testing/harness.hpp"

namespace {

using namespace vask_toolkit;

void nested(Ui& ui, int depth, int* clicks) {
  if (depth == 0) return;
  ui.scope([&](Ui& inner) {
    for (int i = 0; i < 10; ++i) {
      Response r = inner.allocate_response({60, 14}, Sense::click_only());
      r.widget_info(WidgetInfo::labeled(Role::Button, true, "Button"));
      if (r.clicked()) ++*clicks;
    }
    nested(inner, depth - 1, clicks);
  });
}

void BM_ToolkitFrame(benchmark::State& state) {
  testing::Harness h({1600, 40000}, 1);
  int clicks = 0;
  h.set_ui([&](Ui& ui) {
    // 200 scopes in 20 chains of 10, 10 widgets each.
    for (int chain = 0; chain < 20; ++chain) nested(ui, 10, &clicks);
  });
  h.run();
  h.move_to({30, 7});
  h.run();
  run_counting_allocations(state, [&] { return h.run(); });
  state.counters["widgets"] = 2000;
}
BENCHMARK(BM_ToolkitFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
