// gui/app/cut_testing.hpp: what the Cut tab's tests share (header-only).
//
//   wait_until     waits for a worker's end: generous, for a loaded machine
//   CutWorkspace   a data home with the shipped printer, film and cutters ("plain-flatbed", its
//                  copy "flat-b" and "velo-qr-60", whose marks carry the job's code), a user
//                  folder, and an App started on them with the output folder "out"
//   bare_window    the options of a window tests draw into: undecorated, one pixel a point,
//                  no vsync, of the given size and place
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "gui/app/app.hpp"
#include "gui/testing/scratch.hpp"
#include "gui/testing/theme_kept.hpp"
#include "vask/base/file.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/workflow/driver.hpp"

namespace corvel_gui::app::testing {

namespace fs = std::filesystem;

inline void wait_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(done());
}

inline vask_toolkit::WindowOptions bare_window(vask_toolkit::Vec2 size, vask_toolkit::Vec2 at = {0, 0}) {
  vask_toolkit::WindowOptions o;
  o.inner_size = size;
  o.position = at;
  o.pixels_per_point = 1;
  o.vsync = false;
  o.decorated = false;
  return o;
}

class CutWorkspace : public ::testing::Test {
 protected:
  using Vars = std::map<std::string, std::string, std::less<>>;

  void SetUp() override {
    const fs::path src(VASK_SOURCE_DIR);
    for (const char* d : {"printers", "media", "cutters"}) fs::create_directories(home() / d);
    fs::create_directories(user());
    fs::copy_file(src / "printers/rezura-dtf-60.toml", home() / "printers/rezura-dtf-60.toml");
    fs::copy_file(src / "media/dtf-standard.toml", home() / "media/dtf-standard.toml");
    fs::copy_file(src / "cutters/plain-flatbed.toml", home() / "cutters/plain-flatbed.toml");
    fs::copy_file(src / "cutters/velo-qr-60.toml", home() / "cutters/velo-qr-60.toml");
    std::string b = vask_base::read_file(src / "cutters/plain-flatbed.toml");
    b.replace(b.find("name = \"Plain flatbed\""), 22, "name = \"Flat B\"");
    std::ofstream(home() / "cutters/flat-b.toml") << b;
    setenv("CORVEL_HOME", home().c_str(), 1);
    setenv("CORVEL_USER_DIR", user().c_str(), 1);
    setenv("CORVEL_PDFIUM", CORVEL_TEST_PDFIUM_DIR, 1);
    vask_workflow::answers().clear();
  }
  void TearDown() override {
    if (app_) {
      if (app_->cut.working) app_->cut.working->second.join();
      if (app_->cut.sending) app_->cut.sending->task.join();
    }
    app_.reset();
    unsetenv("CORVEL_HOME");
    unsetenv("CORVEL_USER_DIR");
    unsetenv("CORVEL_PDFIUM");
  }
  fs::path home() const { return dir_ / "home"; }
  fs::path user() const { return dir_ / "user"; }
  fs::path out() const { return dir_ / "out"; }

  App& start(vask_toolkit::Context& ctx, Vars vars = {}) {
    vars.try_emplace("CORVEL_GUI_OUT", out().string());
    StartInput in;
    in.env = [vars](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    app_ = std::make_unique<App>(ctx, Saved{}, Hooks{}, std::move(in));
    app_->problem.reset();
    return *app_;
  }

  corvel_gui::ThemeKept theme_kept_;  // first, so it is put back once the App has gone
  Scratch dir_{"cut-app"};
  std::unique_ptr<App> app_;
};

}  // namespace corvel_gui::app::testing
