// vask/look/text.hpp: centring text on the ink of its capitals.
//
// A laid-out row has room above and below the letters. cap_ink_rise measures how far the
// middle of a capital "H"'s ink lies below the middle of the row, in points; callers that
// centre text subtract it from the text's top. Measurements are memoised in the context's
// temporary data per font generation, font and pixels per point; fonts_changed starts a new
// generation, and in the pass of the change nothing is memoised; nor in a pass whose text
// waits for sizes or glyphs the atlas doesn't hold yet (they are laid out with stand-ins).
#pragma once

#include <cstdint>
#include <optional>

#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"

namespace vask_look::text {

// Kept under "vask_cap_ink_rise_cache".
struct Cache {
  std::optional<uint64_t> changed_at;  // the pass in which the fonts last changed
  uint64_t generation = 0;
};

float cap_ink_rise(vask_toolkit::Painter& p, const vask_toolkit::FontId& font);
// The rise for a one-row text's font (its first section's, else the body style's); else 0.
float galley_cap_ink_rise(vask_toolkit::Painter& p, const vask_toolkit::Galley& galley);
void fonts_changed(vask_toolkit::Context& ctx, uint64_t pass);

// Where a measurement is memoised.
vask_toolkit::Id rise_key(uint64_t generation, const vask_toolkit::FontId& font, float pixels_per_point);

}  // namespace vask_look::text
