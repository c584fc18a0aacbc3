/*
 * Runs the serial transport against real pseudo-terminals and the port listing against temporary
 * folders. In most sending tests a Line plays the cutter: the transport opens its device path
 * while a reader thread collects what reaches the master end, and the test compares those bytes
 * with the cut. Tests that must act in the middle of a send put send() or the cancel on a second
 * thread and wait on the received count rather than on fixed delays, so they know the send has
 * begun. Results written by a sender thread are read only after it is joined.
 */
#include "core/cutter/transport/serial.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/cutter/caps.hpp"
#include "core/cutter/transport/spec.hpp"
#include "core/cutter/transport/test_util.hpp"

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
namespace serial = corvel_core::cutter::transport::serial;
using serial::Flow;
using serial::Limits;
using serial::Parity;
using serial::Serial;
using serial::Settings;

// The values run from 0x20 to 0x79 and repeat every 90 bytes. As 90 is not a multiple of the
// 64-byte write, neighbouring writes differ, so a lost or swapped one shows in the comparison.
std::vector<uint8_t> bytes_of(size_t n) {
  std::vector<uint8_t> v(n);
  // no XON/XOFF bytes in the data: the far end's reads are checked byte for byte
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<uint8_t>(0x20 + k % 90);
  return v;
}

// A pseudo-terminal: the transport opens the device path; the far end (the cutter) is the
// master, read by a thread that keeps what arrives.
class Line {
 public:
  // Both ends stay open for the object's life. The open slave keeps the terminal, its settings and
  // its unread input in place after the transport closes its own descriptor, which lets tests
  // inspect them through slave().
  Line() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    path_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Started in the body, after all members are built: run() uses m_ and got_, which are declared
    // after reader_ and would not exist yet if the initializer list started the thread.
    reader_ = std::thread([this] { run(); });
  }
  ~Line() {
    // The thread is stopped and joined before the descriptors close, so run() can't poll or read a
    // closed one.
    stop_ = true;
    reader_.join();
    ::close(slave_);
    ::close(master_);
  }
  const std::string& path() const { return path_; }
  int slave() const { return slave_; }
  // Returns a copy made under the lock, because the reader thread may still be appending.
  std::vector<uint8_t> received() {
    std::lock_guard lock(m_);
    return got_;
  }
  size_t count() {
    std::lock_guard lock(m_);
    return got_.size();
  }
  // The cutter sends a byte (XON, XOFF) back up the line.
  void answer(uint8_t b) { (void)::write(master_, &b, 1); }

 private:
  void run() {
    uint8_t buf[4096];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      // The 5 ms timeout bounds how long the destructor waits for stop_ to be noticed. The lock is
      // taken only once bytes have been read, so count() is not held up by an idle line.
      if (::poll(&p, 1, 5) <= 0) continue;
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard lock(m_);
      got_.insert(got_.end(), buf, buf + n);
    }
  }

  int master_ = -1, slave_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex m_;
  std::vector<uint8_t> got_;
};

// Leaves the frame at the defaults of Settings, 8 data bits, no parity and 1 stop bit, which makes
// 10 bits a character.
Settings settings(const std::string& port, uint32_t baud = 115200, Flow flow = Flow::None) {
  Settings s;
  s.port = port;
  s.baud = baud;
  s.flow = flow;
  return s;
}

// Tests the condition before the deadline, so it is checked at least once even with a limit of
// zero. Returns false on timeout and leaves it to the caller to fail the test.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = 20000ms) {
  const auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// [SECTION] Sending

TEST(Serial, SendsTheExactBytesPacedToTheLineSpeed) {
  Line line;
  // Neither size is a multiple of 64 (2000 is 31 x 64 + 16, 1000 is 15 x 64 + 40), and a write
  // doesn't span two files, so each file ends in a short write.
  const EncodedCut cut = cut_of({bytes_of(2000), bytes_of(1000)});
  Settings s = settings(line.path(), 115200);
  s.data_bits = 7;
  s.parity = Parity::Even;
  s.stop_bits = 2;
  s.flow = Flow::RtsCts;
  Serial port(s);
  std::vector<float> seen;
  const auto start = Clock::now();
  const Receipt r = port.send(cut, [&](float f) { seen.push_back(f); }, kNever);
  // 3000 characters of 11 bits take 0.286 s at 115200 baud, and the check below asks for 0.258 s.
  // The margin matters because pacing starts afresh with each file, so the last 16 and 40 bytes
  // are not waited for. There is no upper bound, so a slow machine doesn't fail the test.
  const auto took = std::chrono::duration<double>(Clock::now() - start).count();
  // send() may return before the reader thread has copied the last bytes into got_.
  ASSERT_TRUE(wait_until([&] { return line.count() >= 3000; }));
  std::vector<uint8_t> expected = cut.files[0].data;
  expected.insert(expected.end(), cut.files[1].data.begin(), cut.files[1].data.end());
  EXPECT_EQ(line.received(), expected);
  // 7E2: 1 + 7 + 1 + 2 = 11 bits a character
  EXPECT_GE(took, 0.9 * 3000 * 11 / 115200.0);
  EXPECT_EQ(r.target, line.path());
  EXPECT_EQ(r.bytes, 3000u);
  EXPECT_TRUE(r.notes.empty());
  EXPECT_EQ(seen.size(), 32u + 16u);  // 64-byte writes: ceil(2000/64) + ceil(1000/64)
  EXPECT_EQ(seen.back(), 1.0F);

  // What the pseudo-terminal keeps of the settings (it forces CS8 and no parity bit itself).
  termios t{};
  ASSERT_EQ(::tcgetattr(line.slave(), &t), 0);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY));
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B115200));
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));  // raw
}

TEST(Serial, LineSettingsFollowTheDescription) {
  // The first five fields go into Settings, the others are what must come out. Even parity is
  // PARENB alone; PARODD is added only for odd.
  struct Case {
    uint8_t data_bits;
    Parity parity;
    uint8_t stop_bits;
    Flow flow;
    uint32_t baud;
    tcflag_t size;
    bool parenb, parodd, cstopb, crtscts;
    speed_t speed;
  };
  const Case cases[] = {
      {8, Parity::None, 1, Flow::None, 9600, CS8, false, false, false, false, B9600},
      {7, Parity::Even, 2, Flow::RtsCts, 115200, CS7, true, false, true, true, B115200},
      {5, Parity::Odd, 1, Flow::XonXoff, 1200, CS5, true, true, false, false, B1200},
      {6, Parity::Even, 2, Flow::None, 230400, CS6, true, false, true, false, B230400},
  };
  for (const auto& c : cases) {
    // Start from a port whose earlier user left every flag set.
    termios t{};
    // With all size bits set at the start, adding CS5, CS6 or CS7 without clearing CSIZE first
    // would fail the size check.
    t.c_cflag = CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS;
    t.c_iflag = IXON | IXOFF | IXANY;
    t.c_lflag = ICANON | ECHO;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 5;
    // The path is not opened: line_settings only edits the structure it is given.
    Settings s = settings("/dev/x", c.baud, c.flow);
    s.data_bits = c.data_bits;
    s.parity = c.parity;
    s.stop_bits = c.stop_bits;
    serial::unix::line_settings(t, s);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(bool(t.c_cflag & PARENB), c.parenb);
    EXPECT_EQ(bool(t.c_cflag & PARODD), c.parodd);
    EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.cstopb);
    EXPECT_EQ(bool(t.c_cflag & CRTSCTS), c.crtscts);
    EXPECT_TRUE((t.c_cflag & (CREAD | CLOCAL)) == (CREAD | CLOCAL));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | IXANY));  // never the driver's, even for xonxoff
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(::cfgetospeed(&t), c.speed);
    EXPECT_EQ(::cfgetispeed(&t), c.speed);
  }
}

// The frames are 8N1 with 1 + 8 + 1 = 10 bits, 8E2 with 1 + 8 + 1 + 2 = 12, and 7N1 with 1 + 7 + 1
// = 9.
TEST(Serial, CharacterTimeCountsEveryBitOfTheFrame) {
  Settings a;  // 8N1
  a.baud = 9600;
  EXPECT_DOUBLE_EQ(serial::character_time(a).count(), 10.0 / 9600);
  a.parity = Parity::Even;
  a.stop_bits = 2;
  EXPECT_DOUBLE_EQ(serial::character_time(a).count(), 12.0 / 9600);
  Settings b;
  b.baud = 115200;
  b.data_bits = 7;
  EXPECT_DOUBLE_EQ(serial::character_time(b).count(), 9.0 / 115200);
}

TEST(Serial, XoffHoldsTheSendAndStatusSaysPaused) {
  Line line;
  Serial port(settings(line.path(), 115200, Flow::XonXoff));
  const EncodedCut cut = cut_of({bytes_of(4000)});
  Receipt r;
  // send() blocks until the XON, so it needs its own thread while the test plays the cutter.
  std::thread sender([&] { r = port.send(cut, kIgnore, kNever); });
  // The whole cut takes about 0.35 s, so at 256 bytes plenty is left to hold back.
  ASSERT_TRUE(wait_until([&] { return line.count() >= 256; }));
  line.answer(0x13);
  ASSERT_TRUE(wait_until([&] { return port.status().state == DeviceStatus::Paused; }));
  // At most the write in flight lands after the XOFF.
  std::this_thread::sleep_for(30ms);
  const size_t held = line.count();
  // An unheld send would pass about 2300 characters in these 200 ms, so an unchanged count shows
  // the pause works.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(line.count(), held);
  EXPECT_LT(held, 4000u);
  line.answer(0x11);
  sender.join();
  ASSERT_TRUE(wait_until([&] { return line.count() >= cut.files[0].data.size(); }));
  EXPECT_EQ(line.received(), cut.files[0].data);
  EXPECT_EQ(r.notes, std::vector<std::string>{"the cutter paused the send once (XOFF)"});
  EXPECT_EQ(port.status().state, DeviceStatus::Unknown);  // cleared when the send ends
}

TEST(Serial, PausesAreCountedFromXoffToXon) {
  Line line;
  Serial port(settings(line.path(), 115200, Flow::XonXoff));
  const EncodedCut cut = cut_of({bytes_of(6000)});
  Receipt r;
  std::thread sender([&] { r = port.send(cut, kIgnore, kNever); });
  // A failed ASSERT_TRUE leaves only this lambda, not the test, so the sender is still joined
  // below.
  const auto hold = [&](size_t after, std::vector<uint8_t> answers) {
    ASSERT_TRUE(wait_until([&] { return line.count() >= after; }));
    for (uint8_t b : answers) {
      line.answer(b);
      std::this_thread::sleep_for(20ms);
    }
  };
  hold(500, {0x13, 0x13, 0x11});  // XOFF twice without XON between: one pause
  // The XON before it cleared the flag, so this XOFF counts as a new pause and takes the count
  // from 1 to 2.
  hold(2000, {0x13, 0x11});
  sender.join();
  ASSERT_TRUE(wait_until([&] { return line.count() >= cut.files[0].data.size(); }));
  EXPECT_EQ(line.received(), cut.files[0].data);
  EXPECT_EQ(r.notes, std::vector<std::string>{"the cutter paused the send 2 times (XOFF)"});
}

TEST(Serial, WithoutSoftwareFlowControlXonAndXoffAreNeverRead) {
  for (const Flow flow : {Flow::None, Flow::RtsCts}) {
    Line line;
    Serial port(settings(line.path(), 115200, flow));
    const EncodedCut cut = cut_of({bytes_of(3000)});
    Receipt r;
    std::thread sender([&] { r = port.send(cut, kIgnore, kNever); });
    // The first bytes must be through before the XOFF goes out: set_up() flushes pending input,
    // and an earlier XOFF would be discarded and missing from the read at the end.
    ASSERT_TRUE(wait_until([&] { return line.count() >= 64; }));
    line.answer(0x13);
    sender.join();  // not held: it finishes on its own
    ASSERT_TRUE(wait_until([&] { return line.count() >= cut.files[0].data.size(); }));
    EXPECT_EQ(line.received(), cut.files[0].data);
    EXPECT_TRUE(r.notes.empty());
    // the XOFF is still waiting, unread, on the port
    uint8_t b = 0;
    // The send left VMIN and VTIME at 0 on the terminal, so this read returns at once when nothing
    // is there, and the 5 s limit can end the wait.
    ASSERT_TRUE(wait_until([&] { return ::read(line.slave(), &b, 1) == 1; }, 5000ms));
    EXPECT_EQ(b, 0x13);
  }
}

TEST(Serial, AnXoffHeldTooLongStallsTheSend) {
  Line line;
  Limits limits;
  // Only a completed write restarts the stall clock while data remains, so a held XOFF runs into
  // this limit. The message prints whole seconds, hence 1000 ms appears as "1 s".
  limits.stall_timeout = 1000ms;
  Serial port(settings(line.path(), 115200, Flow::XonXoff), limits);
  std::string err;
  std::thread sender([&] { err = error_of([&] { port.send(cut_of({bytes_of(4000)}), kIgnore, kNever); }); });
  ASSERT_TRUE(wait_until([&] { return line.count() >= 128; }));
  line.answer(0x13);
  sender.join();
  EXPECT_EQ(err, "the cutter on " + line.path() + " took nothing for 1 s");
  // The pause flag is cleared on the exception path too, by the Unpause guard in unix::send.
  EXPECT_EQ(port.status().state, DeviceStatus::Unknown);
}

TEST(Serial, ACancelEndsTheSendAndFreesThePort) {
  Line line;
  Serial port(settings(line.path(), 9600));
  std::atomic<bool> cancel{false};
  Clock::time_point cancelled_at;
  std::thread canceller([&] {
    // The sender looks at the flag at the top of its loop, after adding the last write to its
    // total, so once 64 bytes have arrived the reported count can't be 0.
    wait_until([&] { return line.count() >= 64; });
    // Set before the flag: the sender's thread reads this time only after it has seen cancel as
    // true, so the atomic orders the two accesses.
    cancelled_at = Clock::now();
    cancel = true;
  });
  try {
    port.send(cut_of({bytes_of(5000)}), kIgnore, cancel);
    ADD_FAILURE() << "the send went through";
  } catch (const Cancelled& e) {
    // The whole file would take 5.2 s at 9600 baud; the bytes sent show the cancel ended it.
    const auto took = Clock::now() - cancelled_at;
    // Between looks at the flag the sender waits at most 50 ms at a time, far below this bound.
    EXPECT_LT(took, 2500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(e.total(), 5000u);
    EXPECT_GT(e.sent(), 0u);
    EXPECT_LT(e.sent(), 5000u);
  }
  canceller.join();
  // the lock and the exclusive use went with the cancelled send
  EXPECT_EQ(Serial(settings(line.path(), 115200)).send(cut_of({bytes_of(10)}), kIgnore, kNever).bytes, 10u);
}

TEST(Serial, ALineHungUpAfterTheLastWriteFailsTheSend) {
  // The cutter goes (its end closed, as an adapter pulled out) right after the last write, with
  // the bytes still unread on the line.
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  const std::string path = name;
  const std::string err = error_of([&] {
    // The callback runs inside send(), right after each write (64 bytes, then 36). Closing the
    // master at 1.0 therefore falls between the last write and the drain loop, whose TIOCOUTQ
    // query then fails with the error expected below.
    Serial(settings(path)).send(cut_of({bytes_of(100)}), [&](float f) {
      if (f == 1.0F && master >= 0) {
        ::close(master);
        // Marks the master as closed, so the cleanup after the send doesn't close the same number
        // twice.
        master = -1;
      }
    }, kNever);
  });
  if (master >= 0) ::close(master);
  ::close(slave);
  EXPECT_EQ(err, "writing to " + path + ": Input/output error (os error 5)");
}

TEST(Serial, APortHeldByAnotherProgramIsInUse) {
  Line line;
  // A flock belongs to the open file description, so this separate open conflicts with the
  // transport's lock even within one process, just as another program's would.
  const int other = ::open(line.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(error_of([&] { Serial(settings(line.path())).send(cut_of({bytes_of(10)}), kIgnore, kNever); }),
            "The serial port " + line.path() + " is in use by another program: close it there, then send again.");
  ::close(other);
  // The lock is tried before the port is set up or written, so a refused send leaves the line
  // untouched.
  EXPECT_EQ(line.count(), 0u);
}

TEST(Serial, FailuresBeforeTheFirstByte) {
  const std::string missing = "/dev/transports-test-no-such-port";
  struct Case {
    Settings s;
    std::string expected;
  };
  // /dev/null can be opened and locked but is no terminal, so valid settings get as far as
  // TIOCEXCL. These two cases must report their setting instead, which shows that check_settings
  // runs before the open.
  Settings bad_speed = settings("/dev/null");
  bad_speed.baud = 14400;
  Settings bad_bits = settings("/dev/null");
  bad_bits.data_bits = 9;
  const Case cases[] = {
      {settings(""), "No serial port is set for this cutter: choose its serial port on the Cut tab."},
      {settings("   "), "No serial port is set for this cutter: choose its serial port on the Cut tab."},
      {settings("\u00a0\u2003 "), "No serial port is set for this cutter: choose its serial port on the Cut tab."},
      {bad_speed,
       "14400 baud isn't a speed Tavelon can set (it can set [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, "
       "230400])"},
      {bad_bits, "a serial port has 5 to 8 data bits, not 9"},
      {settings(missing), "opening the serial port " + missing + ": No such file or directory (os error 2)"},
      {settings("/dev/null"), "taking /dev/null for Tavelon alone (TIOCEXCL): Inappropriate ioctl for device (os error 25)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(error_of([&] { Serial(c.s).send(cut_of({bytes_of(10)}), kIgnore, kNever); }), c.expected);
  }
}

TEST(Serial, APortNamedPastANulIsNotTheDeviceBeforeIt) {
  Line line;
  // The NUL is appended as a one-character string because a "\0" literal would add nothing. Cut at
  // the NUL, the path would name the line's real device, so the send must refuse it and status()
  // must not find it.
  const std::string port = line.path() + std::string(1, '\0') + "x";
  EXPECT_EQ(error_of([&] { Serial(settings(port)).send(cut_of({bytes_of(10)}), kIgnore, kNever); }),
            "opening the serial port " + port + ": Invalid argument (os error 22)");
  EXPECT_EQ(Serial(settings(port)).status(), (DeviceStatus{DeviceStatus::NotThere, port + " isn't connected"}));
  EXPECT_EQ(line.count(), 0u);
}

TEST(Serial, EmptyFilesSendNothing) {
  Line line;
  int calls = 0;
  // Empty files are skipped before any write or progress call, though the port is still opened,
  // locked and set up.
  const Receipt r = Serial(settings(line.path())).send(cut_of({{}, {}}), [&](float) { ++calls; }, kNever);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_EQ(calls, 0);
}

TEST(Serial, StatusWithoutSending) {
  Line line;
  Settings bad = settings(line.path());
  // The device exists here, so this case shows that status() judges the settings before it looks
  // for the port.
  bad.stop_bits = 0;
  const std::string missing = "/dev/transports-test-no-such-port";
  struct Case {
    Settings s;
    DeviceStatus expected;
  };
  const Case cases[] = {
      {settings(" "),
       {DeviceStatus::NotSet, "No serial port is set for this cutter: choose its serial port on the Cut tab."}},
      {settings("\u3000"),
       {DeviceStatus::NotSet, "No serial port is set for this cutter: choose its serial port on the Cut tab."}},
      {bad, {DeviceStatus::NotSet, "a serial port has 1 or 2 stop bits, not 0"}},
      {settings(missing), {DeviceStatus::NotThere, missing + " isn't connected"}},
      {settings(line.path()), {DeviceStatus::Unknown, ""}},
  };
  // status() only looks the path up and doesn't open it, so a port that is there gives Unknown
  // rather than a promise that it can be used.
  for (const auto& c : cases) EXPECT_EQ(Serial(c.s).status(), c.expected);
}

TEST(Serial, OpenBuildsItFromTheSpec) {
  Line line;
  const corvel_core::cutter::caps::CutterCaps caps;
  const corvel_core::cutter::transport::OpenContext context{"/tmp", "j", caps, {}};
  using corvel_core::cutter::transport::TransportSpec;
  const auto t = TransportSpec(TransportSpec::Serial{line.path(), 115200, 8, Parity::None, 1, Flow::None}).open(context);
  EXPECT_EQ(t->kind(), corvel_core::cutter::transport::TransportKind::Serial);
  EXPECT_EQ(t->status().state, DeviceStatus::Unknown);
  // A real send shows that the path in the spec reached the transport.
  EXPECT_EQ(t->send(cut_of({bytes_of(100)}), kIgnore, kNever).bytes, 100u);
  ASSERT_TRUE(wait_until([&] { return line.count() == 100; }));
}

// [SECTION] Port listing

class Folder {
 public:
  // Empty regular files can play the devices because the listing looks only at names. mkdtemp
  // replaces the X's in place, so it needs a writable string.
  explicit Folder(std::vector<std::string> names) {
    std::string tmpl = (fs::temp_directory_path() / "transports-ports-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
    for (const auto& n : names) std::ofstream(path_ / n) << "";
  }
  ~Folder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::pair<std::string, bool>> labels(const std::vector<serial::PortInfo>& ports, const fs::path& dir) {
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& p : ports) {
    EXPECT_EQ(p.path.parent_path(), dir);
    out.emplace_back(p.label, p.usb);
  }
  return out;
}

// Matching is by prefix, so bare "ttyUSB" and "ttyS" count while "ttyU" and "tty" don't. Adapters
// come first, then labels in byte order, which puts "rfcomm0" before "ttyAMA0" whatever order the
// folder returns.
TEST(ListPorts, LinuxNames) {
  Folder dir({"ttyS0", "ttyUSB0", "ttyACM1", "rfcomm0", "ttyAMA0", "ttyUSB", "ttyU", "tty", "null", "ttyS"});
  const auto ports = serial::list_ports_in(dir.path(), true);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"ttyACM1", true}, {"ttyUSB", true}, {"ttyUSB0", true}, {"rfcomm0", false},
      {"ttyAMA0", false}, {"ttyS", false}, {"ttyS0", false}};
  EXPECT_EQ(labels(ports, dir.path()), expected);
  for (const auto& p : ports) EXPECT_EQ(p.path, dir.path() / p.label);
}

// "cu" lacks the dot and is dropped, while "cu." stays with an empty label that sorts first among
// the non-adapters. Only the adapter test ignores case: "SLAB_UART" matches "uart", but sorts
// before "usbserial-1420" because capitals come first in byte order.
TEST(ListPorts, CallOutNames) {
  Folder dir({"cu.usbserial-1420", "cu.Bluetooth-Incoming-Port", "tty.usbserial-1420", "cu.SLAB_UART", "cu.", "cu"});
  const auto ports = serial::list_ports_in(dir.path(), false);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"SLAB_UART", true}, {"usbserial-1420", true}, {"", false}, {"Bluetooth-Incoming-Port", false}};
  EXPECT_EQ(labels(ports, dir.path()), expected);
  // The label loses its "cu." but the path keeps it, since the path is what gets opened.
  EXPECT_EQ(ports[1].path, dir.path() / "cu.usbserial-1420");
}

// The folder is opened with an error code instead of an exception, so a missing one gives an empty
// list under either naming scheme.
TEST(ListPorts, AMissingFolderListsNothing) {
  EXPECT_TRUE(serial::list_ports_in("/transports-test-no-such-folder", true).empty());
  EXPECT_TRUE(serial::list_ports_in("/transports-test-no-such-folder", false).empty());
}

}  // namespace
