// core/support/bundle.hpp: the support bundle of this system.
//
//   BundleOptions   what goes in beside the generic parts: the printer and media in use,
//                   the output folder whose recent jobs go in, their artwork or not, extras
//   write_bundle    notes, printer, overrides and media files, the last 20 queue entries with
//                   their PRN headers, optional artwork, extras, log tail and crash reports;
//                   the home folder is shown as "~" in the texts it writes
//   file_name       a path's last ordinary component as text, else ""
//
// Sidecars and queue lines come from the output folder, often a shared network folder, so
// only what they name that looks like artwork is taken: regular files with an artwork
// extension, at most kMaxArtworkBytes each. PRNs are opened only when they are regular files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvel_core::support {

struct BundleOptions {
  std::vector<std::pair<std::string, std::string>> extra;  // entry name, bytes
  std::optional<std::filesystem::path> printer_path;
  std::optional<std::filesystem::path> media_path;
  std::optional<std::filesystem::path> output_dir;
  bool include_artwork = false;
};

inline constexpr size_t kRecentJobs = 20;
inline constexpr uint64_t kMaxArtworkBytes = uint64_t{1} << 30;

// Throws vask_base::Error: a queue entry that can't be serialised, or "writing P" over the
// zip writer's failure (then no file is left at P or beside it).
std::vector<std::string> write_bundle(const std::filesystem::path& zip_path, const BundleOptions& options);

std::string file_name(const std::filesystem::path& path);

// Whether a source file name has one of the artwork extensions (case ignored).
bool artwork_extension(const std::filesystem::path& path);

}  // namespace corvel_core::support
