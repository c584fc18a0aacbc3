// TransportSpec::open: the one place that knows every transport.
#include <fmt/format.h>

#include "core/cutter/transport/file.hpp"
#include "core/cutter/transport/spec.hpp"
#include "core/cutter/transport/transport.hpp"
#include "core/cutter/transport/unavailable.hpp"

namespace corvel_core::cutter::transport {

std::string Unavailable::message() const {
  return fmt::format("The {} transport isn't part of this build of Tavelon.", kind_word(kind_));
}

Receipt Unavailable::send(const EncodedCut&, const Progress&, const std::atomic<bool>&) {
  throw vask_base::Error(message());
}

DeviceStatus Unavailable::status() const { return {DeviceStatus::NotSet, message()}; }

std::unique_ptr<Transport> TransportSpec::open(const OpenContext& context) const {
  struct Visit {
    const OpenContext& context;
    std::unique_ptr<Transport> operator()(const File&) const {
      return std::make_unique<file::FileOut>(context.out_dir, context.stem);
    }
    // write_on_rip stays in the spec: the job runner reads it there.
    std::unique_ptr<Transport> operator()(const Share& s) const {
      return std::make_unique<file::Share>(s.path, s.name, s.atomic);
    }
    std::unique_ptr<Transport> operator()(const TcpRaw&) const { return std::make_unique<Unavailable>(TransportKind::RawTcp); }
    std::unique_ptr<Transport> operator()(const Serial&) const { return std::make_unique<Unavailable>(TransportKind::Serial); }
    std::unique_ptr<Transport> operator()(const OsQueue&) const { return std::make_unique<Unavailable>(TransportKind::OsQueue); }
    // The simulator transport is built with the cut simulation; until then it says so.
    std::unique_ptr<Transport> operator()(const Simulator&) const {
      return std::make_unique<Unavailable>(TransportKind::Simulator);
    }
  };
  return std::visit(Visit{context}, value);
}

}  // namespace corvel_core::cutter::transport
