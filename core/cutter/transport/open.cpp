// TransportSpec::open: the one place that knows every transport.
#include <fmt/format.h>

#include "core/cutter/transport/file.hpp"
#include "core/cutter/transport/queue.hpp"
#include "core/cutter/transport/serial.hpp"
#include "core/cutter/transport/sim.hpp"
#include "core/cutter/transport/spec.hpp"
#include "core/cutter/transport/tcp.hpp"
#include "core/cutter/transport/transport.hpp"

namespace corvel_core::cutter::transport {

std::unique_ptr<Transport> TransportSpec::open(const OpenContext& context) const {
  struct Visit {
    const OpenContext& context;
    std::unique_ptr<Transport> operator()(const File&) const {
      return std::make_unique<file::FileOut>(context.out_dir, context.stem);
    }
    // write_on_rip stays in the TransportSpec: the job runner reads it there.
    std::unique_ptr<Transport> operator()(const Share& s) const {
      return std::make_unique<file::Share>(s.path, s.name, s.atomic);
    }
    // Connect within 5 s, give up after 60 s without progress.
    std::unique_ptr<Transport> operator()(const TcpRaw& s) const { return std::make_unique<tcp::RawTcp>(s.host, s.port); }
    // Stall limit 600 s, writes of at most 64 bytes, a fresh paused flag.
    std::unique_ptr<Transport> operator()(const Serial& s) const {
      return std::make_unique<serial::Serial>(
          serial::Settings{s.port, s.baud, s.data_bits, s.parity, s.stop_bits, s.flow});
    }
    std::unique_ptr<Transport> operator()(const OsQueue& s) const { return std::make_unique<queue::OsQueue>(s.queue); }
    // Pace 0: each page is timed and reported at once.
    std::unique_ptr<Transport> operator()(const Simulator&) const {
      return std::make_unique<sim::SimulatorTransport>(context.caps.clone(), context.motion);
    }
  };
  return std::visit(Visit{context}, value);
}

}  // namespace corvel_core::cutter::transport
