// cli/commands.hpp: the dispatcher and the command handlers.
//
//   run              one handler per subcommand; failures are thrown as vask_base::Error
//   find_default     a default configuration file through the data-home search
//   kDefaultPrinter  "printers/rezura-dtf-60.toml"
//   parse_hex_rgb    six hex digits after any number of leading "#"
//   parse_crop       "CH,X,Y,W,H" in device pixels
//   u32_message      the number reader's message for text that isn't a u32
//   inspect_prn, round_trip, view_prn, synth    the handlers (results on standard output)
//   update_command, self_update                 `update …` and `self-update …` (cli/update.hpp)
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "cli/grammar.hpp"
#include "core/paths/paths.hpp"

namespace corvel {

inline constexpr std::string_view kDefaultPrinter = "printers/rezura-dtf-60.toml";
inline constexpr std::string_view kDefaultMedia = "media/dtf-standard.toml";

void run(Cmd cmd);

// Error: "could not find {}; pass it explicitly or set CORVEL_HOME".
std::filesystem::path find_default(std::string_view relative);
std::filesystem::path find_default(std::string_view relative, const corvel_core::paths::Places& at);

std::array<uint8_t, 3> parse_hex_rgb(std::string_view text);

struct CropRequest {
  uint32_t channel, x, y, width, height;
  bool operator==(const CropRequest&) const = default;
};
CropRequest parse_crop(std::string_view text);

std::string u32_message(std::string_view text);

void inspect_prn(const InspectPrn& cmd);
void round_trip(const RoundTrip& cmd);
void estimate(const Estimate& cmd);
void view_prn(const ViewPrn& cmd);
void synth(const Synth& cmd);
// cli/update_command.cpp
void update_command(const Update& cmd);
void self_update(const SelfUpdate& cmd);

}  // namespace corvel
