// The proof's state that the Proof commands and the Proof tab change.
#include <algorithm>

#include "gui/app/app.hpp"

namespace corvel_gui::app {

bool App::has_white() const {
  return printer && std::any_of(printer->channels.begin(), printer->channels.end(), [](const auto& c) {
           return c.ink == corvel_core::config::InkKind::White;
         });
}

void App::set_proof_garment(const std::array<uint8_t, 3>& rgb, vask_toolkit::Context& ctx) {
  backdrop = rgb;
  if (tab == Tab::Proof) start_proof(ctx);
}

}  // namespace corvel_gui::app
