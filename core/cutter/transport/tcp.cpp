#include "core/cutter/transport/tcp.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <linux/sockios.h>  // SIOCOUTQ
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/utf8.hpp"

namespace corvel_core::cutter::transport::tcp {

using Clock = std::chrono::steady_clock;
using vask_base::Error;

namespace {

const std::string kNotSet = "No network address is set for this cutter: enter its address and port on the Cut tab.";

// Typed text: a host of only Unicode white space (a no-break space) is as unset as an empty one.
std::string trimmed(std::string_view s) { return std::string(vask_base::trim_white_space(s)); }

// Closes the descriptor on every way out.
struct Socket {
  int fd;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits for a non-blocking connect; gives 0 or the errno of the failure (ETIMEDOUT at the deadline).
int finish_connect(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) return ETIMEDOUT;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
  }
}

}  // namespace

std::string RawTcp::target() const { return fmt::format("{}:{}", host_, port_); }

std::vector<Address> RawTcp::addresses() const {
  if (trimmed(host_).empty() || port_ == 0) throw Error(kNotSet);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // The resolver reads the name only up to a NUL; the rest of the host as written would be
  // dropped and another host reached.
  if (host_.find('\0') != std::string::npos) throw Error({"looking up " + target(), gai_strerror(EAI_NONAME)});
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port_);
  const int rc = ::getaddrinfo(host_.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    const std::string reason = rc == EAI_SYSTEM ? vask_base::io_error(errno) : std::string(gai_strerror(rc));
    throw Error({"looking up " + target(), reason});
  }
  std::vector<Address> out;
  for (const addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address x;
    std::memcpy(&x.addr, a->ai_addr, a->ai_addrlen);
    x.len = a->ai_addrlen;
    out.push_back(x);
  }
  ::freeaddrinfo(list);
  if (out.empty()) throw Error(host_ + " has no address");
  return out;
}

int RawTcp::connect(const std::vector<Address>& addresses, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  int last = ETIMEDOUT;
  for (const auto& a : addresses) {
    if (Clock::now() >= deadline) break;
    const int fd = ::socket(a.addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      last = errno;
      continue;
    }
    int err = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) != 0) {
      err = errno == EINPROGRESS ? finish_connect(fd, deadline) : errno;
    }
    if (err == 0) {
      // Blocking from here on: the send time-out (SO_SNDTIMEO) bounds each call.
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
      err = errno;
    }
    ::close(fd);
    last = err;
  }
  throw Error(vask_base::io_error(last));
}

void RawTcp::send_file(const std::vector<Address>& addresses, const std::vector<uint8_t>& data,
                       const Progress& progress, const std::atomic<bool>& cancel, uint64_t& sent,
                       uint64_t total) const {
  Socket s{-1};
  try {
    s.fd = connect(addresses, limits_.connect_timeout);
  } catch (Error& e) {
    e.add_context(fmt::format("The cutter at {} didn't take a connection", target()));
    throw;
  }
  const int one = 1;
  (void)::setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // best effort
  const auto call_us = std::chrono::duration_cast<std::chrono::microseconds>(limits_.send_call).count();
  timeval tv{static_cast<time_t>(call_us / 1000000), static_cast<suseconds_t>(call_us % 1000000)};
  if (::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) throw vask_base::os_error(errno);

  for (size_t offset = 0; offset < data.size();) {
    const size_t block = std::min(kBlockBytes, data.size() - offset);
    size_t done = 0;
    auto last_progress = Clock::now();
    while (done < block) {
      if (cancel.load()) {
        ::shutdown(s.fd, SHUT_RDWR);
        throw Cancelled(sent, total);
      }
      const ssize_t n = ::send(s.fd, data.data() + offset + done, block - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
        last_progress = Clock::now();
        continue;
      }
      if (n == 0) throw Error(fmt::format("the cutter at {} closed the connection", target()));
      const int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ETIMEDOUT) {
        if (Clock::now() - last_progress > limits_.stall_timeout) throw stalled();
        continue;
      }
      // The cutter went away in the middle of the file. A send here never takes zero bytes: a
      // closed cutter shows as a reset or a broken pipe, named as the wait after the last byte
      // names it, so one cutter's close reads the same whether it lands mid-file or after it.
      if (err == EPIPE || err == ECONNRESET)
        throw Error(fmt::format("the cutter at {} closed the connection", target()));
      throw Error({fmt::format("sending to {}", target()), vask_base::io_error(err)});
    }
    offset += block;
    sent += block;
    progress(progress_fraction(sent, total));
  }
  ::shutdown(s.fd, SHUT_WR);  // the cutter sees the file's end; a failure changes nothing
  wait_until_taken(s.fd, cancel, sent, total);
}

Error RawTcp::stalled() const {
  return Error(fmt::format("the cutter at {} took nothing for {} s", target(),
                           std::chrono::duration_cast<std::chrono::seconds>(limits_.stall_timeout).count()));
}

namespace {

// Bytes of the connection not yet acknowledged by the far end, sent or not (the FIN counts as
// one); -1 where the system can't tell.
int64_t unacknowledged(int fd) {
#ifdef SIOCOUTQ
  int queued = 0;
  if (::ioctl(fd, SIOCOUTQ, &queued) == 0) return queued;
#else
  (void)fd;
#endif
  return -1;
}

}  // namespace

// The bytes handed to the socket are only queued, and a cut that fits the buffers of the two
// ends is acknowledged by the cutter's system whether or not the cutter reads a byte of it. So a
// file counts as sent only once the cutter has closed its end with every byte acknowledged; a
// cutter that closes without reading resets the connection instead. Until then the send waits
// while bytes are still being acknowledged, and fails once none have been and the cutter hasn't
// closed for the stall limit. What the cutter says meanwhile is dropped unread.
void RawTcp::wait_until_taken(int fd, const std::atomic<bool>& cancel, uint64_t sent, uint64_t total) const {
  const auto dropped = [&] { return Error(fmt::format("the cutter at {} closed the connection", target())); };
  auto last_progress = Clock::now();
  int64_t queued = unacknowledged(fd);
  bool peer_closed = false;
  for (;;) {
    if (cancel.load()) {
      ::shutdown(fd, SHUT_RDWR);
      throw Cancelled(sent, total);
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0) {
      if (err == ECONNRESET || err == EPIPE) throw dropped();
      throw Error({fmt::format("sending to {}", target()), vask_base::io_error(err)});
    }
    const int64_t now_queued = unacknowledged(fd);
    if (now_queued < queued) last_progress = Clock::now();
    queued = now_queued;
    if (peer_closed && queued <= 0) return;  // it took every byte, then closed
    const auto idle = Clock::now() - last_progress;
    if (idle > limits_.stall_timeout) {
      if (peer_closed) throw dropped();  // closed with bytes it never took
      throw stalled();
    }
    if (peer_closed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(limits_.stall_timeout - idle).count();
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::clamp<int64_t>(left, 1, 100))) <= 0) continue;
    uint8_t buf[512];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0) {
      peer_closed = true;
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    if (errno == ECONNRESET || errno == EPIPE) throw dropped();
    throw Error({fmt::format("sending to {}", target()), vask_base::io_error(errno)});
  }
}

Receipt RawTcp::send(const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel) {
  const std::vector<Address> addrs = addresses();
  const uint64_t total = cut_bytes(cut);
  uint64_t sent = 0;
  for (const auto& f : cut.files) {
    if (cancel.load()) throw Cancelled(sent, total);
    send_file(addrs, f.data, progress, cancel, sent, total);
  }
  return Receipt{{}, target(), {}, sent};
}

DeviceStatus RawTcp::status() const {
  std::vector<Address> addrs;
  try {
    addrs = addresses();
  } catch (const Error& e) {
    if (!trimmed(host_).empty() && port_ != 0) return {DeviceStatus::NotThere, e.display()};
    return {DeviceStatus::NotSet, e.outer()};
  }
  try {
    const Socket s{connect(addrs, limits_.status_connect)};
    ::shutdown(s.fd, SHUT_RDWR);
  } catch (const Error& e) {
    return {DeviceStatus::NotThere, fmt::format("{}: {}", target(), e.display())};
  }
  return {DeviceStatus::Ready, ""};
}

}  // namespace corvel_core::cutter::transport::tcp
