// core/config/printer.hpp: printer descriptions, printers/<id>.toml.
//
//   PrnSettings      [prn]      PRN header values and the resolutions list
//   RollSettings     [roll]     film roll geometry (mm) and film price
//   OutputSettings   [output]   how the RIP shapes its output
//   DropModel        [drops]    drop volumes, strengths and breakpoints of the screen
//   PrinterConfig    the whole description: name, the tables above, [[channels]] (ink.hpp),
//                    [cut] (core/cutter/settings.hpp) and an optional default cutter.
//     load           read, parse, validate a file ("reading printer config P", "parsing
//                    printer config P" around the cause; validation errors bare); reading
//                    errors name the file, line and key, and unknown keys and values the RIP
//                    clamps are warned about (vask/base/warnings.hpp)
//     parse / from_table   read from TOML text / an in-memory table, defaults applied, no
//                    validation; from_table with files reads located as load does
//     validate       the rules in a fixed order; the first that fails throws PrinterError
//     serialize      the whole description as a TOML document (cut left out at its defaults)
//     cutter / cutter_in   the printer's cutter: default_cutter from the cutter library (the
//                    data home's and the user's, or the folders given), else the generic cutter
//                    of [cut]; errors under "printer {name}'s default_cutter"
//     cut_bands_mm   the room the cutter's marks need above and below the pieces (mm); a
//                    cutter that doesn't load gives the [cut] bands
//   X::table_value   one table as an in-memory TOML value: every key, keys in byte order,
//                    32-bit floats widened (0.35 as 0.3499999940395355)
//
// Keys that the records do not name are ignored; a float key also takes an integer.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/ink.hpp"
#include "core/cutter/settings.hpp"
#include "vask/base/error.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::cutter::config {
struct CutterConfig;  // core/cutter/config/config.hpp
}

namespace corvel_core::config {

// Bounds that keep later pixel and line arithmetic within range.
inline constexpr uint32_t kMaxDpi = 10000;
inline constexpr uint64_t kMaxBandRows = 65536;

struct PrnSettings {
  std::string magic;
  uint32_t xdpi = 0;
  uint32_t ydpi = 0;
  uint32_t passes = 0;
  uint32_t field_0x28 = 0;
  std::vector<std::pair<uint32_t, uint32_t>> resolutions;  // (across, along); empty: any

  vask_base::Node table_value() const;
  bool operator==(const PrnSettings&) const = default;
};

struct RollSettings {
  double roll_width_mm = 0;
  double printable_width_mm = 0;
  double left_offset_mm = 0;
  double margin_top_mm = 0;
  double margin_bottom_mm = 0;
  double item_gap_mm = 0;
  double film_price_per_m = 0.0;

  vask_base::Node table_value() const;
  bool operator==(const RollSettings&) const = default;
};

struct OutputSettings {
  bool mirror = false;
  uint64_t band_rows = 256;
  bool full_width = false;
  double vector_dpi = 600.0;
  double default_raster_dpi = 300.0;
  double warn_below_dpi = 150.0;

  // The band height the RIP renders with: band_rows, and at least 8.
  uint64_t effective_band_rows() const { return band_rows < 8 ? 8 : band_rows; }

  vask_base::Node table_value() const;
  bool operator==(const OutputSettings&) const = default;
};

struct DropModel {
  std::array<double, 3> level_volume_pl{};  // small, medium, large, picolitres
  std::array<float, 3> level_strength{};    // small, medium, large
  float medium_start = 0;
  float large_start = 0;
  uint8_t white_level = 3;

  vask_base::Node table_value() const;
  bool operator==(const DropModel&) const = default;
};

// A validation failure; its message is one line.
class PrinterError : public vask_base::Error {
 public:
  using Error::Error;
};

struct PrinterConfig {
  std::string name;
  PrnSettings prn;
  std::vector<ChannelDef> channels;  // PRN channel order
  RollSettings roll;
  OutputSettings output;
  DropModel drops;
  cutter::settings::CutSettings cut;
  std::optional<std::string> default_cutter;

  static PrinterConfig load(const std::filesystem::path& path);
  static PrinterConfig parse(std::string_view toml_text);
  static PrinterConfig from_table(const vask_base::Node& table);
  // `table`'s positions tagged with indices into `files` (vask_base::tag_file).
  static PrinterConfig from_table(const vask_base::Node& table, std::span<const vask_base::SourceFile> files);

  void validate() const;
  std::string serialize() const;

  cutter::config::CutterConfig cutter() const;
  cutter::config::CutterConfig cutter_in(const std::optional<std::filesystem::path>& data_home,
                                         const std::optional<std::filesystem::path>& user_folder) const;
  // (above, below): above is the lead side, where mark 1 and the code stand.
  std::pair<double, double> cut_bands_mm() const;

  bool operator==(const PrinterConfig&) const = default;
};

}  // namespace corvel_core::config

template <>
struct vask_base::Record<corvel_core::config::PrnSettings> {
  using T = corvel_core::config::PrnSettings;
  static constexpr std::string_view name = "PrnSettings";
  static void fields(auto& f) {
    f.req("magic", &T::magic);
    f.req("xdpi", &T::xdpi);
    f.req("ydpi", &T::ydpi);
    f.req("passes", &T::passes);
    f.req("field_0x28", &T::field_0x28);
    f.opt("resolutions", &T::resolutions);
  }
};

template <>
struct vask_base::Record<corvel_core::config::RollSettings> {
  using T = corvel_core::config::RollSettings;
  static constexpr std::string_view name = "RollSettings";
  static void fields(auto& f) {
    f.req("roll_width_mm", &T::roll_width_mm);
    f.req("printable_width_mm", &T::printable_width_mm);
    f.req("left_offset_mm", &T::left_offset_mm);
    f.req("margin_top_mm", &T::margin_top_mm);
    f.req("margin_bottom_mm", &T::margin_bottom_mm);
    f.req("item_gap_mm", &T::item_gap_mm);
    f.opt("film_price_per_m", &T::film_price_per_m);
  }
};

template <>
struct vask_base::Record<corvel_core::config::OutputSettings> {
  using T = corvel_core::config::OutputSettings;
  static constexpr std::string_view name = "OutputSettings";
  static void fields(auto& f) {
    f.req("mirror", &T::mirror);
    f.opt("band_rows", &T::band_rows);
    f.opt("full_width", &T::full_width);
    f.opt("vector_dpi", &T::vector_dpi);
    f.opt("default_raster_dpi", &T::default_raster_dpi);
    f.opt("warn_below_dpi", &T::warn_below_dpi);
  }
};

template <>
struct vask_base::Record<corvel_core::config::DropModel> {
  using T = corvel_core::config::DropModel;
  static constexpr std::string_view name = "DropModel";
  static void fields(auto& f) {
    f.req("level_volume_pl", &T::level_volume_pl);
    f.req("level_strength", &T::level_strength);
    f.req("medium_start", &T::medium_start);
    f.req("large_start", &T::large_start);
    f.opt("white_level", &T::white_level);
  }
};

template <>
struct vask_base::Record<corvel_core::config::PrinterConfig> {
  using T = corvel_core::config::PrinterConfig;
  static constexpr std::string_view name = "PrinterConfig";
  static void fields(auto& f) {
    f.req("name", &T::name);
    f.req("prn", &T::prn);
    f.req("channels", &T::channels);
    f.req("roll", &T::roll);
    f.req("output", &T::output);
    f.req("drops", &T::drops);
    f.opt_skip_default("cut", &T::cut);
    f.opt_skip_empty("default_cutter", &T::default_cutter);
  }
};
