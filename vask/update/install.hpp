// vask/update/install.hpp: the self-update installer, which the command-line program runs
// once the desktop program has quit, and going back to the kept version.
//
//   Outcome         a sentence for the person, and whether the step worked
//   run             apply, then one log line; on failure a failure note and, when asked, a
//                   start of whatever version is in place
//   apply           wait for the application to end, check the archive, unpack, check the new
//                   bundle, swap it in (the old one kept beside it), record it, start it and
//                   wait for its confirmation, going back when none comes
//   rollback        back to the kept version of the bundle this program runs from
//   rollback_macos  the go-back step both share, for a given bundle
//   wait_for_quit   polls a process until it ends (every 250 ms, at most `limit`)
//   wait_for_start  polls "last-start-ok" for a version (every 500 ms, `seconds` at most)
//   move_dir        rename, else copy and remove
//   note_failure / started_path   the failure record; the start marker's path
//   check_bundle    identity, version and (when asked) signature of a new bundle
//   check_target    that a path is this product's application bundle, before any swap
//   relaunch_env / open_command / open / relaunch   starting an application
//
// Every failure is a sentence (a vask_base::Error for the functions that throw). Before any
// folder is deleted or swapped, the bundle is checked to be this product's, and the staged
// archive to lie in the updates folder; it is copied into a private folder and digested and
// unpacked from that copy. Deletions never follow symbolic links. One thread; every wait polls.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vask/update/helper.hpp"
#include "vask/update/tools.hpp"

namespace vask_update::helper {

struct Outcome {
  bool ok = false;
  std::string text;
};

Outcome run(const Apply& request);
// Throw vask_base::Error with the sentence on failure.
std::string apply(const Apply& request);
std::string rollback(const std::filesystem::path& data);
std::string rollback_macos(const std::filesystem::path& bundle, const std::filesystem::path& data,
                           std::string_view version, std::string_view note);

// Throws "{name} didn't quit, …" after more than `limit`, and the reason when the process
// can't be checked.
void wait_for_quit(uint32_t pid, std::chrono::milliseconds limit = std::chrono::seconds(120));
bool wait_for_start(const std::filesystem::path& data, std::string_view version, uint64_t seconds);
// Throws "copying the new version failed".
void move_dir(const std::filesystem::path& from, const std::filesystem::path& to);
void note_failure(const std::filesystem::path& data, std::string_view version, std::string_view message);
std::filesystem::path started_path(const std::filesystem::path& data);

// The check texts, or nothing when the bundle passes. `signatures`: check the code signature
// and that the developer team matches the running bundle's.
std::optional<std::string> check_bundle(const std::filesystem::path& bundle, std::string_view version,
                                        const std::optional<std::filesystem::path>& running, bool signatures);
// Throws "{path} isn't a {name} application bundle, so nothing was changed." unless the path
// ends in ".app", is a folder itself (not a link to one) and its identifier is the product's.
void check_target(const std::filesystem::path& bundle);

std::vector<std::pair<std::string, std::string>> relaunch_env();
// The bundle's program with this process's environment, less every product variable, plus
// relaunch_env().
tools::Launch open_command(const std::filesystem::path& bundle);
// Both do nothing when CORVEL_NO_RELAUNCH (the product's prefix) is set, to any value.
void open(const std::filesystem::path& bundle);
void relaunch(const std::filesystem::path& bundle);

}  // namespace vask_update::helper
