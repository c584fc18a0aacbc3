// The job lookup every job command goes through, and jobs.refresh with the reading of the
// job log it leads to, over a log of 100,000 lines.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/jobs/queue.hpp"
#include "gui/app/app.hpp"
#include "gui/commands/catalogue.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace {

namespace fs = std::filesystem;
using vask_base::Node;

constexpr size_t kLines = 100000;

// An App on an empty data home whose output folder holds the log; made once.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("corvel-jobs-bench-" + std::to_string(getpid()));
  vask_toolkit::testing::Harness harness{{400, 300}};
  std::unique_ptr<corvel_gui::app::App> app;

  Fixture() {
    fs::remove_all(dir);
    for (const char* d : {"home/printers", "home/media", "user", "out"}) fs::create_directories(dir / d);
    setenv("CORVEL_HOME", (dir / "home").c_str(), 1);
    setenv("CORVEL_USER_DIR", (dir / "user").c_str(), 1);
    {
      std::ofstream log(dir / "out" / corvel_core::jobs::kQueueFile, std::ios::binary);
      corvel_core::jobs::QueueEntry e;
      e.created_utc = "2024-03-05T14:03:12Z";
      e.source = "art/logo.png";
      for (size_t i = 0; i < kLines; ++i) {
        e.job = "tee-" + std::to_string(i);
        e.prn = (dir / "out" / (e.job + ".prn")).string();
        log << corvel_core::jobs::queue_line(e);
      }
    }
    corvel_gui::app::StartInput in;
    const std::string out = (dir / "out").string();
    in.env = [out](std::string_view name) -> std::optional<std::string> {
      if (name == "CORVEL_GUI_OUT") return out;
      return std::nullopt;
    };
    app = std::make_unique<corvel_gui::app::App>(harness.ctx(), corvel_gui::app::Saved{}, corvel_gui::app::Hooks{},
                                                 std::move(in));
    app->refresh_queue_now();
  }
  ~Fixture() {
    app.reset();
    fs::remove_all(dir);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Arg 0: the newest entry; 1: the oldest; 2: a name the log lacks.
void BM_JobLookup(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string name = state.range(0) == 0   ? "tee-" + std::to_string(kLines - 1)
                           : state.range(0) == 1 ? "tee-0"
                                                 : "DEMO";
  const Node params = Node::table({{"job", Node::string(name)}});
  if (f.app->queue.size() != kLines) state.SkipWithError("the log was not read whole");
  for (auto _ : state) benchmark::DoNotOptimize(f.app->job_entry(params));
}
BENCHMARK(BM_JobLookup)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The command as the Jobs tab's button runs it, then the reading of the next frame.
void BM_JobsRefresh(benchmark::State& state) {
  Fixture& f = fixture();
  const Node none = Node::table();
  for (auto _ : state) {
    auto out = corvel_gui::commands::REGISTRY().run_inner(*f.app, "jobs.refresh", none,
                                                           vask_commands::registry::Caller::Window, false);
    benchmark::DoNotOptimize(out);
    f.app->refresh_queue_now();
  }
  if (f.app->queue.size() != kLines) state.SkipWithError("the log was not read whole");
}
BENCHMARK(BM_JobsRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
