// vask/theme/files/resolve.hpp: a theme file, the user's option values and an optional tab,
// turned into Tokens. Resolution never fails: data that does not apply is skipped.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/theme/files/theme_file.hpp"
#include "vask/theme/runtime_options.hpp"

namespace vask_theme::files {

using Values = options::Values;

// The options resolution honours (read again from their JSON forms), with the implicit
// accent option when the theme declares no "accent" and has not opted out.
std::vector<OptionDef> usable_options(const ThemeFile& theme);
// The theme's options in display order: the accent, the framework chains, then the rest.
std::vector<OptionDef> ordered_options(const ThemeFile& theme);
// Every usable option's value: the stored one where it fits, else the option's default.
Values effective_values(const ThemeFile& theme, const Values& stored);
// The settings of the theme's accent option, if it offers one.
std::optional<accent_option::AccentSpec> accent_spec(const ThemeFile& theme);

Tokens resolve_base(const ThemeFile& theme);
Tokens resolve_for_tab(const ThemeFile& theme, const Values& stored, std::optional<std::string_view> tab = std::nullopt);

}  // namespace vask_theme::files
