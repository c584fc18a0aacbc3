/*
 * Converts 8-bit sRGB to OKLCH and back, and picks accent colours by trying lightnesses. A colour
 * goes through decode and lab_of to reach OKLCH, and through linear_of and channel_of to come
 * back. The gamut edge found in max_chroma_rad limits the chroma in oklch and gives vividness its
 * scale, so describe and solve measure it alike. Nothing is kept between calls.
 */
#include "vask/theme/accent.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "vask/theme/contrast.hpp"

namespace vask_theme::accent {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;

struct Rgb {
  float r, g, b;
};

float decode(uint8_t c) {
  const float s = c / 255.0f;
  return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

float encode(float x) { return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f; }

// The result borrows Lch for rectangular values: l is the lightness, c holds a and h holds b.
// to_oklch turns that pair into chroma and angle.
Lch lab_of(Color colour) {
  const float r = decode(colour.r), g = decode(colour.g), b = decode(colour.b);
  const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return Lch{0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
             1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
             0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

Rgb linear_of(float lightness, float a, float b) {
  const float l_ = lightness + 0.3963377774f * a + 0.2158037573f * b;
  const float m_ = lightness - 0.1055613458f * a - 0.0638541728f * b;
  const float s_ = lightness - 0.0894841775f * a - 1.2914855480f * b;
  const float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  return Rgb{4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
             -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
             -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s};
}

bool in_gamut(const Rgb& c) {
  // The small tolerance lets rounding at the edge pass; channel_of clamps what sticks out.
  auto in = [](float x) { return x >= -0.0005f && x <= 1.0005f; };
  return in(c.r) && in(c.g) && in(c.b);
}

// Bisection with h in radians: lo moves only to chromas that fit, and it stays 0 when none does,
// as with a NaN lightness.
float max_chroma_rad(float l, float h) {
  const float ch = std::cos(h), sh = std::sin(h);
  float lo = 0, hi = 0.4f;
  for (int k = 0; k < 24; ++k) {
    const float mid = (lo + hi) / 2;
    (in_gamut(linear_of(l, mid * ch, mid * sh)) ? lo : hi) = mid;
  }
  return lo;
}

uint8_t channel_of(float linear) {
  const float x = std::clamp(linear, 0.0f, 1.0f);
  return to_channel(double{encode(x) * 255.0f});
}

}  // namespace

float wrap_hue(float x) {
  float h = std::fmod(x, 360.0f);
  if (std::isnan(h)) return 0;
  // fmod keeps the sign, so -30 becomes 330 here. A tiny negative value rounds to exactly 360 in
  // the sum, which the next line turns into 0.
  if (h < 0) h += 360;
  return h >= 360 ? 0 : h;
}

float max_chroma(float l, float h_degrees) { return max_chroma_rad(l, h_degrees * kDegToRad); }

Color oklch(float l, float c, float h_degrees) {
  if (std::isnan(h_degrees) || std::isinf(h_degrees)) h_degrees = 0;
  const float h = h_degrees * kDegToRad;
  const float edge = max_chroma_rad(l, h);
  float chroma = std::isnan(c) ? edge : std::max(std::min(c, edge), 0.0f);
  const float lightness = std::isnan(l) ? 0 : std::clamp(l, 0.0f, 1.0f);
  const Rgb rgb = linear_of(lightness, chroma * std::cos(h), chroma * std::sin(h));
  return Color{channel_of(rgb.r), channel_of(rgb.g), channel_of(rgb.b), 255};
}

Lch to_oklch(Color colour) {
  const Lch lab = lab_of(colour);
  return Lch{lab.l, std::hypot(lab.c, lab.h), wrap_hue(std::atan2(lab.h, lab.c) * kRadToDeg)};
}

HueVividness describe(Color colour) {
  const Lch lch = to_oklch(colour);
  // The 0.9 is the share solve uses for vividness 100; the two must change together or a described
  // colour no longer comes back. Chroma at 45% of the edge gives vividness 50.
  const float m = 0.9f * max_chroma(lch.l, lch.h);
  const float v = m > 0 ? std::clamp(lch.c / m * 100, 0.0f, 100.0f) : 0.0f;
  return HueVividness{lch.h, v};
}

float solve_hue(float hue, float vividness) {
  float h = wrap_hue(hue);
  if (vividness > 20) {
    // Signed distance from 29 in -180..180: hue 35 gives 546, then 186, then 6, and moves to 39;
    // hue 25 gives -4 and moves to 19.
    float d = std::fmod(h - 29 + 540, 360.0f);
    if (d < 0) d += 360;
    d -= 180;
    if (std::fabs(d) < 10) h = d < 0 ? 19 : 39;
  }
  return h;
}

Color solve(Color surface, float hue, float vividness, float lightness_a, float lightness_b, double floor) {
  if (std::isnan(lightness_a)) lightness_a = lightness_b;
  if (std::isnan(lightness_b)) lightness_b = lightness_a;
  if (std::isnan(lightness_a)) lightness_a = 0, lightness_b = 1;
  const float low = std::clamp(std::min(lightness_a, lightness_b), 0.0f, 1.0f);
  const float high = std::clamp(std::max(lightness_a, lightness_b), 0.0f, 1.0f);
  if (std::isnan(vividness)) vividness = 0;
  const float h = solve_hue(hue, vividness);
  const float v = std::clamp(vividness / 100, 0.0f, 1.0f);
  const Color back = opaque(surface);

  std::array<float, 25> candidates;
  for (int i = 0; i <= 24; ++i) candidates[i] = low + (high - low) * static_cast<float>(i) / 24;
  const float middle = (low + high) / 2;
  // Sorting by distance from the middle makes the first passing candidate the one nearest to it;
  // the stable sort keeps the darker of two equally distant ones first.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [middle](float x, float y) { return std::fabs(x - middle) < std::fabs(y - middle); });

  Color best;
  double best_ratio = -1;
  for (float l : candidates) {
    const Color c = oklch(l, max_chroma(l, h) * v * 0.9f, h);
    const double ratio = contrast_ratio(c, back);
    if (ratio >= floor) return c;
    // Strictly greater, so among equal ratios the lightness nearer the middle stays.
    if (ratio > best_ratio) {
      best = c;
      best_ratio = ratio;
    }
  }
  return best;
}

}  // namespace vask_theme::accent
