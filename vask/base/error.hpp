// vask/base/error.hpp: the one error model of the system.
//
//   Error         a failure with a chain of context messages, outermost first.
//   Cancelled     a cancelled operation; its own type, never a message to compare.
//   with_context  runs a callable and adds one context layer to any failure it throws.
//   io_error      the system's text for an errno ("No such file or directory (os error 2)").
//
// The chain renders on one line with the messages joined by ": ". Subsystems with fixed
// failure texts (PRN reading, theme and cutter validation) derive from Error and add a kind,
// so callers can tell them apart by type while the one-line rendering stays the same.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vask_base {

class Error : public std::exception {
 public:
  explicit Error(std::string message);
  // A root message with one or more context layers, outermost first.
  Error(std::vector<std::string> chain);

  template <class... Args>
  static Error format(fmt::format_string<Args...> f, Args&&... args) {
    return Error(fmt::format(f, std::forward<Args>(args)...));
  }

  // Adds an outer layer ("parsing printer config P"); the rendering becomes "outer: inner...".
  Error& add_context(std::string outer);

  // Outermost first; the last entry is the root cause.
  const std::vector<std::string>& chain() const { return chain_; }
  // The root cause alone.
  const std::string& root() const { return chain_.back(); }
  // The outermost message alone (the `{}` form of the original system's errors).
  const std::string& outer() const { return chain_.front(); }
  // The whole chain on one line, messages joined by ": ".
  const std::string& display() const { return rendered_; }
  const char* what() const noexcept override { return rendered_.c_str(); }

 private:
  void render();
  std::vector<std::string> chain_;
  std::string rendered_;
};

// A cancelled operation. Context layers may be added like any error, but callers test the type.
class Cancelled : public Error {
 public:
  Cancelled() : Error("cancelled") {}
  explicit Cancelled(std::string message) : Error(std::move(message)) {}
};

// The system's text for an OS error number: strerror text and " (os error N)".
std::string io_error(int errnum);
// An Error carrying io_error(errnum).
Error os_error(int errnum);

// Runs f(); an Error it throws gets `context` as a new outer layer and keeps its dynamic
// type; any other std::exception becomes an Error of its what() text under `context`.
template <class F>
auto with_context(std::string_view context, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (Error& e) {
    e.add_context(std::string(context));
    throw;
  } catch (const std::exception& e) {
    throw Error({std::string(context), e.what()});
  }
}

}  // namespace vask_base
