/*
 * Decides whether an event passes the filter, renders it as one text or JSON line and writes that
 * line to descriptor 2. Parsing turns the filter text into a default level plus per-target
 * directives, which are then consulted for each event. One mutex-guarded record holds the on
 * switch, the line form and the filter; until installation fills it, events return unwritten.
 * Events from the core arrive through a sink callback that converts them and then takes the same
 * path.
 */
#include "cli/log.hpp"

#include "core/jobs/log.hpp"
#include "vask/product/text.hpp"

#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace corvel::log {
namespace {

struct Installed {
  std::mutex mu;
  bool on = false;
  bool json = false;
  Filter filter = *Filter::parse("info");
};

Installed& installed() {
  static Installed* g = new Installed;  // outlives every thread that may still log at exit
  return *g;
}

// The bool marks "off". The Error paired with it is a placeholder, because Filter::enabled tests
// the off flag before it compares levels. Case is ignored, so "WARN" and "warn" agree.
std::optional<std::pair<Level, bool>> level_word(std::string_view w) {
  std::string s(w);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (s == "trace") return std::pair{Level::Trace, false};
  if (s == "debug") return std::pair{Level::Debug, false};
  if (s == "info") return std::pair{Level::Info, false};
  if (s == "warn") return std::pair{Level::Warn, false};
  if (s == "error") return std::pair{Level::Error, false};
  if (s == "off") return std::pair{Level::Error, true};
  return std::nullopt;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-')) return false;
  return true;
}

// A JSON text is UTF-8: bytes that aren't (a file name, say) go in as U+FFFD.
void json_string(std::string& out, std::string_view raw) {
  const std::string s = vask_product::text::utf8_lossy(raw);
  out += '"';
  // Reading as unsigned keeps UTF-8 bytes of 0x80 and up out of the control-character branch; as
  // negative chars they would compare below 0x20.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) out += fmt::format("\\u{:04x}", c);
        else out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Text fields stay on one line: line ends and other control characters are escaped.
std::string one_line(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n') out += "\\n";
    else if (c < 0x20) out += fmt::format("\\x{:02x}", c);
    else out += static_cast<char>(c);
  }
  return out;
}

std::string now_stamp() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm{};
  gmtime_r(&tv.tv_sec, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long>(tv.tv_usec));
}

}  // namespace

std::string_view level_name(Level l) {
  switch (l) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  bool any = false;
  size_t start = 0;
  // start may equal the size: an empty text, or one ending in a comma, has a last empty piece
  // there. After a last non-empty piece start is size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view d = text.substr(start, end - start);
    while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    start = end + 1;
    if (d.empty()) {
      if (end == text.size()) break;
      continue;
    }
    const size_t eq = d.find('=');
    if (eq == std::string_view::npos) {
      // A level word wins over a target of the same name, so a bare "debug" sets the default
      // level; of several, the last stands.
      if (auto l = level_word(d)) {
        f.default_ = l->first;
        f.off_ = l->second;
      } else if (valid_target(d)) {
        f.directives_.push_back({std::string(d), Level::Trace, false});
      } else {
        return std::nullopt;
      }
    } else {
      const auto target = d.substr(0, eq);
      // Spaces around "=" are not trimmed: "a = info" gives the target "a ", which valid_target
      // refuses, and with it the whole text.
      const auto l = level_word(d.substr(eq + 1));
      if (!l || !valid_target(target)) return std::nullopt;
      f.directives_.push_back({std::string(target), l->first, l->second});
    }
    any = true;
  }
  if (!any) return std::nullopt;
  return f;
}

Filter Filter::from_env() {
  if (const char* v = std::getenv(kFilterVar))
    if (auto f = parse(v)) return *f;
  return *parse("info");
}

// With "a=warn,a::b=debug", target a::b::c matches both and the longer a::b decides, so Debug
// passes. Target a::bc matches only a, because a prefix must end at the target's end or at "::".
// On equal lengths >= lets the later directive win. The default level counts only when no
// directive matches.
bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    const bool prefix = target.substr(0, d.target.size()) == d.target &&
                        (target.size() == d.target.size() || target.substr(d.target.size(), 2) == "::");
    if (prefix && (!best || d.target.size() >= best->target.size())) best = &d;
  }
  if (best) return !best->off && level >= best->level;
  return !off_ && level >= default_;
}

std::string format_text(const Event& e, std::string_view stamp) {
  std::string out = fmt::format("{} {:>5} {}: {}", stamp, level_name(e.level), e.target, one_line(e.message));
  for (const auto& f : e.fields) out += fmt::format(" {}={}", f.key, one_line(f.value));
  out += '\n';
  return out;
}

std::string format_json(const Event& e, std::string_view stamp) {
  std::string out = "{\"timestamp\":";
  json_string(out, stamp);
  out += ",\"level\":";
  json_string(out, level_name(e.level));
  out += ",\"fields\":{\"message\":";
  json_string(out, e.message);
  for (const auto& f : e.fields) {
    out += ',';
    json_string(out, f.key);
    out += ':';
    json_string(out, f.value);
  }
  out += "},\"target\":";
  json_string(out, e.target);
  out += "}\n";
  return out;
}

void install(Filter filter, bool json) {
  Installed& g = installed();
  std::lock_guard lock(g.mu);
  if (g.on) throw std::logic_error("Unable to install global subscriber");
  g.on = true;
  g.json = json;
  g.filter = std::move(filter);
}

void event(const Event& e) {
  Installed& g = installed();
  // Held until the line is written, so lines from different threads don't mix.
  std::lock_guard lock(g.mu);
  if (!g.on || !g.filter.enabled(e.level, e.target)) return;
  const std::string stamp = now_stamp();
  const std::string line = g.json ? format_json(e, stamp) : format_text(e, stamp);
  // write may take only part of the line; the loop resumes after the bytes taken. An error drops
  // the rest without a report.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(2, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void forward_core() {
  corvel_core::jobs::set_log_sink([](const corvel_core::jobs::LogEvent& e) {
    // The event holds only a span over these fields. The vector outlives the call to event, which
    // is enough because the line is written before that returns.
    std::vector<Field> fields;
    fields.reserve(e.fields.size());
    for (const auto& f : e.fields) fields.push_back({f.key, f.value});
    const Level level = e.level == corvel_core::jobs::LogLevel::Error  ? Level::Error
                        : e.level == corvel_core::jobs::LogLevel::Warn ? Level::Warn
                        : e.level == corvel_core::jobs::LogLevel::Info ? Level::Info
                                                                        : Level::Debug;
    event({level, e.target, e.message, fields});
  });
}

}  // namespace corvel::log
