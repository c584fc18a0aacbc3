// core/wizard/answers.hpp: storing the answer to a calibration wizard step as overrides.
//
//   Answer        Yes, No (a yes/no step), Order (per file channel, the index of the current
//                 channel definition that printed there), Numbers (in the step's field
//                 order), File (a measurement file), Done (marked done by hand)
//   Applied       the message for the user, and whether the item is now verified
//   EngineCheck   builds (and drops) a RIP engine for a printer and media, throwing when they
//                 can't be used together; `build_engine` is the real one, pipeline::Engine::make
//   apply         the answer into a copy of the overrides (whole printer sections, channel
//                 arrays, media sections, dotted media keys; curves and ICC profiles built
//                 from measurement files), then completion: the item verified (and unskipped),
//                 the printer reloaded ("the printer config no longer loads"), the media
//                 reloaded and an engine built ("these settings can't be used"). Only then are
//                 the overrides replaced and new curves or profile files renamed into place
//   set_printer_section / set_media_section   one whole section stored under its key
//   set_roll, set_drops, set_white, set_limits   a group of answers into the loaded records
//
// A refused answer leaves the overrides and the files in "curves" and "profiles" as they
// were: new files are built under "<printer>-<media>.pending.json" / ".pending.icc" (with its
// ".pending.ti3"), which the checks read, and are removed when a check fails. The overrides
// file itself is written by the caller, after a success.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/config/media.hpp"
#include "core/config/printer.hpp"
#include "core/cutter/settings.hpp"
#include "core/packs/overrides.hpp"
#include "core/wizard/steps.hpp"

namespace corvel_core::wizard {

namespace answer {
struct Yes {};
struct No {};
struct Order {
  std::vector<uint32_t> picks;
};
struct Numbers {
  std::vector<double> values;
};
struct File {
  std::filesystem::path path;
};
struct Done {};
}  // namespace answer

using Answer = std::variant<answer::Yes, answer::No, answer::Order, answer::Numbers, answer::File, answer::Done>;

struct Applied {
  std::string message;
  bool verified = false;
  bool operator==(const Applied&) const = default;
};

using EngineCheck = std::function<void(const config::PrinterConfig&, const config::MediaPreset&)>;

void build_engine(const config::PrinterConfig& printer, const config::MediaPreset& media);

// Completion builds the RIP engine with build_engine.
Applied apply(const Step& step, const Answer& answer, const std::filesystem::path& printer_path,
              const std::filesystem::path& media_path, packs::Overrides& overrides,
              const std::filesystem::path& user_folder);
// The same with another engine check (tests stand in for the engine's own checks).
Applied apply(const Step& step, const Answer& answer, const std::filesystem::path& printer_path,
              const std::filesystem::path& media_path, packs::Overrides& overrides,
              const std::filesystem::path& user_folder, const EngineCheck& engine_check);

void set_printer_section(packs::Overrides& o, const config::PrnSettings& s);
void set_printer_section(packs::Overrides& o, const config::RollSettings& s);
void set_printer_section(packs::Overrides& o, const config::OutputSettings& s);
void set_printer_section(packs::Overrides& o, const config::DropModel& s);
void set_printer_section(packs::Overrides& o, const cutter::settings::CutSettings& s);
void set_media_section(packs::Overrides& o, const std::string& media_stem, const config::WhiteSettings& s);
void set_media_section(packs::Overrides& o, const std::string& media_stem, const config::SeparationSettings& s);
void set_media_section(packs::Overrides& o, const std::string& media_stem, const config::InkLimits& s);

void set_roll(config::PrinterConfig& printer, const std::vector<double>& numbers);
void set_drops(config::PrinterConfig& printer, const std::vector<double>& numbers);
void set_white(config::MediaPreset& media, const std::vector<double>& numbers);
void set_limits(const std::vector<config::ChannelDef>& channels, config::MediaPreset& media,
                const std::vector<double>& numbers);

}  // namespace corvel_core::wizard
