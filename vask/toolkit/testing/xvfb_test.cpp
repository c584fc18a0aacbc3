// The virtual X server's DISPLAY lasts as long as the server: a test that made its server
// current leaves the next test the display it found, set or not.
#include "vask/toolkit/testing/xvfb.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace vask_toolkit::testing {
namespace {

std::optional<std::string> display() {
  const char* d = std::getenv("DISPLAY");
  return d ? std::optional<std::string>(d) : std::nullopt;
}

TEST(Xvfb, DisplayIsPutBackWhenTheServerStops) {
  const std::optional<std::string> outside = display();
  for (const std::optional<std::string>& before : {std::optional<std::string>(":4242"), std::optional<std::string>()}) {
    SCOPED_TRACE(before.value_or("unset"));
    before ? setenv("DISPLAY", before->c_str(), 1) : unsetenv("DISPLAY");
    {
      const auto x = Xvfb::start();
      if (!x) break;
      x->make_current();
      x->make_current();  // twice still remembers the display from before the first
      EXPECT_EQ(display(), x->display());
    }
    EXPECT_EQ(display(), before);
  }
  // Set by someone else meanwhile, DISPLAY is left as they set it.
  bool started = false;
  {
    const auto x = Xvfb::start();
    if (x) {
      started = true;
      x->make_current();
      setenv("DISPLAY", ":4243", 1);
    }
  }
  if (started) {
    EXPECT_EQ(display(), ":4243");
  }
  outside ? setenv("DISPLAY", outside->c_str(), 1) : unsetenv("DISPLAY");
}

}  // namespace
}  // namespace vask_toolkit::testing
