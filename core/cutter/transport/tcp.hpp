// core/cutter/transport/tcp.hpp: the raw TCP transport (kind "tcp-raw").
//
//   RawTcp     sends each file of a cut over a connection of its own, as a plain byte stream
//              (no framing, no reply read), shutting the sending side after the file's last
//              byte and then waiting until the cutter has taken every byte and closed its end:
//              a cutter that drops the connection without taking the file, or takes nothing for
//              the stall limit, fails the send. Status opens a short test connection and sends
//              nothing.
//   Limits     the time limits: connect_timeout 5 s, stall_timeout 60 s, send_call 100 ms,
//              status_connect 1 s (tests shorten them).
//
// "{host}:{port}" (the host as written) names the cutter in messages and is the receipt's target.
// A name that resolves to several addresses is tried address by address within the connect
// limit. Sends use MSG_NOSIGNAL: a cutter that drops the connection never raises SIGPIPE.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cutter/transport/transport.hpp"

namespace corvel_core::cutter::transport::tcp {

struct Limits {
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds stall_timeout{60000};
  std::chrono::milliseconds send_call{100};
  std::chrono::milliseconds status_connect{1000};
};

inline constexpr size_t kBlockBytes = 4096;

struct Address {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

class RawTcp final : public Transport {
 public:
  RawTcp(std::string host, uint16_t port, Limits limits = {})
      : host_(std::move(host)), port_(port), limits_(limits) {}

  TransportKind kind() const override { return TransportKind::RawTcp; }
  Receipt send(const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel) override;
  DeviceStatus status() const override;

  // The addresses of host:port in the resolver's order: "No network address is set …",
  // "looking up {host}:{port}" over the resolver's reason, "{host} has no address".
  std::vector<Address> addresses() const;
  // A connected socket (blocking, close-on-exec) to the first address that takes the connection
  // within `limit` overall; else an OS error of the last attempt (the caller adds its context).
  static int connect(const std::vector<Address>& addresses, std::chrono::milliseconds limit);

  std::string target() const;

 private:
  void send_file(const std::vector<Address>& addresses, const std::vector<uint8_t>& data, const Progress& progress,
                 const std::atomic<bool>& cancel, uint64_t& sent, uint64_t total) const;
  void wait_until_taken(int fd, const std::atomic<bool>& cancel, uint64_t sent, uint64_t total) const;
  vask_base::Error stalled() const;

  std::string host_;
  uint16_t port_;
  Limits limits_;
};

}  // namespace corvel_core::cutter::transport::tcp
