/*
 * Crashes a child process on purpose and checks what the crash hooks leave behind. The test binary
 * spawns itself again with an environment variable that picks the way to die, and the child
 * installs the hooks before it fails. The parent waits for it to end, then compares the exit
 * status, the captured stderr, the report file and the log line. The last test needs no crash: it
 * calls the report writer directly with a fixed time, so that whole paths and log contents can be
 * compared.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "vask/base/error.hpp"
#include "vask/product/internal/crash_report.hpp"
#include "vask/product/internal/test_support.hpp"
#include "vask/product/tavelon.hpp"

extern char** environ;

namespace vask_product {
namespace {

namespace fs = std::filesystem;
using internal::lines_of;
using internal::read_file;
using internal::ScopedEnv;
using internal::TempDir;

#if defined(__SANITIZE_ADDRESS__)
// Decides which ending the signal test expects: a non-zero exit from the sanitizer's handler, or
// death by SIGSEGV.
constexpr bool kAsan = true;
#else
constexpr bool kAsan = false;
#endif

// Opening a missing folder sets `ec` and gives an empty list, so a child that wrote nothing shows
// up as a wrong count. Sorted because directory order is unspecified.
std::vector<fs::path> crash_files(const fs::path& logs) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(logs, ec))
    if (e.path().filename().string().rfind("crash-", 0) == 0) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The captured stamp has hyphens in its time, as in the file name, so the two can be compared.
const std::regex kHeader(
    R"(Tavelon 0\.3\.0 \(corvel\) crashed at (\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}Z) on linux x86_64)");

// Checks one report's layout: header, blank, description, blank, backtrace, final newline.
void expect_report(const fs::path& file, const std::string& description) {
  const std::string text = read_file(file);
  const auto lines = lines_of(text);
  ASSERT_GE(lines.size(), 5u) << text;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kHeader)) << lines[0];
  // 6 is the length of "crash-". With a 20-character stamp the first 26 characters are compared,
  // which leaves out ".txt" or "-2.txt".
  EXPECT_EQ(file.filename().string().substr(0, 6 + m[1].length()), "crash-" + m[1].str());
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], description);
  EXPECT_EQ(lines[3], "");
  EXPECT_FALSE(lines[4].empty()) << "the backtrace follows";
  EXPECT_EQ(text.back(), '\n');
}

// ---------------------------------------------------------------------------------------
// The crashing child: this test binary run again with VASK_CRASH_CHILD set.

void overflow(volatile char* prev, int depth) {
  // Volatile accesses, one of them after the call, keep the recursion from becoming a loop. At 1
  // KiB or more per call, an 8 MiB stack is gone within 8192 calls, long before `depth` could
  // overflow.
  volatile char frame[1024];
  frame[0] = prev ? prev[0] : 1;
  if (depth >= 0) overflow(frame, depth + 1);  // never ends
  frame[1] = 0;
}

TEST(CrashChild, Run) {
  const char* mode = std::getenv("VASK_CRASH_CHILD");
  if (mode == nullptr) GTEST_SKIP() << "runs only as the child process of the crash tests";
  tavelon().install_crash_log("corvel");
  if (std::strcmp(mode, "panic") == 0) throw vask_base::Error("boom");
  if (std::strcmp(mode, "segv") == 0) {
    // A real fault at an address no sanitizer check objects to.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
  }
  if (std::strcmp(mode, "overflow") == 0) overflow(nullptr, 0);
}

struct Outcome {
  int status = 0;
  std::string err;
};

Outcome run_child(const char* mode, const fs::path& user_dir, const fs::path& err_file) {
  std::vector<std::string> env_text;
  // An inherited value is dropped because getenv could find it before the one appended below; 16
  // is the length of the prefix compared.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "CORVEL_USER_DIR=", 16) != 0) env_text.emplace_back(*e);
  env_text.push_back(std::string("VASK_CRASH_CHILD=") + mode);
  env_text.push_back("CORVEL_USER_DIR=" + user_dir.string());
  std::vector<char*> envp;
  // Pointers are taken only once `env_text` is complete: a later push_back could move the strings
  // and leave them dangling.
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=CrashChild.Run";
  // Otherwise GoogleTest would catch the "panic" exception itself and std::terminate would not
  // run.
  std::string no_catch = "--gtest_catch_exceptions=0";
  char* argv[] = {self.data(), filter.data(), no_catch.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A file, unlike a pipe, needs no reader while the parent waits for the child.
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  Outcome out;
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number. The outcome returned then has status 0, which reads as a
  // normal exit, so the callers' checks fail too.
  if (rc != 0) {
    ADD_FAILURE() << "posix_spawn: " << std::strerror(rc);
    return out;
  }
  waitpid(pid, &out.status, 0);
  out.err = read_file(err_file);
  return out;
}

// ---------------------------------------------------------------------------------------

TEST(CrashLog, UncaughtExceptionWritesReportLogsAndEndsWithTheDefaultReport) {
  TempDir t;
  const Outcome o = run_child("panic", t / "user", t / "stderr.txt");
  ASSERT_TRUE(WIFSIGNALED(o.status)) << o.err;
  EXPECT_EQ(WTERMSIG(o.status), SIGABRT);
  // This text comes from the previous terminate handler, so it shows that on_terminate still calls
  // it after writing the report.
  EXPECT_NE(o.err.find("terminate called after throwing an instance of 'vask_base::Error'"), std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("boom"), std::string::npos) << o.err;

  const auto files = crash_files(t / "user" / "logs");
  ASSERT_EQ(files.size(), 1u) << "one report, also through the abort that follows";
  expect_report(files[0], "uncaught exception of type vask_base::Error: boom");
  const auto log = lines_of(read_file(t / "user" / "logs" / "app.log"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(std::regex_match(log[0], std::regex(R"(\S+Z crash: uncaught exception of type vask_base::Error: boom)")))
      << log[0];
}

TEST(CrashLog, FatalSignalWritesReportLogsAndStillDiesOfTheSignal) {
  // "overflow" depends on the alternate signal stack: with the normal one used up, the handler
  // would have no room to run.
  for (const char* mode : {"segv", "overflow"}) {
    TempDir t;
    const Outcome o = run_child(mode, t / "user", t / "stderr.txt");
    if (kAsan) {
      // The sanitizer's handler was installed first; it is the report chained to.
      EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) != 0) << mode << o.err;
      EXPECT_NE(o.err.find("AddressSanitizer"), std::string::npos) << mode << o.err;
    } else {
      ASSERT_TRUE(WIFSIGNALED(o.status)) << mode << o.err;
      EXPECT_EQ(WTERMSIG(o.status), SIGSEGV) << mode;
    }
    const auto files = crash_files(t / "user" / "logs");
    ASSERT_EQ(files.size(), 1u) << mode;
    const auto report = lines_of(read_file(files[0]));
    ASSERT_GE(report.size(), 3u);
    EXPECT_TRUE(std::regex_match(report[2], std::regex(R"(fatal signal SIGSEGV \(segmentation fault\) at address 0x[0-9a-f]+)")))
        << mode << ": " << report[2];
    // The description is compared with itself here, since the regex above has checked it; this
    // call adds the header and layout.
    expect_report(files[0], report[2]);
    const std::string log = read_file(t / "user" / "logs" / "app.log");
    EXPECT_NE(log.find(" crash: " + report[2] + "\n"), std::string::npos) << mode << log;
  }
}

TEST(CrashLog, ReportsInTheSameSecondKeepTheirOwnFiles) {
  TempDir t;
  ScopedEnv env;
  env.set("CORVEL_USER_DIR", t.path().string());
  const std::string a = internal::write_crash_report(tavelon(), "corvel", 1700000000, "first failure");
  // The same second gives the same stamp, so creating the file fails with EEXIST and the next
  // attempt adds "-2".
  const std::string b = internal::write_crash_report(tavelon(), "corvel", 1700000000, "second failure");
  EXPECT_EQ(a, (t / "logs" / "crash-2023-11-14T22-13-20Z.txt").string());
  EXPECT_EQ(b, (t / "logs" / "crash-2023-11-14T22-13-20Z-2.txt").string());
  expect_report(a, "first failure");
  expect_report(b, "second failure");
  EXPECT_EQ(lines_of(read_file(a))[0], "Tavelon 0.3.0 (corvel) crashed at 2023-11-14T22-13-20Z on linux x86_64");
  // Both lines go to one log in call order, with colons in the time where the report's stamp has
  // hyphens.
  EXPECT_EQ(read_file(t / "logs" / "app.log"),
            "2023-11-14T22:13:20Z crash: first failure\n2023-11-14T22:13:20Z crash: second failure\n");
}

}  // namespace
}  // namespace vask_product
