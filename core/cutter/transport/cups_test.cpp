// The print-queue transport against a real CUPS daemon: a private cupsd (its own folders, a port
// on 127.0.0.1, run as an unprivileged user) with a raw queue whose device is a socket listener
// on 127.0.0.1. Skipped, with the reason, where no cupsd can run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/cutter/transport/queue.hpp"
#include "vask/base/file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using corvel_core::cutter::transport::DeviceStatus;
using corvel_core::cutter::transport::EncodedCut;
using corvel_core::cutter::transport::EncodedFile;
using corvel_core::cutter::transport::Receipt;
using corvel_core::cutter::transport::queue::OsQueue;

// Ids for the child process and the folders; they must belong to the nobody and nogroup named in
// the daemon's configuration below.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
const char* const kCupsd = "/usr/sbin/cupsd";
const char* const kQueue = "TavelonTest";

// Binding to port 0 lets the kernel choose a port; the socket is closed again so that cupsd can
// bind the same number.
uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The cutter behind the queue: every connection read to its end, kept in arrival order.
class Device {
 public:
  Device() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    // Started last, once the socket listens and the port is known; by then the members declared
    // after thread_ are built too.
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::vector<uint8_t> got;
        uint8_t buf[16384];
        // Reads until the sender closes. A job is stored only after that, so jobs() counts
        // finished transfers, and the lock isn't held while waiting for data.
        for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
        ::close(c);
        std::lock_guard lock(m_);
        jobs_.push_back(std::move(got));
      }
    });
  }
  // shutdown makes the blocked accept4 fail, which ends the thread; a transfer in progress is
  // first read to its end. The descriptor is closed only after the join, so its number can't be
  // reused while the thread still needs it.
  ~Device() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  std::vector<std::vector<uint8_t>> jobs() {
    std::lock_guard lock(m_);
    return jobs_;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::vector<std::vector<uint8_t>> jobs_;
};

// Runs a CUPS tool (no shell) and gives its exit code.
int run(const std::vector<std::string>& argv) {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const auto child = corvel_core::cutter::transport::queue::unix::spawn(argv, null, null, null);
  ::close(null);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool killed by a signal gives -1, which no exit code equals.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RealCups : public ::testing::Test {
 protected:
  // Missing tools skip the test rather than fail it. TearDown runs after a skip too, so each way
  // out of here must leave the members in a state it can handle.
  void SetUp() override {
    if (::access(kCupsd, X_OK) != 0) GTEST_SKIP() << kCupsd << " isn't installed (Debian package cups)";
    if (::access("/usr/lib/cups/backend/socket", X_OK) != 0) GTEST_SKIP() << "CUPS has no socket backend";
    std::string tmpl = (fs::temp_directory_path() / "transports-cups-XXXXXX").string();
    // mkdtemp writes the final name into the string, so it has to be a modifiable copy.
    dir_ = ::mkdtemp(tmpl.data());
    for (const char* sub : {"root", "spool", "tmp", "cache", "state", "log"}) fs::create_directory(dir_ / sub);
    for (const char* f : {"raw.types", "raw.convs"})  // raw queues need these types
      if (fs::exists(fs::path("/etc/cups") / f)) fs::copy_file(fs::path("/etc/cups") / f, dir_ / "root" / f);
    port_ = free_port();
    const bool root = ::geteuid() == 0;
    {
      // The inner scope closes both streams, so the files are fully written before their owner
      // changes and cupsd reads them.
      std::ofstream files(dir_ / "cups-files.conf");
      files << "ServerRoot " << (dir_ / "root").string() << "\nRequestRoot " << (dir_ / "spool").string()
            << "\nTempDir " << (dir_ / "tmp").string() << "\nCacheDir " << (dir_ / "cache").string()
            << "\nStateDir " << (dir_ / "state").string() << "\nErrorLog " << (dir_ / "log/error_log").string()
            << "\nAccessLog " << (dir_ / "log/access_log").string() << "\nPageLog "
            << (dir_ / "log/page_log").string() << "\nFileDevice No\nSandboxing Relaxed\n";
      if (root) files << "User nobody\nGroup nogroup\n";
      std::ofstream conf(dir_ / "cupsd.conf");
      conf << "Listen 127.0.0.1:" << port_
           << "\nLogLevel info\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    }
    // The daemon runs as an unprivileged user who owns its folders.
    if (root) {
      ::chmod(dir_.c_str(), 0755);
      // Has to follow the file writing, since only entries that exist by now are handed over. The
      // iteration leaves out the top folder itself, which is changed separately.
      for (const auto& e : fs::recursive_directory_iterator(dir_)) (void)::chown(e.path().c_str(), kNobody, kNogroup);
      (void)::chown(dir_.c_str(), kNobody, kNogroup);
    }
    const std::string conf = (dir_ / "cupsd.conf").string(), files = (dir_ / "cups-files.conf").string();
    // -f keeps cupsd in the foreground, so the forked child is the daemon itself and waitpid and
    // kill reach it.
    std::vector<std::string> args = {kCupsd, "-f", "-c", conf, "-s", files};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    daemon_ = ::fork();
    if (daemon_ == 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      // Groups go first: after setuid the process would no longer be allowed to change them.
      if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
      ::execv(kCupsd, argv.data());
      ::_exit(127);
    }
    ::close(null);
    const auto end = Clock::now() + 15s;
    while (!accepts(port_)) {
      int status = 0;
      // An early exit, including 126 or 127 from the child, ends the wait at once. daemon_ is
      // reset because the process is already reaped and TearDown must not signal its old number.
      if (::waitpid(daemon_, &status, WNOHANG) == daemon_) {
        daemon_ = -1;
        GTEST_SKIP() << "cupsd couldn't start here: " << log_tail();
      }
      if (Clock::now() > end) GTEST_SKIP() << "cupsd didn't listen within 15 s: " << log_tail();
      std::this_thread::sleep_for(20ms);
    }
    // The CUPS tools find the private daemon through this variable, so it must be set before
    // lpadmin runs. The device must exist by then too, as its port goes into the queue's address.
    server_.emplace("CUPS_SERVER", "127.0.0.1:" + std::to_string(port_));
    device_.emplace();
    const int rc = run({"lpadmin", "-p", kQueue, "-E", "-v", "socket://127.0.0.1:" + std::to_string(device_->port()),
                        "-m", "raw"});
    if (rc != 0) GTEST_SKIP() << "lpadmin couldn't add a raw queue (exit " << rc << "): " << log_tail();
  }

  void TearDown() override {
    device_.reset();
    server_.reset();
    // The daemon is stopped and waited for before the folder goes, because it keeps its logs and
    // spool there.
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      int status = 0;
      while (::waitpid(daemon_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string log_tail() const {
    const fs::path log = dir_ / "log/error_log";
    if (!fs::exists(log)) return "(no error log)";
    const std::string text = vask_base::read_file(log);
    return text.substr(text.size() > 600 ? text.size() - 600 : 0);
  }

  // Sets a variable for the object's lifetime, then restores the old value or removes the variable
  // if there was none. name_ is a bare pointer, so the name must outlive the object.
  class Env {
   public:
    Env(const char* name, const std::string& value) : name_(name) {
      if (const char* old = std::getenv(name)) old_ = old;
      ::setenv(name, value.c_str(), 1);
    }
    ~Env() {
      if (old_) ::setenv(name_, old_->c_str(), 1);
      else ::unsetenv(name_);
    }

   private:
    const char* name_;
    std::optional<std::string> old_;
  };

  // Checks the condition before the clock, so it is tried at least once, and a slow check can
  // overrun the limit.
  template <class Pred>
  static bool wait_until(Pred pred, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!pred()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  fs::path dir_;
  uint16_t port_ = 0;
  pid_t daemon_ = -1;
  std::optional<Env> server_;
  std::optional<Device> device_;
};

TEST_F(RealCups, TheCutArrivesAtTheDeviceByteForByte) {
  EncodedCut cut{"plt", {}};
  std::vector<uint8_t> big(100000);
  // The pattern would repeat every 256 bytes but for k / 256, which adds one per block: byte 0 is
  // 0 and byte 256 is 1. A lost or swapped block would therefore show.
  for (size_t k = 0; k < big.size(); ++k) big[k] = static_cast<uint8_t>(k * 7 + k / 256);
  cut.files.push_back(EncodedFile{big, std::nullopt, 0, {}});
  const std::string small = "IN;SP1;PU0,0;PD400,0,400,400;PU;";
  cut.files.push_back(EncodedFile{std::vector<uint8_t>(small.begin(), small.end()), std::nullopt, 1, {}});

  OsQueue queue(kQueue);
  ASSERT_TRUE(wait_until([&] { return queue.status().state == DeviceStatus::Ready; }, 10s)) << queue.status().text;
  const Receipt r = queue.send(cut, [](float) {}, std::atomic<bool>{false});
  EXPECT_EQ(r.bytes, big.size() + small.size());
  EXPECT_EQ(r.target, std::string("queue ") + kQueue);
  ASSERT_EQ(r.notes.size(), 2u);
  // The job number after the dash is not fixed, so only the start of the note is compared.
  for (const auto& n : r.notes) EXPECT_EQ(n.rfind(std::string("request id is ") + kQueue + "-", 0), 0u) << n;

  // CUPS delivers on its own schedule after accepting a job, so the arrival has to be awaited.
  ASSERT_TRUE(wait_until([&] { return device_->jobs().size() == 2; }, 30s)) << log_tail();
  const auto jobs = device_->jobs();
  EXPECT_EQ(jobs[0], cut.files[0].data);
  EXPECT_EQ(jobs[1], cut.files[1].data);

  // A disabled queue can't be reached.
  ASSERT_TRUE(wait_until([&] { return queue.status().state == DeviceStatus::Ready; }, 10s)) << queue.status().text;
  ASSERT_EQ(run({"cupsdisable", kQueue}), 0);
  const DeviceStatus s = queue.status();
  EXPECT_EQ(s.state, DeviceStatus::NotThere);
  EXPECT_NE(s.text.find("disabled"), std::string::npos) << s.text;
  EXPECT_EQ(OsQueue("NoSuchQueue").status(),
            (DeviceStatus{DeviceStatus::NotThere, "lpstat: Invalid destination name in list \"NoSuchQueue\"."}));
}

}  // namespace
