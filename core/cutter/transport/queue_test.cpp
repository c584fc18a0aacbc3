/*
 * Runs OsQueue against shell scripts that play lp and lpstat, so real processes, pipes, signals
 * and exit statuses are exercised without a print system. The fixture writes the scripts to a
 * temporary directory and points the environment at them; a test picks lp's behaviour with mode()
 * before it sends. Each lp run leaves its records in a call directory, which the test reads back
 * to see what the child was given and whether it ran at all. The environment belongs to the whole
 * process, so it is changed only while no send is running.
 */
#include "core/cutter/transport/queue.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cutter/caps.hpp"
#include "core/cutter/transport/spec.hpp"
#include "core/cutter/transport/test_util.hpp"
#include "vask/base/file.hpp"

namespace {

using namespace corvel_core::cutter::transport::testing;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using corvel_core::cutter::transport::Cancelled;
using corvel_core::cutter::transport::DeviceStatus;
using corvel_core::cutter::transport::EncodedCut;
using corvel_core::cutter::transport::EncodedFile;
using corvel_core::cutter::transport::Receipt;
using corvel_core::cutter::transport::queue::OsQueue;

// Byte k is seed + 31k modulo 256: seed 1 gives 1, 32, 63 and wraps to 24 at k = 9. Different
// seeds keep the files of one cut apart.
std::vector<uint8_t> queue_bytes_of(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<uint8_t>(seed + k * 31);
  return v;
}

// Stand-ins for lp and lpstat, first on PATH. Each lp run records its arguments, its LC_ALL
// and its input in call-<n>/ and behaves as TRANSPORTS_FAKE_LP says.
constexpr const char* kFakeLp = R"sh(#!/bin/sh
d="$TRANSPORTS_FAKE_DIR"
i=1
while ! mkdir "$d/call-$i" 2>/dev/null; do i=$((i+1)); done
c="$d/call-$i"
for a in "$@"; do printf '%s\n' "$a"; done > "$c/args"
printf '%s' "$LC_ALL" > "$c/lc_all"
echo $$ > "$c/pid"
case "$TRANSPORTS_FAKE_LP" in
  ok) cat > "$c/data"; if [ -s "$c/data" ]; then echo "request id is Q-$i (0 file(s))"; fi ;;
  refuse) cat > "$c/data"; echo "lp: The printer or class does not exist." >&2; exit 1 ;;
  stuck) sleep 30 & echo $! > "$c/child"; wait ;;
  hang) cat > "$c/data"; sleep 30 & echo $! > "$c/child"; wait ;;
  linger) cat > "$c/data"; echo "request id is Q-$i (0 file(s))"; sleep 30 & echo $! > "$c/child" ;;
  early) exit 0 ;;
esac
)sh";

// LC_ALL is recorded only after the arguments were understood. "idle" adds a second line that says
// "now printing", and "odd" claims to be idle but exits 1, so a status that read too far or
// ignored the exit code would show.
constexpr const char* kFakeLpstat = R"sh(#!/bin/sh
# As CUPS reads it: the queue after -p or joined to it; an argument beginning with "-" is an option.
case "$1" in
  -p) case "$2" in -*) echo "lpstat: Unknown option \"${2#-}\"." >&2; exit 1 ;; esac; q=$2 ;;
  -p*) q=${1#-p} ;;
  *) exit 2 ;;
esac
printf '%s' "$LC_ALL" > "$TRANSPORTS_FAKE_DIR/lpstat-lc_all"
case "$q" in
  -dash) echo "printer -dash is idle.  enabled since Tue 15 Dec 2026 06:00:00" ;;
  idle) echo "printer idle is idle.  enabled since Tue 15 Dec 2026 06:00:00"; echo "printer other now printing" ;;
  printing) echo "printer printing now printing printing-3.  enabled since Tue 15 Dec 2026 06:00:00" ;;
  disabled) printf 'printer disabled disabled since Tue 15 Dec 2026 06:00:00 -\n\tPaused\n' ;;
  nolf) printf '  printer nolf is idle.  ' ;;
  odd) echo "printer odd is idle."; echo "lpstat: odd trouble" >&2; exit 1 ;;
  empty) exit 0 ;;
  *) echo "lpstat: Invalid destination name in list \"$q\"." >&2; exit 1 ;;
esac
)sh";

// Sets an environment variable for its own lifetime. Two of them on one name must end in reverse
// order, or the older value is not what remains.
class Env {
 public:
  Env(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv gave.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~Env() {
    // A variable that was unset goes back to unset, not to an empty string.
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

class FakeQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "transports-queue-XXXXXX").string();
    // mkdtemp fills in the X's in place, which is why the template is a writable string.
    dir_ = ::mkdtemp(tmpl.data());
    fs::create_directory(dir_ / "bin");
    write_program("lp", kFakeLp);
    write_program("lpstat", kFakeLpstat);
    const char* path = std::getenv("PATH");
    // The real PATH stays behind the scripts' directory, because the scripts themselves need
    // mkdir, cat and sleep.
    path_.emplace("PATH", (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    fake_dir_.emplace("TRANSPORTS_FAKE_DIR", dir_.string());
    mode("ok");
  }
  void TearDown() override {
    mode_.reset();
    fake_dir_.reset();
    path_.reset();
    fs::remove_all(dir_);
  }
  void mode(const std::string& m) {
    // The earlier Env puts its value back before the next one saves it, so TearDown restores what
    // stood before the test rather than an earlier mode.
    mode_.reset();
    mode_.emplace("TRANSPORTS_FAKE_LP", m);
  }
  void write_program(const std::string& name, const char* text) {
    const fs::path p = dir_ / "bin" / name;
    // The stream is a temporary, closed at the end of this statement; a program file still open
    // for writing could not be started.
    std::ofstream(p) << text;
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  fs::path call(int n) const { return dir_ / ("call-" + std::to_string(n)); }
  // Counts up from call-1 to the first gap. The script claims the lowest free number with mkdir,
  // so the directories have no gaps unless a test removes one.
  int calls() const {
    int n = 0;
    while (fs::exists(call(n + 1))) ++n;
    return n;
  }
  // A missing file reads as "(none)", which keeps it distinct from one that exists and is empty.
  static std::string text(const fs::path& p) { return fs::exists(p) ? vask_base::read_file(p) : std::string("(none)"); }
  static bool gone(pid_t pid) {
    // a zombie left to a parent that doesn't reap counts as gone
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter follows the program name in parentheses, and that name may itself hold a
    // ")", hence the search from the end. In "42 (sh) Z" the last ")" is at 6 and the state at 8.
    const auto close = s.rfind(')');
    return close != std::string::npos && s.size() > close + 2 && s[close + 2] == 'Z';
  }

  fs::path dir_;
  std::optional<Env> path_, fake_dir_, mode_;
};

TEST_F(FakeQueue, EachFileIsOneRawJobOnLpsInput) {
  const EncodedCut cut = cut_of({queue_bytes_of(10000, 1), {}, queue_bytes_of(5000, 2)});
  std::vector<float> seen;
  // A foreign locale in the parent shows that the child's LC_ALL is replaced, not inherited.
  const Env lc_all("LC_ALL", "fr_FR.UTF-8");
  const Receipt r = OsQueue("Q").send(cut, [&](float f) { seen.push_back(f); }, kNever);
  ASSERT_EQ(calls(), 3);
  for (int n = 1; n <= 3; ++n) {
    // The script prints one argument per line, so the title on a single line was passed as one
    // argument.
    EXPECT_EQ(text(call(n) / "args"), "-d\nQ\n-o\nraw\n-t\nTavelon cut\n");
    EXPECT_EQ(text(call(n) / "lc_all"), "C");
    const std::string data = text(call(n) / "data");
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), cut.files[n - 1].data) << "file " << n;
  }
  // the empty file's lp printed nothing: no note for it
  EXPECT_EQ(r.notes, (std::vector<std::string>{"request id is Q-1 (0 file(s))", "request id is Q-3 (0 file(s))"}));
  EXPECT_EQ(r.target, "queue Q");
  EXPECT_EQ(r.bytes, 15000u);
  EXPECT_TRUE(r.written.empty());
  // one report per 4096-byte block, the last exactly 1
  ASSERT_EQ(seen.size(), 3u + 2u);
  // 10000 bytes go out as 4096 + 4096 + 1808 and 5000 as 4096 + 904; the empty file reports
  // nothing. Fractions are of the whole cut, 15000 bytes.
  EXPECT_FLOAT_EQ(seen[0], 4096.0F / 15000);
  EXPECT_EQ(seen.back(), 1.0F);
}

TEST_F(FakeQueue, ARefusedJobCarriesLpsError) {
  // This lp reads all its input before it exits 1, so the writing succeeds and the exit status
  // alone decides.
  mode("refuse");
  EXPECT_EQ(error_of([&] { OsQueue("Q").send(cut_of({queue_bytes_of(100, 0)}), kIgnore, kNever); }),
            "lp refused the job for Q: lp: The printer or class does not exist.");
}

TEST_F(FakeQueue, AnLpThatStopsReadingIsAnErrorNotASignal) {
  // lp exits 0 here without reading. 4 MiB is far more than the pipe holds, so a write must meet
  // the closed end, and that error is reported ahead of the exit status.
  mode("early");
  EXPECT_EQ(error_of([&] { OsQueue("Q").send(cut_of({queue_bytes_of(4 << 20, 0)}), kIgnore, kNever); }),
            "lp stopped taking the job: Broken pipe (os error 32)");
}

TEST_F(FakeQueue, ACancelKillsAStuckLp) {
  // "stuck" never reads its input: the sender blocks writing; "hang" reads it all, then hangs.
  for (const std::string m : {"stuck", "hang"}) {
    SCOPED_TRACE(m);
    mode(m);
    // Clears the round before, so the next lp is call-1 again and the canceller can't take an old
    // child file for a new one.
    fs::remove_all(call(1));
    std::atomic<bool> cancel{false};
    Clock::time_point cancelled_at;
    // The cancel comes once lp is stuck (its child started): on a loaded machine 300 ms may
    // pass before the stand-in has even begun.
    std::thread canceller([&] {
      // Bounds the wait, so the cancel is set even if the script never gets going.
      const auto give_up = Clock::now() + 30s;
      std::this_thread::sleep_for(300ms);
      auto started = [&] {
        const std::string child = text(call(1) / "child");
        return child != "(none)" && child.find('\n') != std::string::npos;
      };
      while (!started() && Clock::now() < give_up) std::this_thread::sleep_for(10ms);
      // Stored before the flag is set; the send throws only after it has seen the flag, so the
      // catch block may read this without a lock.
      cancelled_at = Clock::now();
      cancel = true;
    });
    // 1 MiB overfills the pipe and blocks the sender in write; 1000 bytes fit in one block and are
    // taken whole.
    const size_t size = m == "stuck" ? (1 << 20) : 1000;
    try {
      OsQueue("Q").send(cut_of({queue_bytes_of(size, 0)}), kIgnore, cancel);
      ADD_FAILURE() << "the send went through";
    } catch (const Cancelled& e) {
      const auto took = Clock::now() - cancelled_at;
      // Without the cancel the send never ends; the bound leaves a loaded machine room.
      EXPECT_LT(took, 10s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
      EXPECT_EQ(e.total(), size);
      // With "stuck" the count sent depends on how much the pipe holds, so only "hang" has an
      // exact figure.
      if (m == "hang") {
        EXPECT_EQ(e.sent(), size);
      }
    }
    canceller.join();
    // lp and what it started are gone
    const pid_t lp = std::stoi(text(call(1) / "pid"));
    const pid_t child = std::stoi(text(call(1) / "child"));
    EXPECT_TRUE(gone(lp));
    // lp was collected by the send itself and must be gone at once. Its sleep was killed with the
    // process group but is reaped by another process, so it gets a moment.
    const auto end = Clock::now() + 2s;
    while (!gone(child) && Clock::now() < end) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(gone(child));
  }
}

// lp took the job and exited 0, but a helper it left holds its output open: a cancel now
// stops the waiting, yet the job was queued, and the send says so.
TEST_F(FakeQueue, ACancelAfterLpTookTheJobIsNotACancel) {
  mode("linger");
  std::atomic<bool> cancel{false};
  // Waits until lp is a zombie, which it stays until the send collects it after its output closes.
  // Cancelling sooner could kill a running lp, and that would be a real cancel. Now the group kill
  // ends only the sleep, and lp's own exit status of 0 stands.
  std::thread canceller([&] {
    const auto give_up = Clock::now() + 30s;
    auto exited = [&] {
      const std::string pid = text(call(1) / "pid"), child = text(call(1) / "child");
      return pid.find('\n') != std::string::npos && child.find('\n') != std::string::npos && gone(std::stoi(pid));
    };
    while (!exited() && Clock::now() < give_up) std::this_thread::sleep_for(10ms);
    cancel = true;
  });
  Receipt r;
  EXPECT_NO_THROW(r = OsQueue("Q").send(cut_of({queue_bytes_of(1000, 0)}), kIgnore, cancel));
  canceller.join();
  EXPECT_EQ(r.notes, std::vector<std::string>{"request id is Q-1 (0 file(s))"});
  EXPECT_EQ(r.bytes, 1000u);
  EXPECT_EQ(calls(), 1);
}

TEST_F(FakeQueue, ACancelBeforeAFileStartsNoLp) {
  // Set from the start: queue_one looks at the flag before it makes pipes or a child.
  const std::atomic<bool> cancel{true};
  EXPECT_EQ(error_of([&] { OsQueue("Q").send(cut_of({queue_bytes_of(10, 0)}), kIgnore, cancel); }),
            "cancelled after 0 of 10 bytes");
  EXPECT_EQ(calls(), 0);
}

TEST_F(FakeQueue, ABlankQueueIsNotSet) {
  const std::string msg = "No print queue is set for this cutter: choose its print queue on the Cut tab.";
  for (const std::string q : {"", "   ", "\u00a0\u3000\t"}) {
    EXPECT_EQ(error_of([&] { OsQueue(q).send(cut_of({queue_bytes_of(10, 0)}), kIgnore, kNever); }), msg);
    EXPECT_EQ(OsQueue(q).status(), (DeviceStatus{DeviceStatus::NotSet, msg}));
  }
  EXPECT_EQ(calls(), 0);
}

TEST_F(FakeQueue, ProgramsThatArentThere) {
  // Replaces PATH outright, so an lp installed on the machine isn't found either. It ends with the
  // test body, before TearDown restores the outer PATH.
  const Env path("PATH", (dir_ / "nothing-here").string());
  EXPECT_EQ(error_of([&] { OsQueue("Q").send(cut_of({queue_bytes_of(10, 0)}), kIgnore, kNever); }),
            "starting lp: No such file or directory (os error 2)");
  EXPECT_EQ(OsQueue("Q").status(),
            (DeviceStatus{DeviceStatus::NotThere, "lpstat: No such file or directory (os error 2)"}));
}

TEST_F(FakeQueue, OutOfDescriptorsIsAFailedStart) {
  // Run in a child of its own: the descriptor limit and the descriptors used up stay there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto send_without_descriptors = [] {
    rlimit few{};
    few.rlim_cur = few.rlim_max = 64;
    ::setrlimit(RLIMIT_NOFILE, &few);
    // Takes every descriptor left under the limit, so the first pipe for lp is what fails.
    while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
    }
    // EXPECT_EXIT matches its pattern against the child's standard error, so the message is handed
    // over there.
    std::fputs(error_of([] { OsQueue("Q").send(cut_of({queue_bytes_of(10, 0)}), kIgnore, kNever); }).c_str(), stderr);
    std::_Exit(0);
  };
  EXPECT_EXIT(send_without_descriptors(), ::testing::ExitedWithCode(0),
              "^starting lp: Too many open files \\(os error 24\\)$");
  EXPECT_EQ(calls(), 0);
}

TEST_F(FakeQueue, AQueueNamedPastANulIsNotTheQueueBeforeIt) {
  // lpstat knows "idle": the queue named "idle", a NUL and more is another one, which lp and
  // lpstat would never be told of.
  const std::string q = std::string("idle\0x", 6);
  EXPECT_EQ(error_of([&] { OsQueue(q).send(cut_of({queue_bytes_of(10, 0)}), kIgnore, kNever); }),
            "starting lp: queue " + q + ": Invalid argument (os error 22)");
  EXPECT_EQ(OsQueue(q).status(), (DeviceStatus{DeviceStatus::NotThere, "lpstat: queue " + q + ": Invalid argument (os error 22)"}));
  EXPECT_EQ(calls(), 0);
  // The lpstat script writes this file when asked about "idle", so its absence shows it was never
  // started.
  EXPECT_FALSE(fs::exists(dir_ / "lpstat-lc_all"));
}

TEST_F(FakeQueue, AnLpStillBeingWrittenIsWaitedFor) {
  // While a program file is open for writing it can't be started (ETXTBSY): the start is tried
  // again every 25 ms, 21 times in all.
  const fs::path lp = dir_ / "bin" / "lp";
  {
    const int writer = ::open(lp.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // 21 tries with 25 ms between them span at least 500 ms, so a release after 150 ms falls well
    // inside.
    std::thread release([&] {
      std::this_thread::sleep_for(150ms);
      ::close(writer);
    });
    const Receipt r = OsQueue("Q").send(cut_of({queue_bytes_of(10, 0)}), kIgnore, kNever);
    release.join();
    EXPECT_EQ(r.bytes, 10u);
    // The busy attempts never ran the script, so only the one that started left a record.
    EXPECT_EQ(calls(), 1);
  }
  const int writer = ::open(lp.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const auto start = Clock::now();
  EXPECT_EQ(error_of([&] { OsQueue("Q").send(cut_of({queue_bytes_of(10, 0)}), kIgnore, kNever); }),
            "starting lp: Text file busy (os error 26)");
  // 21 tries have 20 pauses between them; none follows the last.
  EXPECT_GE(Clock::now() - start, 20 * 25ms);
  ::close(writer);
}

TEST_F(FakeQueue, StatusReadsTheFirstLineOfLpstat) {
  struct Case {
    std::string queue;
    DeviceStatus expected;
  };
  // "odd" prints an idle line but exits 1, so its error text counts instead; "empty" exits 0 with
  // no line at all, which is not ready either. "printing" matches neither status word and is busy.
  const Case cases[] = {
      {"idle", {DeviceStatus::Ready, ""}},
      {"nolf", {DeviceStatus::Ready, ""}},
      {"printing", {DeviceStatus::Busy, "printer printing now printing printing-3.  enabled since Tue 15 Dec 2026 06:00:00"}},
      {"disabled", {DeviceStatus::NotThere, "printer disabled disabled since Tue 15 Dec 2026 06:00:00 -"}},
      {"nope", {DeviceStatus::NotThere, "lpstat: Invalid destination name in list \"nope\"."}},
      {"odd", {DeviceStatus::NotThere, "lpstat: odd trouble"}},
      {"empty", {DeviceStatus::NotThere, ""}},
      {"-dash", {DeviceStatus::Ready, ""}},  // a name lpstat would take for an option
  };
  const Env lc_all("LC_ALL", "de_DE.UTF-8");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue);
    EXPECT_EQ(OsQueue(c.queue).status(), c.expected);
  }
  // Each run overwrites this file, so it shows the last case's locale.
  EXPECT_EQ(text(dir_ / "lpstat-lc_all"), "C");
}

TEST_F(FakeQueue, OpenBuildsItFromTheSpec) {
  const corvel_core::cutter::caps::CutterCaps caps;
  const corvel_core::cutter::transport::OpenContext context{"/tmp", "j", caps, {}};
  using corvel_core::cutter::transport::TransportSpec;
  // The name "idle" makes the lpstat script answer ready, while the lp script takes any queue.
  const auto t = TransportSpec(TransportSpec::OsQueue{"idle"}).open(context);
  EXPECT_EQ(t->kind(), corvel_core::cutter::transport::TransportKind::OsQueue);
  EXPECT_EQ(t->status().state, DeviceStatus::Ready);
  EXPECT_EQ(t->send(cut_of({queue_bytes_of(5, 0)}), kIgnore, kNever).notes,
            std::vector<std::string>{"request id is Q-1 (0 file(s))"});
}

}  // namespace
