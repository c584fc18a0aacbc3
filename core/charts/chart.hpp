// core/charts/chart.hpp: the calibration test charts, built in memory for one printer.
//
//   Tones / Levels / Fill   what each of the 16 ink slots receives inside a shape: a tone
//                 0..1 screened like artwork, or a drop level 0..3 forced after screening;
//                 an unset slot leaves what earlier shapes put there
//   Shape         one rectangle (mm from the chart's top-left corner), optionally every Nth
//                 pixel only (isolated drops) or masked by a 0/1 bitmap (captions)
//   Patch         one measurable patch: its id in the measurement files, an optional
//                 (channel, percent) target for a non-process ink, the C, M, Y, K percent
//   Chart         name, title, shapes (the title caption first), patches, note, page size
//   ink_slot      a channel's slot: cyan 0, magenta 1, yellow 2, black 3, white 4, every
//                 other kind 5 + the number of earlier such channels, at most 15
//   extra_channels   (channel index, slot) of every channel that is none of C, M, Y, K, W
//   profiling_patches   the 217 C, M, Y, K percent values of the ICC target
//   kChartNames   the eight chart names in their listed order
//   by_name       the chart built for a printer (the shaper serves only icc-target); an
//                 unknown name is `unknown chart "x"; one of channel-id, …`
//
// Charts bypass colour conversion, curves and ink limits: what a chart asks for is what the
// heads fire. Only the ICC target's patches go through the media's ink shaper, so that the
// profile is measured on the inks as production prints them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/config/printer.hpp"
#include "core/curves/shaper.hpp"

namespace corvel_core::charts {

inline constexpr size_t kSlots = 16;

struct Tones {
  std::array<std::optional<float>, kSlots> slot{};
  bool operator==(const Tones&) const = default;
};

struct Levels {
  std::array<std::optional<uint8_t>, kSlots> slot{};
  bool operator==(const Levels&) const = default;
};

using Fill = std::variant<Tones, Levels>;

struct Shape {
  std::optional<uint32_t> every;
  Fill fill;
  double x_mm = 0;
  double y_mm = 0;
  double w_mm = 0;
  double h_mm = 0;
  std::shared_ptr<const std::vector<uint8_t>> mask;  // row-major, mask_width × mask_height
  uint32_t mask_width = 0;
  uint32_t mask_height = 0;
};

struct Patch {
  std::string id;
  std::optional<std::pair<std::string, float>> target;  // (channel name, percent)
  std::array<float, 4> cmyk_percent{};
  bool operator==(const Patch&) const = default;
};

struct Chart {
  std::string name;
  std::string title;
  std::vector<Shape> shapes;
  std::vector<Patch> patches;
  std::string note;
  double width_mm = 0;
  double height_mm = 0;

  // An empty chart holding its title caption: upper-cased, at (3, 2) mm, 3.5 mm high.
  Chart(std::string name, std::string title, std::string note, double width_mm, double height_mm);

  // A caption of `text` at (x, y), h mm high, its width keeping the bitmap's aspect.
  // The default fill is large black drops.
  void caption(std::string_view text, double x_mm, double y_mm, double h_mm);
  void caption(std::string_view text, double x_mm, double y_mm, double h_mm, Fill fill);
  void rect(Fill fill, double x_mm, double y_mm, double w_mm, double h_mm, std::optional<uint32_t> every = {});
};

// Slot of channel `index` (which must be within printer.channels).
size_t ink_slot(const config::PrinterConfig& printer, size_t index);

std::vector<std::pair<size_t, size_t>> extra_channels(const config::PrinterConfig& printer);

std::vector<std::array<float, 4>> profiling_patches();

inline constexpr std::array<std::string_view, 8> kChartNames{
    "channel-id", "orientation", "drop-sizes", "ink-limits",
    "linearization", "white-tests", "icc-target", "hue-sectors"};

Chart by_name(std::string_view name, const config::PrinterConfig& printer, const curves::InkShaper& shaper);

// The builders by_name calls.
Chart channel_id(const config::PrinterConfig& printer);
Chart orientation(const config::PrinterConfig& printer);
Chart drop_sizes(const config::PrinterConfig& printer);
Chart ink_limits(const config::PrinterConfig& printer);
Chart linearization(const config::PrinterConfig& printer, bool white);
Chart white_tests();
Chart icc_target(const curves::InkShaper& shaper, bool white, uint32_t columns, double patch_mm);
Chart hue_sectors(const config::PrinterConfig& printer);

}  // namespace corvel_core::charts
