// gui/testing/in_zone.hpp: a time zone for a test's life (TZ set, then put back as it was).
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace corvel_gui {

class InZone {
 public:
  explicit InZone(const char* tz) {
    if (const char* was = std::getenv("TZ")) was_ = was;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~InZone() {
    if (was_) {
      setenv("TZ", was_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  InZone(const InZone&) = delete;
  InZone& operator=(const InZone&) = delete;

 private:
  std::optional<std::string> was_;
};

}  // namespace corvel_gui
