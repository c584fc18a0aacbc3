// core/paths/paths.hpp: finding the data home with the shipped printers/ and media/.
//
//   search_roots        candidate folders, in order: CORVEL_HOME (any value, even empty), the
//                       bundle's Resources folder, the executable's folder and up to three
//                       ancestors, the working folder
//   bundle_resources    <bundle>/Contents/Resources when the executable is in
//                       Contents/<folder>/ and Resources holds printers/
//   home                the first root holding both printers/ and media/ folders
//   find                the first root/<relative path> that exists
//   list_configs        the *.toml entries of home/<sub>, sorted by stem
//   default_output_dir  where PRN files go by default
//
// Nothing is cached, created or reported: every call looks again. Each function has a
// form that takes the Places to look from, which the plain form reads from the process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel_core::paths {

// What the search starts from.
struct Places {
  std::optional<std::string> corvel_home;     // CORVEL_HOME, when set (also when empty)
  std::optional<std::filesystem::path> exe;   // the running executable
  std::optional<std::filesystem::path> cwd;   // the working folder
  std::optional<std::string> home_var;        // HOME, when set and not empty

  static Places current();
};

// One configuration file: its name without the last extension (ill-formed UTF-8 replaced
// by U+FFFD) and its full path.
struct ConfigEntry {
  std::string stem;
  std::filesystem::path path;
  friend bool operator==(const ConfigEntry&, const ConfigEntry&) = default;
};

// The file at the top of the source tree whose presence in the data home means the program
// runs from its source tree.
inline constexpr std::string_view kSourceTreeMarker = "CMakeLists.txt";

std::vector<std::filesystem::path> search_roots(const Places& at);
std::optional<std::filesystem::path> bundle_resources(const Places& at);
std::optional<std::filesystem::path> home(const Places& at);
std::optional<std::filesystem::path> find(const Places& at, const std::filesystem::path& relative);
std::vector<ConfigEntry> list_configs(const Places& at, std::string_view sub);
std::filesystem::path default_output_dir(const Places& at);

std::vector<std::filesystem::path> search_roots();
std::optional<std::filesystem::path> bundle_resources();
std::optional<std::filesystem::path> home();
std::optional<std::filesystem::path> find(const std::filesystem::path& relative);
std::vector<ConfigEntry> list_configs(std::string_view sub);
std::filesystem::path default_output_dir();

}  // namespace corvel_core::paths
