/*
 * Measures contrast between stored colours and searches for fills and inks that reach a wanted
 * ratio. A fill is tried at rising alpha; an ink is found by bisecting a mix of two colours and
 * keeping the side that meets the target. Luminance ignores alpha, so fills go through opaque or
 * composite before they are measured.
 */
#include "vask/theme/contrast.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace vask_theme {

namespace {

double linear(uint8_t c) {
  const double s = c / 255.0;
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// round(a × (1 − t) + b × t) on all four stored channels.
Color mix(Color a, Color b, double t) {
  auto m = [t](uint8_t x, uint8_t y) { return to_channel(x * (1 - t) + y * t); };
  return Color{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

bool readable_on(Color fill, std::span<const Color> inks) {
  for (Color backdrop : {kBlack, kWhite}) {
    const Color f = composite(fill, backdrop);
    for (Color ink : inks)
      if (contrast_ratio(composite(ink, f), f) < 4.5) return false;
  }
  return true;
}

}  // namespace

double luminance(Color c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); }

double contrast_ratio(Color a, Color b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color readable_fill(Color fill, std::span<const Color> inks, float fraction) {
  if (fraction >= 1 && readable_on(fill, inks)) return fill;
  const Color s = straight(fill);
  // The first alpha that reads wins, even one above the fill's own. An opaque fill at 0.4 starts
  // at 102. The counter is wider than a channel so that it can pass 255 and end the loop.
  for (unsigned n = to_channel(double{fraction} * fill.a); n <= 255; ++n) {
    const Color candidate = premultiplied(s.r, s.g, s.b, static_cast<uint8_t>(n));
    if (readable_on(candidate, inks)) return candidate;
  }
  return Color{s.r, s.g, s.b, 255};
}

RowInks highlighted_row(const Tokens& tokens, Color surface, Color text) {
  const RowInks lit{tokens.accent_soft, tokens.form_primary};
  // A fill as the surface and an ink as the text leave the row like the others.
  const bool same_fill = contrast_ratio(opaque(lit.fill), opaque(surface)) < 1.1;
  const bool same_ink = contrast_ratio(lit.ink, text) < 1.1;
  // A fill that blends in is still kept when its ink differs from the other rows' ink and reads at
  // 4.5 on the surface.
  if (same_fill && (same_ink || contrast_ratio(lit.ink, opaque(surface)) < 4.5)) return {text, opaque(surface)};
  return lit;
}

namespace readability {

// Near 0.18 the two ends are about equal: white gives 1.05 / 0.23 ≈ 4.57 and black 0.23 / 0.05 =
// 4.6, so the chosen end reaches 4.5 on any fill.
Color typed_end(double fill_luminance) { return fill_luminance > 0.18 ? kBlack : kWhite; }

Color typed_ink(Color fill, Color ink) {
  const Color f = opaque(fill);
  if (contrast_ratio(ink, f) >= 4.5) return ink;
  const Color end = typed_end(luminance(f));
  // hi holds a mix that reached 7, or the end itself. Black can reach 7 on a luminance of 0.30 or
  // more and white on 0.10 or less; between those hi stays 1 and the end is returned.
  double lo = 0, hi = 1;
  for (int k = 0; k < 24; ++k) {
    const double mid = (lo + hi) / 2;
    (contrast_ratio(mix(ink, end, mid), f) >= 7 ? hi : lo) = mid;
  }
  return mix(ink, end, hi);
}

Color hint_ink(const Tokens& tokens, Color fill, Color typed) {
  const Color f = opaque(fill);
  const double h = contrast_ratio(typed, f);
  const Color d1 = tokens.text_dim, d2 = tokens.form_dim;
  const double c1 = contrast_ratio(d1, f), c2 = contrast_ratio(d2, f);
  const bool ok1 = c1 >= 4.5 && c1 < h, ok2 = c2 >= 4.5 && c2 < h;
  if (ok1) return ok2 && c2 < c1 ? d2 : d1;
  if (ok2) return d2;

  // The brighter of the dim inks that fall short, mixed toward the typed ink until readable.
  std::optional<Color> pick;
  double best = 0;
  for (auto [d, c] : {std::pair{d1, c1}, std::pair{d2, c2}}) {
    if (c < 4.5 && (!pick || c >= best)) {
      pick = d;
      best = c;
    }
  }
  if (pick) {
    double lo = 0, hi = 1;
    for (int k = 0; k < 24; ++k) {
      const double mid = (lo + hi) / 2;
      (contrast_ratio(mix(*pick, typed, mid), f) >= 4.5 ? hi : lo) = mid;
    }
    const Color m = mix(*pick, typed, hi);
    const double cm = contrast_ratio(m, f);
    // A mix can round to the typed ink itself, or stay below 4.5 when the typed ink does; neither
    // is taken as a hint.
    if (cm >= 4.5 && cm < h) return m;
  }

  // The typed ink faded toward the fill, down to half its contrast (4.5 to 7).
  const double goal = std::clamp(h / 2, 4.5, 7.0);
  // lo stays 0, and the typed ink comes back unchanged, when no mix tried reaches the goal. For h
  // = 12 the goal is 6.
  double lo = 0, hi = 1;
  for (int k = 0; k < 24; ++k) {
    const double mid = (lo + hi) / 2;
    (contrast_ratio(mix(typed, f, mid), f) >= goal ? lo : hi) = mid;
  }
  return mix(typed, f, lo);
}

}  // namespace readability
}  // namespace vask_theme
