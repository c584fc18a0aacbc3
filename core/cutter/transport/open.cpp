// TransportSpec::open: the one place that knows every transport.
#include <fmt/format.h>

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
  (void)context;
  return std::make_unique<Unavailable>(kind());
}

}  // namespace corvel_core::cutter::transport
