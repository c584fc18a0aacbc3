// vask/toolkit/internal/font_instances.hpp: weights of variable fonts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vask_toolkit {

// The FreeType face index of the named instance of face `index` whose weight axis ("wght")
// stands at `weight` (and every other axis at its default), or none when the font is not
// variable or has no such instance; a static font is then made bold by the builder instead.
std::optional<int> weight_instance(std::span<const uint8_t> font, int index, float weight);

}  // namespace vask_toolkit
