// vask/toolkit/image.hpp: screenshots to and from PNG.
//
//   encode_png  an RGBA image as PNG bytes
//   decode_png  PNG bytes as an RGBA image; throws vask_base::Error on anything that is not one
#pragma once

#include <string>
#include <string_view>

#include "vask/toolkit/output.hpp"

namespace vask_toolkit {

std::string encode_png(const ColorImage& image);
ColorImage decode_png(std::string_view bytes);

}  // namespace vask_toolkit
