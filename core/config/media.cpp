/*
 * Loads media presets, checks their values and turns profile and curve texts into paths.
 * MediaPreset::load is the full route: it reads the file, parses it through from_table with the
 * file's name attached, records the folder and then validates. Numbers outside the ranges the
 * consumers clamp to are noted against the table and stay unchanged in the preset, while validate
 * throws on the first value it refuses. The path helpers join onto dir, so relative values depend
 * on load having set it.
 */
#include "core/config/media.hpp"

#include <cmath>
#include <limits>

#include "core/config/numbers.hpp"
#include "core/config/printer.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/base/toml.hpp"
#include "vask/base/utf8.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::config {
namespace {

// Any Unicode white space: a name pasted with a no-break space around it is still the word.
std::string_view trim(std::string_view s) { return vask_base::trim_white_space(s); }

// Folds only the ASCII letters A to Z, one byte at a time, so differing lengths can never match.
// Bytes of other characters must be equal.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

// The bytes of a non-ASCII character lie outside these ranges, so such a kind is refused, as are
// "DTF" and "dtf_2".
bool is_kind(std::string_view kind) {
  if (kind.empty()) return false;
  for (char c : kind)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// A NaN passes every clamp the consumers apply and would reach preparation, so every number
// must be finite.
void finite(std::string_view key, double v) {
  // isfinite refuses both infinities as well as NaN.
  if (!std::isfinite(v)) throw MediaError(fmt::format("{} = {}: use a finite number", key, vask_base::fmt_f64(v)));
}

// What the colour pipeline, the ink shaper, the white mask and the separation step hold to a
// range. The total ink limit's top depends on the extended inks (note_total).
constexpr double kOpen = std::numeric_limits<double>::infinity();
// white.mask_dpi has no upper end here because validate throws above kMaxDpi.
constexpr Clamp kMediaClamps[] = {
    {"color.builtin_gcr", 0, 1},
    {"ink_limits.cmyk_percent[]", 0, 100},
    {"ink_limits.white_percent", 0, 100},
    {"ink_limits.channel_percent.*", 0, 100},
    {"white.alpha_threshold", 0, 1},
    {"white.mask_dpi", 1, kOpen},
    {"white.density", 0, 1},
    {"white.white_highlight_threshold", 0, 1},
};
// Held only where the rules are applied: with method "cmyk" they are kept as written.
constexpr Clamp kRuleClamps[] = {
    {"separation.inks[].width", 2, 360},
    {"separation.inks[].strength", 0, 1},
};

// Allows 100 percent for each of the four process inks and each extended ink: 400 with none, 600
// with two. Inks listed under another separation method do not raise the top.
void note_total(const vask_base::Node& table, const MediaPreset& m, std::span<const vask_base::SourceFile> files) {
  const size_t extras =
      m.separation.method == SeparationMethod::CmykExtended ? m.separation.inks.size() : 0;
  const Clamp total[] = {{"ink_limits.total_percent", 0, 100.0 * static_cast<double>(4 + extras)}};
  note_clamps(table, total, files);
}

}  // namespace

std::string_view display_name(Intent intent) {
  switch (intent) {
    case Intent::Perceptual: return "Perceptual";
    case Intent::RelativeColorimetric: return "RelativeColorimetric";
    case Intent::Saturation: return "Saturation";
    case Intent::AbsoluteColorimetric: return "AbsoluteColorimetric";
  }
  // Reached only by a value that is none of the enumerators; the result is then empty.
  return {};
}

std::string builtin() { return "builtin"; }
std::string srgb() { return "srgb"; }

vask_base::Node InkLimits::serialize() const { return vask_base::to_table_value(*this); }

MediaPreset MediaPreset::parse(std::string_view toml_text) {
  return vask_base::from_node<MediaPreset>(vask_base::parse_toml(toml_text), vask_base::Source::Toml);
}

MediaPreset MediaPreset::from_table(const vask_base::Node& table) {
  return vask_base::from_node<MediaPreset>(table, vask_base::Source::Table);
}

// The record is built first because the separation method read into it decides whether the rule
// ranges apply and how high the total may go.
MediaPreset MediaPreset::from_table(const vask_base::Node& table, std::span<const vask_base::SourceFile> files) {
  MediaPreset m = vask_base::from_node<MediaPreset>(table, files);
  note_clamps(table, kMediaClamps, files);
  if (m.separation.method == SeparationMethod::CmykExtended) note_clamps(table, kRuleClamps, files);
  note_total(table, m, files);
  return m;
}

MediaPreset MediaPreset::load(const std::filesystem::path& path) {
  // A path's native bytes need not be UTF-8. This copy is for messages only; the file is opened
  // through path itself.
  const std::string shown = vask_product::text::utf8_lossy(path.native());  // messages are UTF-8 text
  const std::string text =
      vask_base::with_context(fmt::format("reading media preset {}", shown), [&] { return vask_base::read_text(path); });
  MediaPreset m = vask_base::with_context(fmt::format("parsing media preset {}", shown), [&] {
    // from_table receives a view of this array, which stays alive until the call returns.
    const vask_base::SourceFile files[] = {{"media", shown, ""}};
    return from_table(vask_base::parse_toml(text), files);
  });
  // The parsed table does not carry the folder, so it is filled in here.
  m.dir = path.parent_path();
  vask_base::with_context(fmt::format("media preset {}", shown), [&] { m.validate(); });
  return m;
}

// An absent kind passes, but one that is present and empty is refused.
void MediaPreset::check_kind() const {
  if (kind && !is_kind(*kind))
    throw MediaError(fmt::format("kind = {}: use lower-case letters, digits and '-' (\"dtf\")", vask_base::quoted(*kind)));
}

// Checks run in order and the first failure is thrown, so a message names one key even when
// several values are bad.
void MediaPreset::validate() const {
  check_kind();
  finite("color.builtin_gcr", color.builtin_gcr);
  // All four entries report under the same key, without their index.
  for (float v : ink_limits.cmyk_percent) finite("ink_limits.cmyk_percent", v);
  finite("ink_limits.total_percent", ink_limits.total_percent);
  finite("ink_limits.white_percent", ink_limits.white_percent);
  // Channel names come from the preset, so toml_key puts each into key form before it joins the
  // dotted name.
  for (const auto& [channel, v] : ink_limits.channel_percent)
    finite("ink_limits.channel_percent." + vask_base::toml_key(channel), v);
  const WhiteSettings& w = white;
  finite("white.alpha_threshold", w.alpha_threshold);
  finite("white.choke_x_mm", w.choke_x_mm);
  finite("white.choke_y_mm", w.choke_y_mm);
  finite("white.density", w.density);
  finite("white.boost", w.boost);
  finite("white.floor", w.floor);
  finite("white.black_knockout_lightness", w.black_knockout_lightness);
  finite("white.white_highlight_threshold", w.white_highlight_threshold);
  finite("white.background_tolerance", w.background_tolerance);
  // The mask is the artwork's printed size at this resolution.
  if (w.mask_dpi > kMaxDpi) throw MediaError(fmt::format("white.mask_dpi = {}: use at most {}", w.mask_dpi, kMaxDpi));
}

std::string MediaPreset::serialize() const { return vask_base::to_toml(*this); }

// With dir "/p/media", "a.icc" gives "/p/media/a.icc". With an empty dir, as after parse, the
// value stays relative.
std::filesystem::path MediaPreset::resolve(std::string_view value) const {
  if (value.starts_with('/')) return std::filesystem::path(value);
  return dir / std::filesystem::path(value);
}

std::optional<std::filesystem::path> MediaPreset::linearization_path() const {
  if (trim(linearization).empty()) return std::nullopt;
  return resolve(linearization);
}

// The trimmed text is what gets resolved, so " a.icc " finds "a.icc" in dir, and " BuiltIn " still
// means none.
std::optional<std::filesystem::path> MediaPreset::output_profile_path() const {
  const std::string_view v = trim(color.output_profile);
  if (v.empty() || equals_ignoring_case(v, "builtin")) return std::nullopt;
  return resolve(v);
}

// Unlike "builtin", only two spellings are recognised: "SRGB" is resolved as a file name.
std::optional<std::filesystem::path> MediaPreset::default_rgb_profile_path() const {
  const std::string_view v = trim(color.default_rgb_profile);
  if (v.empty() || v == "srgb" || v == "sRGB") return std::nullopt;
  return resolve(v);
}

}  // namespace corvel_core::config
