// `corvel serve` as two processes: the second on the first one's address must fail.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "cli/test_support.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/sidecar.hpp"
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
    // The test's own variables first: the first of a name is the one read.
    std::vector<std::string> env_s = env;
    env_s.insert(env_s.end(), {"HOME=" + dir.string(), std::string("CORVEL_HOME=") + VASK_SOURCE_DIR});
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

// An inbox folder that is itself a link is refused before anything listens (a linked output
// folder is taken for the folder it names); links above them are the user's business.
TEST(CliServe, LinkedOutputOrInboxFolderIsRefused) {
  TempDir dir;
  fs::create_directories(dir / "elsewhere/inbox");
  fs::create_directories(dir / "real/out");
  fs::create_symlink(dir / "elsewhere/inbox", dir / "real/out/inbox");
  struct Case {
    std::string out, error;
  } cases[] = {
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

// A key that can't be used is an error before anything listens, never a service without one;
// the printer and media are proved first, so a printer that doesn't load is what is said.
TEST(CliServe, AnUnusableKeyIsRefused) {
  struct Case {
    std::vector<std::string> more;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{}, "error: CORVEL_API_KEY is not valid UTF-8: give a key of UTF-8 text, or unset it to serve without one\n"},
      {{"--printer", "nosuch.toml"},
       "error: reading printer config nosuch.toml: No such file or directory (os error 2)\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args = {"serve", "--listen", "127.0.0.1:0", "--out", "out"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const testing::Run r = testing::finish_or_kill(testing::start(
        CORVEL_EXE, args, dir.path(), {std::string("CORVEL_HOME=") + VASK_SOURCE_DIR, "CORVEL_API_KEY=k\xff" "3y"}));
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(dir / "out")) << c.err;
  }
}

// A connection to the service on the loopback address, with a receive time-out.
int connect_to(int port, int timeout_s = 10) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{timeout_s, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string base64(std::string_view bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[v & 63] : '=';
  }
  return out;
}

// Polls GET /jobs/{id} until the job is done or failed (ten minutes at most): its state.
vask_base::Node finished_job(int port, const std::string& id) {
  std::string last;
  for (int i = 0; i < 60000; ++i) {
    const auto [status, text] = serve_exchange(port, "GET", "/jobs/" + id);
    last = text;
    if (status == 200) {
      vask_base::Node st = vask_base::parse_json(text);
      const std::string state = st.find("state")->as_string();
      if (state == "done" || state == "failed") return st;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "job " << id << " didn't finish: " << last;
  return vask_base::parse_json("{}");
}

std::string job_body(const std::string& name, const fs::path& art) {
  return fmt::format(R"({{"name":"{}","preview":false,"items":[{{"path":"{}","width_mm":20}}]}})", name, art.string());
}

std::vector<std::string> serve_args(const fs::path& out, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"serve", "--listen", "127.0.0.1:0", "--out", out.string()};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A job whose asked name another producer holds gets the next free one in the runner. Killed
// after its queue line and before its state was recorded, the restarted service finds the
// job under the name its sheet really got: not the other producer's PRN of the asked name,
// and not RIPped a second time.
TEST(CliServe, ASheetRenamedForAnotherProducerIsFoundUnderItsRealNameAfterACrash) {
  TempDir dir;
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(200, 100, 0), dir / "art.png", 254);
  const fs::path out = dir / "out";
  fs::create_directories(out);
  // The other producer, alive: it holds a.prn.part.
  const int held = ::open((out / "a.prn.part").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_SH), 0);
  {
    Background dying(serve_args(out), dir.path(), {"CORVEL_TEST_JOB_STOP=committed"});
    const int port = dying.port();
    ASSERT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");
    const auto [status, text] = serve_exchange(port, "POST", "/jobs", job_body("a", dir / "art.png"));
    ASSERT_EQ(status, 202) << text;
    ASSERT_EQ(dying.wait_exit(), 86) << testing::slurp(dir / ".serve-stderr");
  }
  ASSERT_TRUE(fs::exists(out / "a-2.prn"));
  // The other producer ends with a job of its own named a.
  {
    std::ofstream prn(out / "a.prn");
    prn << "the other producer's PRN";
  }
  ::close(held);
  fs::remove(out / "a.prn.part");
  corvel_core::jobs::QueueEntry other;
  other.job = "a";
  other.created_utc = corvel_core::jobs::now_utc();
  other.prn = fs::absolute(out / "a.prn").string();
  other.sidecar = fs::absolute(out / "a.json").string();
  other.source = "corvel";
  corvel_core::jobs::append_queue(out, other);

  fs::remove(dir / ".serve-stderr");
  Background again(serve_args(out), dir.path());
  const int port = again.port();
  ASSERT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");
  const vask_base::Node st = finished_job(port, "a-1");
  ASSERT_NE(st.find("state"), nullptr);
  EXPECT_EQ(st.find("state")->as_string(), "done");
  EXPECT_EQ(fs::path(st.find("prn")->as_string()).filename(), "a-2.prn");
  EXPECT_EQ(corvel_core::jobs::read_queue(out).size(), 2u);
  EXPECT_FALSE(fs::exists(out / "a-3.prn"));
}

// Done and failed jobs are answered for after a restart, one by one and in the list, with
// their state, error and files.
TEST(CliServe, FinishedJobsAreAnsweredForAfterARestart) {
  TempDir dir;
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(200, 100, 0), dir / "art.png", 254);
  const fs::path out = dir / "out";
  std::string done_json, failed_json;
  {
    Background first(serve_args(out), dir.path());
    const int port = first.port();
    ASSERT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");
    ASSERT_EQ(serve_exchange(port, "POST", "/jobs", job_body("ok", dir / "art.png")).first, 202);
    ASSERT_EQ(serve_exchange(port, "POST", "/jobs", R"({"name":"empty"})").first, 202);
    const vask_base::Node done = finished_job(port, "ok-1");
    const vask_base::Node failed = finished_job(port, "empty-2");
    ASSERT_EQ(done.find("state")->as_string(), "done");
    ASSERT_EQ(failed.find("state")->as_string(), "failed");
    done_json = serve_exchange(port, "GET", "/jobs/ok-1").second;
    failed_json = serve_exchange(port, "GET", "/jobs/empty-2").second;
  }
  fs::remove(dir / ".serve-stderr");
  Background again(serve_args(out), dir.path());
  const int port = again.port();
  ASSERT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");
  EXPECT_EQ(serve_exchange(port, "GET", "/jobs/ok-1"), std::make_pair(200, done_json));
  EXPECT_EQ(serve_exchange(port, "GET", "/jobs/empty-2"), std::make_pair(200, failed_json));
  EXPECT_NE(failed_json.find(R"("error":"job has no items and no layout")"), std::string::npos) << failed_json;
  EXPECT_EQ(serve_exchange(port, "GET", "/jobs"), std::make_pair(200, "[" + failed_json + "," + done_json + "]"));
}

// The number of a job id only ever grows in an output folder: across restarts with no job
// between, and when the inbox has been cleared away.
TEST(CliServe, JobIdsAreNeverGivenTwice) {
  TempDir dir;
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(200, 100, 0), dir / "art.png", 254);
  const fs::path out = dir / "out";
  const auto one_run = [&](int restarts_before) {
    for (int i = 0; i < restarts_before; ++i) {
      Background idle(serve_args(out), dir.path());
      EXPECT_GT(idle.port(), 0);
      fs::remove(dir / ".serve-stderr");
    }
    Background service(serve_args(out), dir.path());
    const int port = service.port();
    EXPECT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");
    const auto [status, text] = serve_exchange(port, "POST", "/jobs", job_body("poster", dir / "art.png"));
    EXPECT_EQ(status, 202) << text;
    const std::string id = vask_base::parse_json(text).find("id")->as_string();
    finished_job(port, id);
    fs::remove(dir / ".serve-stderr");
    return id;
  };
  EXPECT_EQ(one_run(0), "poster-1");
  EXPECT_EQ(one_run(2), "poster-2");
  fs::remove_all(out / "inbox");
  EXPECT_EQ(one_run(1), "poster-3");
}

// A job can't name another job's upload by its path: not on a local service that reads any
// file, nor when an allowed folder holds the output folder.
TEST(CliServe, AJobCantReadAnotherJobsUpload) {
  TempDir dir;
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(200, 100, 0), dir / "secret.png", 254);
  const std::string secret = base64(testing::slurp(dir / "secret.png"));
  for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"--allow-dir", dir.path().string()}}) {
    const fs::path out = dir / ("out" + std::to_string(more.size()));
    Background service(serve_args(out, more), dir.path());
    const int port = service.port();
    ASSERT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");
    const auto [status, text] = serve_exchange(
        port, "POST", "/jobs",
        fmt::format(R"({{"name":"A","preview":false,"items":[{{"data_base64":"{}","filename":"secret.png","width_mm":20}}]}})",
                    secret));
    ASSERT_EQ(status, 202) << text;
    ASSERT_EQ(finished_job(port, "A-1").find("state")->as_string(), "done");
    const fs::path upload = out / "inbox/A-1/A-secret.png";
    ASSERT_TRUE(fs::exists(upload));
    ASSERT_EQ(serve_exchange(port, "POST", "/jobs", job_body("B", upload)).first, 202);
    const vask_base::Node b = finished_job(port, "B-2");
    EXPECT_EQ(b.find("state")->as_string(), "failed");
    EXPECT_EQ(b.find("error")->as_string(), upload.string() + " is outside the allowed folders");
    fs::remove(dir / ".serve-stderr");
  }
}

// Outside the allowed folders an existing and a missing file get the same answer.
TEST(CliServe, PathsOutsideTheAllowedFoldersGetOneAnswerWhetherOrNotTheyExist) {
  TempDir dir;
  fs::create_directories(dir / "private");
  fs::create_directories(dir / "art");
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(200, 100, 0), dir / "private/x.png", 254);
  const fs::path out = dir / "out";
  Background service(serve_args(out, {"--allow-dir", (dir / "art").string()}), dir.path());
  const int port = service.port();
  ASSERT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");
  int n = 0;
  for (const fs::path& p : {dir / "private/x.png", dir / "private/y.png", dir / "nowhere/x.png"}) {
    ASSERT_EQ(serve_exchange(port, "POST", "/jobs", job_body("p", p)).first, 202);
    const vask_base::Node st = finished_job(port, "p-" + std::to_string(++n));
    EXPECT_EQ(st.find("error")->as_string(), p.string() + " is outside the allowed folders") << p;
  }
  ASSERT_EQ(serve_exchange(port, "POST", "/jobs", job_body("p", dir / "art/none.png")).first, 202);
  EXPECT_EQ(finished_job(port, "p-4").find("error")->as_string().rfind("no such file " + (dir / "art/none.png").string(), 0),
            0u);
}

// Without the key a client can neither keep its connection after the 401 nor, by holding
// connections open without a whole request, keep out a client with the key.
TEST(CliServe, ClientsWithoutTheKeyCantHoldTheConnections) {
  TempDir dir;
  const fs::path out = dir / "out";
  Background service(serve_args(out), dir.path(), {"CORVEL_API_KEY=s3cret"});
  const int port = service.port();
  ASSERT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");

  const int lone = connect_to(port, 3);
  ASSERT_GE(lone, 0);
  const std::string ask = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(lone, ask.data(), ask.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[4096];
  ssize_t r;
  while ((r = ::recv(lone, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(r));
  EXPECT_EQ(r, 0) << "the connection stayed open after " << got;
  EXPECT_TRUE(got.starts_with("HTTP/1.1 401 ")) << got;
  ::close(lone);

  std::vector<int> held;
  for (int i = 0; i < 140; ++i) {
    const int fd = connect_to(port);
    if (fd < 0) break;
    if (i % 2) ::send(fd, "GET /hea", 8, MSG_NOSIGNAL);  // a head begun and never ended
    held.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // all taken in
  const int keyed = connect_to(port);
  ASSERT_GE(keyed, 0);
  const std::string with_key = "GET /health HTTP/1.1\r\nHost: x\r\nX-Api-Key: s3cret\r\nConnection: close\r\n\r\n";
  ::send(keyed, with_key.data(), with_key.size(), MSG_NOSIGNAL);
  got.clear();
  while ((r = ::recv(keyed, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(r));
  ::close(keyed);
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 ")) << got;
  for (int fd : held) ::close(fd);
}

// A file name holding a control character is refused at once, saying why.
TEST(CliServe, UploadNamesWithControlCharactersAreRefused) {
  TempDir dir;
  const fs::path out = dir / "out";
  Background service(serve_args(out), dir.path());
  const int port = service.port();
  ASSERT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");
  const auto [status, text] = serve_exchange(
      port, "POST", "/jobs", R"({"name":"n","items":[{"data_base64":"iVBORw==","filename":"a\u0000.png"}]})");
  EXPECT_EQ(status, 400);
  EXPECT_EQ(text, R"({"error":"item 0: the file name \"a\\0.png\" holds a control character; name the file without them"})");
  EXPECT_FALSE(fs::exists(out / "inbox/n-1"));
}

// A link given as the output folder is taken for the folder it names.
TEST(CliServe, ALinkedOutputFolderIsTheFolderItNames) {
  TempDir dir;
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(200, 100, 0), dir / "art.png", 254);
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "linked");
  Background service(serve_args(dir / "linked"), dir.path());
  const int port = service.port();
  ASSERT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");
  ASSERT_EQ(serve_exchange(port, "POST", "/jobs", job_body("l", dir / "art.png")).first, 202);
  const vask_base::Node st = finished_job(port, "l-1");
  ASSERT_EQ(st.find("state")->as_string(), "done");
  EXPECT_TRUE(fs::exists(dir / "real/l.prn"));
  EXPECT_EQ(corvel_core::jobs::read_queue(dir / "real").size(), 1u);
}

// A second service on a folder another serves is refused before it says it listens.
TEST(CliServe, ASecondServiceOnTheFolderIsRefusedBeforeItListens) {
  TempDir dir;
  const fs::path out = dir / "out";
  Background first(serve_args(out), dir.path());
  ASSERT_GT(first.port(), 0) << testing::slurp(dir / ".serve-stderr");
  const testing::Run r = testing::finish_or_kill(
      testing::start(CORVEL_EXE, serve_args(out), dir.path(), {std::string("CORVEL_HOME=") + VASK_SOURCE_DIR}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is in use by another corvel serve"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("job API on"), std::string::npos) << r.err;
}

// A media preset with a misspelt table is said on standard error when a job names it, though
// the worker thread loads it; once per text for the run, as the service's own default is.
TEST(CliServe, MisspeltKeysOfTheFilesAJobNamesAreWarnedOnce) {
  TempDir dir;
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(200, 100, 0), dir / "art.png", 254);
  const fs::path home = dir / "home";
  fs::create_directories(home);
  for (const char* sub : {"printers", "media", "cutters"})
    fs::copy(fs::path(VASK_SOURCE_DIR) / sub, home / sub, fs::copy_options::recursive);
  for (const char* name : {"x", "y"})
    std::ofstream(home / "media" / (std::string(name) + ".toml")) << "name = \"" << name << "\"\n[inklimits]\ntotal_percent = 280\n";
  const fs::path x = home / "media/x.toml", y = home / "media/y.toml";
  Background service(serve_args(dir / "out", {"--media", x.string()}), dir.path(), {"CORVEL_HOME=" + home.string()});
  const int port = service.port();
  ASSERT_GT(port, 0) << testing::slurp(dir / ".serve-stderr");
  // The first job loads the default files again on the worker; the second names y.
  ASSERT_EQ(serve_exchange(port, "POST", "/jobs", job_body("a", dir / "art.png")).first, 202);
  const std::string named_y =
      fmt::format(R"({{"name":"b","media":"y","preview":false,"items":[{{"path":"{}","width_mm":20}}]}})",
                  (dir / "art.png").string());
  ASSERT_EQ(serve_exchange(port, "POST", "/jobs", named_y).first, 202);
  EXPECT_EQ(finished_job(port, "a-1").find("state")->as_string(), "done");
  EXPECT_EQ(finished_job(port, "b-2").find("state")->as_string(), "done");
  const std::string err = testing::slurp(dir / ".serve-stderr");
  std::vector<std::string> warnings;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("warning: ")) warnings.push_back(line);
  const auto said = [](const fs::path& file) {
    return "warning: media " + file.string() + " line 2: unknown table `inklimits` (did you mean `ink_limits`?)";
  };
  EXPECT_EQ(warnings, (std::vector<std::string>{said(x), said(y)})) << err;
}

}  // namespace
}  // namespace corvel
