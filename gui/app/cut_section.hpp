// gui/app/cut_section.hpp: the collapsible section the Cut tab's cutter panel and inspector
// share: the product's section, 2 points below what stands above it.
#pragma once

#include <string_view>

#include "gui/theme/theme.hpp"
#include "vask/toolkit/ui.hpp"

namespace corvel_gui::app {

template <typename F>
void cut_section(vask_toolkit::Ui& ui, std::string_view id, std::string_view title, bool open, F&& body) {
  ui.add_space(2);
  theme::section(ui, id, title, open, "", [&](vask_toolkit::Ui& in) { body(in); });
}

}  // namespace corvel_gui::app
