/*
 * Picks the colours and bar lengths of ink rows from the arguments alone, with no state kept
 * between calls.
 */
#include <algorithm>

#include "gui/panels/last_rip.hpp"

namespace corvel_gui::panels {

Rgb channel_colour(const std::vector<corvel_core::config::ChannelDef>* channels, std::string_view name) {
  if (channels)
    for (const auto& c : *channels)
      if (c.name == name) return c.rgb();
  return {128, 128, 128};
}

Rgb bar_colour(Rgb ink, bool dark) {
  const int sum = ink[0] + ink[1] + ink[2];
  if (!dark && sum > 690) return {190, 190, 190};
  if (dark && sum < 120) return {15, 15, 15};
  return ink;
}

// With no ink at all, 0 / 0.0001 gives 0, where 0 / 0 would be NaN.
double fill_fraction(double ml, double largest) { return std::clamp(ml / std::max(largest, 0.0001), 0.0, 1.0); }

}  // namespace corvel_gui::panels
