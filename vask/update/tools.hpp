// vask/update/tools.hpp: what the installer asks of the operating system.
//
//   process_state     whether a process still runs (kill(2) with signal 0)
//   unzip             a zip archive unpacked into an empty folder
//   copy_tree         a folder copied whole to a new place, links kept as links
//   clear_quarantine  drops the downloaded-file mark from a bundle
//   verify_signature  whether a bundle's code signature checks out
//   signing_team      the developer team that signed a bundle
//   Launch / launch   a program started with its own environment, not waited for
//
// On Linux there are no code signatures: verify_signature answers NotChecked, never Valid,
// and signing_team nothing; there is no quarantine mark to clear. Nothing here writes
// outside the paths it is given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vask_update::tools {

enum class ProcessState { Running, Ended };

// ESRCH is Ended; EPERM (someone else's process) is Running. Throws vask_base::Error when it
// can't tell, and for 0 or an id above the largest process id (those name process groups).
ProcessState process_state(uint32_t pid);

// Entries whose names are absolute or climb out of the folder, duplicate names and links that
// point outside it fail the whole unpacking (false); links are made after every file, so no
// file is written through one. Unix permission bits are kept.
bool unzip(const std::filesystem::path& archive, const std::filesystem::path& folder);

// `to` must not exist. False on any failure.
bool copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

void clear_quarantine(const std::filesystem::path& bundle);

enum class Signature { Valid, Invalid, NotChecked };
Signature verify_signature(const std::filesystem::path& bundle);
std::optional<std::string> signing_team(const std::filesystem::path& bundle);

struct Launch {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // the whole environment, in order
  bool operator==(const Launch&) const = default;
};

// Starts the program in a session of its own with standard input, output and error on
// /dev/null, and returns once it is started (it is not this process's child afterwards).
// False when it couldn't be started.
bool launch(const Launch& what);

}  // namespace vask_update::tools
