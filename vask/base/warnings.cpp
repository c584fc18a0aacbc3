/*
 * Links each thread's scopes into a stack through previous_, with a thread-local pointer to the
 * innermost. Construction pushes, destruction pops and warn delivers to the top, so scopes must
 * end in reverse order of their start.
 */
#include "vask/base/warnings.hpp"

#include <algorithm>
#include <utility>

namespace vask_base {
namespace {
thread_local WarningScope* current_scope = nullptr;
}  // namespace

WarningScope::WarningScope(std::function<void(const std::string&)> sink)
    : sink_(std::move(sink)), previous_(current_scope) {
  current_scope = this;
}

WarningScope::~WarningScope() { current_scope = previous_; }

void warn(const std::string& text) {
  WarningScope* s = current_scope;
  if (!s) return;
  // The sink may load a file itself; what that warns goes to the scope outside.
  current_scope = s->previous_;
  try {
    s->sink_(text);
  } catch (...) {
    // Put back on a throw too, or later warnings would pass this scope by.
    current_scope = s;
    throw;
  }
  current_scope = s;
}

std::function<void(const std::string&)> current_sink() {
  if (!current_scope) return [](const std::string&) {};
  return current_scope->sink_;
}

WarningList::WarningList()
    : scope_([this](const std::string& text) {
        if (std::find(texts_.begin(), texts_.end(), text) == texts_.end()) texts_.push_back(text);
      }) {}

}  // namespace vask_base
