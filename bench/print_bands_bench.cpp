// One headless frame of the window's three bands (app bar, toolbar, queue strip) and the
// last-RIP card, over a sheet of 500 placements with the overlap check of the strip on.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "gui/app/app.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/registry.hpp"

namespace {

namespace tk = vask_toolkit;

void BM_PrintBandsAndCard(benchmark::State& state) {
  tk::testing::Harness h({1500, 940});
  corvel_gui::app::StartInput in;
  in.env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "CORVEL_GUI_OUT") return (std::filesystem::temp_directory_path() / "print-bands-bench").string();
    return std::nullopt;
  };
  corvel_gui::app::App app(h.ctx(), corvel_gui::app::Saved{}, {}, in);
  app.setup.reset();
  // A printer of five channels with a film price, so the film readout and the card's rows show.
  app.printer.emplace();
  app.printer->name = "Bench printer";
  app.printer->roll.film_price_per_m = 2;
  for (const char* ch : {"C", "M", "Y", "K", "W"}) {
    corvel_core::config::ChannelDef c;
    c.name = ch;
    app.printer->channels.push_back(c);
  }
  auto& l = app.layout;
  l.sheet_width_mm = 560;
  l.sheet_length_mm = 3000;
  for (int i = 0; i < 500; ++i) {
    corvel_core::layout::JobItem item;
    item.id = "art" + std::to_string(i);
    item.width_mm = 40;
    item.height_mm = 30;
    l.items.push_back(item);
    // Ten to a row, touching their neighbours: nothing overlaps, everything is checked.
    l.placements.push_back({static_cast<size_t>(i), 50.0 * (i % 10), 30.0 * (i / 10), {}});
  }
  corvel_core::jobs::Sidecar s;
  s.prn = "/out/sheet.prn";
  s.sheet_width_mm = 560;
  s.film_length_mm = 3000;
  s.pieces = 500;
  for (const char* ch : {"C", "M", "Y", "K", "W"}) s.result.ink.channels.push_back({ch, {}, 12.5, 0.8});
  s.result.warnings = {"art0 prints at 120 dpi (below 150); it may look soft"};
  app.last_rip = s;
  app.status = "Ripped sheet.prn";
  h.set_ui([&](tk::Ui& ui) {
    const tk::Rect all = ui.max_rect();
    auto bar = ui.child(tk::Rect(all.min, {all.max.x, 34}), tk::Direction::LeftToRight);
    app.app_bar(bar);
    auto top = ui.child(tk::Rect({12, 34}, {all.max.x - 12, 76}), tk::Direction::LeftToRight);
    app.toolbar(top);
    auto strip = ui.child(tk::Rect({12, all.max.y - 25}, {all.max.x - 12, all.max.y - 5}), tk::Direction::LeftToRight);
    app.queue_strip(strip);
    auto inspector = ui.child(tk::Rect({all.max.x - 330, 86}, {all.max.x - 10, all.max.y - 40}), tk::Direction::TopDown);
    app.last_rip_at_foot(inspector, "tavelon-last-rip-height", 8);
  });
  for (int i = 0; i < 3; ++i) h.run();
  for (auto _ : state) {
    vask_ui::registry::clear_handles();
    benchmark::DoNotOptimize(h.run());
  }
}
BENCHMARK(BM_PrintBandsAndCard)->Unit(benchmark::kMillisecond);

}  // namespace
