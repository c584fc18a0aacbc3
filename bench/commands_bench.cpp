// Command search and menus: the window ranks every command on each keystroke in the command
// search and resolves the whole menu bar every frame, so both must stay far below a frame's
// time. A catalogue of 105 commands (15 verbs × 7 nouns in 9 groups, with search words and
// help), ten queries from one letter to typos; the menu layout lists every command once and
// is mirrored into the native menu bar every frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "vask/commands/registry.hpp"
#include "vask/mac/menu_bar.hpp"
#include "vask/toolkit/context.hpp"

namespace {

using namespace vask_commands;

struct App {
  int state = 0;
};

struct Catalogue {
  std::vector<std::string> ids, labels, helps, chords;
  std::vector<std::string_view> groups;
  std::vector<search::Candidate> candidates;
  std::vector<registry::CommandSpec<App>> specs;
  std::vector<menu::MenuDef> layout;
};

const Catalogue& catalogue() {
  static const Catalogue c = [] {
    Catalogue c;
    const std::string_view verbs[] = {"Open", "Save",   "Export", "Add",   "Remove", "Align",     "Zoom",  "Show",
                                      "Hide", "Send",   "Start",  "Stop",  "Rotate", "Duplicate", "Select"};
    const std::string_view nouns[] = {"layout", "artwork", "sheet", "job", "cut", "proof", "printer"};
    const std::string_view groups[] = {"File", "Edit", "View", "Layout", "RIP", "Cut", "Jobs", "Help", "App"};
    for (const auto verb : verbs)
      for (const auto noun : nouns) {
        std::string id = std::string(groups[c.ids.size() % 9]) + "." + std::string(verb) + "_" + std::string(noun);
        for (char& ch : id) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        c.ids.push_back(id);
        c.labels.push_back(std::string(verb) + " " + std::string(noun) + (c.ids.size() % 4 ? "" : "\u2026"));
        c.helps.push_back(std::string(verb) + "s the current " + std::string(noun) + " of the open work.");
        c.groups.push_back(groups[c.ids.size() % 9]);
        // Every fourth command has a chord: Cmd with a letter, then Cmd+Shift.
        const size_t n = c.ids.size() / 4;
        c.chords.push_back(c.ids.size() % 4 ? "" : (n < 26 ? "Cmd+" : "Cmd+Shift+") + std::string(1, char('A' + n % 26)));
      }
    for (size_t i = 0; i < c.ids.size(); ++i)
      c.candidates.push_back({c.ids[i], c.labels[i], c.helps[i], {"place", "image"}, c.groups[i], i % 3 != 0});
    std::vector<menu::Def> items;
    for (size_t i = 0; i < c.ids.size(); ++i) {
      c.specs.push_back(registry::CommandSpec<App>{.id = c.ids[i],
                                                   .label = c.labels[i],
                                                   .help = c.helps[i],
                                                   .group = c.groups[i],
                                                   .chords = {c.chords[i]},
                                                   .enabled = [i](const App&) -> std::optional<std::string> {
                                                     if (i % 3 == 0) return "Select a piece on the sheet first";
                                                     return std::nullopt;
                                                   }}
                            .act([](App& app) { ++app.state; }));
      items.push_back(menu::Def::command(c.ids[i]));
      if (i % 10 == 9) items.push_back(menu::Def::separator());
    }
    for (size_t m = 0; m < 5; ++m)
      c.layout.push_back(menu::MenuDef{"Menu", std::vector<menu::Def>(items.begin() + m * 23,
                                                                      items.begin() + std::min(items.size(), m * 23 + 23))});
    return c;
  }();
  return c;
}

const std::string_view kQueries[] = {"z", "zoom", "zoom lay", "exp", "add art", "rip", "cutter", "sav lay", "dupl", "xq"};

void BM_RankTenQueries(benchmark::State& state) {
  const auto& c = catalogue();
  const std::string_view recent[] = {c.ids[4], c.ids[17], c.ids[60]};
  for (auto _ : state)
    for (const auto q : kQueries) benchmark::DoNotOptimize(search::rank(q, c.candidates, recent));
  // Seconds per query.
  state.counters["per_query"] = benchmark::Counter(static_cast<double>(state.iterations()) * 10,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RankTenQueries)->Unit(benchmark::kMicrosecond);

void BM_RankEmptyQuery(benchmark::State& state) {
  const auto& c = catalogue();
  for (auto _ : state) benchmark::DoNotOptimize(search::rank("", c.candidates, {}));
}
BENCHMARK(BM_RankEmptyQuery)->Unit(benchmark::kMicrosecond);

void BM_Closest(benchmark::State& state) {
  const auto& c = catalogue();
  const std::vector<std::string_view> ids(c.ids.begin(), c.ids.end());
  for (auto _ : state) benchmark::DoNotOptimize(search::closest("view.zom_layout", ids));
}
BENCHMARK(BM_Closest)->Unit(benchmark::kMicrosecond);

void BM_ResolveMenus(benchmark::State& state) {
  const auto& c = catalogue();
  const registry::Registry<App> reg(c.specs);
  const auto keys = reg.keymap();
  const App app;
  for (auto _ : state) benchmark::DoNotOptimize(reg.menus(app, keys, c.layout, false, false));
}
BENCHMARK(BM_ResolveMenus)->Unit(benchmark::kMicrosecond);

// A frame's menu work: resolve the bar, then mirror it into the native menus. The structure
// stays the same, so the sync only refreshes the item states.
void BM_ResolveAndSyncMenus(benchmark::State& state) {
  const auto& c = catalogue();
  const registry::Registry<App> reg(c.specs);
  const auto keys = reg.keymap();
  const App app;
  vask_toolkit::Context ctx;
  vask_mac::mac::install_app_menu("Tavelon");
  for (auto _ : state) {
    const auto bar = reg.menus(app, keys, c.layout, false, false);
    benchmark::DoNotOptimize(vask_mac::mac::sync_menu_bar(bar, ctx));
  }
}
BENCHMARK(BM_ResolveAndSyncMenus)->Unit(benchmark::kMicrosecond);

// A relabelled command every frame: the native menus are built again each time.
void BM_SyncRebuild(benchmark::State& state) {
  const auto& c = catalogue();
  const registry::Registry<App> reg(c.specs);
  auto bars = std::vector{reg.menus(App{}, reg.keymap(), c.layout, false, false)};
  bars.push_back(bars[0]);
  std::get<menu::MenuItem>(bars[1].menus[0].entries[0].item).label += " again";
  vask_toolkit::Context ctx;
  vask_mac::mac::install_app_menu("Tavelon");
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(vask_mac::mac::sync_menu_bar(bars[i++ % 2], ctx));
}
BENCHMARK(BM_SyncRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace
