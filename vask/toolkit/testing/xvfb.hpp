// vask/toolkit/testing/xvfb.hpp: a virtual X server of a test's own.
//
// Xvfb::start runs Xvfb on a free display from a range of the process's own (the next one
// when a display is taken), so tests running at the same time never share one; the server
// stops when the object goes. It gives nothing when
// Xvfb is not installed (the test then skips) and throws when the server does not come up.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

namespace vask_toolkit::testing {

class Xvfb {
 public:
  static std::unique_ptr<Xvfb> start(const std::string& screen = "1280x1024x24");
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }  // ":N"
  // Sets DISPLAY for this process (and the children it starts) until the server stops, when
  // it is put back as it was unless something else has set it since.
  void make_current() const;

 private:
  Xvfb() = default;
  pid_t pid_ = -1;
  std::string display_;
  mutable bool made_current_ = false;
  mutable std::optional<std::string> display_before_;
};

}  // namespace vask_toolkit::testing
