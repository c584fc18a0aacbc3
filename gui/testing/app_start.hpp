// gui/testing/app_start.hpp: an App started on a data home and user folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "gui/app/app.hpp"
#include "gui/testing/theme_kept.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/workflow/driver.hpp"

namespace corvel_gui::app {

namespace fs = std::filesystem;
using Vars = std::map<std::string, std::string, std::less<>>;

inline void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A data home of its own (a copy of the shipped printer and media, or empty folders) and a
// user folder, both pointed at through the process's variables for the test's life; the
// thread's theme as it found it once the test is over.
class AppStart : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvel-gui-app-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(home() / "printers");
    fs::create_directories(home() / "media");
    fs::create_directories(user());
    setenv("CORVEL_HOME", home().c_str(), 1);
    setenv("CORVEL_USER_DIR", user().c_str(), 1);
    vask_workflow::answers().clear();
    vask_workflow::unanswered() = false;
  }
  void TearDown() override {
    unsetenv("CORVEL_HOME");
    unsetenv("CORVEL_USER_DIR");
    vask_workflow::answers().clear();
    vask_workflow::unanswered() = false;
    fs::remove_all(dir_);
  }
  fs::path home() const { return dir_ / "home"; }
  fs::path user() const { return dir_ / "user"; }
  fs::path dir() const { return dir_; }

  void ship() {
    const fs::path src(VASK_SOURCE_DIR);
    fs::copy_file(src / "printers/rezura-dtf-60.toml", home() / "printers/rezura-dtf-60.toml");
    fs::copy_file(src / "media/dtf-standard.toml", home() / "media/dtf-standard.toml");
    fs::copy_file(src / "media/dtf-orange.toml", home() / "media/dtf-orange.toml");
  }

  std::unique_ptr<App> start(Vars vars, const Saved& saved = {}, std::vector<std::string> args = {},
                             Hooks hooks = {}) {
    vars.try_emplace("CORVEL_GUI_OUT", (dir_ / "out").string());
    StartInput in;
    in.env = [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    in.args = std::move(args);
    return std::make_unique<App>(h_.ctx(), saved, std::move(hooks), std::move(in));
  }

  // Declared first, so the theme the App leaves is put back after everything else has gone.
  corvel_gui::ThemeKept theme_kept_;
  vask_toolkit::testing::Harness h_{{400, 300}};

 private:
  fs::path dir_;
};

// Waits for a worker with a limit that holds on a loaded machine: a RIP under the sanitizers
// on two busy CPUs takes minutes. The limit is by the clock (a millisecond's sleep lasts longer
// there) and inside ctest's 600 s, so a worker that never ends fails here.
template <class T>
inline void wait_finished(const tasks::Task<T>& t) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(8);
  while (!t.finished() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(t.finished()) << "the worker was still going after 8 minutes";
}

}  // namespace corvel_gui::app
