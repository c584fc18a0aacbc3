// core/cutter/transport/spec.hpp: the `transport` table of a cutter description.
//
//   TransportSpec  where a cutter's cuts go: one of six kinds, in the order of TransportKind
//                  (File, Share, TcpRaw, Serial, OsQueue, Simulator), each with its settings
//                  and their defaults; kind() gives the TransportKind of the variant.
//   open           makes the transport the description names (never fails; settings are checked when
//                  the transport is used). Declared here, built with the transports.
//   debug_text     the one-line form naming the variant and every field ("TcpRaw { host:
//                  \"10.0.0.5\", port: 9100 }"); the desktop compares it to tell changes.
//
// Stored form (TOML/JSON): a table with `kind` = "file", "share", "tcp-raw", "serial",
// "os-queue" or "simulator" (exact spelling). Share, tcp-raw, serial and os-queue refuse keys
// they do not know; file and simulator ignore every other key. Values are not checked further
// here (the cutter description reader checks the share name and the serial settings).
//
// Light on purpose: includes none of the transports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "core/cutter/transport/kind.hpp"
#include "core/cutter/transport/serial_settings.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::cutter::transport {

class Transport;
struct OpenContext;

struct TransportSpec {
  struct File {
    bool operator==(const File&) const = default;
  };
  struct Share {
    std::string path;                // the share folder; empty: not set
    std::string name = "{code}.plt";  // file-name template; "{code}" is the page's job code
    bool atomic = true;              // write under a temporary name, rename when complete
    bool write_on_rip = false;       // the job runner delivers the cut right after the RIP
    bool operator==(const Share&) const = default;
  };
  struct TcpRaw {
    std::string host;     // empty: not set
    uint16_t port = 9100;  // 0: not set
    bool operator==(const TcpRaw&) const = default;
  };
  struct Serial {
    std::string port;  // device path; empty: not set
    uint32_t baud = 9600;
    uint8_t data_bits = 8;
    serial::Parity parity = serial::Parity::None;
    uint8_t stop_bits = 1;
    serial::Flow flow = serial::Flow::None;
    bool operator==(const Serial&) const = default;
  };
  struct OsQueue {
    std::string queue;  // the print queue's name; empty: not set
    bool operator==(const OsQueue&) const = default;
  };
  struct Simulator {
    bool operator==(const Simulator&) const = default;
  };
  // In the order of TransportKind: the index is the kind.
  using Variant = std::variant<File, Share, TcpRaw, Serial, OsQueue, Simulator>;

  Variant value;

  TransportSpec() = default;
  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V>>>
  TransportSpec(V v) : value(std::move(v)) {}  // NOLINT: a variant converts implicitly

  TransportKind kind() const { return static_cast<TransportKind>(value.index()); }
  template <class V>
  const V* get() const {
    return std::get_if<V>(&value);
  }

  // The transport this describes; it copies what it needs and keeps no reference to it.
  std::unique_ptr<Transport> open(const OpenContext& context) const;

  bool operator==(const TransportSpec&) const = default;
};

// The stored spelling of a kind: "file", "share", "tcp-raw", "serial", "os-queue", "simulator".
std::string_view kind_word(TransportKind kind);

std::string debug_text(const TransportSpec& spec);

}  // namespace corvel_core::cutter::transport

namespace vask_base {

template <>
struct Codec<corvel_core::cutter::transport::TransportSpec> {
  static void read(const Node& n, corvel_core::cutter::transport::TransportSpec& v, const Reader& r);
  static Node write(const corvel_core::cutter::transport::TransportSpec& v);
  static std::string expected() { return "internally tagged enum TransportSpec"; }
};

}  // namespace vask_base
