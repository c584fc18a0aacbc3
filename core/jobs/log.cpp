#include "core/jobs/log.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace corvel_core::jobs {
namespace {
struct Slot {
  std::mutex mu;
  std::shared_ptr<const LogSink> sink;
};
Slot& slot() {
  static Slot* s = new Slot;  // outlives threads that still log at exit
  return *s;
}
}  // namespace

LogSink set_log_sink(LogSink sink) {
  auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(slot().mu);
  std::shared_ptr<const LogSink> old = std::exchange(slot().sink, std::move(next));
  return old ? *old : LogSink{};
}

void log_event(LogEvent event) {
  std::shared_ptr<const LogSink> sink;
  {
    std::lock_guard lock(slot().mu);
    sink = slot().sink;
  }
  if (!sink) return;
  try {
    (*sink)(event);
  } catch (...) {  // a failing logger must not fail the job that logs
  }
}

}  // namespace corvel_core::jobs
