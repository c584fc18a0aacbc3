// vask/theme/runtime_options.hpp: the option ids the framework itself serves.
//
// "opacity" makes the panel surfaces translucent (text kept readable); "tab_colours" and
// "tab_fade_ms" are read through tab_settings. "blur" is served by no provider, so an option
// with that id, and every option below it, is never offered.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vask/theme/files/options.hpp"

namespace vask_theme::files {
struct ThemeFile;
}

namespace vask_theme::options {

using Values = std::map<std::string, files::OptionValue>;

struct Provider {
  std::string_view id;
  bool (*available)();
  void (*apply)(Tokens& tokens, const files::OptionValue& value);
};

void apply_opacity(Tokens& tokens, const files::OptionValue& value);
void apply_runtime_setting(Tokens& tokens, const files::OptionValue& value);

// opacity, tab_colours, tab_fade_ms, in this order.
extern const std::array<Provider, 3> PROVIDERS;
bool is_runtime_served(std::string_view id);

// The declared options a user is shown, in declaration order.
std::vector<files::OptionDef> offered(const std::vector<files::OptionDef>& declarations);
// Applies the runtime-served options in force.
void apply(Tokens& tokens, const files::ThemeFile& theme, const Values& values);

struct TabSettings {
  bool enabled = false;
  float fade_ms = 0;
};
TabSettings tab_settings(const files::ThemeFile& theme, const Values& values);

}  // namespace vask_theme::options
