// core/calibrate/linearize.hpp: linearisation curves from measured ramps.
//
//   MeasureKind          Density (rises with ink) or LabL (lightness, falls with ink); names
//                        "Density" and "LabL"
//   build_linearization  per channel: points sorted by percent (IEEE total order, stable),
//                        responses normalised to 0..1 and made non-decreasing, then inverted
//                        at 21 targets 0, 0.05, …, 1 into a non-decreasing curve of ink
//                        fractions; the note says how many channels and which kind
//
// Needs at least 3 points per channel spanning 0 % (≤ 0.5) to 100 % (≥ 99.5) with a response
// range above 1e-6; the first channel that fails ends the build ("channel K: …"). Reads and
// writes no files.
#pragma once

#include <string_view>

#include "core/calibrate/measure.hpp"
#include "core/curves/curves.hpp"

namespace corvel_core::calibrate {

enum class MeasureKind { Density, LabL };

std::string_view name(MeasureKind kind);

curves::CurvesFile build_linearization(const Measurements& measurements, MeasureKind kind);

}  // namespace corvel_core::calibrate
