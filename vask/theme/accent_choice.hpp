// vask/theme/accent_choice.hpp: a stored accent choice turned into tokens.
//
// The stored value (a swatch position as a Number, or a custom hue and vividness) is brought
// into the ranges the theme's accent option allows, becomes one opaque colour or none (none
// keeps the theme's own accent), and is applied through the accent recipe, with a chosen
// swatch's own colours and the pinned tokens.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vask/theme/accent_option.hpp"
#include "vask/theme/files/options.hpp"

namespace vask_theme::accent_option {

struct CustomLimits {
  float hue_from = 0, hue_to = 360;
  float vividness_low = 0, vividness_high = 100;
  float lightness_low = 0, lightness_high = 0;
  float default_hue = 0, default_vividness = 0;
};

// None when the option offers no custom accent.
std::optional<CustomLimits> custom_limits(const AccentSpec& spec, bool dark);
files::OptionValue default_value(const AccentSpec& spec, bool dark);
files::OptionValue normalize(const AccentSpec& spec, const files::OptionValue& value, bool dark);

// Least contrast of a solved accent on the panel: "floors"."mark", never below 3.
double mark_floor(const AccentSpec& spec);

std::optional<Color> colour_of(const AccentSpec& spec, const files::OptionValue& value, const Tokens& tokens, bool dark);
Color solve_product(const ProductAccent& pair, bool dark, Color panel, float low, float high, double floor);

struct Choice {
  Tokens tokens;
  std::map<std::string, vask_base::Node> icon_palette;  // a chosen full swatch's table
};
Choice choose(const AccentSpec& spec, const files::OptionValue& value, const Tokens& tokens, bool dark);

}  // namespace vask_theme::accent_option
