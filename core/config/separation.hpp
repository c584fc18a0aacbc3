// core/config/separation.hpp: separation settings and extended inks, the `[separation]` table
// of a media preset.
//
//   SeparationMethod     "cmyk" (process inks only) or "cmyk-extended"
//   ExtendedInk          one `[[separation.inks]]` rule: the channel whose ink takes over part
//                        of one or two process inks inside a sector of hue
//   SeparationSettings   method and rules; table_value gives the in-memory TOML form
//   NominalSubstitute    the built-in substitution of an extended ink kind: what a rule that
//                        leaves `replaces`, `equivalent` or `hue` out falls back to
//   resolve_extended_inks   the rule checks of a build with "cmyk-extended", in order, and the
//                        values each rule is applied with; throws SeparationError
//
// Reading checks no range and no relation to the printer: a channel the printer lacks, a
// process ink in `replaces` or a hue of 400 all load. The checks belong to the build of an
// engine, which calls resolve_extended_inks with the printer it is bound to.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/ink.hpp"
#include "vask/base/error.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::config {

enum class SeparationMethod : uint8_t { Cmyk, CmykExtended };

struct ExtendedInk {
  std::string channel;
  std::optional<float> hue;  // degrees; none: the kind's nominal hue
  float width = 60.0f;       // degrees, full width of the sector
  float strength = 1.0f;     // fraction
  std::vector<InkKind> replaces;
  std::vector<float> equivalent;

  ExtendedInk() = default;
  // A rule for `channel` with every other field as a missing key leaves it.
  explicit ExtendedInk(std::string channel) : channel(std::move(channel)) {}

  bool operator==(const ExtendedInk&) const = default;
};

struct SeparationSettings {
  SeparationMethod method = SeparationMethod::Cmyk;
  std::vector<ExtendedInk> inks;

  // The method and rules that a document leaves out entirely.
  bool is_default() const { return method == SeparationMethod::Cmyk && inks.empty(); }

  vask_base::Node table_value() const;
  bool operator==(const SeparationSettings&) const = default;
};

struct NominalSubstitute {
  std::array<InkKind, 2> replaces;
  float hue = 0;
  std::array<float, 2> equivalent{};

  // red, orange, green, blue, violet and the fluorescent pink, orange and green have one.
  static std::optional<NominalSubstitute> of(const InkKind& kind);
};

// A rule as the separation step applies it, its defaults filled in.
struct ResolvedInk {
  size_t channel = 0;  // index into the printer's channels
  InkKind kind;
  std::vector<InkKind> replaces;  // one or two of cyan, magenta, yellow, black
  std::vector<float> equivalent;  // one per replaced ink, each in (0, 4]
  std::optional<float> hue;       // centre in [0, 360); none: the rule acts at every hue
  float half_width = 30.0f;       // degrees, in [1, 180]
  float strength = 1.0f;          // in [0, 1]
};

class SeparationError : public vask_base::Error {
 public:
  using Error::Error;
};

// Method "cmyk": no rule is applied, nothing is checked, the result is empty. Otherwise each
// rule in list order is checked against the printer's channels; the first failing check ends
// with its message.
std::vector<ResolvedInk> resolve_extended_inks(const SeparationSettings& settings, std::string_view printer_name,
                                               std::span<const ChannelDef> channels);

}  // namespace corvel_core::config

template <>
struct vask_base::Enum<corvel_core::config::SeparationMethod> {
  using E = corvel_core::config::SeparationMethod;
  static constexpr std::string_view name = "SeparationMethod";
  static constexpr std::array<std::pair<E, std::string_view>, 2> values{
      {{E::Cmyk, "cmyk"}, {E::CmykExtended, "cmyk-extended"}}};
};

template <>
struct vask_base::Record<corvel_core::config::ExtendedInk> {
  using T = corvel_core::config::ExtendedInk;
  static constexpr std::string_view name = "ExtendedInk";
  static void fields(auto& f) {
    f.req("channel", &T::channel);
    f.opt_skip_empty("hue", &T::hue);
    f.opt("width", &T::width);
    f.opt("strength", &T::strength);
    f.opt_skip_empty("replaces", &T::replaces);
    f.opt_skip_empty("equivalent", &T::equivalent);
  }
};

template <>
struct vask_base::Record<corvel_core::config::SeparationSettings> {
  using T = corvel_core::config::SeparationSettings;
  static constexpr std::string_view name = "SeparationSettings";
  static void fields(auto& f) {
    f.opt("method", &T::method);
    f.opt_skip_empty("inks", &T::inks);
  }
};
