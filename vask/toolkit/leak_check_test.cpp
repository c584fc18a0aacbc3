// The sanitizer build's leak check at exit, in a process that opened windows, drew in them and
// closed them again: what the GL driver keeps is not reported, a block of ours that nothing
// points to still is.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/ui.hpp"

extern char** environ;

namespace vask_toolkit {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif

constexpr const char* kLeakChildVar = "VASK_LEAK_CHECK_CHILD";

// Volatile, so the compiler must perform both stores and can't drop the allocation as unused.
char* volatile g_dropped = nullptr;

// Kept out of line so that its name appears in the leak's stack trace, where the parent test looks
// for it.
[[gnu::noinline]] void drop_a_block_on_purpose() {
  g_dropped = new char[96];
  // Overwriting the only pointer makes the block unreachable; a block still held by a global would
  // not be reported. The size of 96 is repeated in the parent's expected messages.
  g_dropped = nullptr;
}

// Two windows one after the other: GLFW loads and (without the sanitizer's keep) unloads the
// driver twice, each time after drawing text and shapes.
TEST(LeakCheckChild, Run) {
  // The variable is set only by run_leak_child, so an ordinary run of the whole test binary skips
  // this test.
  const char* mode = std::getenv(kLeakChildVar);
  if (mode == nullptr) GTEST_SKIP() << "runs only as the child process of the leak check tests";
  for (int round = 0; round < 2; ++round) {
    WindowOptions o;
    o.inner_size = {240, 120};
    o.min_inner_size = {100, 100};
    o.pixels_per_point = 1;
    o.vsync = false;
    // Destroyed at the end of each round, so the second window opens after the first has closed.
    NativeWindow w(o);
    for (int i = 0; i < 4; ++i)
      w.run_frame([](Context& ctx) {
        ctx.show_root([&](Ui& ui) {
          Painter p = ui.painter();
          p.rect_filled(Rect({0, 0}, {240, 120}), {}, Color::white());
          p.galley({10, 10}, ctx.layout_no_wrap("Hamburgefonts", FontId{18, "Proportional"}, Color::black()));
        });
      });
    (void)w.screenshot();
  }
  // Runs after both windows are gone, so the deliberate leak is the one difference between the two
  // modes.
  if (std::strcmp(mode, "leak") == 0) drop_a_block_on_purpose();
}

struct ChildRun {
  // Stays -1 if the spawn fails; WIFEXITED is false for that value, so the caller's assertion
  // stops the test.
  int status = -1;
  std::string err;
};

ChildRun run_leak_child(const char* mode, const fs::path& err_file) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(kLeakChildVar) + "=" + mode);
  // Pointers are taken only once env_text is complete: growing the vector would move the strings
  // and leave earlier pointers dangling.
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  // The child is this same test binary, narrowed by the filter to the one child test.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=LeakCheckChild.Run";
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The sanitizer writes its report to stderr by default, so descriptor 2 goes to a file the
  // parent can read; stdout is discarded.
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ChildRun out;
  pid_t pid = -1;
  // posix_spawn returns the error number itself, which is why rc and not errno is passed to
  // strerror.
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "posix_spawn: " << std::strerror(rc);
    return out;
  }
  // Waiting first ensures the report, written while the child exits, is complete before the file
  // is read.
  waitpid(pid, &out.status, 0);
  std::ifstream in(err_file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  out.err = text.str();
  return out;
}

TEST(LeakCheck, TheDriversBlocksAreNotReportedAndABlockOfOursIs) {
  if (!kLeakChecked) GTEST_SKIP() << "only a sanitizer build checks for leaks at exit";
  auto xvfb = testing::Xvfb::start();
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  xvfb->make_current();
  // The process id keeps test processes running at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("vask-leak-check-" + std::to_string(getpid()));
  fs::create_directories(dir);

  // The clean run comes first as the baseline: exit code 0 and no mention of LeakSanitizer,
  // although the driver was loaded and used.
  const ChildRun clean = run_leak_child("clean", dir / "clean.txt");
  ASSERT_TRUE(WIFEXITED(clean.status)) << clean.err;
  EXPECT_EQ(WEXITSTATUS(clean.status), 0) << clean.err;
  EXPECT_EQ(clean.err.find("LeakSanitizer"), std::string::npos) << clean.err;

  const ChildRun leaky = run_leak_child("leak", dir / "leak.txt");
  ASSERT_TRUE(WIFEXITED(leaky.status)) << leaky.err;
  // A detected leak changes the exit code even though the child's test itself passed.
  EXPECT_NE(WEXITSTATUS(leaky.status), 0) << leaky.err;
  EXPECT_NE(leaky.err.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << leaky.err;
  EXPECT_NE(leaky.err.find("Direct leak of 96 byte(s) in 1 object(s)"), std::string::npos) << leaky.err;
  EXPECT_NE(leaky.err.find("drop_a_block_on_purpose"), std::string::npos) << leaky.err;
  // The summary adds up all reported leaks, so a total of exactly 96 bytes in one allocation shows
  // that no driver block was counted beside ours.
  EXPECT_NE(leaky.err.find("SUMMARY: AddressSanitizer: 96 byte(s) leaked in 1 allocation(s)."), std::string::npos)
      << "ours alone: " << leaky.err;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vask_toolkit
