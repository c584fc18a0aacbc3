// The Inspect tab: the PRN's file panel, its picture and the drops at 1:1.
#include "gui/app/app.hpp"

namespace corvel_gui::app {

void App::inspect_view(vask_toolkit::Context& ctx) { (void)ctx; }

}  // namespace corvel_gui::app
