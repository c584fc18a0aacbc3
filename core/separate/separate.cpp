#include "core/separate/separate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "vask/base/number.hpp"

namespace corvel_core::separate {

Separator Separator::make(const config::PrinterConfig& printer, const config::MediaPreset& media) {
  const auto& settings = media.separation;
  Separator sep;
  if (settings.method == config::SeparationMethod::Cmyk) return sep;
  const auto resolved = config::resolve_extended_inks(settings, printer.name, printer.channels);
  // The per-pixel amounts live in a fixed array; a longer list would lose inks silently. Only
  // a list whose every rule holds gets this far, so a faulty rule is the one named.
  if (resolved.size() > kMaxInks)
    throw config::SeparationError(fmt::format("separation lists {} extended inks; at most {} are supported",
                                              resolved.size(), kMaxInks));
  sep.subs_.reserve(resolved.size());
  for (size_t i = 0; i < resolved.size(); ++i) {
    const auto& r = resolved[i];
    Substitute s;
    s.name = settings.inks[i].channel;
    s.channel = r.channel;
    for (size_t k = 0; k < r.replaces.size(); ++k)
      s.replaces.push_back({static_cast<uint8_t>(r.replaces[k].member()), r.equivalent[k]});
    s.hue = r.hue;
    s.half_width = r.half_width;
    s.strength = r.strength;
    sep.subs_.push_back(std::move(s));
  }
  return sep;
}

std::vector<std::string> Separator::names() const {
  std::vector<std::string> out;
  out.reserve(subs_.size());
  for (const auto& s : subs_) out.push_back(s.name);
  return out;
}

void Separator::split(std::array<float, 4>& cmyk, std::span<float> out) const noexcept {
  if (subs_.empty()) return;
  const float r = 1.0f - cmyk[0];
  const float g = 1.0f - cmyk[1];
  const float b = 1.0f - cmyk[2];
  const float mx = std::max({r, g, b});
  const float mn = std::min({r, g, b});
  const float delta = mx - mn;
  std::optional<float> hue;
  if (mx > 0.000001f && delta > 0.000001f) {
    float h;
    if (mx == r) {
      h = std::fmod((g - b) / delta, 6.0f);
      if (h < 0) h += 6.0f;
    } else if (mx == g) {
      h = (b - r) / delta + 2.0f;
    } else {
      h = (r - g) / delta + 4.0f;
    }
    hue = 60.0f * h;
  }
  // Every substitute takes its share of the process inks, also one whose amount finds no room
  // in `out`: what a pixel prints doesn't depend on how much the caller reads back.
  for (size_t i = 0; i < subs_.size(); ++i) {
    const Substitute& s = subs_[i];
    float a = 0.0f;
    float w = 1.0f;
    if (s.hue) {
      if (!hue) {
        w = 0.0f;
      } else {
        float d = std::fmod(*hue - *s.hue, 360.0f);
        if (d < 0) d += 360.0f;
        d = std::min(d, 360.0f - d);
        w = std::max(1.0f - d / s.half_width, 0.0f);
      }
    }
    if (w > 0.0f && s.strength > 0.0f) {
      float x = INFINITY;
      for (const Replaced& rep : s.replaces) x = std::min(x, cmyk[rep.ink] / rep.equivalent);
      a = std::clamp(s.strength * w * x, 0.0f, 1.0f);
      for (const Replaced& rep : s.replaces) cmyk[rep.ink] = std::max(cmyk[rep.ink] - a * rep.equivalent, 0.0f);
    }
    if (i < out.size()) out[i] = a;
  }
}

}  // namespace corvel_core::separate
