// One headless frame of the preferences window on its Shortcuts page, 1,000 frames per run:
// 105 commands in 7 groups, one default key each, and a saved value of 40 members (new keys
// for 38 commands, one command with its keys taken away, one command this build doesn't
// have). The page builds its keymap, conflicts and rows afresh every frame; the same page is
// also measured with a filter that keeps a few rows. Reports time and allocations per frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/alloc_count.hpp"
#include "vask/commands/keymap.hpp"
#include "vask/commands/registry.hpp"
#include "vask/look/fonts.hpp"
#include "vask/product/prefs.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/ui/registry.hpp"

namespace {

namespace pk = vask_product::prefs;
namespace prefs = vask_ui::prefs;
using vask_commands::keys::Chord;
using vask_commands::keys::parse_chord;
using vask_commands::registry::Row;

constexpr int kCommands = 105;
const char* const kModifiers[] = {"Cmd+", "Cmd+Shift+", "Cmd+Alt+", "Ctrl+Alt+", "Cmd+Ctrl+"};
const char* const kGroups[] = {"File", "Edit", "View", "Layout", "Print", "Cut", "Window"};

struct Commands {
  std::vector<std::string> ids;
  std::vector<Row> rows;
  std::string saved;
};

Commands commands() {
  Commands c;
  c.ids.reserve(kCommands);
  for (int i = 0; i < kCommands; ++i) c.ids.push_back("command." + std::to_string(1000 + i));
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> defaults;
  std::vector<std::string> texts;
  texts.reserve(kCommands);
  for (int i = 0; i < kCommands; ++i) {
    Row r;
    r.id = c.ids[i];
    r.label = "Command number " + std::to_string(i);
    r.group = kGroups[i % 7];
    r.bare = true;
    r.agents = i % 9 != 0;
    texts.push_back(std::string(kModifiers[i / 26]) + static_cast<char>('A' + i % 26));
    r.defaults.push_back(*parse_chord(texts.back()));
    r.keys = r.defaults;
    c.rows.push_back(std::move(r));
    defaults.emplace_back(c.ids[i], std::vector<std::string_view>{texts.back()});
  }
  vask_commands::keymap::Keymap keys(defaults);
  for (int i = 0; i < 38; ++i) {
    std::vector<Chord> chords = {*parse_chord("Alt+Shift+" + std::string(1, static_cast<char>('A' + i % 26)))};
    if (i >= 26) chords.push_back(*parse_chord("F" + std::to_string(i - 25)));
    keys.set(c.ids[i * 2], std::move(chords));
  }
  keys.set(c.ids[101], {});
  c.saved = keys.saved();
  c.saved.insert(c.saved.size() - 1, R"(,"zz.elsewhere":"Cmd+J")");
  return c;
}

void frames(benchmark::State& state, std::string_view filter) {
  const pk::Schema s = pk::shared({"tavelon", "tavelon-process-light", "tavelon-process-dark"});
  const Commands c = commands();
  const prefs::PrefsHost host{.schema = s, .commands = c.rows, .words = {"Tavelon", "RIP", "jobs"}};
  prefs::PrefsState st;
  pk::Values values = s.defaults();
  values.put("shortcuts.keys", c.saved);
  st.open = true;
  st.page = "shortcuts";
  st.shortcuts.filter = filter;
  vask_toolkit::testing::Harness h({1200, 900}, 1);
  h.ctx().set_fonts(vask_look::fonts::definitions());
  h.set_context_ui([&](vask_toolkit::Context& ctx) {
    vask_ui::registry::clear_handles();
    benchmark::DoNotOptimize(prefs::preferences(ctx, st, values, host));
  });
  for (int i = 0; i < 5; ++i) h.run();  // fonts, measured scroll areas
  run_counting_allocations(state, [&] { return h.run().output.repaint_delay; });
}

void BM_ShortcutsPage(benchmark::State& state) { frames(state, ""); }
void BM_ShortcutsPageFiltered(benchmark::State& state) { frames(state, "number 1"); }

BENCHMARK(BM_ShortcutsPage)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortcutsPageFiltered)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace
