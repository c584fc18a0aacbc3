// The application's script steps a frame costs: "expect-same" on a sheet of 2,000 placements
// (the same sheet, and one a piece moved since the snapshot) and the per-frame echo of a long
// report. The aim is under 2 ms each.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "bench/app_sheet.hpp"
#include "gui/app/app.hpp"
#include "gui/workflow/steps.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/workflow/driver.hpp"
#include "vask/workflow/script.hpp"

namespace {

using bench_app::fill;
using bench_app::quiet;

std::any step(std::string_view line) {
  return std::get<std::any>(corvel_gui::workflow::parse(vask_workflow::script::words(line)));
}

void expect_same(benchmark::State& state, bool moved) {
  vask_toolkit::testing::Harness h({800, 600});
  corvel_gui::app::App app(h.ctx(), corvel_gui::app::Saved{}, {}, quiet());
  fill(app.layout, 2000);
  const std::any snapshot = step("snapshot a"), same = step(moved ? "expect-differs a" : "expect-same a");
  (void)app.own_step(snapshot, 0, 0);
  if (moved) app.layout.placements[1999].x_mm += 0.5;
  for (auto _ : state) {
    auto o = app.own_step(same, 0, 0);
    if (!std::holds_alternative<vask_workflow::outcome::Done>(o)) state.SkipWithError("the check failed");
    benchmark::DoNotOptimize(o);
  }
}
void BM_ExpectSame(benchmark::State& state) { expect_same(state, false); }
void BM_ExpectDiffersAfterAMove(benchmark::State& state) { expect_same(state, true); }
BENCHMARK(BM_ExpectSame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpectDiffersAfterAMove)->Unit(benchmark::kMillisecond);

// A run 2,000 lines in, echoed each frame; the frames print nothing new but one line in 50.
void BM_EchoPerFrame(benchmark::State& state) {
  // What the echo prints goes nowhere; the benchmark's own table comes back after.
  std::fflush(stdout);
  const int saved = dup(1), null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  vask_toolkit::testing::Harness h({800, 600});
  corvel_gui::app::App app(h.ctx(), corvel_gui::app::Saved{}, {}, quiet());
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "expect shown \"Gang sheet\"\n";
  auto lines = std::get<0>(vask_workflow::script::parse(text));
  vask_workflow::Platform platform;
  vask_workflow::driver::Workflow run("bench", "/dev/null", std::move(lines), "Tavelon",
                                      vask_workflow::tree::TreeCapture::install(h.ctx()), platform);
  for (int i = 0; i < 2000; ++i) run.pass("a note of some length for the report");
  app.echo(run);
  int frame = 0;
  for (auto _ : state) {
    if (++frame % 50 == 0 && run.position() < run.lines().size()) run.pass("");
    app.echo(run);
  }
  benchmark::DoNotOptimize(app.echoed_entries);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null);
}
BENCHMARK(BM_EchoPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
