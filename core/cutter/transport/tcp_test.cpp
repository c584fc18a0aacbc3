#include "core/cutter/transport/tcp.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/cutter/caps.hpp"
#include "core/cutter/transport/spec.hpp"
#include "core/cutter/transport/test_util.hpp"

namespace {

using namespace corvel_core::cutter::transport::testing;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using corvel_core::cutter::transport::Cancelled;
using corvel_core::cutter::transport::DeviceStatus;
using corvel_core::cutter::transport::EncodedCut;
using corvel_core::cutter::transport::EncodedFile;
using corvel_core::cutter::transport::Receipt;
using corvel_core::cutter::transport::tcp::Address;
using TcpLimits = corvel_core::cutter::transport::tcp::Limits;
using corvel_core::cutter::transport::tcp::RawTcp;

std::vector<uint8_t> tcp_bytes_of(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<uint8_t>(seed + k * 13);
  return v;
}

sockaddr_in loopback(uint16_t port, const char* ip = "127.0.0.1") {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// A cutter listening on 127.0.0.1: each accepted connection is read to its end (unless told
// never to read) and kept in arrival order.
class Listener {
 public:
  explicit Listener(bool read = true, int rcvbuf = 0) : read_(read) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (rcvbuf > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a = loopback(0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { run(); });
  }
  ~Listener() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    for (int c : held_) ::close(c);
  }
  uint16_t port() const { return port_; }
  std::vector<std::vector<uint8_t>> received() {
    std::lock_guard lock(m_);
    return received_;
  }
  size_t accepted() {
    std::lock_guard lock(m_);
    return accepted_;
  }

 private:
  void run() {
    while (!stop_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      {
        std::lock_guard lock(m_);
        ++accepted_;
      }
      if (!read_) {
        held_.push_back(c);  // accepted, never read
        continue;
      }
      std::vector<uint8_t> got;
      uint8_t buf[8192];
      for (;;) {
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;  // EOF: the sender shut its side
        got.insert(got.end(), buf, buf + n);
      }
      ::close(c);
      std::lock_guard lock(m_);
      received_.push_back(std::move(got));
    }
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  bool read_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::vector<std::vector<uint8_t>> received_;
  size_t accepted_ = 0;
  std::vector<int> held_;
};

// A port on 127.0.0.1 that refuses connections. The socket is bound but never listens and
// stays open until the process ends, so no test running in parallel can take the port and
// accept what was meant to be refused.
uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A socket on 127.0.0.1 listening for one connection, for a test that plays the cutter itself;
// `at` gets its address.
int listening_once(sockaddr_in& at) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  at = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
  socklen_t len = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
  ::listen(fd, 1);
  return fd;
}

template <class Pred>
void tcp_wait_until(Pred pred, std::chrono::milliseconds limit = 20000ms) {
  const auto end = Clock::now() + limit;
  while (!pred() && Clock::now() < end) std::this_thread::sleep_for(2ms);
}

TEST(RawTcp, EachFileGoesOverAConnectionOfItsOwn) {
  Listener cutter;
  const EncodedCut cut = cut_of({tcp_bytes_of(10000, 1), tcp_bytes_of(5, 2), tcp_bytes_of(4096, 3)});
  std::vector<float> seen;
  RawTcp tcp("127.0.0.1", cutter.port());
  const Receipt r = tcp.send(cut, [&](float f) { seen.push_back(f); }, kNever);
  tcp_wait_until([&] { return cutter.received().size() == 3; });
  const auto got = cutter.received();
  ASSERT_EQ(got.size(), 3u);
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(got[k], cut.files[k].data) << "file " << k;
  EXPECT_EQ(r.target, "127.0.0.1:" + std::to_string(cutter.port()));
  EXPECT_EQ(r.bytes, 14101u);
  EXPECT_TRUE(r.written.empty());
  EXPECT_TRUE(r.notes.empty());
  // one report per 4,096-byte block: 3 + 1 + 1
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_FLOAT_EQ(seen[0], 4096.0F / 14101);
  EXPECT_EQ(seen.back(), 1.0F);
}

TEST(RawTcp, EmptyFilesConnectButHandOverNothing) {
  Listener cutter;
  int calls = 0;
  const Receipt r = RawTcp("127.0.0.1", cutter.port()).send(cut_of({{}, {}}), [&](float) { ++calls; }, kNever);
  tcp_wait_until([&] { return cutter.received().size() == 2; });
  EXPECT_EQ(cutter.received(), (std::vector<std::vector<uint8_t>>{{}, {}}));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(r.bytes, 0u);
  // a cut without files does not connect at all
  EXPECT_EQ(RawTcp("127.0.0.1", closed_port()).send(EncodedCut{"plt", {}}, kIgnore, kNever).bytes, 0u);
}

TEST(RawTcp, AnAddressThatIsNotSet) {
  const std::string msg = "No network address is set for this cutter: enter its address and port on the Cut tab.";
  const RawTcp cases[] = {RawTcp("", 9100), RawTcp("   ", 9100), RawTcp("\u00a0\u3000", 9100),
                           RawTcp("127.0.0.1", 0)};
  for (const auto& c : cases) {
    RawTcp tcp = c;
    EXPECT_EQ(error_of([&] { tcp.send(cut_of({tcp_bytes_of(3, 0)}), kIgnore, kNever); }), msg);
    EXPECT_EQ(tcp.status(), (DeviceStatus{DeviceStatus::NotSet, msg}));
  }
}

TEST(RawTcp, TheHostIsLookedUpExactlyAsWritten) {
  Listener cutter;
  // A space before the address is part of the name, and a NUL doesn't end it.
  for (const std::string& host : {std::string(" 127.0.0.1"), std::string("127.0.0.1\0x", 11)}) {
    SCOPED_TRACE(host);
    const std::string looking = "looking up " + host + ":" + std::to_string(cutter.port()) + ": ";
    RawTcp tcp(host, cutter.port());
    const std::string sent = error_of([&] { tcp.send(cut_of({tcp_bytes_of(3, 0)}), kIgnore, kNever); });
    EXPECT_EQ(sent.substr(0, looking.size()), looking) << sent;
    const DeviceStatus st = tcp.status();
    EXPECT_EQ(st.state, DeviceStatus::NotThere);
    EXPECT_EQ(st.text, sent);
  }
  EXPECT_EQ(cutter.accepted(), 0u);
}

TEST(RawTcp, ARefusedConnection) {
  const uint16_t port = closed_port();
  const std::string at = "127.0.0.1:" + std::to_string(port);
  RawTcp tcp("127.0.0.1", port);
  EXPECT_EQ(error_of([&] { tcp.send(cut_of({tcp_bytes_of(3, 0)}), kIgnore, kNever); }),
            "The cutter at " + at + " didn't take a connection: Connection refused (os error 111)");
  EXPECT_EQ(tcp.status(), (DeviceStatus{DeviceStatus::NotThere, at + ": Connection refused (os error 111)"}));
}

TEST(RawTcp, StatusConnectsWithoutSendingAByte) {
  Listener cutter;
  EXPECT_EQ(RawTcp("127.0.0.1", cutter.port()).status(), (DeviceStatus{DeviceStatus::Ready, ""}));
  tcp_wait_until([&] { return cutter.received().size() == 1; });
  EXPECT_EQ(cutter.received(), std::vector<std::vector<uint8_t>>{{}});
}

TEST(RawTcp, TriesEveryAddressWithinTheConnectLimit) {
  Listener cutter;
  // 127.0.0.2 is loopback too, but nothing listens there: the first address refuses.
  std::vector<Address> addrs(2);
  const sockaddr_in refused = loopback(cutter.port(), "127.0.0.2");
  const sockaddr_in taken = loopback(cutter.port());
  std::memcpy(&addrs[0].addr, &refused, sizeof refused);
  addrs[0].len = sizeof refused;
  std::memcpy(&addrs[1].addr, &taken, sizeof taken);
  addrs[1].len = sizeof taken;
  const int fd = RawTcp::connect(addrs, 2000ms);
  EXPECT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(error_of([&] { RawTcp::connect({addrs[0]}, 2000ms); }), "Connection refused (os error 111)");
}

TEST(RawTcp, ACutterThatTakesNothingStallsTheSend) {
  Listener cutter(false, 4096);
  TcpLimits limits;
  limits.stall_timeout = 1000ms;
  RawTcp tcp("127.0.0.1", cutter.port(), limits);
  const auto start = Clock::now();
  const std::string err = error_of([&] { tcp.send(cut_of({tcp_bytes_of(16 << 20, 0)}), kIgnore, kNever); });
  EXPECT_EQ(err, "the cutter at 127.0.0.1:" + std::to_string(cutter.port()) + " took nothing for 1 s");
  EXPECT_GE(Clock::now() - start, 1000ms);
}

TEST(RawTcp, ACancelDuringAStallEndsTheSendPromptly) {
  Listener cutter(false, 4096);
  RawTcp tcp("127.0.0.1", cutter.port());  // the 60 s stall limit
  std::atomic<bool> cancel{false};
  std::atomic<int64_t> last_report{Clock::now().time_since_epoch().count()};
  Clock::time_point cancelled_at;
  std::thread canceller([&] {
    // once no block has gone for 300 ms the cutter is stalled
    while (Clock::now().time_since_epoch().count() - last_report.load() <
           std::chrono::duration_cast<Clock::duration>(300ms).count())
      std::this_thread::sleep_for(5ms);
    cancelled_at = Clock::now();
    cancel = true;
  });
  try {
    tcp.send(
        cut_of({tcp_bytes_of(64 << 20, 0)}), [&](float) { last_report = Clock::now().time_since_epoch().count(); },
        cancel);
    ADD_FAILURE() << "the send went through";
  } catch (const Cancelled& e) {
    const auto took = Clock::now() - cancelled_at;
    // The cancel, not the 60 s stall limit, ended it: a third of that limit leaves any loaded
    // machine room.
    EXPECT_LT(took, 20s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(e.sent() % 4096, 0u);  // completed blocks only
    EXPECT_EQ(e.total(), uint64_t{64} << 20);
  }
  canceller.join();
}

TEST(RawTcp, ACutterThatDropsTheConnectionIsAnErrorNotASignal) {
  // Accept, take a little, then reset the connection: the sender, mid-file, must see an error,
  // not SIGPIPE.
  sockaddr_in a{};
  const int lfd = listening_once(a);
  std::thread dropper([&] {
    const int c = ::accept(lfd, nullptr, nullptr);
    uint8_t buf[1024];
    (void)::read(c, buf, sizeof buf);  // the connection is up and the file is flowing
    linger l{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(c);
  });
  const std::string at = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  const std::string err =
      error_of([&] { RawTcp("127.0.0.1", ntohs(a.sin_port)).send(cut_of({tcp_bytes_of(32 << 20, 0)}), kIgnore, kNever); });
  dropper.join();
  ::close(lfd);
  EXPECT_EQ(err, "the cutter at " + at + " closed the connection");
}

// A file counts as sent once the cutter has closed its end after taking every byte. A cutter
// that went away without taking the file is an error, and so is one that holds the connection
// open past the stall limit: a file that fits the buffers is acknowledged by the cutter's system
// whether or not the cutter read it, so only the cutter's own close says it did.
TEST(RawTcp, AFileIsSentOnlyOnceTheCutterClosedAfterTakingIt) {
  enum class Peer { TakesAllThenCloses, ClosesWithoutReading, TakesAllAndStaysOpen };
  struct Case {
    const char* name;
    Peer peer;
    size_t bytes;
    const char* error;  // after the address; empty: sent
  };
  const Case cases[] = {
      {"takes all, then closes", Peer::TakesAllThenCloses, 1750, ""},
      {"closes without reading a byte", Peer::ClosesWithoutReading, 1750, " closed the connection"},
      {"closes without reading, a bigger file", Peer::ClosesWithoutReading, 200000, " closed the connection"},
      {"takes all and keeps the connection", Peer::TakesAllAndStaysOpen, 1750, " took nothing for 1 s"},
  };
  for (const Case& c : cases) {
    sockaddr_in a{};
    const int lfd = listening_once(a);
    std::atomic<size_t> got{0};
    std::atomic<bool> done{false};
    std::thread peer([&] {
      const int conn = ::accept(lfd, nullptr, nullptr);
      if (c.peer == Peer::ClosesWithoutReading) {
        ::close(conn);
        return;
      }
      uint8_t buf[8192];
      for (;;) {
        const ssize_t n = ::read(conn, buf, sizeof buf);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      if (c.peer == Peer::TakesAllAndStaysOpen)
        while (!done) std::this_thread::sleep_for(5ms);
      ::close(conn);
    });
    TcpLimits limits;
    limits.stall_timeout = 1000ms;
    const std::string at = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    const std::string err = error_of(
        [&] { RawTcp("127.0.0.1", ntohs(a.sin_port), limits).send(cut_of({tcp_bytes_of(c.bytes, 1)}), kIgnore, kNever); });
    done = true;
    peer.join();
    ::close(lfd);
    if (*c.error == 0) {
      EXPECT_EQ(err, "(no error)") << c.name;
      EXPECT_EQ(got.load(), c.bytes) << c.name;
    } else {
      EXPECT_EQ(err, "the cutter at " + at + c.error) << c.name;
    }
  }
}

// A cut small enough for the kernels' buffers is handed over at once, so the wait after the
// last byte is what tells a cutter that took it from one that never read. 801,012 bytes fit the
// loopback buffers too.
TEST(RawTcp, ACutterThatNeverReadsFailsTheSendWhateverItsSize) {
  for (const size_t bytes : {size_t{682}, size_t{801012}}) {
    Listener cutter(false);
    TcpLimits limits;
    limits.stall_timeout = 1000ms;
    const auto start = Clock::now();
    const std::string err = error_of(
        [&] { RawTcp("127.0.0.1", cutter.port(), limits).send(cut_of({tcp_bytes_of(bytes, 5)}), kIgnore, kNever); });
    EXPECT_EQ(err, "the cutter at 127.0.0.1:" + std::to_string(cutter.port()) + " took nothing for 1 s") << bytes;
    EXPECT_GE(Clock::now() - start, 1000ms) << bytes;
  }
}

// A cutter busy for longer than a few seconds, but not for the stall limit, takes the whole cut;
// the send returns only once it has.
TEST(RawTcp, ACutterThatReadsLateTakesEveryByteBeforeTheSendReturns) {
  for (const size_t bytes : {size_t{682}, size_t{801012}}) {
    sockaddr_in a{};
    const int lfd = listening_once(a);
    std::atomic<size_t> got{0};
    std::vector<uint8_t> data;
    std::thread peer([&] {
      const int conn = ::accept(lfd, nullptr, nullptr);
      std::this_thread::sleep_for(6s);
      uint8_t buf[8192];
      for (ssize_t n; (n = ::read(conn, buf, sizeof buf)) > 0;) {
        data.insert(data.end(), buf, buf + n);
        got += static_cast<size_t>(n);
      }
      ::close(conn);
    });
    TcpLimits limits;
    limits.stall_timeout = 20s;
    const EncodedCut cut = cut_of({tcp_bytes_of(bytes, 9)});
    float last = 0;
    const Receipt r = RawTcp("127.0.0.1", ntohs(a.sin_port), limits).send(cut, [&](float f) { last = f; }, kNever);
    EXPECT_EQ(got.load(), bytes) << "the send returned before the cutter had read the cut";
    peer.join();
    ::close(lfd);
    EXPECT_EQ(r.bytes, bytes);
    EXPECT_EQ(last, 1.0F);
    EXPECT_EQ(data, cut.files[0].data) << bytes;
  }
}

// A cancel while the cutter holds the file unread ends the send as promptly as in a stall.
TEST(RawTcp, ACancelWhileTheCutterHoldsTheFileUnreadEndsTheSend) {
  Listener cutter(false);
  RawTcp tcp("127.0.0.1", cutter.port());  // the 60 s stall limit
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    cancel = true;
  });
  const auto start = Clock::now();
  try {
    tcp.send(cut_of({tcp_bytes_of(682, 0)}), kIgnore, cancel);
    ADD_FAILURE() << "the send went through";
  } catch (const Cancelled& e) {
    EXPECT_LT(Clock::now() - start, 20s);
    EXPECT_EQ(e.sent(), 682u);
    EXPECT_EQ(e.total(), 682u);
  }
  canceller.join();
}

TEST(RawTcp, OpenBuildsItFromTheSpec) {
  Listener cutter;
  const corvel_core::cutter::caps::CutterCaps caps;
  const corvel_core::cutter::transport::OpenContext context{"/tmp", "j", caps, {}};
  using corvel_core::cutter::transport::TransportSpec;
  const auto t = TransportSpec(TransportSpec::TcpRaw{"127.0.0.1", cutter.port()}).open(context);
  EXPECT_EQ(t->status().state, DeviceStatus::Ready);
  EXPECT_EQ(t->send(cut_of({tcp_bytes_of(7, 7)}), kIgnore, kNever).bytes, 7u);
}

}  // namespace
