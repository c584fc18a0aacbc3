// vask/theme/files/names.hpp: the names a theme file may use.
//
//   keys            the 78 colour token names, in their fixed order
//   slot            a Tokens colour by its exact name (no aliases), or null
//   radius_slot     a Tokens radius by name ("radius_sm", …, "control_radius"), or null
//   always_dropped  22 colour names every layer drops without comment
//   upstream_only   110 colour names only the built-in catalogue drops (and the radius
//                   "sketch_mode_radius"); skip_upstream_only::tables removes them from a document
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vask/base/node.hpp"
#include "vask/theme/tokens.hpp"

namespace vask_theme::files {

std::vector<std::string_view> keys();
bool is_key(std::string_view name);
Color* slot(Tokens& tokens, std::string_view name);

uint8_t* radius_slot(Tokens& tokens, std::string_view name);
bool is_radius_name(std::string_view name);

std::span<const std::string_view> always_dropped();
bool is_always_dropped(std::string_view name);
std::span<const std::string_view> upstream_only();

// Removes the upstream-only colour names from `colors` and "sketch_mode_radius" from
// `radii` of a JSON object (members that are not objects, and other values, are left alone).
namespace skip_upstream_only {
void tables(vask_base::Node& object);
}

}  // namespace vask_theme::files
