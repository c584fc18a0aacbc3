// gui/panels/toolbar.hpp: the rules behind the app bar's pill and the toolbar's controls,
// kept apart from drawing so they can be checked without a window.
//
//   compact          the toolbar narrows below 1156 points of band width
//   rip_refusal      why "RIP sheet" is disabled, none when it can run
//   film_readout     "{m} m  ${cost}" for a sheet length at a price per metre
//   unverified_tip   the open-calibration pill's tooltip, none without open items
//   cut_action       the cut control's label, command, hover and whether it writes a file
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel_core::layout {
struct Layout;
}

namespace corvel_gui::panels {

// The strip's sheet summary and its RIP line (the percentage rounded down).
std::string sheet_summary(const corvel_core::layout::Layout& layout);
std::string rip_line(std::string_view status, std::string_view message, float fraction);
// A problem's plain sentence for the strip: for a file that can't be read or opened, what
// failed without the chain of why ("Could not read front.png: …" is "Could not read
// front.png."); any other problem whole.
std::string problem_sentence(std::string_view problem);

inline constexpr float kCompactBelow = 1156;
inline bool compact(float available_width) { return available_width < kCompactBelow; }

std::optional<std::string> rip_refusal(bool printer_loaded, size_t placements);

std::string film_readout(double sheet_length_mm, double price_per_m);

std::optional<std::string> unverified_tip(const std::vector<std::string>& open_items);

struct CutAction {
  std::string label, command, hover;
  bool takes_file = false;
};
// `transport`: the loaded cutter's transport kind (FileOut 0, Share 1, RawTcp 2, Serial 3,
// OsQueue 4, Simulator 5), none without a cutter.
CutAction cut_action(bool simulate_switch, std::optional<uint8_t> transport);

}  // namespace corvel_gui::panels
