/*
 * Runs the application log through Product::log and reads the files back from disk. The fixture
 * points the data folder at a fresh temp folder, so each test starts with its own app.log and
 * app.log.1. The tests cover the line format, the exact size that triggers rotation, logs the
 * process may not write to, and two processes meeting at one rotation. The last two fork children
 * that only log and leave with _exit, while the parent does the checking and the cleanup.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "vask/product/internal/log_file.hpp"
#include "vask/product/internal/test_support.hpp"
#include "vask/product/product.hpp"
#include "vask/product/tavelon.hpp"

namespace vask_product {
namespace {

namespace fs = std::filesystem;
using internal::lines_of;
using internal::read_file;
using internal::ScopedEnv;
using internal::TempDir;
using internal::write_file;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("CORVEL_USER_DIR", user_.path().string()); }
  fs::path logs() const { return user_ / "logs"; }
  // Declared before user_, so it is destroyed after it: the temp folder goes first, then the
  // variable gets its old value back.
  ScopedEnv env_;
  TempDir user_;
};

TEST_F(LogTest, LineIsStampSpaceMessage) {
  tavelon().log("status: ready");
  tavelon().log("two\nlines");
  // Two calls give three lines, because the newline inside the second message is written
  // unchanged.
  const auto lines = lines_of(read_file(logs() / "app.log"));
  ASSERT_EQ(lines.size(), 3u);
  const std::regex stamped(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z (.*))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, stamped)) << lines[0];
  EXPECT_EQ(m[1], "status: ready");
  ASSERT_TRUE(std::regex_match(lines[1], m, stamped)) << lines[1];
  EXPECT_EQ(m[1], "two");
  EXPECT_EQ(lines[2], "lines") << "continuation lines carry no stamp";
  // lines_of gives the same result with or without a final newline, so the last byte is checked
  // separately.
  EXPECT_EQ(read_file(logs() / "app.log").back(), '\n');
}

TEST_F(LogTest, RotatesOnlyAboveOneMebibyte) {
  struct Case {
    size_t size;
    bool rotated;
  };
  // The limit itself must stay and one byte more must rotate, which pins the comparison in
  // append_log_line to "greater than".
  const Case cases[] = {{1048576, false}, {1048577, true}};
  for (const auto& c : cases) {
    fs::remove_all(logs());
    fs::create_directories(logs());
    const std::string old(c.size, 'o');
    write_file(logs() / "app.log", old);
    write_file(logs() / "app.log.1", "older generation");
    tavelon().log("next");
    const std::string now = read_file(logs() / "app.log");
    if (c.rotated) {
      EXPECT_EQ(read_file(logs() / "app.log.1"), old) << c.size << ": replaces the older app.log.1";
      EXPECT_EQ(lines_of(now).size(), 1u) << c.size;
    } else {
      EXPECT_EQ(read_file(logs() / "app.log.1"), "older generation") << c.size;
      // The size shows that something was added, the prefix that the old bytes still come first.
      ASSERT_GT(now.size(), old.size()) << c.size;
      EXPECT_EQ(now.substr(0, old.size()), old) << c.size;
    }
    EXPECT_NE(now.find(" next\n"), std::string::npos) << c.size;
  }
}

// A log this user may not write to: above 1 MiB it is still renamed to app.log.1 and the
// line starts a new app.log; at 1 MiB the line is lost and the log left as it was. Run in a
// child that, under root, writes as another user (root writes any file).
TEST_F(LogTest, FullLogThatCantBeWrittenIsStillRotated) {
  struct Case {
    size_t size;
    fs::perms mode;
    bool rotated;
    const char* why;
  };
  const Case cases[] = {
      {1048577, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, true, "readable only"},
      {1048577, fs::perms::none, true, "neither readable nor writable"},
      {1048576, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, false, "not above 1 MiB"},
  };
  for (const auto& c : cases) {
    fs::remove_all(logs());
    fs::create_directories(logs());
    // mkdtemp makes a folder for its owner only. The child may run as another user, and renaming
    // app.log takes write permission on the folder, not on the file.
    fs::permissions(user_.path(), fs::perms::all);
    fs::permissions(logs(), fs::perms::all);
    const std::string old(c.size, 'o');
    write_file(logs() / "app.log", old);
    fs::permissions(logs() / "app.log", c.mode);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The group is changed first, since a process that has given up root may no longer change
      // it. Exit code 2 fails the parent's status check.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
      tavelon().log("next");
      // _exit skips destructors, so the child's copy of user_ doesn't delete the folder the parent
      // still needs.
      _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << c.why;
    std::error_code ec;  // readable again, whichever file it now is
    fs::permissions(logs() / "app.log", fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(logs() / "app.log.1", fs::perms::owner_all, fs::perm_options::add, ec);
    const std::string now = read_file(logs() / "app.log");
    if (c.rotated) {
      EXPECT_TRUE(read_file(logs() / "app.log.1") == old) << c.why;
      EXPECT_EQ(lines_of(now).size(), 1u) << c.why;
      EXPECT_NE(now.find("Z next\n"), std::string::npos) << c.why;
    } else {
      EXPECT_FALSE(fs::exists(logs() / "app.log.1")) << c.why;
      EXPECT_TRUE(now == old) << c.why << ": the line is lost, the log unchanged";
    }
  }
}

// Two processes (two threads each) log at once, starting right at a rotation; every line
// arrives whole, in app.log or app.log.1, and the log that was rotated is not lost.
TEST_F(LogTest, ConcurrentWritersAndRotationLoseNoLine) {
  // One round writes 2 * 2 * 300 = 1200 lines of at most 115 bytes, about 138 kB, so the new log
  // stays far below a second rotation.
  constexpr int kRounds = 60, kProcs = 2, kThreads = 2, kLines = 300;
  const std::string padding(80, '.');
  for (int round = 0; round < kRounds; ++round) {
    fs::remove_all(logs());
    fs::create_directories(logs());
    const std::string first = "full log " + std::to_string(round) + "\n";
    // The filler brings the file to 1048577 bytes, one above the limit, so the first line logged
    // meets a full log.
    write_file(logs() / "app.log", first + std::string(1048576 - first.size(), 'f') + "\n");

    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // read returns only once every write end is closed, so a child that kept its own copy
        // would wait forever.
        close(go[1]);
        char c;
        (void)!read(go[0], &c, 1);  // all start together
        std::vector<std::thread> threads;
        for (int th = 0; th < kThreads; ++th)
          threads.emplace_back([&, th] {
            for (int i = 0; i < kLines; ++i)
              tavelon().log("line " + std::to_string(p) + "/" + std::to_string(th) + "/" + std::to_string(i) + " " + padding);
          });
        for (auto& t : threads) t.join();
        _exit(0);
      }
      kids.push_back(pid);
    }
    close(go[0]);
    close(go[1]);  // releases the children
    for (pid_t k : kids) {
      int st = 0;
      ASSERT_EQ(waitpid(k, &st, 0), k);
      ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }

    const std::string rotated = read_file(logs() / "app.log.1");
    // A second rename would put the young log over this one, and the marker line would be gone.
    ASSERT_EQ(rotated.substr(0, first.size()), first) << "round " << round << ": the rotated log was lost";
    // A multiset keeps repeats, so the total and the count of one per name together rule out both
    // lost and doubled lines.
    std::multiset<std::string> seen;
    const std::regex line(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z (line \d+/\d+/\d+) \.{80})");
    for (const auto* name : {"app.log.1", "app.log"}) {
      for (const auto& l : lines_of(read_file(logs() / name))) {
        std::smatch m;
        if (l.rfind("full log", 0) == 0 || l.find_first_not_of('f') == std::string::npos) continue;
        ASSERT_TRUE(std::regex_match(l, m, line)) << "round " << round << ": torn line " << l.substr(0, 120);
        seen.insert(m[1]);
      }
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(kProcs * kThreads * kLines)) << "round " << round;
    for (int p = 0; p < kProcs; ++p)
      for (int th = 0; th < kThreads; ++th)
        for (int i = 0; i < kLines; ++i)
          ASSERT_EQ(seen.count("line " + std::to_string(p) + "/" + std::to_string(th) + "/" + std::to_string(i)), 1u);
  }
}

}  // namespace
}  // namespace vask_product
