// core/cutter/transport/unavailable.hpp: the stand-in for a transport this build lacks.
//
//   Unavailable  reports its kind; send fails and status is NotSet, both saying the kind's
//                transport isn't part of this build.
#pragma once

#include "core/cutter/transport/transport.hpp"

namespace corvel_core::cutter::transport {

class Unavailable final : public Transport {
 public:
  explicit Unavailable(TransportKind kind) : kind_(kind) {}
  TransportKind kind() const override { return kind_; }
  Receipt send(const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel) override;
  DeviceStatus status() const override;

 private:
  std::string message() const;
  TransportKind kind_;
};

}  // namespace corvel_core::cutter::transport
