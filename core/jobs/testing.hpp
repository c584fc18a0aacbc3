// core/jobs/testing.hpp: helpers for the jobs tests (header-only).
//
//   entry        a job line with the fields every line needs
//   LogCapture   records the log events of its lifetime
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/jobs/log.hpp"
#include "core/jobs/queue.hpp"

namespace corvel_core::jobs::testing {

inline QueueEntry entry(std::string job) {
  QueueEntry e;
  e.job = std::move(job);
  e.created_utc = "2025-01-31T08:05:09Z";
  e.source = "corvel";
  return e;
}

class LogCapture {
 public:
  LogCapture() {
    old_ = set_log_sink([this](const LogEvent& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
    });
  }
  ~LogCapture() { set_log_sink(std::move(old_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.message);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<LogEvent> events_;
  LogSink old_;
};

}  // namespace corvel_core::jobs::testing
