// core/config/media.hpp: media presets, media/<name>.toml.
//
//   ColorMode, Intent, ScreenAlgorithm   enumerations by their TOML strings
//   ColorSettings     [color]       colour conversion; member initialisers are its defaults
//   builtin / srgb    the default profile texts, "builtin" and "srgb"
//   InkLimits         [ink_limits]  percentages; serialize gives the in-memory table form
//   ScreenSettings    [screen]      screening
//   MediaPreset       the whole preset: name, kind, the sections above, linearization,
//                     [white] (white.hpp), [separation] (separation.hpp) and `dir`, the folder
//                     the preset was loaded from
//     load            read, parse, set dir, validate ("reading media preset P", "parsing
//                     media preset P", "media preset P" around the cause); reading errors name
//                     the file, line and key; unknown keys and the numbers the consumers clamp
//                     (ink limits, density, fractions) load and are warned about
//                     (vask/base/warnings.hpp)
//     parse / from_table   read from TOML text / an in-memory table: dir empty, no validation;
//                     from_table with files reads located as load does
//     check_kind      the kind rule alone
//     validate        the kind rule, then finite numbers and a bounded mask resolution; the
//                     RIP engine calls it on the preset it is bound to
//     serialize       the preset as a TOML document
//     resolve and the *_path helpers   the path rule for profiles and curves
//
// Numbers are not tested against ranges. Profile and curves files are not opened.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/separation.hpp"
#include "core/config/white.hpp"
#include "vask/base/error.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::config {

enum class ColorMode : uint8_t { Icc, LinearizationOnly };
enum class Intent : uint8_t { Perceptual, RelativeColorimetric, Saturation, AbsoluteColorimetric };
enum class ScreenAlgorithm : uint8_t { FloydSteinberg, Jarvis, Stucki, BlueNoise };

// "Perceptual", "RelativeColorimetric", "Saturation", "AbsoluteColorimetric".
std::string_view display_name(Intent intent);

std::string builtin();
std::string srgb();

struct ColorSettings {
  ColorMode mode = ColorMode::Icc;
  std::string output_profile = builtin();
  Intent intent = Intent::Perceptual;
  bool black_point_compensation = true;
  bool pure_colors = false;
  std::string default_rgb_profile = srgb();
  float builtin_gcr = 0.8f;  // fraction, clamped to 0..1 by the colour pipeline

  bool operator==(const ColorSettings&) const = default;
};

struct InkLimits {
  std::array<float, 4> cmyk_percent{100, 100, 100, 100};
  float total_percent = 400;
  float white_percent = 100;
  std::map<std::string, float> channel_percent;  // extended-ink channels by name

  vask_base::Node serialize() const;
  bool operator==(const InkLimits&) const = default;
};

struct ScreenSettings {
  ScreenAlgorithm algorithm = ScreenAlgorithm::Jarvis;
  bool serpentine = true;
  bool aspect_correct = true;

  bool operator==(const ScreenSettings&) const = default;
};

// A validation failure of a preset.
class MediaError : public vask_base::Error {
 public:
  using Error::Error;
};

struct MediaPreset {
  std::string name;
  std::optional<std::string> kind;
  ColorSettings color;
  InkLimits ink_limits;
  std::string linearization;
  WhiteSettings white;
  ScreenSettings screen;
  SeparationSettings separation;
  std::filesystem::path dir;  // not in the file

  static MediaPreset load(const std::filesystem::path& path);
  static MediaPreset parse(std::string_view toml_text);
  static MediaPreset from_table(const vask_base::Node& table);
  // `table`'s positions tagged with indices into `files` (vask_base::tag_file).
  static MediaPreset from_table(const vask_base::Node& table, std::span<const vask_base::SourceFile> files);

  void check_kind() const;
  void validate() const;
  std::string serialize() const;

  // The path rule: a value that begins with "/" as it is, anything else joined onto dir.
  std::filesystem::path resolve(std::string_view value) const;
  // Blank: empty or only Unicode white space, which the two profile names are trimmed of.
  // None for empty or blank text; else the whole value, untrimmed, resolved.
  std::optional<std::filesystem::path> linearization_path() const;
  // None (the built-in CMYK model) for blank text or "builtin" in any case; else resolved.
  std::optional<std::filesystem::path> output_profile_path() const;
  // None (the built-in sRGB profile) for blank text, "srgb" or "sRGB"; else resolved.
  std::optional<std::filesystem::path> default_rgb_profile_path() const;

  bool operator==(const MediaPreset&) const = default;
};

}  // namespace corvel_core::config

template <>
struct vask_base::Enum<corvel_core::config::ColorMode> {
  using E = corvel_core::config::ColorMode;
  static constexpr std::string_view name = "ColorMode";
  static constexpr std::array<std::pair<E, std::string_view>, 2> values{
      {{E::Icc, "icc"}, {E::LinearizationOnly, "linearization_only"}}};
};

template <>
struct vask_base::Enum<corvel_core::config::Intent> {
  using E = corvel_core::config::Intent;
  static constexpr std::string_view name = "Intent";
  static constexpr std::array<std::pair<E, std::string_view>, 4> values{{{E::Perceptual, "perceptual"},
                                                                          {E::RelativeColorimetric, "relative_colorimetric"},
                                                                          {E::Saturation, "saturation"},
                                                                          {E::AbsoluteColorimetric, "absolute_colorimetric"}}};
};

template <>
struct vask_base::Enum<corvel_core::config::ScreenAlgorithm> {
  using E = corvel_core::config::ScreenAlgorithm;
  static constexpr std::string_view name = "ScreenAlgorithm";
  static constexpr std::array<std::pair<E, std::string_view>, 4> values{{{E::FloydSteinberg, "floyd_steinberg"},
                                                                         {E::Jarvis, "jarvis"},
                                                                         {E::Stucki, "stucki"},
                                                                         {E::BlueNoise, "blue_noise"}}};
};

template <>
struct vask_base::Record<corvel_core::config::ColorSettings> {
  using T = corvel_core::config::ColorSettings;
  static constexpr std::string_view name = "ColorSettings";
  static void fields(auto& f) {
    f.opt("mode", &T::mode);
    f.opt("output_profile", &T::output_profile);
    f.opt("intent", &T::intent);
    f.opt("black_point_compensation", &T::black_point_compensation);
    f.opt("pure_colors", &T::pure_colors);
    f.opt("default_rgb_profile", &T::default_rgb_profile);
    f.opt("builtin_gcr", &T::builtin_gcr);
  }
};

template <>
struct vask_base::Record<corvel_core::config::InkLimits> {
  using T = corvel_core::config::InkLimits;
  static constexpr std::string_view name = "InkLimits";
  static void fields(auto& f) {
    f.req("cmyk_percent", &T::cmyk_percent);
    f.req("total_percent", &T::total_percent);
    f.opt("white_percent", &T::white_percent);
    f.opt_skip_empty("channel_percent", &T::channel_percent);
  }
};

template <>
struct vask_base::Record<corvel_core::config::ScreenSettings> {
  using T = corvel_core::config::ScreenSettings;
  static constexpr std::string_view name = "ScreenSettings";
  static void fields(auto& f) {
    f.opt("algorithm", &T::algorithm);
    f.opt("serpentine", &T::serpentine);
    f.opt("aspect_correct", &T::aspect_correct);
  }
};

template <>
struct vask_base::Record<corvel_core::config::MediaPreset> {
  using T = corvel_core::config::MediaPreset;
  static constexpr std::string_view name = "MediaPreset";
  static void fields(auto& f) {
    f.req("name", &T::name);
    f.opt_skip_empty("kind", &T::kind);
    f.opt("color", &T::color);
    f.opt("ink_limits", &T::ink_limits);
    f.opt("linearization", &T::linearization);
    f.opt("white", &T::white);
    f.opt("screen", &T::screen);
    f.opt("separation", &T::separation).skip_if([](const T& t) { return t.separation.is_default(); });
  }
};
