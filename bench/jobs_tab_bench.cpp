// Frames of the Jobs tab over a queue of 10,000 RIPped jobs, each with its sidecar and a
// preview: scrolled a little every frame (new rows read their facts, six a frame, and far
// rows free their thumbnails), and standing still; and opening the tab. The aim is under 3 ms
// a frame scrolling and no frame over 8 ms (the slowest frame's CPU time is max_ms, its wall
// time max_wall_ms), and the tab open with its rows' facts within 150 ms.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/jobs/queue.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/testkit/testkit.hpp"
#include "gui/app/app.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/textures.hpp"

namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path root = fs::temp_directory_path() / ("corvel-jobs-bench-" + std::to_string(getpid()));
  Folder() {
    fs::remove_all(root);
    fs::create_directories(root / "user");
    fs::create_directories(root / "out");
    setenv("CORVEL_USER_DIR", (root / "user").c_str(), 1);
    const fs::path out = root / "out";
    // 200 distinct previews shared out among the jobs: each job still decodes its own.
    for (int i = 0; i < 200; ++i)
      corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(320, 160, static_cast<uint32_t>(i)),
                                              out / ("preview-" + std::to_string(i) + ".png"), 96);
    std::string lines;
    for (int i = 0; i < 10000; ++i) {
      const std::string job = "job-" + std::to_string(i);
      corvel_core::jobs::Sidecar car;
      car.job = job;
      car.printer = "Rezura DTF 60";
      car.media = "DTF standard";
      car.preview = (out / ("preview-" + std::to_string(i % 200) + ".png")).string();
      std::ofstream(out / (job + ".json"), std::ios::binary) << car.serialize();
      corvel_core::jobs::QueueEntry e;
      e.job = job;
      e.created_utc = "2024-03-05T14:03:12Z";
      e.source = job + ".png";
      e.prn = (out / (job + ".prn")).string();
      e.sidecar = (out / (job + ".json")).string();
      e.total_cost = 4.5;
      e.film_length_mm = 800;
      if (i % 3 == 0) e.cut_status = corvel_core::jobs::CutStatus::Written;
      lines += corvel_core::jobs::queue_line(e);
    }
    std::ofstream(out / corvel_core::jobs::kQueueFile, std::ios::binary) << lines;
  }
  ~Folder() { fs::remove_all(root); }
};

Folder& folder() {
  static Folder f;
  return f;
}

// This thread's CPU time: a frame's cost on a machine shared with other work.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

corvel_gui::app::StartInput start_in(const fs::path& out) {
  corvel_gui::app::StartInput in;
  in.env = [out](std::string_view name) -> std::optional<std::string> {
    if (name == "CORVEL_GUI_OUT") return out.string();
    return std::nullopt;
  };
  return in;
}

void frames(benchmark::State& state, float scroll) {
  const fs::path out = folder().root / "out";
  vask_toolkit::testing::Harness h({1500, 940});
  corvel_gui::app::App app(h.ctx(), corvel_gui::app::Saved{}, {}, start_in(out));
  app.setup.reset();
  app.tab = corvel_gui::app::Tab::Jobs;
  app.refresh_queue_now();
  h.set_context_ui([&](vask_toolkit::Context& ctx) { app.frame_ui(ctx); });
  h.move_to({700, 500});
  for (int i = 0; i < 10; ++i) h.run();
  double most = 0, most_wall = 0;
  int frame = 0;
  for (auto _ : state) {
    // Down the list, then back to the top in one go.
    if (scroll != 0) h.push(vask_toolkit::event::Scroll({0, ++frame % 2000 == 0 ? 1e7f : -scroll}));
    const double c0 = thread_cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    h.run();
    most = std::max(most, thread_cpu_ms() - c0);
    most_wall = std::max(most_wall, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["max_ms"] = most;
  state.counters["max_wall_ms"] = most_wall;
  state.counters["facts"] = static_cast<double>(app.job_facts.size());
  state.counters["thumbs"] = static_cast<double>(app.job_facts.thumbs());
}

// Points scrolled a frame: a slow scroll, and a fling that brings six new rows every frame.
void BM_JobsTabScrolling(benchmark::State& state) { frames(state, static_cast<float>(state.range(0))); }
BENCHMARK(BM_JobsTabScrolling)->Arg(40)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_JobsTabStill(benchmark::State& state) { frames(state, 0); }
BENCHMARK(BM_JobsTabStill)->Unit(benchmark::kMillisecond);

// Opening the tab: the first frame and the frames until every row in view shows its facts
// (first_ms, settled_ms). /0: the window's first frame is the Jobs tab (the program started on
// it: the atlas built, the whole log read, the first rows drawn). /1: the window was on the
// Layout tab until now (it has read the log there and built the atlas of what Layout shows).
void BM_JobsTabOpen(benchmark::State& state) {
  const bool from_layout = state.range(0) != 0;
  const fs::path out = folder().root / "out";
  double first = 0, settled = 0, first_cpu = 0, settled_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vask_toolkit::testing::Harness h({1500, 940});
    auto app = std::make_unique<corvel_gui::app::App>(h.ctx(), corvel_gui::app::Saved{}, corvel_gui::app::Hooks{},
                                                      start_in(out));
    app->setup.reset();
    h.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
    h.move_to({700, 500});
    if (from_layout) h.run_until_still(30);
    state.ResumeTiming();
    const double c0 = thread_cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    app->show_workspace(corvel_gui::app::Tab::Jobs, h.ctx());
    h.run();
    const double c1 = thread_cpu_ms();
    const auto t1 = std::chrono::steady_clock::now();
    h.run_until_still(30);
    const double c2 = thread_cpu_ms();
    const auto t2 = std::chrono::steady_clock::now();
    first += std::chrono::duration<double, std::milli>(t1 - t0).count();
    settled += std::chrono::duration<double, std::milli>(t2 - t0).count();
    first_cpu += c1 - c0;
    settled_cpu += c2 - c0;
    if (app->queue.size() != 10000) state.SkipWithError("the job log was not read whole");
    state.PauseTiming();
    app->job_facts.clear(h.ctx());
    app.reset();
    state.ResumeTiming();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["first_ms"] = first / n;
  state.counters["settled_ms"] = settled / n;
  state.counters["first_cpu_ms"] = first_cpu / n;
  state.counters["settled_cpu_ms"] = settled_cpu / n;
}
BENCHMARK(BM_JobsTabOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

namespace {
// One job's facts: its sidecar read and its preview decoded into a thumbnail.
void BM_LoadJobInfo(benchmark::State& state) {
  const fs::path out = folder().root / "out";
  vask_toolkit::testing::Harness h({200, 200});
  int i = 0;
  for (auto _ : state) {
    auto info = corvel_gui::views::load_job_info(out / ("job-" + std::to_string(i++ % 10000) + ".json"), h.ctx());
    benchmark::DoNotOptimize(info);
    if (info.thumb) vask_toolkit::free_texture(h.ctx(), *info.thumb);
  }
}
BENCHMARK(BM_LoadJobInfo)->Unit(benchmark::kMillisecond);
}  // namespace
