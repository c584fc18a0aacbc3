// core/icc/pipeline.hpp: the colour pipeline of a media preset.
//
//   pipeline_for   the media's `color` table as a color::Pipeline: the built-in CMYK model when
//                  `output_profile` is blank or "builtin" (any case, surrounding white space
//                  ignored), else an icc::Lcms on that profile file with the default RGB
//                  profile (blank, "srgb" or "sRGB": the built-in sRGB profile). Relative file
//                  names resolve against the preset's folder. In linearisation-only mode a
//                  configured output profile is still read and checked.
//
// Errors: "reading output profile <resolved path>: …", "reading default RGB profile <setting
// as written, trimmed>: …", and those of icc::Lcms.
#pragma once

#include "core/color/pipeline.hpp"
#include "core/config/media.hpp"

namespace corvel_core::icc {

color::Pipeline pipeline_for(const config::MediaPreset& media);

}  // namespace corvel_core::icc
