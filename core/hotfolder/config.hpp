// core/hotfolder/config.hpp: the hot-folder description "hotfolder.toml", and the file-name
// rules the hot folders share with the desktop program.
//
//   FolderMode        "single" (a job per file) or "gang" (ready artwork nested together)
//   WatchFolder       one watched folder: printer, media, mode, item and mark defaults
//   HotFolderConfig   the output folder, the polling and settling times, the folders, and
//                     config_dir (the file's folder, set by load, never read from the file)
//     load            reads exactly the file given; resolve joins a relative path onto
//                     config_dir
//   NameHints, parse_name_hints   a width and a copy count written after a name's last "@"
//   stem              a path's last name without its extension, as text
//
// The loader checks types only: whether folders, printer and media exist is found out when
// the watcher starts. Paths are kept as written. Everything here may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/base/record.hpp"

namespace corvel_core::hotfolder {

enum class FolderMode : uint8_t { Single, Gang };

struct WatchFolder {
  std::string path;
  std::string printer;
  std::string media;
  FolderMode mode = FolderMode::Single;
  uint64_t batch_quiet_seconds = 10;
  double max_sheet_length_mm = 5000;
  std::optional<double> default_width_mm;
  uint32_t default_copies = 1;
  bool allow_rotate = true;
  bool crop_marks = false;
  bool label = false;
  bool preview = true;
  bool trim = false;
  bool cut = false;
  double cut_offset_mm = 0;
  bool shapes = false;

  bool operator==(const WatchFolder&) const = default;
};

struct HotFolderConfig {
  std::string output_dir;
  uint64_t poll_seconds = 2;    // 0 acts as 1
  uint64_t settle_seconds = 3;  // 0: a file is taken at the first poll that sees it
  std::vector<WatchFolder> folders;
  std::filesystem::path config_dir;  // empty when the file's path has no folder part

  // Errors: "reading hot folder config P: <system>", "parsing P: <reader's message>".
  static HotFolderConfig load(const std::filesystem::path& path);

  // As written when it begins with "/", else joined onto config_dir.
  std::filesystem::path resolve(std::string_view path) const;

  bool operator==(const HotFolderConfig&) const = default;
};

struct NameHints {
  std::optional<double> width_mm;  // finite and above 0
  std::optional<uint32_t> copies;  // at least 1
  bool operator==(const NameHints&) const = default;
};

// Given a name without its extension; never fails.
NameHints parse_name_hints(std::string_view name);

// Empty for an empty path, "/" and a path ending in ".."; ".profile" stays whole.
std::string stem(const std::filesystem::path& path);

}  // namespace corvel_core::hotfolder

template <>
struct vask_base::Enum<corvel_core::hotfolder::FolderMode> {
  using E = corvel_core::hotfolder::FolderMode;
  static constexpr std::string_view name = "FolderMode";
  static constexpr std::array<std::pair<E, std::string_view>, 2> values{{{E::Single, "single"}, {E::Gang, "gang"}}};
};

template <>
struct vask_base::Record<corvel_core::hotfolder::WatchFolder> {
  static constexpr std::string_view name = "WatchFolder";
  static void fields(Fields<corvel_core::hotfolder::WatchFolder>& f);
};

template <>
struct vask_base::Record<corvel_core::hotfolder::HotFolderConfig> {
  static constexpr std::string_view name = "HotFolderConfig";
  static void fields(Fields<corvel_core::hotfolder::HotFolderConfig>& f);
};
