// core/config/white.hpp: the white underbase settings, the `[white]` table of a media preset.
//
//   PrintMode, AlphaMode, BackgroundRemoval   enumerations by their TOML strings
//   WhiteSettings              the record; its member initialisers are the record default
//                              (the value of a preset without `[white]`)
//     table_value              the in-memory TOML table form: all 17 keys, 32-bit floats
//                              widened (0.12 as 0.11999999731779099)
//     threshold_byte / highlight_byte   the two fractions as the byte values the white step
//                              compares with
//
// A present `[white]` table must give choke_x_mm, choke_y_mm and density (tested in that
// order after every other key has been read). Values are not range-checked when read: the
// consumers clamp as each key's comment says. Fractions are 0..1, never percentages.
#pragma once

#include <array>
#include <cstdint>

#include "vask/base/record.hpp"

namespace corvel_core::config {

enum class PrintMode : uint8_t { ColorAndWhite, ColorOnly, WhiteOnly };
enum class AlphaMode : uint8_t { Threshold, Scaled };
enum class BackgroundRemoval : uint8_t { Off, Global, Flood };

struct WhiteSettings {
  PrintMode mode = PrintMode::ColorAndWhite;
  AlphaMode alpha_mode = AlphaMode::Threshold;
  float alpha_threshold = 0.5f;        // fraction, clamped to 0..1
  double choke_x_mm = 0.18;            // pull-in across; 0 or less: none
  double choke_y_mm = 0.15;            // pull-in along
  uint32_t mask_dpi = 720;             // 0 counts as 1
  float density = 1.0f;                // fraction of full white, clamped to 0..1
  bool boost_enabled = false;
  float boost = 0.0f;                  // slope of white over lightness
  float floor = 1.0f;                  // white at lightness 0
  bool black_knockout = false;
  float black_knockout_lightness = 0.12f;  // not clamped
  bool black_knockout_remove_color = false;
  float white_highlight_threshold = 0.98f;  // fraction, clamped to 0..1
  BackgroundRemoval background_removal = BackgroundRemoval::Off;
  std::array<uint8_t, 3> background_key_rgb{255, 255, 255};
  float background_tolerance = 24.0f;  // largest RGB distance that matches

  // round(clamp(alpha_threshold) × 255), halves away from zero (0.5 gives 128).
  uint8_t threshold_byte() const;
  // floor(clamp(white_highlight_threshold) × 255) (0.98 gives 249).
  uint8_t highlight_byte() const;
  // The mask resolution in use: mask_dpi, and at least 1.
  uint32_t effective_mask_dpi() const { return mask_dpi == 0 ? 1 : mask_dpi; }

  vask_base::Node table_value() const;
  bool operator==(const WhiteSettings&) const = default;
};

}  // namespace corvel_core::config

template <>
struct vask_base::Enum<corvel_core::config::PrintMode> {
  using E = corvel_core::config::PrintMode;
  static constexpr std::string_view name = "PrintMode";
  static constexpr std::array<std::pair<E, std::string_view>, 3> values{
      {{E::ColorAndWhite, "color_and_white"}, {E::ColorOnly, "color_only"}, {E::WhiteOnly, "white_only"}}};
};

template <>
struct vask_base::Enum<corvel_core::config::AlphaMode> {
  using E = corvel_core::config::AlphaMode;
  static constexpr std::string_view name = "AlphaMode";
  static constexpr std::array<std::pair<E, std::string_view>, 2> values{{{E::Threshold, "threshold"}, {E::Scaled, "scaled"}}};
};

template <>
struct vask_base::Enum<corvel_core::config::BackgroundRemoval> {
  using E = corvel_core::config::BackgroundRemoval;
  static constexpr std::string_view name = "BackgroundRemoval";
  static constexpr std::array<std::pair<E, std::string_view>, 3> values{
      {{E::Off, "off"}, {E::Global, "global"}, {E::Flood, "flood"}}};
};

template <>
struct vask_base::Record<corvel_core::config::WhiteSettings> {
  using T = corvel_core::config::WhiteSettings;
  static constexpr std::string_view name = "WhiteSettings";
  static void fields(auto& f) {
    f.opt("mode", &T::mode);
    f.opt("alpha_mode", &T::alpha_mode);
    f.opt("alpha_threshold", &T::alpha_threshold);
    f.req("choke_x_mm", &T::choke_x_mm);
    f.req("choke_y_mm", &T::choke_y_mm);
    f.opt("mask_dpi", &T::mask_dpi);
    f.req("density", &T::density);
    f.opt("boost_enabled", &T::boost_enabled);
    f.opt("boost", &T::boost);
    f.opt("floor", &T::floor);
    f.opt("black_knockout", &T::black_knockout);
    f.opt("black_knockout_lightness", &T::black_knockout_lightness);
    f.opt("black_knockout_remove_color", &T::black_knockout_remove_color);
    f.opt("white_highlight_threshold", &T::white_highlight_threshold);
    f.opt("background_removal", &T::background_removal);
    f.opt("background_key_rgb", &T::background_key_rgb);
    f.opt("background_tolerance", &T::background_tolerance);
  }
};
