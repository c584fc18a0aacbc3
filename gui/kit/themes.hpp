// gui/kit/themes.hpp: the product's theme list and its adjustment of the theme tokens.
//
//   themes  every theme the application offers, built once on first use (any thread), with
//           the Tavelon Process pair and `tune` applied to every set of tokens it resolves
//   tune    chosen items in the neutral look and controls 26 points high
#pragma once

#include "vask/theme/tokens.hpp"
#include "vask/ui/look.hpp"

namespace corvel_gui::kit {

inline constexpr float kControlHeight = 26;

const vask_ui::look::Themes& themes();
vask_theme::Tokens tune(vask_theme::Tokens tokens);

}  // namespace corvel_gui::kit
