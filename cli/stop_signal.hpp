// cli/stop_signal.hpp: Ctrl-C and SIGTERM during a long command.
//
// While a StopOnSignal lives, SIGINT and SIGTERM only set its flag (a handler may do no more):
// the command stops at its next check and cleans up, then end_if_stopped raises the signal
// again with its default action, so the exit status is the signal's. A second signal ends the
// program at once. One lives at a time.
#pragma once

#include <signal.h>

#include <atomic>
#include <iterator>

#include "core/pipeline/engine.hpp"

namespace corvel {

class StopOnSignal {
 public:
  StopOnSignal();
  ~StopOnSignal();
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

  // The flag a RIP watches; it owns nothing.
  corvel_core::pipeline::CancelFlag flag() const;
  const std::atomic<bool>* seen() const;

  // Once the command has cleaned up: ends the program by the signal that was caught, if any.
  void end_if_stopped() const;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM};
  struct sigaction before_[std::size(kSignals)] {};
};

}  // namespace corvel
