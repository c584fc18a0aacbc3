// An idle corvel-gui window under Xvfb draws almost no frames: the loop sleeps until a
// repaint is due. Ten seconds of a window nobody touches; the counter is the frames drawn.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "gui/app/app.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/xvfb.hpp"

namespace {

void BM_IdleWindowFrames(benchmark::State& state) {
  auto x = vask_toolkit::testing::Xvfb::start("1920x1200x24");
  if (!x) {
    state.SkipWithError("Xvfb is not installed");
    return;
  }
  setenv("DISPLAY", x->display().c_str(), 1);
  for (auto _ : state) {
    vask_toolkit::WindowOptions opts;
    opts.inner_size = {1500, 940};
    opts.decorated = false;
    vask_toolkit::NativeWindow window(opts);
    corvel_gui::app::StartInput in;
    in.env = [](std::string_view) { return std::optional<std::string>(); };
    corvel_gui::app::App app(window.ctx(), corvel_gui::app::Saved{}, {}, in);
    app.setup.reset();
    uint64_t frames = 0;
    std::atomic<bool> over{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread timer([&] {
      std::this_thread::sleep_for(std::chrono::seconds(10));
      over = true;
      window.ctx().request_repaint();  // the one frame that closes the window
    });
    vask_toolkit::AppHooks hooks;
    hooks.ui = [&](vask_toolkit::Context& ctx) {
      if (over) {
        ctx.send_command(vask_toolkit::command::Close{});
        return;
      }
      ++frames;
      app.frame_ui(ctx);
    };
    window.run(hooks);
    timer.join();
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}
BENCHMARK(BM_IdleWindowFrames)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
