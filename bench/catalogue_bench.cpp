// The application's command catalogue, per frame: both menu bars built from the layout and
// resolved against the commands' states (the native one is mirrored every frame), and the
// frame's chords matched loosely over every command's chords in force. Aim: under 0.5 ms.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/app/app.hpp"
#include "gui/app/frame_rules.hpp"
#include "gui/commands/catalogue.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace {

using vask_commands::keys::Chord;

void BM_CatalogueFrame(benchmark::State& state) {
  vask_toolkit::testing::Harness h({1500, 940});
  corvel_gui::app::StartInput in;
  in.env = [](std::string_view) { return std::optional<std::string>(); };
  corvel_gui::app::App app(h.ctx(), corvel_gui::app::Saved{}, {}, in);
  app.setup.reset();
  // A sheet with a selected copy: the piece commands are live.
  corvel_core::layout::JobItem item;
  item.id = "logo";
  item.source = "logo.png";
  item.width_mm = 100;
  item.height_mm = 50;
  app.layout.items = {item};
  app.layout.placements = {{0, 10, 10, {}}};
  app.canvas.selection = 0;
  // Two chords in a frame, both found only loosely.
  const std::vector<Chord> pressed{*vask_commands::keys::parse_chord("Shift+Alt+Left"),
                                   *vask_commands::keys::parse_chord("Ctrl+Cmd+O")};
  size_t found = 0;
  for (auto _ : state) {
    auto window = app.menu_bar(h.ctx(), false);
    auto native = app.menu_bar(h.ctx(), true);
    benchmark::DoNotOptimize(window);
    benchmark::DoNotOptimize(native);
    std::vector<corvel_gui::app::KeyedCommand> keyed;
    for (const auto& spec : corvel_gui::commands::REGISTRY().specs())
      keyed.push_back({spec.id, corvel_gui::commands::loose_for(spec.id), app.keymap.keys(spec.id)});
    for (const Chord& c : pressed) {
      const auto exact = app.keymap.command_in(c, false, "", {});
      const auto id = corvel_gui::app::chord_command(
          c, exact, keyed, [&](std::string_view cmd) { return app.key_command(c, cmd, false).has_value(); });
      found += id.has_value();
    }
  }
  state.counters["commands"] = static_cast<double>(corvel_gui::commands::REGISTRY().specs().size());
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_CatalogueFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
