// vask/toolkit/internal/font_instances.hpp: weights of variable fonts, compressed fonts
// unpacked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vask_toolkit {

// The FreeType face index of the named instance of face `index` whose weight axis ("wght")
// stands at `weight` (and every other axis at its default), or none when the font is not
// variable or has no such instance; a static font is then made bold by the builder instead.
std::optional<int> weight_instance(std::span<const uint8_t> font, int index, float weight);

// A WOFF or WOFF2 font as the plain font file FreeType unpacks it into, none for any other
// data (a collection, or one FreeType cannot read). FreeType unpacks a compressed font at every face it
// opens from it, and the atlas opens one per size.
std::optional<std::vector<uint8_t>> unpacked_font(std::span<const uint8_t> font);

}  // namespace vask_toolkit
