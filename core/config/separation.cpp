/*
 * Turns the ink rules of a separation setting into values ready to apply, or throws on the first
 * rule that breaks a check. For each rule, resolve_extended_inks finds the channel by name, takes
 * the ink kind from that channel, fills gaps from NominalSubstitute::of, checks the result, then
 * wraps the hue and clamps width and strength. The order matters: the default lookup is checked
 * before it is dereferenced, and NaN is refused before the wrap and clamps, which would let it
 * through. No state is kept between calls.
 */
#include "core/config/separation.hpp"

#include <cmath>

#include "vask/base/number.hpp"

namespace corvel_core::config {
namespace {

[[noreturn]] void separation_fail(std::string message) { throw SeparationError(std::move(message)); }

// Needs a finite hue. fmod keeps the sign of its input, so -30 stays -30 and gains 360 to give
// 330, while 390 gives 30.
float wrap_hue(float h) {
  float r = std::fmod(h, 360.0f);
  if (r < 0) r += 360.0f;
  if (r >= 360.0f) r -= 360.0f;  // -1e-9 wraps to 360 in float
  // For -360 fmod gives -0, which is not below 0 but does equal 0, so it leaves here as plain 0.
  return r == 0 ? 0.0f : r;       // no -0
}

float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Values pair by position: for orange, 0.55 belongs to magenta and 1.0 to yellow. Kinds without a
// case give nullopt, which forces the rule to name its own `replaces`.
std::optional<NominalSubstitute> NominalSubstitute::of(const InkKind& kind) {
  using K = InkKind;
  switch (kind.member()) {
    case K::Red: return NominalSubstitute{{K::Magenta, K::Yellow}, 0, {1.0f, 1.0f}};
    case K::Orange: return NominalSubstitute{{K::Magenta, K::Yellow}, 30, {0.55f, 1.0f}};
    case K::Green: return NominalSubstitute{{K::Cyan, K::Yellow}, 135, {1.0f, 0.8f}};
    case K::Blue: return NominalSubstitute{{K::Cyan, K::Magenta}, 225, {1.0f, 0.65f}};
    case K::Violet: return NominalSubstitute{{K::Cyan, K::Magenta}, 270, {0.6f, 1.0f}};
    case K::FluorescentPink: return NominalSubstitute{{K::Magenta, K::Yellow}, 325, {1.0f, 0.1f}};
    case K::FluorescentOrange: return NominalSubstitute{{K::Magenta, K::Yellow}, 30, {0.55f, 1.0f}};
    case K::FluorescentGreen: return NominalSubstitute{{K::Cyan, K::Yellow}, 100, {0.4f, 1.0f}};
    default: return std::nullopt;
  }
}

vask_base::Node SeparationSettings::table_value() const { return vask_base::to_table_value(*this); }

std::vector<ResolvedInk> resolve_extended_inks(const SeparationSettings& settings, std::string_view printer_name,
                                               std::span<const ChannelDef> channels) {
  std::vector<ResolvedInk> out;
  if (settings.method == SeparationMethod::Cmyk) return out;
  for (size_t r = 0; r < settings.inks.size(); ++r) {
    const ExtendedInk& rule = settings.inks[r];
    const std::string name = vask_base::quoted(rule.channel);

    // The channel count stands for "not found", since no valid index can equal it.
    size_t index = channels.size();
    for (size_t c = 0; c < channels.size(); ++c)
      if (channels[c].name == rule.channel) {
        index = c;
        break;
      }
    if (index == channels.size()) {
      std::string list;
      for (size_t c = 0; c < channels.size(); ++c) list += (c ? ", " : "") + channels[c].name;
      separation_fail(fmt::format("separation ink {} is not a channel of printer {} (channels: {})", name,
                       vask_base::quoted(printer_name), list));
    }
    // Looks only at earlier rules, so of two rules for one channel the second is the one reported.
    for (size_t e = 0; e < r; ++e)
      if (settings.inks[e].channel == rule.channel) separation_fail(fmt::format("separation ink {} is listed twice", name));
    const InkKind kind = channels[index].ink;
    if (kind.is_process() || kind == InkKind::White)
      separation_fail(fmt::format("separation ink {} is {}, a process ink; list only extended inks", name, kind.text()));
    // Past the next check, an empty `replaces` implies that nominal holds a value; the
    // dereferences below rely on it.
    const auto nominal = NominalSubstitute::of(kind);
    if (rule.replaces.empty() && !nominal)
      separation_fail(fmt::format("separation ink {} ({}) has no default; set `replaces` and `equivalent`", name, kind.text()));
    if (rule.replaces.size() > 2) separation_fail(fmt::format("separation ink {}: `replaces` needs one or two process inks", name));

    ResolvedInk res;
    res.channel = index;
    res.kind = kind;
    if (rule.replaces.empty()) res.replaces.assign(nominal->replaces.begin(), nominal->replaces.end());
    else res.replaces = rule.replaces;
    // A rule with its own `replaces` but no `equivalent` gets 1.0 per ink, because the nominal
    // values belong to the nominal pair.
    if (!rule.equivalent.empty()) res.equivalent = rule.equivalent;
    else if (rule.replaces.empty()) res.equivalent.assign(nominal->equivalent.begin(), nominal->equivalent.end());
    else res.equivalent.assign(rule.replaces.size(), 1.0f);

    bool equivalent_ok = res.equivalent.size() == res.replaces.size();
    for (float v : res.equivalent) equivalent_ok = equivalent_ok && v > 0.0f && v <= 4.0f;  // NaN fails
    if (!equivalent_ok)
      separation_fail(fmt::format("separation ink {}: `equivalent` needs one value in 0..4 per replaced ink", name));
    for (const InkKind& k : res.replaces)
      if (!k.is_process())
        separation_fail(fmt::format("separation ink {}: it can only replace cyan, magenta, yellow or black, not {}", name, k.text()));

    // Out-of-range hue, width and strength wrap or clamp, and an infinite width or strength
    // is held at its limit like any other; but a NaN passes through both into every pixel, and
    // an infinite hue has no place on the circle.
    auto refuse = [&](std::string_view key) {
      separation_fail(fmt::format("separation ink {}: `{}` must be a finite number", name, key));
    };
    if (rule.hue && !std::isfinite(*rule.hue)) refuse("hue");
    if (std::isnan(rule.width)) refuse("width");
    if (std::isnan(rule.strength)) refuse("strength");

    // The nominal hue applies even when the rule names its own `replaces`. With neither source,
    // hue stays empty.
    if (rule.hue) res.hue = wrap_hue(*rule.hue);
    else if (nominal) res.hue = wrap_hue(nominal->hue);
    // Halved before clamping: width 60 gives 30, 1 gives 0.5 and is raised to 1, 400 gives 200 and
    // is cut to 180.
    res.half_width = clamp(rule.width * 0.5f, 1.0f, 180.0f);
    res.strength = clamp(rule.strength, 0.0f, 1.0f);
    out.push_back(std::move(res));
  }
  return out;
}

}  // namespace corvel_core::config
