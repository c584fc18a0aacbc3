// One headless frame of an app bar with 20 document tabs (most behind More) and 12 end items
// of every kind, drawn and hit-tested with drawn window buttons. Reports time and
// allocations per frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/alloc_count.hpp"
#include "vask/look/fonts.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/app_bar.hpp"
#include "vask/ui/registry.hpp"

namespace {

namespace bar = vask_ui::app_bar;

// Sets up a tab strip and end items once, then has the harness draw the bar again for each frame
// and measures those frames. The UI callback builds a fresh spec pointing at the shared strip,
// shows the bar and notes in drawn whether the tabs got any room. The warm-up frames must run
// before drawn is read, since only the callback sets it; if it is still zero, the benchmark
// reports an error instead of a time.
void BM_AppBarFrame(benchmark::State& state) {
  vask_ui::tabs::TabStrip strip;
  for (int i = 0; i < 20; ++i)
    strip.tabs.push_back({"Document number " + std::to_string(i), i % 4 == 0 ? std::optional<float>(0.3f) : std::nullopt,
                          {}, i % 3 == 0});
  strip.active = 12;
  strip.new_button = true;
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) ids.push_back("item" + std::to_string(i));
  std::vector<bar::BarItem> end;
  for (int i = 0; i < 12; ++i) {
    // Twelve items over six kinds give two of each; the flags testing i == 6 and i == 4 differ
    // within their pair.
    switch (i % 6) {
      case 0: end.push_back(bar::BarItem::icon(ids[i], "settings", "Settings", true, i == 6, "Ctrl+,")); break;
      case 1: end.push_back(bar::BarItem::pill(ids[i], "download", "Update ready", bar::PillTone::Warning, true)); break;
      case 2: end.push_back(bar::BarItem::separator()); break;
      case 3: end.push_back(bar::BarItem::text(ids[i], "Version 1.0", true)); break;
      case 4: end.push_back(bar::BarItem::action(ids[i], "plus", "Add job", i == 4)); break;
      default: end.push_back(bar::BarItem::search(ids[i], "Search commands", "Ctrl+K")); break;
    }
  }
  const std::vector<vask_ui::menu::Item> menu{vask_ui::menu::Item::action("file.open", "Open")};
  vask_toolkit::testing::Harness h({1600, 400}, 1);
  h.ctx().set_fonts(vask_look::fonts::definitions());
  size_t drawn = 0;
  h.set_ui([&](vask_toolkit::Ui& ui) {
    vask_ui::registry::clear_handles();
    bar::AppBarSpec spec;
    spec.brand = "Tavelon";
    spec.mark = "settings";
    spec.menu = menu;
    spec.end = end;
    spec.tabs = &strip;
    spec.chrome = bar::ChromeMode::DrawnButtons;
    auto out = bar::show_in(ui, spec, {{0, 0}, {1600, 40}});
    drawn = out.tabs_rect.is_positive();
    benchmark::DoNotOptimize(out);
  });
  // Halfway along the bar and halfway down its 40 points, so the measured frames have the pointer
  // over it.
  h.move_to({800, 20});
  for (int i = 0; i < 3; ++i) h.run();
  if (!drawn) state.SkipWithError("the tab strip was not drawn");
  run_counting_allocations(state, [&] { return h.run(); });
}
BENCHMARK(BM_AppBarFrame)->Unit(benchmark::kMillisecond);

}  // namespace
