// core/cutter/svg/svg.hpp: a cut plan drawn as a small SVG document, the ".cut.svg" preview.
//
//   to_svg   the sheet as the drawing (one user unit is one millimetre), the registration
//            marks as black squares and circles, and every op as a magenta 0.1 mm path,
//            grouped by pass: "cut" (kiss, always written), then "cut-draw", "cut-score",
//            "cut-perforate", "cut-weed", "cut-through" when the plan has such ops.
//
// Numbers are fixed-point (2 decimals for the document size, 3 elsewhere), rounded from the
// exact value, ties to even. Coordinates are written as the plan holds them.
#pragma once

#include <string>

#include "core/cutter/plan/plan.hpp"

namespace corvel_core::cutter::svg {

std::string to_svg(const plan::CutPlan& plan);

}  // namespace corvel_core::cutter::svg
