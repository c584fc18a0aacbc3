/*
 * The handler records a signal in file-wide atomics; flag and seen expose one for polling, and
 * end_if_stopped reads the other to end the process by that signal.
 */
#include "cli/stop_signal.hpp"

#include <pthread.h>

#include <cstdio>
#include <memory>

namespace corvel {

namespace {
std::atomic<bool> stop_seen{false};
std::atomic<int> stop_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void on_stop_signal(int sig) {
  // The number goes first, so code that sees the flag set also finds a nonzero signal.
  stop_signal.store(sig);
  stop_seen.store(true);
}
}  // namespace

StopOnSignal::StopOnSignal() {
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  // The first delivery restores that signal's default action, so repeating it ends the process.
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (size_t k = 0; k < std::size(kSignals); ++k) ::sigaction(kSignals[k], &sa, &before_[k]);
}

StopOnSignal::~StopOnSignal() {
  for (size_t k = 0; k < std::size(kSignals); ++k) ::sigaction(kSignals[k], &before_[k], nullptr);
}

corvel_core::pipeline::CancelFlag StopOnSignal::flag() const { return {std::shared_ptr<void>(), &stop_seen}; }

const std::atomic<bool>* StopOnSignal::seen() const { return &stop_seen; }

void StopOnSignal::end_if_stopped() const {
  const int sig = stop_signal.load();
  if (sig == 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  ::signal(sig, SIG_DFL);
  // If blocked, the raised signal would stay pending instead of ending the program.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
}

}  // namespace corvel
