// vask/theme/derive.hpp: the accent ramps of workspace tabs.
//
// The token derivations themselves (accent recipe, panel opacity, surface brightness, card
// fill, chosen colours) are members of Tokens and Chosen (tokens.hpp); derive.cpp holds them.
#pragma once

#include <cstdint>

#include "vask/theme/tokens.hpp"

namespace vask_theme {

// Seven colour families, each naming a fill, an ink and a soft token.
enum class AccentRamp : uint8_t { Accent = 0, Sketch, Surface, Mesh, Form, Sheet, Render };

// The accent of a workspace tab.
struct TabAccent {
  Color fill, ink, soft;
  friend bool operator==(const TabAccent&, const TabAccent&) = default;

  // The ramp's fill and soft, with an ink readable on the soft colour.
  static TabAccent for_ramp(const Tokens& t, AccentRamp ramp);
};

}  // namespace vask_theme
