// core/cutter/filter/scale.hpp: the "scale calibration" filter.
//
//   ScaleCalibration::apply   every point of a page's ops scaled by x across and y along the
//                             feed about the page's origin. Refuses factors not strictly
//                             between 0.5 and 2: "a scale correction of {x} × {y} is out of
//                             reach (0.5 to 2)". The record is in settings.hpp.
#pragma once

#include "core/cutter/filter/settings.hpp"
