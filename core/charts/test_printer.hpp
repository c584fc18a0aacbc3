// core/charts/test_printer.hpp: printer descriptions and an ink shaper made in code for the
// chart and calibration tests.
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "core/config/printer.hpp"
#include "core/curves/shaper.hpp"

namespace corvel_core::charts::testing {

// A printer with the given (name, ink) channels at xdpi × ydpi.
inline config::PrinterConfig printer_with(const std::vector<std::pair<std::string, std::string>>& channels,
                                          uint32_t xdpi = 720, uint32_t ydpi = 720, bool mirror = false) {
  std::string toml = fmt::format(
      "name = \"Test\"\n[prn]\nmagic = \"TEST\"\nxdpi = {}\nydpi = {}\npasses = 4\nfield_0x28 = 1\n", xdpi, ydpi);
  for (const auto& [name, ink] : channels) toml += fmt::format("[[channels]]\nname = \"{}\"\nink = \"{}\"\n", name, ink);
  toml += fmt::format(
      "[roll]\nroll_width_mm = 600.0\nprintable_width_mm = 584.0\nleft_offset_mm = 8.0\nmargin_top_mm = 10.0\n"
      "margin_bottom_mm = 15.0\nitem_gap_mm = 4.0\n[output]\nmirror = {}\n"
      "[drops]\nlevel_volume_pl = [3.5, 7.0, 12.0]\nlevel_strength = [0.35, 0.6, 1.0]\nmedium_start = 0.3\n"
      "large_start = 0.55\nwhite_level = 3\n",
      mirror);
  return config::PrinterConfig::parse(toml);
}

inline config::PrinterConfig cmyk() {
  return printer_with({{"C", "cyan"}, {"M", "magenta"}, {"Y", "yellow"}, {"K", "black"}});
}

inline config::PrinterConfig cmykw_orange() {
  return printer_with(
      {{"C", "cyan"}, {"M", "magenta"}, {"Y", "yellow"}, {"K", "black"}, {"White", "white"}, {"Orange", "orange"}});
}

// A shaper that leaves every ink as it is: no limits, no curves.
inline curves::InkShaper identity_shaper() { return curves::InkShaper::with_extras(config::InkLimits{}, nullptr, {}); }

}  // namespace corvel_core::charts::testing
