// core/cutter/transport/kind.hpp: which transport a transport is.
//
//   TransportKind  file, share, raw TCP, serial, the OS print queue, the simulator.
//
// Capabilities list the kinds a cutter is reached by; every transport reports its own.
#pragma once

#include <cstdint>

namespace corvel_core::cutter::transport {

enum class TransportKind : uint8_t { FileOut, Share, RawTcp, Serial, OsQueue, Simulator };

}  // namespace corvel_core::cutter::transport
