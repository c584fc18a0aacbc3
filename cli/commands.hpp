// cli/commands.hpp: the dispatcher and the command handlers.
//
//   run              one handler per subcommand; failures are thrown as vask_base::Error
//   find_default     a default configuration file through the data-home search
//   kDefaultPrinter  "printers/rezura-dtf-60.toml"
//   parse_hex_rgb    six hex digits after any number of leading "#"
//   parse_crop       "CH,X,Y,W,H" in device pixels
//   u32_message      the number reader's message for text that isn't a u32
//   save_png         8-bit grey (1) or RGB (3) pixels through libpng
//   engine           the RIP engine of --printer/--media, defaults found through the data home
//   load_or_single   a layout file as it is, or one artwork file as a one-item layout
//   progress_bar     the RIP's progress on standard error, drawn every 5 %, only on a terminal
//   print_summary    a RIP result on standard output
//   item_specs       nest's PATH[@WIDTH][*COPIES] arguments as job items
//   inspect_prn, round_trip, view_prn, nest, preview, synth, rip, estimate
//                    the handlers (results on standard output)
//   calibrate, profile_info, printer_command, job_command, hotfolder, chart, support_bundle
//                    the operator commands
//   job_status_name, cut_status_name   the state names `job` shows
//   update_command, self_update                 `update …` and `self-update …` (cli/update.hpp)
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <optional>
#include <vector>

#include "cli/grammar.hpp"
#include "core/jobs/status.hpp"
#include "core/input/artwork.hpp"
#include "core/layout/layout.hpp"
#include "core/paths/paths.hpp"
#include "core/pipeline/engine.hpp"
#include "vask/base/error.hpp"
#include "vask/product/text.hpp"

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

// Whether `text` names `name` as a whole, not as a piece of a word or another name: a file
// called "e" isn't named by "unsupported bits per pixel".
bool names_whole(std::string_view text, std::string_view name);

// Runs f with "<verb> <path>" as the context of its failure, unless the error names the file
// already: errors that come from a file name it once.
template <class F>
auto on_file(std::string_view verb, const std::filesystem::path& path, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const vask_base::Error& e) {
    // Messages are UTF-8 text: the name as the file's own messages show it.
    const std::string shown = vask_product::text::utf8_lossy(path.native());
    if (names_whole(e.display(), shown)) throw;
    return vask_base::with_context(std::string(verb) + " " + shown, []() -> decltype(f()) { throw; });
  }
}

// Its message is libpng's, under "writing P".
void save_png(const std::filesystem::path& path, uint32_t w, uint32_t h, int comps, const std::vector<uint8_t>& px);

corvel_core::pipeline::Engine engine(const ConfigArgs& config);

// Errors: the layout file's, the artwork reader's, "{} is {:.0} mm wide, wider than the
// printable {:.0} mm", the layout check's.
corvel_core::layout::Layout load_or_single(const corvel_core::pipeline::Engine& engine,
                                           const std::filesystem::path& input, std::optional<double> width_mm,
                                           bool trim);

// `draw` false gives a callback that draws nothing (standard error is not a terminal).
corvel_core::pipeline::ProgressFn progress_bar(bool draw);
void print_summary(const corvel_core::pipeline::RipResult& result);

// The last path component without its last extension, as text (U+FFFD for bytes that aren't
// UTF-8); ".." stays "..".
std::string stem_of(const std::filesystem::path& p);

// The artwork reader's trim box as a job item's crop (left, top, right, bottom).
std::optional<std::array<double, 4>> crop_of(const std::optional<corvel_core::input::Crop>& crop);

// Every item of every spec, in command-line order; the first spec that fails ends it.
std::vector<corvel_core::layout::JobItem> item_specs(const std::vector<std::string>& specs,
                                                     std::optional<double> width_mm, uint32_t copies, bool trim,
                                                     double default_raster_dpi);

void inspect_prn(const InspectPrn& cmd);
void round_trip(const RoundTrip& cmd);
void estimate(const Estimate& cmd);
void view_prn(const ViewPrn& cmd);
void nest(const Nest& cmd);
void preview(const Preview& cmd);
void synth(const Synth& cmd);
void rip(const Rip& cmd);
// cli/calibrate_command.cpp
void calibrate(const Calibrate& cmd);
void profile_info(const ProfileInfo& cmd);
// cli/printer_command.cpp, cli/job_command.cpp
void printer_command(const Printer& cmd);
void job_command(const Job& cmd);
std::string_view job_status_name(corvel_core::jobs::JobStatus status);  // "Ripped" for done
std::string_view cut_status_name(corvel_core::jobs::CutStatus status);
// cli/chart_command.cpp, cli/support_command.cpp (the grammar hands them the engine / paths)
void chart(const std::string& kind, const std::filesystem::path& out, const corvel_core::pipeline::Engine& engine);
void support_bundle(const std::filesystem::path& out, const std::optional<std::filesystem::path>& printer,
                    const std::optional<std::filesystem::path>& media, const std::optional<std::filesystem::path>& jobs,
                    bool include_artwork);
// cli/hotfolder_command.cpp: --once sweeps twice and prints both; else watches until Ctrl-C
void hotfolder(const Hotfolder& cmd);
void serve(const Serve& cmd);
// cli/update_command.cpp
void update_command(const Update& cmd);
void self_update(const SelfUpdate& cmd);

}  // namespace corvel
