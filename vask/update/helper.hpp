// vask/update/helper.hpp: handing a staged release to the installer, and the install records.
//
//   Pending             "pending.json" in the updates folder: the install under way or its failure
//   AfterUpdate         what the start after an install finds: Installed or Failed
//   Apply               what the desktop program hands to the installer
//   Apply::args         the `self-update apply` command line (one argument per item, no shell)
//   pending_path        <user folder>/<updates folder>/pending.json
//   read_pending        the record, when there is one that reads
//   parse_pending       the same from the file's text
//   pending_json        the record's text: compact, keys in field order, "failed" null when absent
//   write_pending       writes the record in place, creating the updates folder first
//   started_in          settles the record at a start of the program
//   previous_of         where the replaced bundle is kept: "<bundle>.previous" beside it
//   running_app_bundle  the ".app" folder three levels above the running executable
//   app_bundle_of       the same for any executable path
//   folder_writable     whether the folder holding a path takes a new file (probe file, removed)
//   launch_helper       copies the command-line program out of the bundle into
//                       <updates folder>/helper/ and starts that copy, not waiting for it
//
// A hand-over starts one installer: launch_helper called again for a staged file whose
// installer it already started (a restart to update, then an install on quit) does nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vask_update::helper {

struct Pending {
  std::string version;
  std::string from;
  std::optional<std::string> failed;
  std::string notes;
  friend bool operator==(const Pending&, const Pending&) = default;
};

struct AfterUpdate {
  struct Installed {
    std::string from;
    std::string notes;
    friend bool operator==(const Installed&, const Installed&) = default;
  };
  struct Failed {
    std::string version;
    std::string failure;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Installed, Failed> what;
  friend bool operator==(const AfterUpdate&, const AfterUpdate&) = default;
};

struct Apply {
  std::filesystem::path staged;
  std::string sha256;
  std::string version;
  std::string from;
  std::string notes;
  std::filesystem::path target;
  std::filesystem::path data;  // the user folder; not passed to the installer
  std::optional<uint32_t> pid;
  bool relaunch = false;

  std::vector<std::string> args() const;
};

std::filesystem::path pending_path(const std::filesystem::path& user_dir);
std::optional<Pending> read_pending(const std::filesystem::path& user_dir);
std::optional<Pending> parse_pending(std::string_view text);
std::string pending_json(const Pending& pending);
// Throws vask_base::Error with the operating system's error.
void write_pending(const std::filesystem::path& user_dir, const Pending& pending);

std::optional<AfterUpdate> started_in(const std::filesystem::path& user_dir, std::string_view running);

std::filesystem::path previous_of(const std::filesystem::path& bundle);
std::optional<std::filesystem::path> running_app_bundle();
std::optional<std::filesystem::path> app_bundle_of(const std::filesystem::path& executable);
bool folder_writable(const std::filesystem::path& path);

// Throws vask_base::Error with a sentence for the user when the installer can't be started.
void launch_helper(const Apply& apply);

}  // namespace vask_update::helper
