// gui/panels/display.hpp: small display routines every view shares.
//
//   short_path    a path as display text: the home folder as "~" (only where it ends at a
//                 path component), at most `max` characters, cut in front with "…"
//   home_folder   HOME when set and valid text, else USERPROFILE alike; an empty one is none
//   clip          a text cut to `max` characters, ending "…" after trimmed white space
//   config_name   a printer description's or media preset's `name`, read once per path and
//                 per thread; a file that can't be read shows (and keeps) the fallback
//   config_names  the name cache itself: lookup and store
//   picker_names  the display name of each listed configuration, its stem as the fallback
//   garment_dot   a round garment-colour button (colour 0xBBGGRR: red in the lowest byte)
//   whole_height  a scrolling view's height that cuts no control or text at its foot
//
// Lengths count Unicode characters, not bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths/paths.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/ui.hpp"

namespace corvel_gui::panels {

std::optional<std::string> home_folder();
// The same rule on a given home folder (none: no "~").
std::string short_path(const std::filesystem::path& path, size_t max, const std::optional<std::string>& home);
std::string short_path(const std::filesystem::path& path, size_t max);

std::string clip(std::string_view text, size_t max);

namespace config_names {
std::optional<std::string> lookup(const std::filesystem::path& path);
void store(const std::filesystem::path& path, std::string name);
}  // namespace config_names

std::string config_name(const std::filesystem::path& path, std::string_view fallback, bool media);

std::vector<std::string> picker_names(const std::vector<corvel_core::paths::ConfigEntry>& listing, bool media);

vask_toolkit::Response garment_dot(vask_toolkit::Ui& ui, uint32_t rgb, bool selected, std::string_view name,
                                   float side = 24);
// The drop zone's surface (the panel, under the hover fill when hovered) and its inks there:
// the title as typed text, the lines as hints.
struct DropZoneInks {
  vask_theme::Color surface, title, lines;
};
DropZoneInks drop_zone_inks(const vask_theme::Tokens& t, bool hovered);

// The height of a view from `top`, at most `room`, whose foot cuts none of the `drawn`
// rectangles of controls and texts (as now scrolled): the foot moves up above each one it
// would cut, so they show whole or not at all. Never below half the room.
float whole_height(const std::vector<vask_toolkit::Rect>& drawn, float top, float room);

}  // namespace corvel_gui::panels
