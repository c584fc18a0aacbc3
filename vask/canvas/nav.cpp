/*
 * Builds the navigation settings by starting from the defaults and overwriting what the preference
 * values usably hold. Texts must match exactly; a speed may be a double or an integer.
 */
#include "vask/canvas/nav.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace vask_canvas::nav {

namespace {
using vask_product::prefs::Value;
using vask_product::prefs::Values;

// Null for an absent key and for a value of another kind alike, so both leave the default in
// place.
const std::string* text_at(const Values& values, std::string_view key) {
  const Value* v = values.get(key);
  return v ? std::get_if<std::string>(v) : nullptr;
}
}  // namespace

Navigation Navigation::from_values(const Values& values, const Navigation& defaults) {
  Navigation n = defaults;
  if (const std::string* wheel = text_at(values, "navigation.wheel")) {
    if (*wheel == "pan") n.wheel_pans = true;
    if (*wheel == "zoom") n.wheel_pans = false;
  }
  if (const std::string* dir = text_at(values, "navigation.zoom_direction")) {
    if (*dir == "up_in") n.up_zooms_in = true;
    if (*dir == "up_out") n.up_zooms_in = false;
  }
  double speed = defaults.zoom_speed;
  if (const Value* v = values.get("navigation.zoom_speed")) {
    if (const double* d = std::get_if<double>(v)) {
      speed = *d;
    } else if (const int64_t* i = std::get_if<int64_t>(v)) {
      speed = static_cast<double>(*i);
    } else {
      speed = 0;  // another kind: not a usable speed
    }
  }
  // An absent speed has the default clamped, a refused one returns it unclamped: a default of 9
  // gives 4 or 9.
  n.zoom_speed = std::isfinite(speed) && speed > 0 ? std::clamp(speed, 0.25, 4.0) : defaults.zoom_speed;
  n.modified_wheel_zooms = defaults.modified_wheel_zooms;
  return n;
}

}  // namespace vask_canvas::nav
