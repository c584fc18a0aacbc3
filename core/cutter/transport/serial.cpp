#include "core/cutter/transport/serial.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/utf8.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::cutter::transport::serial {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vask_base::Error;

namespace {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr int kLongestWaitMs = 50;

const std::string kNotSet = "No serial port is set for this cutter: choose its serial port on the Cut tab.";

// A port of only Unicode white space (a no-break space typed into the field) is as unset as an
// empty one.
bool blank(std::string_view s) { return vask_base::trim_white_space(s).empty(); }

std::string in_use(const std::string& port) {
  return fmt::format("The serial port {} is in use by another program: close it there, then send again.", port);
}

[[noreturn]] void fail_os(std::vector<std::string> chain, int err) {
  chain.push_back(vask_base::io_error(err));
  throw Error(std::move(chain));
}

speed_t speed_constant(uint32_t baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
  }
  return B9600;  // unreachable: check_settings ran first
}

// The open port: on every way out it leaves exclusive-use mode (Linux keeps it set while any other
// descriptor of the device stays open) and closes, which drops the lock.
struct Port {
  int fd = -1;
  bool exclusive = false;
  ~Port() {
    if (fd < 0) return;
    if (exclusive) ::ioctl(fd, TIOCNXCL);
    ::close(fd);
  }
};

// Waits at most `ms` for the port to be readable (when `input`) or writable (when `output`);
// with neither it only waits.
void wait_port(int fd, bool input, bool output, int ms) {
  pollfd p{fd, static_cast<short>((input ? POLLIN : 0) | (output ? POLLOUT : 0)), 0};
  (void)::poll(&p, 1, std::clamp(ms, 1, kLongestWaitMs));
}

}  // namespace

// [SECTION] Port listing

std::vector<PortInfo> list_ports_in(const fs::path& dir, bool tty_names) {
  std::vector<PortInfo> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = vask_product::text::utf8_lossy(it->path().filename().string());
    const auto starts = [&](std::string_view p) { return name.size() >= p.size() && name.compare(0, p.size(), p) == 0; };
    PortInfo info{it->path(), name, false};
    if (tty_names) {
      if (starts("ttyUSB") || starts("ttyACM")) info.usb = true;
      else if (!(starts("ttyAMA") || starts("rfcomm") || starts("ttyS"))) continue;
    } else {
      if (!starts("cu.")) continue;
      info.label = name.substr(3);
      const std::string lowered = vask_product::text::lower(info.label);
      info.usb = lowered.find("usb") != std::string::npos || lowered.find("uart") != std::string::npos;
    }
    out.push_back(std::move(info));
  }
  std::stable_sort(out.begin(), out.end(), [](const PortInfo& a, const PortInfo& b) {
    if (a.usb != b.usb) return a.usb;
    return a.label < b.label;
  });
  return out;
}

// [SECTION] The transport

std::chrono::duration<double> character_time(const Settings& s) {
  const unsigned bits = 1u + s.data_bits + (s.parity == Parity::None ? 0u : 1u) + s.stop_bits;
  return std::chrono::duration<double>(static_cast<double>(bits) / static_cast<double>(s.baud));
}

Receipt Serial::send(const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel) {
  if (blank(settings_.port)) throw Error(kNotSet);
  check_settings(settings_.baud, settings_.data_bits, settings_.stop_bits);
  return unix::send(*this, cut, progress, cancel);
}

DeviceStatus Serial::status() const {
  if (blank(settings_.port)) return {DeviceStatus::NotSet, kNotSet};
  try {
    check_settings(settings_.baud, settings_.data_bits, settings_.stop_bits);
  } catch (const Error& e) {
    return {DeviceStatus::NotSet, e.display()};
  }
  if (paused_->load()) return {DeviceStatus::Paused, ""};
  struct stat st {};
  if (settings_.port.find('\0') != std::string::npos || ::stat(settings_.port.c_str(), &st) != 0)
    return {DeviceStatus::NotThere, fmt::format("{} isn't connected", settings_.port)};
  return {};
}

namespace unix {

void line_settings(termios& t, const Settings& s) {
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  t.c_cflag |= CREAD | CLOCAL;
  switch (s.data_bits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  if (s.parity == Parity::Odd) t.c_cflag |= PARENB | PARODD;
  if (s.parity == Parity::Even) t.c_cflag |= PARENB;
  if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
  if (s.flow == Flow::RtsCts) t.c_cflag |= CRTSCTS;
  // The driver does no software flow control: with "xonxoff" the sender obeys XON/XOFF itself.
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  const speed_t speed = speed_constant(s.baud);
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
}

namespace {

void set_up(int fd, const Settings& s) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) fail_os({"setting up " + s.port, "tcgetattr"}, errno);
  line_settings(t, s);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) fail_os({"setting up " + s.port, "tcsetattr"}, errno);
  ::tcflush(fd, TCIFLUSH);
}

struct Pauses {
  std::atomic<bool>& paused;
  unsigned count = 0;
};

// Reads what the cutter sent: XON clears the pause, XOFF sets it (counted when it was clear).
void read_flow(int fd, Pauses& p) {
  uint8_t buf[256];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      fail_os({"reading the serial port"}, errno);
    }
    for (ssize_t k = 0; k < n; ++k) {
      if (buf[k] == kXon) p.paused.store(false);
      if (buf[k] == kXoff) {
        if (!p.paused.exchange(true)) ++p.count;
      }
    }
  }
}

[[noreturn]] void stalled(const Serial& serial) {
  throw Error(fmt::format("the cutter on {} took nothing for {} s", serial.settings().port,
                          std::chrono::duration_cast<std::chrono::seconds>(serial.limits().stall_timeout).count()));
}

}  // namespace

Receipt send(const Serial& serial, const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel) {
  const Settings& s = serial.settings();
  const Limits& limits = serial.limits();
  // The system reads a path only up to a NUL, which would open another device than the one named.
  if (s.port.find('\0') != std::string::npos) fail_os({"opening the serial port " + s.port}, EINVAL);
  Port port;
  port.fd = ::open(s.port.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (port.fd < 0) {
    if (errno == EBUSY) throw Error(in_use(s.port));
    fail_os({"opening the serial port " + s.port}, errno);
  }
  if (::flock(port.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw Error(in_use(s.port));
    fail_os({"locking " + s.port}, errno);
  }
  if (::ioctl(port.fd, TIOCEXCL) != 0) fail_os({fmt::format("taking {} for Tavelon alone (TIOCEXCL)", s.port)}, errno);
  port.exclusive = true;
  set_up(port.fd, s);

  const auto char_time = std::chrono::duration_cast<Clock::duration>(character_time(s));
  const bool xonxoff = s.flow == Flow::XonXoff;
  const uint64_t total = cut_bytes(cut);
  uint64_t sent = 0;
  Pauses pauses{serial.paused()};
  pauses.paused.store(false);
  // However the page loop ends, the send is no longer held.
  struct Unpause {
    std::atomic<bool>& flag;
    ~Unpause() { flag.store(false); }
  } unpause{pauses.paused};

  auto last_progress = Clock::now();
  for (const auto& f : cut.files) {
    if (f.data.empty()) continue;
    auto next_write = Clock::now();
    last_progress = next_write;
    size_t offset = 0;
    while (offset < f.data.size()) {
      if (cancel.load()) throw Cancelled(sent, total);
      if (xonxoff) read_flow(port.fd, pauses);
      if (Clock::now() - last_progress > limits.stall_timeout) stalled(serial);
      const auto now = Clock::now();
      if (xonxoff && pauses.paused.load()) {
        wait_port(port.fd, true, false, kLongestWaitMs);
        continue;
      }
      if (now < next_write) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_write - now).count();
        // Only a sender that reads the port wakes on input; the others would spin on unread bytes.
        wait_port(port.fd, xonxoff, false, static_cast<int>(std::min<int64_t>(left, kLongestWaitMs)));
        continue;
      }
      const size_t n = std::min(limits.chunk_bytes, f.data.size() - offset);
      const ssize_t w = ::write(port.fd, f.data.data() + offset, n);
      if (w <= 0) {
        if (w == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
          wait_port(port.fd, xonxoff, true, kLongestWaitMs);
          continue;
        }
        fail_os({"writing to " + s.port}, errno);
      }
      offset += static_cast<size_t>(w);
      sent += static_cast<uint64_t>(w);
      progress(progress_fraction(sent, total));
      next_write = now + static_cast<int64_t>(w) * char_time;
      last_progress = Clock::now();
    }
  }

  // Bytes handed to the driver are not yet on the line: the send is done only once its output
  // queue is empty (a cutter holding CTS low keeps it full until the stall limit). A queue that
  // can't be asked is a port that went (hung up, unplugged) with the bytes still in it.
  int queued_before = -1;
  for (;;) {
    int queued = 0;
    if (::ioctl(port.fd, TIOCOUTQ, &queued) != 0) fail_os({"writing to " + s.port}, errno);
    if (queued <= 0) break;
    if (cancel.load()) throw Cancelled(sent, total);
    if (xonxoff) read_flow(port.fd, pauses);
    if (queued != queued_before) last_progress = Clock::now();
    queued_before = queued;
    if (Clock::now() - last_progress > limits.stall_timeout) stalled(serial);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(queued * char_time).count();
    wait_port(port.fd, false, false, static_cast<int>(std::min<int64_t>(wait, kLongestWaitMs)));
  }

  Receipt receipt{{}, s.port, {}, sent};
  if (pauses.count == 1) receipt.notes.push_back("the cutter paused the send once (XOFF)");
  if (pauses.count > 1) receipt.notes.push_back(fmt::format("the cutter paused the send {} times (XOFF)", pauses.count));
  return receipt;
}

}  // namespace unix

}  // namespace corvel_core::cutter::transport::serial
