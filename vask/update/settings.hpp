// vask/update/settings.hpp: the three update settings, kept in "update-settings.json".
//
//   Settings            check automatically, download automatically, install on quit
//   Settings::defaults  the installed configuration's three defaults
//   Settings::load      the settings of a user folder; every problem gives the defaults
//   Settings::parse     the same from the file's text
//   Settings::save      replaces the file in one step ("update-settings.json.tmp", then a rename)
//   settings_json       the file's text: all three keys, two-space indent, no final newline
//
// The file is one JSON object (or an array of up to three values in field order); unknown
// keys are ignored, a repeated key or a value other than true or false spoils the whole file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vask_update {

struct Settings {
  bool auto_check = true;
  bool auto_download = true;
  bool install_on_quit = false;
  friend bool operator==(const Settings&, const Settings&) = default;

  // Read the installed configuration.
  static Settings defaults();
  static Settings load(const std::filesystem::path& user_dir);
  // The same from the file's text.
  static Settings parse(std::string_view text);
  // Throws vask_base::Error with the operating system's error of the step that failed; the old
  // file then stays as it was.
  void save(const std::filesystem::path& user_dir) const;
};

std::string settings_json(const Settings& settings);

}  // namespace vask_update
