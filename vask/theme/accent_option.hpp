// vask/theme/accent_option.hpp: the settings of a theme's accent option.
//
// The accent option says which swatches the picker offers, whether a custom accent may be
// mixed and within which limits, the default, which token families the accent reaches, how
// the accent family is derived, which tokens keep the theme's value and the contrast floors.
// read_spec reads the JSON object (unknown members ignored; the sub-records also as arrays);
// json_form writes it back so that reading it again gives the same settings.
//
// Per UI thread: PRODUCT_ACCENT, the product's own accent pair (dark themes, light themes).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vask/base/node.hpp"
#include "vask/theme/tokens.hpp"

namespace vask_theme::accent_option {

struct HueVividness {
  float hue = 0, vividness = 0;
  friend bool operator==(const HueVividness&, const HueVividness&) = default;
};

// "own", "product" or an opaque "#rrggbb".
struct NamedSwatch {
  std::string name;
  friend bool operator==(const NamedSwatch&, const NamedSwatch&) = default;
};
struct HueSwatch {
  float hue = 0, vividness = 0;
  friend bool operator==(const HueSwatch&, const HueSwatch&) = default;
};
// A colour with its own colour and icon-palette tables, laid over the tokens when chosen.
struct FullSwatch {
  std::string colour;
  std::map<std::string, vask_base::Node> colors, icon_palette;
  friend bool operator==(const FullSwatch&, const FullSwatch&) = default;
};
using AccentSwatch = std::variant<NamedSwatch, HueSwatch, FullSwatch>;

struct AccentCustom {
  std::optional<std::array<float, 2>> hue, vividness, lightness;
  std::optional<HueVividness> default_value;
  friend bool operator==(const AccentCustom&, const AccentCustom&) = default;
};
// true: allowed with the default limits; false: no custom accent.
using CustomSetting = std::variant<bool, AccentCustom>;
// A 0-based swatch position, or a text ("custom" is the only one the checks accept).
using AccentDefault = std::variant<uint32_t, std::string>;

struct AccentRecipeSpec {
  std::optional<float> soft, edge_lift;
  std::optional<std::string> on_accent;  // "auto", "dark" or "light"
  friend bool operator==(const AccentRecipeSpec&, const AccentRecipeSpec&) = default;
};

struct AccentFloors {
  std::optional<double> text, mark;
  friend bool operator==(const AccentFloors&, const AccentFloors&) = default;
};

enum ReachBit : uint8_t { kControls = 1, kSelection = 2, kViewport = 4, kLogo = 8, kIcons = 16, kFile = 32 };

struct AccentSpec {
  std::optional<std::vector<AccentSwatch>> swatches;
  std::optional<CustomSetting> custom;
  std::optional<AccentDefault> default_value;
  std::optional<std::vector<std::string>> reach;
  std::optional<AccentRecipeSpec> recipe;
  std::vector<std::string> pin;
  std::optional<AccentFloors> floors;
  friend bool operator==(const AccentSpec&, const AccentSpec&) = default;

  // Throws files::ThemeError with the first failing check.
  void validate() const;
  // The recipe of the token derivation: soft share, text floor (at least 4.5), on-accent ink
  // and the reach mask.
  AccentRecipe to_recipe() const;
  // The OR of the reached families' bits; 63 when "reach" is absent.
  uint8_t reach_mask() const;
};

// Reads the settings out of a JSON object; a member of the wrong form throws vask_base::Error
// with the codec's message ("data did not match any variant of untagged enum AccentSwatch").
AccentSpec read_spec(const vask_base::Node& object);
// Members in the order swatches, custom, default, reach, recipe, pin, floors; absent ones
// (and an empty pin list) left out.
vask_base::Node json_form(const AccentSpec& spec);

// "product", then hue / vividness 0/0, 250/55, 190/55, 145/55, 300/55.
std::vector<AccentSwatch> default_swatches();

struct ProductAccent {
  Color dark, light;
};
extern thread_local std::optional<ProductAccent> PRODUCT_ACCENT;

}  // namespace vask_theme::accent_option
