// One headless frame of an open menu three levels deep, 40 rows in each (labels, shortcuts,
// check marks, a submenu entry), drawn and hit-tested. Reports time and allocations per frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/alloc_count.hpp"
#include "vask/look/fonts.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/menu.hpp"
#include "vask/ui/registry.hpp"

namespace {

using vask_ui::menu::Item;

std::vector<Item> rows(int depth) {
  std::vector<Item> out;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(depth) + "." + std::to_string(i);
    if (i == 0 && depth < 2) {
      out.push_back(Item::submenu("sub" + n, "More choices " + n, "", rows(depth + 1)));
      continue;
    }
    Item it = Item::action("cmd" + n, "Menu entry " + n, i % 5 == 0 ? "copy" : "");
    if (i % 3 == 0) it.shortcut = vask_ui::menu::chord_label("Ctrl+Shift+" + std::string(1, char('A' + i % 26)));
    if (i % 4 == 1) it.check = i % 8 == 1 ? vask_ui::menu::Check::Checked : vask_ui::menu::Check::Unchecked;
    out.push_back(std::move(it));
  }
  return out;
}

void BM_ThreeLevelMenuFrame(benchmark::State& state) {
  const std::vector<Item> items = rows(0);
  vask_toolkit::testing::Harness h({1400, 1300}, 1);
  h.ctx().set_fonts(vask_look::fonts::definitions());
  const vask_toolkit::Id menu = vask_ui::menu::menu_id(vask_toolkit::Id::from("bench"));
  const auto anchor = vask_ui::menu::MenuAnchor::at({10, 10});
  vask_ui::menu::MenuState open;
  open.open = true;
  open.anchor = anchor;
  open.path = {0, 0};
  vask_ui::menu::store(h.ctx(), menu, open);
  size_t levels = 0;
  h.set_ui([&](vask_toolkit::Ui& ui) {
    vask_ui::registry::clear_handles();
    auto out = vask_ui::menu::Menu::show(ui.ctx(), menu, items, false, anchor);
    levels = vask_ui::menu::load(ui.ctx(), menu) ? vask_ui::menu::load(ui.ctx(), menu)->level_rects.size() : 0;
    benchmark::DoNotOptimize(out);
  });
  h.move_to({100, 24});  // on the open entry of the root level, so nothing closes
  for (int i = 0; i < 3; ++i) h.run();
  if (levels != 3) state.SkipWithError("the menu is not open three levels deep");
  run_counting_allocations(state, [&] { return h.run(); });
}
BENCHMARK(BM_ThreeLevelMenuFrame)->Unit(benchmark::kMillisecond);

}  // namespace
