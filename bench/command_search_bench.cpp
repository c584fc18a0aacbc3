// One headless frame of the open command search palette: 105 commands (15 verbs × 7 nouns,
// with help, icons on every other row, a chord on every fourth, every fifth unable to run)
// ranked against a three-letter query and the results drawn, the field and footer with them:
// "sta" lists a few rows, "the" (in every help text) the full 60. The palette ranks on every
// frame while it is open. Reports time and allocations per frame and the rows listed.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

#include "bench/alloc_count.hpp"
#include "vask/commands/registry.hpp"
#include "vask/look/fonts.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/command_search.hpp"
#include "vask/ui/registry.hpp"

namespace {

using vask_commands::registry::Row;

struct Rows {
  std::deque<std::string> ids, helps;
  std::vector<Row> rows;
};

const Rows& rows() {
  static const Rows r = [] {
    Rows r;
    const std::string_view verbs[] = {"Open", "Save",   "Export", "Add",   "Remove", "Align",     "Zoom",  "Show",
                                      "Hide", "Send",   "Start",  "Stop",  "Rotate", "Duplicate", "Select"};
    const std::string_view nouns[] = {"layout", "artwork", "sheet", "job", "cut", "proof", "printer"};
    for (const auto verb : verbs)
      for (const auto noun : nouns) {
        const size_t i = r.rows.size();
        r.ids.push_back("cmd." + std::string(verb) + "_" + std::string(noun));
        r.helps.push_back(std::string(verb) + "s the current " + std::string(noun) + " of the open work.");
        Row row;
        row.id = r.ids.back();
        row.help = r.helps.back();
        row.label = std::string(verb) + " " + std::string(noun);
        row.icon = i % 2 ? "" : "copy";
        row.group = "Jobs";
        row.in_search = true;
        if (i % 4 == 0) row.keys = {*vask_commands::keys::parse_chord("Cmd+Shift+" + std::string(1, char('A' + i % 26)))};
        if (i % 5 == 0) row.reason = "Select a piece first";
        if (i % 7 == 0) row.effect = vask_commands::registry::Effect::Machine;
        r.rows.push_back(std::move(row));
      }
    return r;
  }();
  return r;
}

constexpr std::string_view kQueries[] = {"sta", "the"};

void BM_CommandSearchFrame(benchmark::State& state) {
  const Rows& r = rows();
  vask_toolkit::testing::Harness h({1200, 900}, 1);
  h.ctx().set_fonts(vask_look::fonts::definitions());
  vask_ui::command_search::CommandSearch search;
  search.open = true;
  search.query = std::string(kQueries[state.range(0)]);
  size_t listed = 0;
  h.set_context_ui([&](vask_toolkit::Context& ctx) {
    vask_ui::registry::clear_handles();
    auto out = vask_ui::command_search::command_search(ctx, search, r.rows, false);
    benchmark::DoNotOptimize(out);
    listed = vask_ui::registry::HANDLES.with([](auto& items) { return items.size(); }) - 1;  // less the field
  });
  for (int i = 0; i < 3; ++i) h.run();
  if (!search.open || listed == 0) state.SkipWithError("the palette did not stay open with results");
  run_counting_allocations(state, [&] { return h.run(); });
  state.counters["rows"] = static_cast<double>(listed);
  state.SetLabel(std::string(kQueries[state.range(0)]));
}
BENCHMARK(BM_CommandSearchFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
