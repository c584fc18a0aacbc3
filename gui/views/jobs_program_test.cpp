// The Jobs tab in the real window: a double click on "Mark printed", by the script's pointer and
// by the X server's own (xdotool), marks the job printed and queues no reprint.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "core/jobs/queue.hpp"
#include "core/jobs/sidecar.hpp"
#include "gui/app/app.hpp"
#include "gui/testing/program.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace {

namespace fs = std::filesystem;
namespace tk = vask_toolkit;
using corvel_core::jobs::JobStatus;
using corvel_core::jobs::QueueEntry;
using corvel_gui::testing::OnXvfb;
using corvel_gui::testing::Outcome;
using corvel_gui::testing::ready;
using corvel_gui::testing::Scratch;

constexpr tk::Vec2 kWindow{1500, 940};

// A ripped job with its PRN and sidecar in the output folder's job log.
void ripped_job(const fs::path& out, const std::string& job) {
  fs::create_directories(out);
  QueueEntry e;
  e.job = job;
  e.created_utc = "2024-03-05T14:03:12Z";
  e.source = job + ".png";
  e.status = JobStatus::Done;
  corvel_core::jobs::Sidecar car;
  car.job = job;
  car.printer = "Rezura 60";
  car.media = "Glossy";
  std::ofstream(out / (job + ".json")) << car.serialize();
  std::ofstream(out / (job + ".prn")) << "PRN";
  e.sidecar = (out / (job + ".json")).string();
  e.prn = (out / (job + ".prn")).string();
  corvel_core::jobs::append_queue(out, e);
}

size_t jobs_in(const fs::path& out) { return corvel_core::jobs::read_queue(out).size(); }

// Where the window draws a control of the Jobs tab: the same program laid out without a
// window, at the window's size, on the same folders.
std::optional<tk::Rect> jobs_control(const Scratch& dir, const std::map<std::string, std::string>& env,
                                     std::string_view label) {
  setenv("CORVEL_HOME", VASK_SOURCE_DIR, 1);
  setenv("CORVEL_USER_DIR", (dir / "user").c_str(), 1);
  std::optional<tk::Rect> found;
  {
    tk::testing::Harness h(kWindow);
    corvel_gui::app::StartInput in;
    in.env = [env](std::string_view name) -> std::optional<std::string> {
      const auto it = env.find(std::string(name));
      if (it == env.end() || name == "CORVEL_GUI_SCRIPT") return std::nullopt;
      return it->second;
    };
    corvel_gui::app::App app(h.ctx(), corvel_gui::app::Saved{}, corvel_gui::app::Hooks{}, std::move(in));
    app.setup.reset();
    app.tab = corvel_gui::app::Tab::Jobs;
    h.set_context_ui([&](tk::Context& ctx) { app.frame_ui(ctx); });
    tk::testing::FrameResult r;
    for (int i = 0; i < 4; ++i) r = h.run();
    for (const auto& [id, n] : r.tree().nodes)
      if (n.label == label && n.bounds) found = n.bounds;
  }
  unsetenv("CORVEL_HOME");
  unsetenv("CORVEL_USER_DIR");
  return found;
}

bool wait_for(const fs::path& file, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::map<std::string, std::string> jobs_run(const Scratch& dir) {
  auto env = ready(dir);
  env["CORVEL_GUI_SIZE"] = fmt::format("{}x{}", kWindow.x, kWindow.y);
  env["CORVEL_GUI_TAB"] = "jobs";
  env["CORVEL_GUI_THEME"] = "light";
  return env;
}

TEST_F(OnXvfb, AScriptedDoubleClickOnMarkPrintedQueuesNoReprint) {
  Scratch dir("jobs-double-click");
  const fs::path out = dir / "out";
  ripped_job(out, "banner-01");
  auto env = jobs_run(dir);
  env["CORVEL_GUI_SCRIPT"] =
      "wait \"Mark banner-01 printed\" 60;"
      "double-click \"Mark banner-01 printed\";"
      "hold 1;"
      "expect-job banner-01 printed;"
      "expect-jobs 1;"
      "expect disabled \"Mark banner-01 printed\"";
  const Outcome r = shot(dir, dir / "shot.png", env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(jobs_in(out), 1u) << r.out;
  EXPECT_FALSE(fs::exists(out / "banner-01-reprint.prn"));
}

TEST_F(OnXvfb, ARealDoubleClickOnMarkPrintedQueuesNoReprint) {
  if (std::system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  Scratch dir("jobs-xdotool");
  const fs::path out = dir / "out";
  ripped_job(out, "banner-01");
  auto env = jobs_run(dir);
  const auto mark = jobs_control(dir, env, "Mark banner-01 printed");
  ASSERT_TRUE(mark);
  const fs::path shown = dir / "shown.png";
  env["SHOWN"] = shown.string();
  env["AFTER"] = (corvel_gui::screenshots_dir() / "jobs-after-double-click.png").string();
  env["CORVEL_GUI_SCRIPT"] =
      "wait \"Mark banner-01 printed\" 60;"
      "screenshot $SHOWN;"
      "hold 10;"  // the window takes a person's input only while a script holds
      "screenshot $AFTER;"
      "expect-job banner-01 printed;"
      "expect-jobs 1";
  Outcome r;
  std::thread run([&] { r = shot(dir, dir / "shot.png", env); });
  const bool ready_to_click = wait_for(shown, std::chrono::seconds(240));
  if (ready_to_click) {
    // The pointer onto the button, then two clicks 200 ms apart with the hand moving a pixel
    // between them, as a person double-clicks: through the X server's test extension (a click
    // sent to the window would be a synthetic event, which is not what a person's is).
    const std::string move = fmt::format(
        "DISPLAY={} xdotool search --sync --onlyvisible --name Tavelon mousemove --sync --window %1 {} {} > /dev/null 2>&1",
        x_->display(), static_cast<int>(mark->center().x), static_cast<int>(mark->center().y));
    EXPECT_EQ(std::system(move.c_str()), 0) << move;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string click = fmt::format(
        "DISPLAY={} xdotool click 1 sleep 0.12 mousemove_relative 1 0 sleep 0.08 click 1 > /dev/null 2>&1", x_->display());
    EXPECT_EQ(std::system(click.c_str()), 0) << click;
  }
  run.join();
  ASSERT_TRUE(ready_to_click) << r.out << r.err;
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(jobs_in(out), 1u) << r.out;
  EXPECT_FALSE(fs::exists(out / "banner-01-reprint.prn"));
}

}  // namespace
