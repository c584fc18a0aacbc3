// vask/toolkit/types.hpp: the toolkit's small value types.
//
//   Vec2, Rect    positions and sizes in UI points; a Rect is [min, max), y grows downwards
//   Color         8-bit RGBA, premultiplied by alpha (as every colour the widgets pass in)
//   Stroke        a line width in points and its colour
//   CornerRadius  per-corner radii of a rounded rectangle (nw, ne, sw, se)
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vask_toolkit {

struct Vec2 {
  float x = 0, y = 0;
  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
  static constexpr Vec2 splat(float v) { return {v, v}; }
  friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend constexpr Vec2 operator/(Vec2 a, float s) { return {a.x / s, a.y / s}; }
  friend constexpr bool operator==(Vec2, Vec2) = default;
  Vec2& operator+=(Vec2 o) { x += o.x; y += o.y; return *this; }
  Vec2& operator-=(Vec2 o) { x -= o.x; y -= o.y; return *this; }
  float length() const { return std::hypot(x, y); }
};

struct Rect {
  Vec2 min, max;
  constexpr Rect() = default;
  constexpr Rect(Vec2 a, Vec2 b) : min(a), max(b) {}
  static constexpr Rect from_min_size(Vec2 m, Vec2 s) { return {m, m + s}; }
  static constexpr Rect from_center_size(Vec2 c, Vec2 s) { return {c - s / 2, c + s / 2}; }
  static constexpr Rect everything() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{-inf, -inf}, {inf, inf}};
  }
  // The empty rectangle that any union replaces.
  static constexpr Rect nothing() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{inf, inf}, {-inf, -inf}};
  }
  constexpr float width() const { return max.x - min.x; }
  constexpr float height() const { return max.y - min.y; }
  constexpr Vec2 size() const { return max - min; }
  constexpr Vec2 center() const { return (min + max) / 2; }
  constexpr bool is_positive() const { return max.x > min.x && max.y > min.y; }
  constexpr bool contains(Vec2 p) const {
    return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y;
  }
  constexpr bool intersects(const Rect& o) const {
    return min.x < o.max.x && o.min.x < max.x && min.y < o.max.y && o.min.y < max.y;
  }
  Rect intersect(const Rect& o) const {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
            {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  Rect union_with(const Rect& o) const {
    return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)},
            {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
  }
  constexpr Rect expand(float d) const { return {min - Vec2{d, d}, max + Vec2{d, d}}; }
  constexpr Rect shrink(float d) const { return expand(-d); }
  constexpr Rect translate(Vec2 d) const { return {min + d, max + d}; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Premultiplied 8-bit RGBA. from_rgba_unmultiplied is the only way in from straight alpha.
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  static constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }
  static constexpr Color premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return {r, g, b, a};
  }
  static Color from_rgba_unmultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  static constexpr Color gray(uint8_t v) { return {v, v, v, 255}; }
  static constexpr Color transparent() { return {}; }
  static constexpr Color white() { return gray(255); }
  static constexpr Color black() { return gray(0); }
  // The colour with its opacity multiplied by `factor` (0..1), staying premultiplied.
  Color gamma_multiply(float factor) const;
  friend constexpr bool operator==(Color, Color) = default;
};

struct Stroke {
  float width = 0;
  Color color;
  bool is_empty() const { return width <= 0 || color.a == 0; }
};

struct CornerRadius {
  float nw = 0, ne = 0, sw = 0, se = 0;
  static constexpr CornerRadius same(float r) { return {r, r, r, r}; }
  friend constexpr bool operator==(const CornerRadius&, const CornerRadius&) = default;
};

struct Margin {
  float left = 0, right = 0, top = 0, bottom = 0;
  static constexpr Margin same(float m) { return {m, m, m, m}; }
  constexpr Vec2 sum() const { return {left + right, top + bottom}; }
};

}  // namespace vask_toolkit
