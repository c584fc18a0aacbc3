/*
 * Turns a stored accent value into theme tokens. choose asks colour_of for a colour, and that runs
 * the value through normalize, which falls back to default_value when the value does not fit the
 * option. Solved colours use the lightness band from custom_limits and the contrast from
 * mark_floor; literal swatch colours skip both. The recipe, the swatch's own colours and the
 * pinned tokens are then applied in that order, so a later one wins.
 */
#include "vask/theme/accent_choice.hpp"

#include <algorithm>
#include <cmath>

#include "vask/theme/accent.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/files/names.hpp"

namespace vask_theme::accent_option {

using files::AccentValue;
using files::OptionValue;

namespace {

float mod360(float x) { return accent::wrap_hue(x); }

float span_of(const CustomLimits& l) {
  float span = mod360(l.hue_to - l.hue_from);
  // 0..360 reduces to 0 although it means the whole circle; equal ends stay 0 and allow one hue.
  // 350..20 gives 30.
  if (span == 0 && l.hue_from != l.hue_to) span = 360;
  return span;
}

// A hue brought into the range from..to (going up, wrapping at 360): outside, the nearer end.
float into_hue_range(const CustomLimits& l, float hue) {
  const float h = mod360(hue);
  const float span = span_of(l);
  const float u = mod360(h - l.hue_from);
  if (u <= span) return h;
  // For 350..20 and hue 100, u is 110: 80 past the upper end and 250 short of the lower, so 20
  // wins. A tie goes to hue_from.
  return (u - span) < (360 - u) ? mod360(l.hue_to) : mod360(l.hue_from);
}

std::vector<AccentSwatch> offered(const AccentSpec& spec) { return spec.swatches ? *spec.swatches : default_swatches(); }

// The swatch position a Number names, when it is a whole position inside the list.
std::optional<size_t> position(const OptionValue& value, size_t count) {
  const float* n = std::get_if<float>(&value);
  // The finite and range tests come before the cast, which would be undefined for NaN or values
  // that do not fit.
  if (!n || !std::isfinite(*n) || *n < 0 || *n != std::floor(*n) || *n >= static_cast<float>(count)) return std::nullopt;
  return static_cast<size_t>(*n);
}

}  // namespace

std::optional<CustomLimits> custom_limits(const AccentSpec& spec, bool dark) {
  CustomLimits l;
  l.lightness_low = dark ? 0.66f : 0.42f;
  l.lightness_high = dark ? 0.84f : 0.60f;
  const AccentCustom* c = nullptr;
  if (spec.custom) {
    if (const bool* on = std::get_if<bool>(&*spec.custom)) {
      if (!*on) return std::nullopt;
    } else {
      c = &std::get<AccentCustom>(*spec.custom);
    }
  }
  if (c && c->hue) l.hue_from = (*c->hue)[0], l.hue_to = (*c->hue)[1];
  if (c && c->vividness) l.vividness_low = (*c->vividness)[0], l.vividness_high = (*c->vividness)[1];
  if (c && c->lightness) l.lightness_low = (*c->lightness)[0], l.lightness_high = (*c->lightness)[1];
  const float span = span_of(l);
  // A whole circle has no middle of its own, so the hue opposite the start is taken. 350..20 gives
  // 365, which into_hue_range wraps to 5.
  float hue = c && c->default_value ? c->default_value->hue
                                    : (span == 360 ? l.hue_from + 180 : l.hue_from + span / 2);
  l.default_hue = into_hue_range(l, hue);
  const float vividness = c && c->default_value ? c->default_value->vividness : (l.vividness_low + l.vividness_high) / 2;
  // std::clamp needs its low bound not above the high one, so a reversed pair collapses to
  // vividness_low.
  l.default_vividness = std::clamp(vividness, l.vividness_low, std::max(l.vividness_low, l.vividness_high));
  return l;
}

OptionValue default_value(const AccentSpec& spec, bool dark) {
  if (!spec.default_value) return 0.0f;
  if (const uint32_t* pos = std::get_if<uint32_t>(&*spec.default_value))
    return *pos < offered(spec).size() ? static_cast<float>(*pos) : 0.0f;
  // "custom" without a custom accent on offer ends at position 0, like a position outside the
  // list.
  if (std::get<std::string>(*spec.default_value) == "custom") {
    if (const auto l = custom_limits(spec, dark)) return AccentValue{l->default_hue, l->default_vividness};
  }
  return 0.0f;
}

OptionValue normalize(const AccentSpec& spec, const OptionValue& value, bool dark) {
  // A valid position is returned untouched; a position outside the list or a non-finite pair ends
  // at the default.
  if (position(value, offered(spec).size())) return value;
  if (const auto* a = std::get_if<AccentValue>(&value)) {
    if (std::isfinite(a->hue) && std::isfinite(a->vividness)) {
      if (const auto l = custom_limits(spec, dark))
        return AccentValue{into_hue_range(*l, a->hue),
                           std::clamp(a->vividness, l->vividness_low, std::max(l->vividness_low, l->vividness_high))};
    }
  }
  return default_value(spec, dark);
}

double mark_floor(const AccentSpec& spec) {
  return spec.floors && spec.floors->mark && *spec.floors->mark > 3.0 ? *spec.floors->mark : 3.0;
}

Color solve_product(const ProductAccent& pair, bool dark, Color panel, float low, float high, double floor) {
  const Color c = opaque(dark ? pair.dark : pair.light);
  const float l = accent::to_oklch(c).l;
  // The product's exact colour is kept when it already fits band and contrast; otherwise only its
  // hue and vividness go on, and solve_hue may still shift a hue near red.
  if (l >= std::min(low, high) && l <= std::max(low, high) && contrast_ratio(c, opaque(panel)) >= floor) return c;
  const auto hv = accent::describe(c);
  return accent::solve(panel, hv.hue, hv.vividness, low, high, floor);
}

std::optional<Color> colour_of(const AccentSpec& spec, const OptionValue& value, const Tokens& tokens, bool dark) {
  const double floor = mark_floor(spec);
  const auto limits = custom_limits(spec, dark);
  // Hue swatches and the product accent need a band even when custom accents are off; these
  // fallbacks must stay equal to the defaults in custom_limits.
  const float low = limits ? limits->lightness_low : (dark ? 0.66f : 0.42f);
  const float high = limits ? limits->lightness_high : (dark ? 0.84f : 0.60f);
  const OptionValue v = normalize(spec, value, dark);
  if (const auto* a = std::get_if<AccentValue>(&v)) {
    if (!limits) return std::nullopt;
    return accent::solve(tokens.panel, a->hue, a->vividness, low, high, floor);
  }
  const auto swatches = offered(spec);
  const auto pos = position(v, swatches.size());
  // Reached with an empty swatch list: the default is then 0, which names no position.
  if (!pos) return std::nullopt;
  const AccentSwatch& s = swatches[*pos];
  if (const auto* named = std::get_if<NamedSwatch>(&s)) {
    if (named->name == "own") return std::nullopt;
    if (named->name == "product") {
      if (!PRODUCT_ACCENT) return std::nullopt;
      return solve_product(*PRODUCT_ACCENT, dark, tokens.panel, low, high, floor);
    }
    const auto c = files::parse_color(named->name);
    return c ? std::optional(opaque(*c)) : std::nullopt;
  }
  if (const auto* hue = std::get_if<HueSwatch>(&s)) return accent::solve(tokens.panel, hue->hue, hue->vividness, low, high, floor);
  const auto c = files::parse_color(std::get<FullSwatch>(s).colour);
  return c ? std::optional(opaque(*c)) : std::nullopt;
}

Choice choose(const AccentSpec& spec, const OptionValue& value, const Tokens& tokens, bool dark) {
  const auto colour = colour_of(spec, value, tokens, dark);
  if (!colour) return Choice{tokens, {}};
  Choice out{tokens.with_accent_recipe(*colour, dark, spec.to_recipe()), {}};

  const auto swatches = offered(spec);
  // Normalised as in colour_of, so the overlay belongs to the same swatch as the colour.
  if (const auto pos = position(normalize(spec, value, dark), swatches.size())) {
    if (const auto* full = std::get_if<FullSwatch>(&swatches[*pos])) {
      for (const auto& [key, v] : full->colors) {
        Color* slot = files::slot(out.tokens, key);
        if (!slot) continue;
        try {
          *slot = files::colors_of(v, 1)[0];
        } catch (const files::ThemeError&) {
          // not one colour: skipped
        }
      }
      out.icon_palette = full->icon_palette;
    }
  }
  // The pinned values come from a copy of the incoming tokens, since the recipe and overlay have
  // already changed out.tokens.
  Tokens before = tokens;
  for (const auto& name : spec.pin)
    if (Color* slot = files::slot(out.tokens, name)) *slot = *files::slot(before, name);
  return out;
}

}  // namespace vask_theme::accent_option
