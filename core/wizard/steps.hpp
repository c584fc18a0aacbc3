// core/wizard/steps.hpp: the calibration wizard's steps, one per open calibration item.
//
//   NumField      one number to enter: label, unit ("" for none), the current value, the
//                 bounds of the entry control (answers are not checked against them)
//   Input         what a step asks for: YesNo (two button texts), Order (the channel order),
//                 Numbers (fields in order), File (a measurement file: label, extensions
//                 without the dot), Confirm (mark it done by hand, or skip)
//   Step          tag, title, instruction text, the chart to print first (if any), input
//   steps         the open items of a printer file and a media file under the printer's
//                 overrides, in display order, verified ones left out (skipped ones kept)
//   step          the step of one tag (exact, case-sensitive); unknown tags get "Check this
//                 item" with Confirm
//   num           a NumField
//   roll_fields, drop_volume_fields, white_fields, limit_fields   the field groups, also
//                 joined into the combined R3 and R7 steps
//   substitutes   (channel name, pair ratio, strength) of every channel whose ink has a
//                 nominal substitute, in channel order: the media's rule where it has one
//
// Values come from the printer and media as loaded with the overrides merged; fractions kept
// as 0..1 are shown as percent. Plain computations, no state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "core/config/media.hpp"
#include "core/config/printer.hpp"
#include "core/packs/overrides.hpp"

namespace corvel_core::wizard {

struct NumField {
  std::string label;
  std::string unit;
  double value = 0;
  double min = 0;
  double max = 0;
  bool operator==(const NumField&) const = default;
};

struct YesNo {
  std::string yes;
  std::string no;
  bool operator==(const YesNo&) const = default;
};
struct Order {
  bool operator==(const Order&) const = default;
};
struct Numbers {
  std::vector<NumField> fields;
  bool operator==(const Numbers&) const = default;
};
struct File {
  std::string label;
  std::vector<std::string> extensions;
  bool operator==(const File&) const = default;
};
struct Confirm {
  bool operator==(const Confirm&) const = default;
};

using Input = std::variant<YesNo, Order, Numbers, File, Confirm>;

struct Step {
  std::string tag;
  std::string title;
  std::string text;
  std::optional<std::string> chart;
  Input input;
  bool operator==(const Step&) const = default;
};

std::vector<Step> steps(const std::filesystem::path& printer_path, const std::filesystem::path& media_path,
                        const packs::Overrides& overrides);

Step step(std::string_view tag, const config::PrinterConfig& printer, const config::MediaPreset& media);

NumField num(std::string_view label, std::string_view unit, double value, double min, double max);

std::vector<NumField> roll_fields(const config::PrinterConfig& printer);
std::vector<NumField> drop_volume_fields(const config::PrinterConfig& printer);
std::vector<NumField> white_fields(const config::MediaPreset& media);
std::vector<NumField> limit_fields(const std::vector<config::ChannelDef>& channels, const config::MediaPreset& media);

struct Substitute {
  std::string channel;
  float ratio = 0;
  float strength = 0;
  bool operator==(const Substitute&) const = default;
};
std::vector<Substitute> substitutes(const std::vector<config::ChannelDef>& channels, const config::MediaPreset& media);

// The number of fields a step's input asks for (0 unless it is Numbers).
size_t field_count(const Step& step);

}  // namespace corvel_core::wizard
