// core/cutter/transport/sim.hpp: the simulator transport, standing in for a cutter.
//
//   SimRun              one simulated page: its simulation, job code, page index, byte count
//                       and the tally of what its parser skipped.
//   SimRuns             the mutex-guarded list of runs, shared with whoever keeps a handle.
//   SimulatorTransport  reads each encoded page back with the parser of the cutter's language,
//                       times it from the motion figures, plays it out at `pace` (0 or less:
//                       at once) with progress as on the machine, notes "page {}: {} s, {} m
//                       cut, {} lifts" and appends a run per page. Status is always ready.
//
// During play-out the send sleeps in 10 ms steps and reads the cancel flag before each.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/cutter/caps.hpp"
#include "core/cutter/sim/sim.hpp"
#include "core/cutter/transport/transport.hpp"

namespace corvel_core::cutter::transport::sim {

struct SimRun {
  cutter::sim::Simulation simulation;
  std::optional<std::string> code;
  size_t page = 0;
  size_t bytes = 0;
  std::map<std::string, uint64_t, std::less<>> skipped;
};

struct SimRuns {
  std::mutex mutex;
  std::vector<SimRun> runs;  // guarded by mutex; only grows here
};

class SimulatorTransport final : public Transport {
 public:
  SimulatorTransport(caps::CutterCaps caps, cutter::sim::Motion motion)
      : caps(std::move(caps)), motion(motion), runs(std::make_shared<SimRuns>()) {}

  TransportKind kind() const override { return TransportKind::Simulator; }
  // Fails with "the simulator couldn't read page {} as {}" for a page file with bytes but no
  // commands, with the simulation's motion error, or with Cancelled.
  Receipt send(const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel) override;
  DeviceStatus status() const override { return {DeviceStatus::Ready, {}}; }

  caps::CutterCaps caps;
  cutter::sim::Motion motion;
  std::shared_ptr<SimRuns> runs;
  double pace = 0;  // play-out time scale; set before sending, not while a send runs
};

}  // namespace corvel_core::cutter::transport::sim
