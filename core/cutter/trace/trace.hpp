// core/cutter/trace/trace.hpp: the cut line around the ink an item prints.
//
//   ArtworkLoader  loads an item's artwork as it prints (item, contour cutting on, dpi),
//                  crop applied; the printed-item loader of core/input has this shape.
//   item_outline   loads the item at no more than 127 dpi and traces it.
//   outline        traces a loaded artwork: a coverage grid of at most 5 cells a millimetre,
//                  holes filled, grown by the cut offset, boundary rings walked along cell
//                  edges, specks under 1 mm² dropped, each ring simplified; an artwork that
//                  is opaque everywhere, or leaves no ring, gives the item's rectangle grown
//                  by the offset.
//   dp             Douglas–Peucker simplification at 0.1 mm.
//
// Rings are closed (the first point is not repeated), in millimetres from the item's
// top-left corner before rotation and placement, x to the right, y downwards, with the
// inside on the right-hand side of travel. Pure functions; any thread.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "core/cutter/plan/point.hpp"
#include "core/input/artwork.hpp"
#include "core/layout/layout.hpp"

namespace corvel_core::cutter::trace {

using Ring = std::vector<plan::Point>;

using ArtworkLoader = std::function<input::Artwork(const layout::JobItem& item, bool cutting, double dpi)>;

inline constexpr double kMostDpi = 127;       // 5 pixels a millimetre
inline constexpr double kCellsPerMm = 5;
inline constexpr double kSmallestRingMm2 = 1.0;
inline constexpr double kToleranceMm = 0.1;

// The loader's error passes unchanged.
std::vector<Ring> item_outline(const layout::JobItem& item, double offset_mm, double dpi, const ArtworkLoader& load);

// `width_mm` × `height_mm` is the item's printed size; a negative offset shrinks only the
// rectangle that stands in for a traced outline.
std::vector<Ring> outline(input::Artwork artwork, double width_mm, double height_mm, double offset_mm);

// Needs at least one point; a single point comes back twice.
std::vector<plan::Point> dp(std::span<const plan::Point> points);

}  // namespace corvel_core::cutter::trace
