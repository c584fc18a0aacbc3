// gui/views/proof.hpp: the pieces of the Proof tab (gui/views/proof.cpp draws the tab itself
// as App::proof_view).
//
//   kGarments     the garment presets of the bar, in bar order, with their commands
//   zoom_label    the zoom button's text: the zoom relative to the fit, "100 %" when fitted
//   profile_hint  the bar's right-hand hint, naming the white underneath when there is one
//   sheet_edge    the line around the sheet: the first of the look's border, nav_dim, form_dim,
//                 text and viewport that stands out 3:1 from the garment, else the one that
//                 stands out most
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vask/theme/tokens.hpp"

namespace corvel_gui::views {

struct Garment {
  const char* name;
  std::array<uint8_t, 3> rgb;
  const char* command;
};
inline constexpr Garment kGarments[] = {
    {"Black", {0x19, 0x19, 0x19}, "proof.garment.black"},
    {"White", {0xF5, 0xF5, 0xF5}, "proof.garment.white"},
    {"Heather grey", {0x96, 0x98, 0x9C}, "proof.garment.heather_grey"},
    {"Navy", {0x19, 0x23, 0x46}, "proof.garment.navy"},
    {"Red", {0xAA, 0x14, 0x1E}, "proof.garment.red"},
    {"Forest", {0x1E, 0x46, 0x2D}, "proof.garment.forest"},
};

std::string zoom_label(float relative);
std::string_view profile_hint(bool white);
vask_theme::Color sheet_edge(const vask_theme::Tokens& t, const std::array<uint8_t, 3>& garment);

}  // namespace corvel_gui::views
