/*
 * Turns plain flags, numbers and names into the toolbar's texts and its cut command; no state is
 * shared, so a result depends on the arguments alone.
 */
#include <fmt/format.h>

#include "gui/panels/toolbar.hpp"

namespace corvel_gui::panels {

std::optional<std::string> rip_refusal(bool printer_loaded, size_t placements) {
  // The printer is asked for first: artwork alone can't be RIPped.
  if (!printer_loaded) return "Choose a printer first";
  if (placements == 0) return "Add artwork to the sheet first";
  return std::nullopt;
}

std::string film_readout(double sheet_length_mm, double price_per_m) {
  const double m = sheet_length_mm / 1000;
  // The cost comes from the unrounded metres: 1234.5 mm at 2 gives 2.469, shown as $2.47, where
  // the displayed 1.23 m would give 2.46.
  return fmt::format("{:.2f} m  ${:.2f}", m, m * price_per_m);
}

std::optional<std::string> unverified_tip(const std::vector<std::string>& open_items) {
  if (open_items.empty()) return std::nullopt;
  std::string names;
  for (const auto& n : open_items) {
    if (!names.empty()) names += ", ";
    names += n;
  }
  return fmt::format("{} calibration item{} still open for this printer and film ({}). Click to calibrate.",
                     open_items.size(), open_items.size() == 1 ? "" : "s", names);
}

CutAction cut_action(bool simulate_switch, std::optional<uint8_t> transport) {
  const CutAction simulate{"Simulate cut", "cut.send",
                           "Cut it in Tavelon's simulator (no cutter): the job is then marked cut", false};
  // The switch is tested before the transport, so it wins even over a cutter that takes a file.
  if (simulate_switch) return simulate;
  if (transport && (*transport == 0 || *transport == 1))
    return {"Write cut file", "cut.write", "Write the cut file where the cutter takes it", true};
  if (transport && *transport == 5) return simulate;
  // Kinds 2, 3 and 4 end here, and so does having no cutter at all.
  return {"Send cut", "cut.send", "Send the cut to the cutter", false};
}

}  // namespace corvel_gui::panels
