// Frames of the Jobs tab over a queue of 10,000 RIPped jobs, each with its sidecar and a
// preview: scrolled a little every frame (new rows read their facts, six a frame, and far
// rows free their thumbnails), and standing still. The aim is under 16 ms every frame; the
// slowest frame of a run is reported as max_ms.
#include <benchmark/benchmark.h>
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
  double most = 0;
  int frame = 0;
  for (auto _ : state) {
    // Down the list, then back to the top in one go.
    if (scroll != 0) h.push(vask_toolkit::event::Scroll({0, ++frame % 2000 == 0 ? 1e7f : -scroll}));
    const auto t0 = std::chrono::steady_clock::now();
    h.run();
    most = std::max(most, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["max_ms"] = most;
  state.counters["facts"] = static_cast<double>(app.job_facts.size());
  state.counters["thumbs"] = static_cast<double>(app.job_facts.thumbs());
}

// Points scrolled a frame: a slow scroll, and a fling that brings six new rows every frame.
void BM_JobsTabScrolling(benchmark::State& state) { frames(state, static_cast<float>(state.range(0))); }
BENCHMARK(BM_JobsTabScrolling)->Arg(40)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_JobsTabStill(benchmark::State& state) { frames(state, 0); }
BENCHMARK(BM_JobsTabStill)->Unit(benchmark::kMillisecond);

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
