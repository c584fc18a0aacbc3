// gui/app/cut_section.hpp: the collapsible section the Cut tab's cutter panel and inspector
// share, with the padding both put around their rows.
#pragma once

#include <string_view>

#include "vask/toolkit/ui.hpp"
#include "vask/ui/sections.hpp"

namespace corvel_gui::app {

template <typename F>
void cut_section(vask_toolkit::Ui& ui, std::string_view id, std::string_view title, bool open, F&& body) {
  ui.add_space(2);
  vask_ui::sections::section_summary(ui, {"section", id}, title, open, "", [&](vask_toolkit::Ui& in) {
    in.add_space(2);
    body(in);
    in.add_space(6);
  });
}

}  // namespace corvel_gui::app
