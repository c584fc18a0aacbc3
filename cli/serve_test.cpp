// `corvel serve` as two processes: the second on the first one's address must fail.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "cli/test_support.hpp"
#include "core/jobs/queue.hpp"
#include "core/prn/test_util.hpp"
#include "core/testkit/testkit.hpp"
#include "vask/base/json.hpp"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using corvel_core::prn::testing::TempDir;

// A `corvel serve` left running in `dir`, its standard error in a file there.
class Background {
 public:
  Background(const std::vector<std::string>& args, const fs::path& dir, const std::vector<std::string>& env = {})
      : err_(dir / ".serve-stderr") {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::vector<std::string> argv_s = {CORVEL_EXE};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s = {"HOME=" + dir.string(), std::string("CORVEL_HOME=") + VASK_SOURCE_DIR};
    env_s.insert(env_s.end(), env.begin(), env.end());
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
  // Waits for the program to end by itself (a minute at most, then it is killed): its exit
  // status, or 128 + the signal.
  int wait_exit() {
    int ws = 0;
    for (int i = 0; i < 6000 && pid_ > 0; ++i) {
      if (::waitpid(pid_, &ws, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &ws, 0);
    pid_ = -1;
    return 128 + SIGKILL;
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

// One request on a connection of its own: the status and the body (0 when no answer came).
std::pair<int, std::string> serve_exchange(int port, const std::string& method, const std::string& target,
                                           const std::string& body = "") {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string text;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = fmt::format("{} {} HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}",
                                            method, target, body.size(), body);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  const size_t end = text.find("\r\n\r\n");
  if (text.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return {0, text};
  return {std::stoi(text.substr(9, 3)), text.substr(end + 4)};
}

// A job the service was RIPping when it died is RIPped again by its next start, even when the
// queue holds a line of an older job of the same name (its files cleared away since, so the
// name was free again): that line is not taken for this job's, which would report it done
// with a PRN that isn't there.
TEST(CliServe, AJobKilledMidRipIsRippedAgainNotTakenForAnOlderLine) {
  TempDir dir;
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(200, 100, 0), dir / "art.png", 254);
  const fs::path out = dir / "out";
  fs::create_directories(out);
  corvel_core::jobs::QueueEntry old;
  old.job = "c";
  old.created_utc = "2026-01-02T03:04:05Z";
  old.prn = (out / "c.prn").string();
  old.sidecar = (out / "c.json").string();
  old.source = "corvel";
  corvel_core::jobs::append_queue(out, old);
  const std::string body =
      fmt::format(R"({{"name":"c","items":[{{"path":"{}","width_mm":20}}]}})", (dir / "art.png").string());
  {
    Background dying({"serve", "--listen", "127.0.0.1:0", "--out", out.string()}, dir.path(),
                     {"CORVEL_TEST_JOB_STOP=ripped"});
    const int port = dying.port();
    ASSERT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");
    const auto [status, text] = serve_exchange(port, "POST", "/jobs", body);
    ASSERT_EQ(status, 202) << text;
    EXPECT_EQ(text, R"({"id":"c-1","status":"/jobs/c-1"})");
    ASSERT_EQ(dying.wait_exit(), 86) << testing::slurp(dir / ".serve-stderr");
  }
  EXPECT_FALSE(fs::exists(out / "c.prn"));
  fs::remove(dir / ".serve-stderr");
  Background again({"serve", "--listen", "127.0.0.1:0", "--out", out.string()}, dir.path());
  const int port = again.port();
  ASSERT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");
  std::string state, last;
  for (int i = 0; i < 6000 && state != "done" && state != "failed"; ++i) {
    const auto [status, text] = serve_exchange(port, "GET", "/jobs/c-1");
    last = text;
    if (status == 200) state = vask_base::parse_json(text).find("state")->as_string();
    if (state != "done" && state != "failed") std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(state, "done") << last;
  const vask_base::Node done = vask_base::parse_json(last);
  const std::string prn = done.find("prn")->as_string();
  EXPECT_TRUE(fs::exists(prn)) << prn;
  EXPECT_TRUE(fs::exists(done.find("sidecar")->as_string())) << last;
  const auto queue = corvel_core::jobs::read_queue(out);
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.back().prn.value_or(""), prn);
}

// A job the service was committing when it died (its line in the queue, its files not all in
// place) is finished by the next start and reported done: not RIPped again as c-2.
TEST(CliServe, AJobKilledAfterItsLineIsFinishedNotRippedAgain) {
  for (const char* step : {"appended", "placed", "renamed"}) {
    SCOPED_TRACE(step);
    TempDir dir;
    corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(200, 100, 0), dir / "art.png", 254);
    const fs::path out = dir / "out";
    const std::string body =
        fmt::format(R"({{"name":"c","items":[{{"path":"{}","width_mm":20}}]}})", (dir / "art.png").string());
    {
      Background dying({"serve", "--listen", "127.0.0.1:0", "--out", out.string()}, dir.path(),
                       {std::string("CORVEL_TEST_JOB_STOP=") + step});
      const int port = dying.port();
      ASSERT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");
      const auto [status, text] = serve_exchange(port, "POST", "/jobs", body);
      ASSERT_EQ(status, 202) << text;
      ASSERT_EQ(dying.wait_exit(), 86) << testing::slurp(dir / ".serve-stderr");
    }
    fs::remove(dir / ".serve-stderr");
    Background again({"serve", "--listen", "127.0.0.1:0", "--out", out.string()}, dir.path());
    const int port = again.port();
    ASSERT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");
    std::string state, last;
    for (int i = 0; i < 6000 && state != "done" && state != "failed"; ++i) {
      const auto [status, text] = serve_exchange(port, "GET", "/jobs/c-1");
      last = text;
      if (status == 200) state = vask_base::parse_json(text).find("state")->as_string();
      if (state != "done" && state != "failed") std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(state, "done") << last;
    EXPECT_EQ(vask_base::parse_json(last).find("prn")->as_string(), (out / "c.prn").string()) << last;
    EXPECT_TRUE(fs::exists(out / "c.prn"));
    EXPECT_TRUE(fs::exists(out / "c.json"));
    EXPECT_FALSE(fs::exists(out / "c-2.prn"));
    EXPECT_FALSE(fs::exists(out / "c.commit"));
    const auto queue = corvel_core::jobs::read_queue(out);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].job, "c");
  }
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
