// gui/main/icon.hpp: the application icon embedded in the program (a 256 × 256 RGBA PNG).
#pragma once

#include <string_view>

namespace corvel_gui::main {

std::string_view app_icon_png();

}  // namespace corvel_gui::main
