// core/cutter/filter/weed.hpp: the weeding filters, which add weed-pass ops to each page.
//
//   WeedBorder::apply   "weed border": a closed rectangle, corners optionally rounded (four
//                       quarter circles of 10 points), `offset_mm` round the page's content
//                       and, with include_marks, round the marks whose centre lies on the page.
//   WeedLines::apply    "weed lines": open two-point lines through the empty stretches between
//                       the content ops' boxes, along the feed first, then across it, each
//                       `margin_mm` past the content at both ends.
//   gaps                midpoints of the stretches between spans at least min_gap wide.
//
// A page's content: its ops with points whose pass is neither draw nor weed; a page without
// content is left as it is. Added ops have the weed pass and no piece and follow the page's
// own ops. The records and their stored form are in settings.hpp.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "core/cutter/filter/settings.hpp"

namespace corvel_core::cutter::filter::weed {

// Spans (start, end) sorted stably by start; with `reach` the furthest end so far, a span
// starting more than min_gap past it gives the midpoint of the stretch between them.
std::vector<double> gaps(std::span<const std::pair<double, double>> spans, double min_gap);

}  // namespace corvel_core::cutter::filter::weed
