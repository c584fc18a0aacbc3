// vask/ui/text.hpp: one-line text of the kit.
//
//   upper                       the text in Unicode capitals
//   ellipsize_middle            the text, or a copy shortened in the middle with "…" that fits
//                               a width (half a point of slack); keeps the same number of
//                               characters at both ends, spaces included
//   paint_text_aligned_elided   one line at the left of a rectangle, centred on its capitals,
//                               clipped to the rectangle with one point of overhang
//   paint_anchored              a text whose box point named by the anchor lies on a position;
//                               a vertical centre anchor centres the capitals, not the row
//   fits_steadily               needed ≤ available, with a scroll bar's width of hysteresis
//                               remembered per container and key
//
// Widths are the toolkit's single-line layout widths. An unlimited width keeps the text whole;
// a width that is zero, negative or not a number leaves nothing.
//
// The capital-ink rise (how far the middle of a capital's ink lies below the middle of the
// row) is the look's measurement (vask/look/text.hpp).
#pragma once

#include <string>
#include <string_view>

#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_ui::text {

std::string upper(std::string_view text);

std::string ellipsize_middle(vask_toolkit::Ui& ui, std::string_view text, const vask_toolkit::FontId& font,
                             float max_width);

void paint_text_aligned_elided(vask_toolkit::Ui& ui, const vask_toolkit::Rect& rect, std::string_view text,
                               const vask_toolkit::FontId& font, vask_toolkit::Color color, bool tracked, bool elide);

enum class Align : uint8_t { Min, Center, Max };  // left or top, centre, right or bottom
struct Anchor {
  Align h = Align::Min, v = Align::Min;
};

vask_toolkit::Rect paint_anchored(vask_toolkit::Painter& painter, Anchor anchor, std::string_view text,
                                  const vask_toolkit::FontId& font, vask_toolkit::Color color, vask_toolkit::Vec2 pos);

}  // namespace vask_ui::text

namespace vask_ui {

bool fits_steadily(vask_toolkit::Ui& ui, std::string_view key, float needed, float available);

}  // namespace vask_ui
