// `corvel serve` as two processes: the second on the first one's address must fail.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <regex>
#include <thread>

#include "cli/test_support.hpp"
#include "core/prn/test_util.hpp"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using corvel_core::prn::testing::TempDir;

// A `corvel serve` left running in `dir`, its standard error in a file there.
class Background {
 public:
  Background(const std::vector<std::string>& args, const fs::path& dir) : err_(dir / ".serve-stderr") {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::vector<std::string> argv_s = {CORVEL_EXE};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s = {"HOME=" + dir.string(), std::string("CORVEL_HOME=") + VASK_SOURCE_DIR};
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, CORVEL_EXE, &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Background() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int ws = 0;
      ::waitpid(pid_, &ws, 0);
    }
  }
  // The port from the "job API on http://127.0.0.1:PORT" line, once it is logged.
  int port() const {
    const std::regex line(R"(job API on http://127\.0\.0\.1:(\d+))");
    for (int i = 0; i < 600; ++i) {
      std::smatch m;
      const std::string err = testing::slurp(err_);
      if (std::regex_search(err, m, line)) return std::stoi(m[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

 private:
  fs::path err_;
  pid_t pid_ = -1;
};

TEST(CliServe, SecondServiceOnATakenAddressFails) {
  TempDir dir;
  Background first({"serve", "--listen", "127.0.0.1:0", "--out", (dir / "out").string()}, dir.path());
  const int port = first.port();
  ASSERT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  TempDir other;
  const testing::Run r = testing::spawn(CORVEL_EXE, {"serve", "--listen", listen, "--out", (other / "out").string()},
                                        other.path(), {std::string("CORVEL_HOME=") + VASK_SOURCE_DIR});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: listening on " + listen + ": Address already in use (os error 98)\n"), std::string::npos)
      << r.err;
}

// An output or inbox folder that is itself a link is refused before anything listens; links
// above them are the user's business.
TEST(CliServe, LinkedOutputOrInboxFolderIsRefused) {
  TempDir dir;
  fs::create_directories(dir / "elsewhere/inbox");
  fs::create_directories(dir / "real/out");
  fs::create_symlink(dir / "elsewhere", dir / "linked-out");
  fs::create_symlink(dir / "elsewhere/inbox", dir / "real/out/inbox");
  struct Case {
    std::string out, error;
  } cases[] = {
      {"linked-out", "error: the output folder linked-out is a symbolic link; give the folder itself\n"},
      {"real/out", "error: the inbox folder real/out/inbox is a symbolic link; give the folder itself\n"},
  };
  for (const Case& c : cases) {
    const testing::Run r = testing::finish_or_kill(testing::start(
        CORVEL_EXE, {"serve", "--listen", "127.0.0.1:0", "--out", c.out}, dir.path(),
        {std::string("CORVEL_HOME=") + VASK_SOURCE_DIR}));
    EXPECT_EQ(r.status, 1) << c.out;
    EXPECT_EQ(r.err, c.error) << c.out;
  }
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere/inbox"));
}

// A key that can't be used is an error before anything listens, never a service without one.
TEST(CliServe, AnUnusableKeyIsRefused) {
  TempDir dir;
  const testing::Run r = testing::finish_or_kill(
      testing::start(CORVEL_EXE, {"serve", "--listen", "127.0.0.1:0", "--out", "out"}, dir.path(),
                     {std::string("CORVEL_HOME=") + VASK_SOURCE_DIR, "CORVEL_API_KEY=k\xff" "3y"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: CORVEL_API_KEY is not valid UTF-8: give a key of UTF-8 text, or unset it to serve without one\n");
  EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
}  // namespace corvel
