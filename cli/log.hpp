// cli/log.hpp: the program's structured logger.
//
//   Level         TRACE < DEBUG < INFO < WARN < ERROR
//   Filter        directives "level" or "target=level", comma-separated; the most specific
//                 target prefix wins; parse() refuses anything else
//   install       the process-wide logger (text lines or JSON lines on standard error); a
//                 second install is the fatal error "Unable to install global subscriber"
//   event         one log event: level, target, message and key/value fields
//   forward_core  sends the core's job, queue and hot-folder events to this logger
//   format_text / format_json   the two line forms (one line each, no colour codes)
//
// Events before install, or below the filter, are dropped. Any thread; writes are locked.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <span>
#include <vector>

#include <fmt/format.h>

namespace corvel::log {

enum class Level : uint8_t { Trace, Debug, Info, Warn, Error };

// The variable that holds the filter directives.
inline constexpr const char* kFilterVar = "CORVEL_LOG";

std::string_view level_name(Level l);

class Filter {
 public:
  static std::optional<Filter> parse(std::string_view directives);
  // kFilterVar's value when it parses, else "info".
  static Filter from_env();
  bool enabled(Level level, std::string_view target) const;

 private:
  Level default_ = Level::Info;
  bool off_ = false;
  struct Directive {
    std::string target;
    Level level;
    bool off;
  };
  std::vector<Directive> directives_;
};

struct Field {
  std::string_view key;
  std::string value;
};

struct Event {
  Level level;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
};

// stamp is RFC 3339 UTC with microseconds.
std::string format_text(const Event& e, std::string_view stamp);
std::string format_json(const Event& e, std::string_view stamp);

void install(Filter filter, bool json);
void event(const Event& e);
// Installs the core's log sink (core/jobs/log.hpp) forwarding to event().
void forward_core();

inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event({Level::Info, target, message, std::span<const Field>(fields.begin(), fields.size())});
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  event({Level::Debug, target, message, std::span<const Field>(fields.begin(), fields.size())});
}

}  // namespace corvel::log
