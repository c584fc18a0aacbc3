// vask/theme/toolkit/pair.hpp: the theme pair handed to the toolkit.
//
//   apply_pair             one toolkit style per appearance: the night tokens for dark, the
//                          day tokens for light (colour vision applied), then a redraw
//   visuals_for            the toolkit visuals of one set of tokens
//   sync_pair              once per frame, before drawing: the appearance in force becomes
//                          DARK and the matching tokens the custom theme; true when dark
//   panel_motion_duration  the current style's animation time, kept to 0.12..0.16 s (0 when
//                          the style has none)
//   to_toolkit             a token colour as the toolkit's colour (both premultiplied)
//
// Tokens::secondary_line, Tokens::button_bevel_with_radius, Bevel::paint and the tab accent
// readers (TabAccent::current, number_accent_color, number_focus) are declared with their
// types in tokens.hpp and derive.hpp and defined in this library, the theme's only code
// that links the toolkit. UI thread only.
#pragma once

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/context.hpp"
#include "vask/toolkit/style.hpp"

namespace vask_theme {

void apply_pair(vask_toolkit::Context& ctx, const Tokens& night, const Tokens& day);
vask_toolkit::Visuals visuals_for(const Tokens& t, bool dark);
bool sync_pair(vask_toolkit::Context& ctx, const Tokens& night, const Tokens& day);
float panel_motion_duration(const vask_toolkit::Context& ctx);

constexpr vask_toolkit::Color to_toolkit(Color c) {
  return vask_toolkit::Color::premultiplied(c.r, c.g, c.b, c.a);
}

}  // namespace vask_theme
