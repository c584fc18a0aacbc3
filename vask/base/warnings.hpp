// vask/base/warnings.hpp: what a reader notices but doesn't refuse (a key no record names, a
// value its consumer will clamp), handed to whoever shows the user the file's use.
//
//   warn           one warning text to this thread's sink; without a sink it is dropped
//   WarningScope   installs a sink for this thread for its lifetime (the one it replaces comes
//                  back when it ends)
//   WarningList    a scope that keeps each text once, in the order first seen
//
// A sink is per thread: a worker that loads a file again warns nobody unless it asks to.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vask_base {

void warn(const std::string& text);

class WarningScope {
 public:
  explicit WarningScope(std::function<void(const std::string&)> sink);
  ~WarningScope();
  WarningScope(const WarningScope&) = delete;
  WarningScope& operator=(const WarningScope&) = delete;

 private:
  friend void warn(const std::string& text);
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
