// vask/ui/swatches.hpp: small display widgets that forms and status areas share.
//
//   swatch             a round colour that can be picked: ringed while hovered or selected,
//                      a wider primary ring outside that while it has the keyboard
//   tone_chip_colours  the strongest tinted fill (0.16, 0.10, 0.05 or none) on which one of
//                      the tone, its 25/50/75 % mixes toward form_ink, or form_ink reads at
//                      4.5:1 over both the panel and the dialog body; else (none, form_ink)
//   tone_chip          a short status text on that fill
//   tone_chip_width    the width tone_chip takes for that text (columns of chips line up)
//   progress_percent   the whole percent shown for a fraction: clamped, NaN and ±∞ as 0
//   progress           a track with its fill and the percent beside it; the bar keeps at
//                      least 2 × space[9] of width and overflows a narrow row
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_ui::swatches {

vask_toolkit::Response swatch(vask_toolkit::Ui& ui, vask_toolkit::Color colour, bool selected, std::string_view name,
                              float diameter);

struct ChipColours {
  vask_theme::Color fill, ink;
  friend bool operator==(const ChipColours&, const ChipColours&) = default;
};
ChipColours tone_chip_colours(const vask_theme::Tokens& tokens, vask_theme::Color tone);
vask_toolkit::Response tone_chip(vask_toolkit::Ui& ui, std::string_view text, vask_theme::Color tone);
float tone_chip_width(vask_toolkit::Context& ctx, std::string_view text);

uint32_t progress_percent(float fraction);
vask_toolkit::Response progress(vask_toolkit::Ui& ui, std::string_view name, float fraction);

}  // namespace vask_ui::swatches
