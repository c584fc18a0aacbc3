// The Inspect tab's frames over a 3,000 mm PRN (600 mm wide at 200 dpi, five channels), the
// window's whole frame headless while the picture is panned by dragging and zoomed by pinching
// about the pointer. Aim: under 16 ms every frame; "worst_ms" is the slowest frame seen.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "gui/app/app.hpp"
#include "gui/views/inspect_fixture.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace {

namespace fs = std::filesystem;
namespace tk = vask_toolkit;
using clock_type = std::chrono::steady_clock;

struct Tab {
  Tab() {
    fs::create_directories(dir / "home" / "printers");
    fs::create_directories(dir / "home" / "media");
    setenv("CORVEL_HOME", (dir / "home").c_str(), 1);
    setenv("CORVEL_USER_DIR", (dir / "user").c_str(), 1);
    // 600 × 3000 mm at 200 dpi.
    corvel_gui::views::testing::write_prn(dir / "long.prn", 4724, 23622, 5, 200, 200);
    corvel_gui::app::StartInput in;
    in.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    app = std::make_unique<corvel_gui::app::App>(h.ctx(), corvel_gui::app::Saved{}, corvel_gui::app::Hooks{}, in);
    app->setup.reset();
    h.set_context_ui([this](tk::Context& ctx) { app->frame_ui(ctx); });
    h.run();
    app->open_prn(dir / "long.prn", h.ctx());
    while (app->prn_task && !app->prn_task->finished()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    h.run();
    app->channel = 1;
    h.run();
  }
  ~Tab() {
    app.reset();
    fs::remove_all(dir);
  }
  fs::path dir = fs::temp_directory_path() / ("corvel-inspect-bench-" + std::to_string(getpid()));
  tk::testing::Harness h{{1500, 940}};
  std::unique_ptr<corvel_gui::app::App> app;
};

void BM_InspectPanAndZoom(benchmark::State& state) {
  Tab t;
  if (!t.app->prn_view) {
    state.SkipWithError("the PRN did not decode");
    return;
  }
  // The picture's middle, between the 270-point panels.
  const tk::Vec2 mid{750, 470};
  t.h.move_to(mid);
  t.h.run();
  const auto pan0 = t.app->prn_viewer.camera.pan;
  double worst = 0;
  int i = 0;
  for (auto _ : state) {
    // Turns of 60 frames: a drag to and fro with the primary button, then the wheel panning
    // and a pinch in or out about the pointer every fourth frame.
    const int k = i % 60;
    if (i % 120 < 60) {
      const float dx = static_cast<float>((k < 30 ? k : 60 - k) * 6);
      if (k == 0) t.h.press(mid);
      t.h.move_to(mid + tk::Vec2{dx, dx / 2});
      if (k == 59) t.h.release(mid);
    } else {
      t.h.push(tk::event::Scroll{{0, k < 30 ? -40.0f : 40.0f}});
      if (k % 4 == 0) t.h.push(tk::event::Zoom{k < 30 ? 1.25f : 0.8f});
    }
    const auto start = clock_type::now();
    benchmark::DoNotOptimize(t.h.run());
    worst = std::max(worst, std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    ++i;
  }
  const auto pan = t.app->prn_viewer.camera.pan;
  state.counters["worst_ms"] = worst;
  state.counters["moved"] = pan.x != pan0.x || pan.y != pan0.y;
  state.counters["zoom"] = t.app->prn_viewer.zoom;
}
BENCHMARK(BM_InspectPanAndZoom)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace
