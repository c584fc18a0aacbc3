// vask/update/stage.hpp: reading an application bundle's own description.
//
//   plist_value        one top-level value of <bundle>/Contents/Info.plist, trimmed
//   parse_plist_value  the same from the property list's text
//   team               the developer team that signed the bundle
//   bundle_executable  <bundle>/Contents/MacOS/<CFBundleExecutable>, the bundle's name
//                      without ".app" when the list names none
//
// The property list is read in its XML form by our own reader: strings, integers, reals,
// dates and booleans give their text; arrays, dictionaries, data and the binary form give
// nothing. Nothing here writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vask_update::stage {

std::optional<std::string> plist_value(const std::filesystem::path& bundle, std::string_view key);
std::optional<std::string> parse_plist_value(std::string_view text, std::string_view key);
std::optional<std::string> team(const std::filesystem::path& bundle);
std::filesystem::path bundle_executable(const std::filesystem::path& bundle);

}  // namespace vask_update::stage
