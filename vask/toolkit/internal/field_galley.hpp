// vask/toolkit/internal/field_galley.hpp: where the caret of a field drawn from its galley
// goes by keys, and how the field scrolls, by the places its characters are drawn.
#pragma once

#include <cstddef>
#include <optional>

#include "vask/toolkit/context.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/widgets.hpp"

namespace vask_toolkit::field_galley {

// The caret's x at boundary `at` (galley coordinates): before the character's leading edge.
float caret_x(const Galley& g, size_t at);

// The boundary one character to the left (dir < 0) or right (dir > 0) of `at` as drawn;
// `at` itself at that end of the text.
size_t visual_step(const Galley& g, size_t at, int dir);

// The selection after an arrow key: with Shift the caret moves and the anchor stays;
// without, a selection collapses to its end on that side and a caret moves one character.
TextSelection arrow(const Galley& g, std::optional<TextSelection> now, int dir, bool extend);

// Takes the pass's Left and Right presses, plain or with Shift, from the keys the field's
// editor would see, and gives the selection they make; none when there were none.
std::optional<TextSelection> take_arrows(Context& ctx, const Galley& g, std::optional<TextSelection> now);

// The horizontal scroll that keeps the caret at `caret` within a view `view` wide, moving
// `scroll` as little as it can, and shows no room past the text's end.
float keep_caret_visible(float scroll, float caret, float text_width, float view);

}  // namespace vask_toolkit::field_galley
