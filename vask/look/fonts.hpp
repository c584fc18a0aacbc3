// vask/look/fonts.hpp: the embedded fonts and the toolkit's font definitions built on them.
//
//   plex_sans, plex_mono, phosphor   the embedded files (IBM Plex Sans variable, Latin
//                    subset; IBM Plex Mono Regular; the Phosphor icon font, Regular)
//   definitions      the toolkit's defaults with the four sans weights, the mono font and the
//                    icon font second in every text family, "Hack" last in the sans lists
//   sans_families    the proportional family, then "ui-medium", "ui-semibold", "ui-bold"
//   medium, bold_face  a text format in another sans weight, everything else kept
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "vask/toolkit/text.hpp"

namespace vask_look::fonts {

inline constexpr const char* kProportional = "Proportional";
inline constexpr const char* kMonospace = "Monospace";
inline constexpr const char* kIcons = "vask-icons";
inline constexpr const char* kMedium = "ui-medium";
inline constexpr const char* kSemibold = "ui-semibold";
inline constexpr const char* kBold = "ui-bold";

std::span<const uint8_t> plex_sans();
std::span<const uint8_t> plex_mono();
std::span<const uint8_t> phosphor();

std::array<std::string, 4> sans_families();

vask_toolkit::FontDefinitions definitions();
// The same steps from other defaults than the toolkit's.
vask_toolkit::FontDefinitions definitions_from(vask_toolkit::FontDefinitions defaults);
vask_toolkit::FontDefinitions with_icon_font(vask_toolkit::FontDefinitions defs);
vask_toolkit::FontDefinitions with_symbol_fallback(vask_toolkit::FontDefinitions defs);

// The toolkit's rich text is a text format (family, size, colour, spacing) per section.
vask_toolkit::TextFormat medium(vask_toolkit::TextFormat format);
vask_toolkit::TextFormat bold_face(vask_toolkit::TextFormat format);
vask_toolkit::LayoutSection medium(vask_toolkit::LayoutSection section);
vask_toolkit::LayoutSection bold_face(vask_toolkit::LayoutSection section);

}  // namespace vask_look::fonts
