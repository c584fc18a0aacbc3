// vask/theme/derive.hpp: the accent ramps of workspace tabs.
//
// The token derivations themselves (accent recipe, panel opacity, surface brightness, card
// fill, chosen colours) are members of Tokens and Chosen (tokens.hpp); derive.cpp holds them.
#pragma once

#include <cstdint>

#include "vask/theme/tokens.hpp"

namespace vask_toolkit {
class Context;
}  // namespace vask_toolkit

namespace vask_theme {

// Seven colour families, each naming a fill, an ink and a soft token.
enum class AccentRamp : uint8_t { Accent = 0, Sketch, Surface, Mesh, Form, Sheet, Render };

// The accent of a workspace tab.
struct TabAccent {
  Color fill, ink, soft;
  friend bool operator==(const TabAccent&, const TabAccent&) = default;

  // The ramp's fill and soft, with an ink readable on the soft colour.
  static TabAccent for_ramp(const Tokens& t, AccentRamp ramp);

  // Read from the toolkit's memory (vask_theme_toolkit): the TabAccent stored under
  // "vask_tab_accent", else ramp 0 of the current tokens.
  static TabAccent current(const vask_toolkit::Context& ctx);
  // The fill of the ramp stored under "vask_focus_ramp", else current()'s fill.
  static Color number_accent_color(const vask_toolkit::Ui& ui);
  // number_accent_color; with "vask_tool_accent" true, a field holding the keyboard is
  // outlined in that colour when it is not the accent.
  static Color number_focus(vask_toolkit::Ui& ui, const vask_toolkit::Response& response);
};

}  // namespace vask_theme
