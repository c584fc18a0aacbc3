// vask/base/warnings.hpp: what a reader notices but doesn't refuse (a key no record names, a
// value its consumer will clamp), handed to whoever shows the user the file's use.
//
//   warn           one warning text to this thread's sink; without a sink it is dropped
//   WarningScope   installs a sink for this thread for its lifetime (the one it replaces comes
//                  back when it ends)
//   WarningList    a scope that keeps each text once, in the order first seen
//   current_sink   this thread's sink, for a thread it starts to install in a scope of its own
//
// A sink is per thread: a worker that loads a file again warns nobody unless it asks to. A
// sink handed to another thread is called from both: it locks what it keeps, and it must
// outlive the other thread's scope.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vask_base {

void warn(const std::string& text);

// The innermost sink in force on this thread; without one, a sink that drops every text.
std::function<void(const std::string&)> current_sink();

class WarningScope {
 public:
  explicit WarningScope(std::function<void(const std::string&)> sink);
  ~WarningScope();
  WarningScope(const WarningScope&) = delete;
  WarningScope& operator=(const WarningScope&) = delete;

 private:
  friend void warn(const std::string& text);
  friend std::function<void(const std::string&)> current_sink();
  std::function<void(const std::string&)> sink_;
  WarningScope* previous_;
};

class WarningList {
 public:
  WarningList();
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  std::vector<std::string> texts_;
  WarningScope scope_;
};

}  // namespace vask_base
