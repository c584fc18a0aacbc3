/*
 * Converts a TransportSpec to and from its stored table and to its debug text. Reading looks up
 * the kind word in kKinds and uses its position to pick the variant, whose remaining keys are then
 * read through the Record given for that variant. Writing goes the other way: the variant's own
 * table first, then the kind word put in front. All of this rests on kKinds, TransportKind and the
 * variant's alternatives having the same order.
 */
#include "core/cutter/transport/spec.hpp"

#include <array>

#include "core/cutter/tagged.hpp"

namespace vask_base {

using corvel_core::cutter::transport::TransportSpec;

// These strings are the stored keys. Renaming one makes existing descriptions fail to read,
// because deny_unknown then refuses the old key.
template <>
struct Record<TransportSpec::Share> {
  using T = TransportSpec::Share;
  static constexpr std::string_view name = "variant TransportSpec::Share";
  static void fields(Fields<T>& f) {
    f.opt("path", &T::path);
    f.opt("name", &T::name);
    f.opt("atomic", &T::atomic);
    f.opt("write_on_rip", &T::write_on_rip);
    f.deny_unknown();
  }
};

template <>
struct Record<TransportSpec::TcpRaw> {
  using T = TransportSpec::TcpRaw;
  static constexpr std::string_view name = "variant TransportSpec::TcpRaw";
  static void fields(Fields<T>& f) {
    f.opt("host", &T::host);
    f.opt("port", &T::port);
    f.deny_unknown();
  }
};

// The key "port" is text here, a device path, but a number for tcp-raw. They don't clash because
// each kind is read through its own Record.
template <>
struct Record<TransportSpec::Serial> {
  using T = TransportSpec::Serial;
  static constexpr std::string_view name = "variant TransportSpec::Serial";
  static void fields(Fields<T>& f) {
    f.opt("port", &T::port);
    f.opt("baud", &T::baud);
    f.opt("data_bits", &T::data_bits);
    f.opt("parity", &T::parity);
    f.opt("stop_bits", &T::stop_bits);
    f.opt("flow", &T::flow);
    f.deny_unknown();
  }
};

template <>
struct Record<TransportSpec::OsQueue> {
  using T = TransportSpec::OsQueue;
  static constexpr std::string_view name = "variant TransportSpec::OsQueue";
  static void fields(Fields<T>& f) {
    f.opt("queue", &T::queue);
    f.deny_unknown();
  }
};

}  // namespace vask_base

namespace corvel_core::cutter::transport {

namespace {

// The position of a word is its kind: "serial" at index 3 is TransportKind::Serial and the
// variant's fourth alternative. The assert below compares only the counts, so swapping two words
// would still compile and make tables load as the wrong kind.
constexpr std::array<std::string_view, 6> kKinds = {"file", "share", "tcp-raw", "serial", "os-queue", "simulator"};
static_assert(kKinds.size() == std::variant_size_v<TransportSpec::Variant>);

}  // namespace

// Indexes without a range check, so kind has to be one of the enum's values.
std::string_view kind_word(TransportKind kind) { return kKinds[static_cast<size_t>(kind)]; }

std::string debug_text(const TransportSpec& spec) {
  // One overload for each alternative and no catch-all, so a new transport kind won't compile
  // until it has its text here. A new field gives no such error; left out, a change to it would go
  // unseen by whoever compares these texts.
  struct Visit {
    std::string operator()(const TransportSpec::File&) const { return "File"; }
    std::string operator()(const TransportSpec::Share& s) const {
      return DebugText("Share")
          .field("path", debug_str(s.path))
          .field("name", debug_str(s.name))
          .field("atomic", debug_bool(s.atomic))
          .field("write_on_rip", debug_bool(s.write_on_rip))
          .finish();
    }
    std::string operator()(const TransportSpec::TcpRaw& s) const {
      return DebugText("TcpRaw").field("host", debug_str(s.host)).field("port", std::to_string(s.port)).finish();
    }
    // std::to_string takes the uint8_t settings as numbers, so 8 data bits print as "8" and not as
    // a control character.
    std::string operator()(const TransportSpec::Serial& s) const {
      return DebugText("Serial")
          .field("port", debug_str(s.port))
          .field("baud", std::to_string(s.baud))
          .field("data_bits", std::to_string(s.data_bits))
          .field("parity", serial::debug_text(s.parity))
          .field("stop_bits", std::to_string(s.stop_bits))
          .field("flow", serial::debug_text(s.flow))
          .finish();
    }
    std::string operator()(const TransportSpec::OsQueue& s) const {
      return DebugText("OsQueue").field("queue", debug_str(s.queue)).finish();
    }
    std::string operator()(const TransportSpec::Simulator&) const { return "Simulator"; }
  };
  return std::visit(Visit{}, spec.value);
}

}  // namespace corvel_core::cutter::transport

namespace vask_base {

using corvel_core::cutter::read_variant;
using corvel_core::cutter::transport::TransportKind;

void Codec<TransportSpec>::read(const Node& n, TransportSpec& v, const Reader& r) {
  // A table only: the kind and its values by place (an array) are no transport table.
  if (!n.is_table()) r.invalid_type(n, expected());
  // The result holds the position of the kind word in kKinds and the table's other keys. The kind
  // must not stay among those, since the records refuse keys they don't know.
  const auto content =
      corvel_core::cutter::read_tagged(n, r, "kind", corvel_core::cutter::transport::kKinds, "TransportSpec");
  switch (static_cast<TransportKind>(content.variant)) {
    case TransportKind::FileOut: v = TransportSpec::File{}; return;  // its other keys are ignored
    case TransportKind::Share: v = read_variant<TransportSpec::Share>(content.rest, r); return;
    case TransportKind::RawTcp: v = read_variant<TransportSpec::TcpRaw>(content.rest, r); return;
    case TransportKind::Serial: v = read_variant<TransportSpec::Serial>(content.rest, r); return;
    case TransportKind::OsQueue: v = read_variant<TransportSpec::OsQueue>(content.rest, r); return;
    case TransportKind::Simulator: v = TransportSpec::Simulator{}; return;  // its other keys are ignored
  }
}

Node Codec<TransportSpec>::write(const TransportSpec& v) {
  Node out = std::visit(
      [](const auto& x) -> Node {
        using X = std::decay_t<decltype(x)>;
        // These two have no settings and no Record above, so they start from an empty table and
        // are stored as the kind alone.
        if constexpr (std::is_same_v<X, TransportSpec::File> || std::is_same_v<X, TransportSpec::Simulator>)
          return Node::table();
        else return Codec<X>::write(x);
      },
      v.value);
  // Inserted at the front so that kind is the first entry of the table, ahead of the settings.
  out.entries().insert(out.entries().begin(),
                       {"kind", Node::string(std::string(corvel_core::cutter::transport::kind_word(v.kind())))});
  return out;
}

}  // namespace vask_base
