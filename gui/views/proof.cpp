// The Proof tab: the bar over the soft proof.
#include "gui/app/app.hpp"

namespace corvel_gui::app {

void App::proof_view(vask_toolkit::Context& ctx) { (void)ctx; }

}  // namespace corvel_gui::app
