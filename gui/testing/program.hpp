// gui/testing/program.hpp: the built corvel-gui run as a child with an environment of the
// test's own, and the virtual display its window shows on.
//
//   Scratch    a test folder with the temporary and user folders the program is pointed at
//   corvel_gui runs the program with exactly the given variables (and a PATH, HOME, TMPDIR,
//              user folder and data home unless given); its status and output (status -1
//              when it had to be ended after 5 minutes, 127 with the reason on its error
//              output when it could not be started)
//   corvel_gui_at   the same for a program elsewhere (a copy inside an app's folders)
//   OnXvfb     a fixture with an X server of its own; shot runs a screenshot run on it
//   ready      the shipped printer and film, an output folder of the scratch folder's
//   rgb_at     a pixel of a picture as 0xRRGGBB
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/testing/scratch.hpp"
#include "vask/base/file.hpp"
#include "vask/toolkit/image.hpp"
#include "vask/toolkit/testing/xvfb.hpp"

namespace corvel_gui::testing {

namespace fs = std::filesystem;

// With the folders the program is pointed at for its temporary files and its user folder.
struct Scratch : corvel_gui::Scratch {
  explicit Scratch(std::string_view what = "program") : corvel_gui::Scratch(what) {
    fs::create_directories(*this / "tmp");
    fs::create_directories(*this / "user");
  }
};

struct Outcome {
  int status = -1;
  std::string out, err;
};

// The program at `exe` (a copy of it inside an app's folders, say) with exactly these
// variables (and a PATH, HOME, TMPDIR and user folder of the scratch folder's unless given).
inline Outcome corvel_gui_at(const Scratch& dir, const fs::path& exe, std::map<std::string, std::string> env,
                             std::vector<std::string> args = {}) {
  env.try_emplace("PATH", "/usr/bin:/bin");
  env.try_emplace("HOME", (dir / "home").string());
  env.try_emplace("TMPDIR", (dir / "tmp").string());
  env.try_emplace("CORVEL_USER_DIR", (dir / "user").string());
  env.try_emplace("CORVEL_HOME", VASK_SOURCE_DIR);
  // The automatic update check asks a loopback port that nobody serves, never the maker's site.
  env.try_emplace("CORVEL_UPDATE_SERVER", "http://127.0.0.1:9");
  env.try_emplace("CORVEL_UPDATE_FEED", "http://127.0.0.1:9/updates.json");
  std::vector<std::string> pairs;
  for (auto& [k, v] : env) pairs.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& p : pairs) envp.push_back(p.data());
  envp.push_back(nullptr);
  const fs::path out = dir / "stdout", err = dir / "stderr";
  // The child sends why the program didn't start down this pipe; one that starts closes it.
  int why[2] = {-1, -1};
  if (pipe2(why, O_CLOEXEC) != 0) why[0] = why[1] = -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    const std::string program = exe.string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    const int reason = errno;
    if (why[1] >= 0) (void)!write(why[1], &reason, sizeof reason);
    _exit(127);
  }
  int not_started = 0;
  if (why[1] >= 0) {
    close(why[1]);
    while (read(why[0], &not_started, sizeof not_started) < 0 && errno == EINTR) {
    }
    close(why[0]);
  }
  // A scripted run that fails leaves its window open for a person (only a screenshot run ends
  // itself): after a limit no passing run comes near, even loaded, the test ends it rather than
  // wait for ever.
  constexpr auto kLongest = std::chrono::minutes(5);
  const auto until = std::chrono::steady_clock::now() + kLongest;
  Outcome r;
  int ws = 0;
  bool ended = false;
  while (pid > 0) {
    const pid_t got = waitpid(pid, &ws, WNOHANG);
    if (got == pid) {
      ended = true;
      break;
    }
    if (got < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &ws, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ended && WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
  r.out = vask_base::read_file(out);
  r.err = vask_base::read_file(err);
  if (pid > 0 && !ended) r.err += "\n(still running after 5 minutes: ended by the test)\n";
  // Status 127 alone doesn't tell a program that isn't there from one being rebuilt.
  if (not_started) r.err += "(could not start " + exe.string() + ": " + std::strerror(not_started) + ")\n";
  return r;
}

// The built program.
inline Outcome corvel_gui(const Scratch& dir, std::map<std::string, std::string> env) {
  return corvel_gui_at(dir, CORVEL_GUI_EXE, std::move(env));
}

// The built program with these arguments after its own path.
inline Outcome corvel_gui_args(const Scratch& dir, std::vector<std::string> args, std::map<std::string, std::string> env) {
  return corvel_gui_at(dir, CORVEL_GUI_EXE, std::move(env), std::move(args));
}

inline uint32_t rgb_at(const vask_toolkit::ColorImage& img, float fx, float fy) {
  const uint8_t* p = img.pixel(static_cast<int>(fx), static_cast<int>(fy));
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

class OnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = vask_toolkit::testing::Xvfb::start("1920x1200x24");
    if (!x_) GTEST_SKIP() << "Xvfb is not installed";
  }
  Outcome shot(const Scratch& dir, const fs::path& png, std::map<std::string, std::string> env = {}) {
    env["DISPLAY"] = x_->display();
    env["CORVEL_GUI_SCREENSHOT"] = png.string();
    return corvel_gui(dir, std::move(env));
  }
  std::unique_ptr<vask_toolkit::testing::Xvfb> x_;
};

// The shipped printer and film, an output folder of the scratch folder's.
inline std::map<std::string, std::string> ready(const Scratch& dir) {
  return {{"CORVEL_GUI_PRINTER", "rezura-dtf-60"},
          {"CORVEL_GUI_MEDIA", "dtf-standard"},
          {"CORVEL_GUI_OUT", (dir / "out").string()}};
}

}  // namespace corvel_gui::testing
