// gui/panels/last_rip.hpp: the colours of the last-RIP card's ink rows.
//
//   channel_colour  the printer's preview colour of a channel by name, grey when unknown
//   bar_colour      a bar's fill: near-white ink on light shows #BEBEBE, near-black ink on
//                   dark #0F0F0F, so the bar stays visible on its track
//   fill_fraction   a channel's share of the largest amount (the largest at least 0.0001)
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/config/ink.hpp"

namespace corvel_gui::panels {

using Rgb = std::array<uint8_t, 3>;

Rgb channel_colour(const std::vector<corvel_core::config::ChannelDef>* channels, std::string_view name);
Rgb bar_colour(Rgb ink, bool dark);
double fill_fraction(double ml, double largest);

}  // namespace corvel_gui::panels
