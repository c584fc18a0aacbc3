// core/jobs/log.hpp: the log events of jobs, the queue and the hot folders, handed to
// whatever logger the program installs.
//
//   LogLevel, LogField, LogEvent   one event: level, target, message, key/value fields
//   set_log_sink                   the process-wide receiver (none installed: dropped)
//   log_event                      sends one event to it
//
// The core has no logger of its own; each program installs a sink that forwards to its
// logger, tests install one that records. Any thread; the sink runs outside the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel_core::jobs {

enum class LogLevel : uint8_t { Debug, Info, Warn, Error };

struct LogField {
  std::string key;
  std::string value;
};

struct LogEvent {
  LogLevel level = LogLevel::Info;
  std::string target;
  std::string message;
  std::vector<LogField> fields;
};

using LogSink = std::function<void(const LogEvent&)>;

// Returns the sink that was installed before.
LogSink set_log_sink(LogSink sink);
void log_event(LogEvent event);

}  // namespace corvel_core::jobs
