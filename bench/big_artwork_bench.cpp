// Adding one big PNG to the sheet as a drop does, headless: the UI thread's longest frame
// from the drop until the piece shows its thumbnail, and the time until then. Aim: no frame
// over 250 ms, the piece at once and its thumbnail within 2 s (3 s for a gang sheet). With
// "Trim empty edges of new artwork" on, also the time until the piece has its trimmed size
// (trimmed_ms; the file should have empty edges to trim).
//
// CORVEL_BENCH_BIG_PNG names a 10,000 × 10,000 px PNG and CORVEL_BENCH_GANG_PNG a 22 × 200 in
// gang sheet (../shared/bench/gang-sheet.py g200.png 200); a case whose file is not named
// is skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "gui/app/app.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double ms(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void add_one(benchmark::State& state, const char* variable, bool trim) {
  const char* file = std::getenv(variable);
  if (!file || !fs::exists(file)) {
    state.SkipWithError("the file variable is not set");
    return;
  }
  for (auto _ : state) {
    vask_toolkit::testing::Harness h({1500, 940});
    corvel_gui::app::StartInput in;
    in.env = [](std::string_view) { return std::optional<std::string>(); };
    corvel_gui::app::App app(h.ctx(), corvel_gui::app::Saved{}, {}, in);
    app.setup.reset();
    app.trim = trim;
    bool drop = false;
    double add = 0;  // add_files within the drop's frame
    h.set_context_ui([&](vask_toolkit::Context& ctx) {
      if (std::exchange(drop, false)) {
        const auto before = clock_type::now();
        app.add_files({fs::path(file)}, ctx);
        add = ms(clock_type::now() - before);
      }
      app.frame_ui(ctx);
    });
    for (int i = 0; i < 3; ++i) h.run();  // the fonts and the empty sheet, before the drop
    drop = true;
    const auto start = clock_type::now();
    double longest = 0, piece = -1, trimmed = -1;
    // Frames every 16 ms, as a window asked for repaints draws them, until the thumbnail.
    while (ms(clock_type::now() - start) < 60'000) {
      const auto before = clock_type::now();
      h.run();
      longest = std::max(longest, ms(clock_type::now() - before));
      if (piece < 0 && !app.layout.placements.empty()) piece = ms(clock_type::now() - start);
      if (trimmed < 0 && !app.layout.items.empty() && app.layout.items[0].crop) trimmed = ms(clock_type::now() - start);
      if (!app.thumbs.empty() && app.thumb_tasks.empty() && app.trim_tasks.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    if (app.problem) state.SetLabel(*app.problem);
    state.counters["longest_frame_ms"] = longest;
    state.counters["add_files_ms"] = add;
    state.counters["piece_ms"] = piece;
    if (trim) state.counters["trimmed_ms"] = trimmed;
    state.counters["thumbnail_ms"] = ms(clock_type::now() - start);
  }
}

void BM_AddTenThousandSquare(benchmark::State& state) { add_one(state, "CORVEL_BENCH_BIG_PNG", false); }
void BM_AddGangSheet200(benchmark::State& state) { add_one(state, "CORVEL_BENCH_GANG_PNG", false); }
// "Trim empty edges of new artwork" on: the edges are measured too.
void BM_AddTenThousandSquareTrimmed(benchmark::State& state) { add_one(state, "CORVEL_BENCH_BIG_PNG", true); }
BENCHMARK(BM_AddTenThousandSquare)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddGangSheet200)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddTenThousandSquareTrimmed)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
