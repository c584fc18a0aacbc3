// The painting the picker's widgets share: the theme sample, the glyphs and one-line text.
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "vask/theme/toolkit/pair.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/theme_picker.hpp"

namespace vask_ui::theme_picker {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Vec2;
using vask_theme::to_toolkit;

namespace {

// False as soon as one edge is NaN or infinite. An infinite far edge would pass the callers' min <
// max test, so this check has to come first.
bool finite(const Rect& r) {
  return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) && std::isfinite(r.max.y);
}

tk::CornerRadius same(float r) { return tk::CornerRadius::same(r); }

// A 1-point outline inside the rectangle's edge: the painter strokes inside the rectangle it
// is given, along a line half a point in, where the corner radius is taken.
void outline_inside(tk::Painter& p, const Rect& r, float radius, tk::Color c) {
  // The radius is moved in with the line: 3 becomes 2.5, and one of 0.5 or less becomes 0 instead
  // of going negative.
  p.rect_stroke(r, same(std::fmax(radius - 0.5f, 0.0f)), {1, c});
}

// Every stored channel halved, rounded half up: opaque white becomes 128s.
tk::Color halved(tk::Color c) {
  // The sum is done in int, so 255 + 1 does not wrap: 255 gives 128, 1 stays 1 and 0 stays 0.
  // Alpha is halved with the colours, which keeps the result a valid premultiplied colour.
  auto h = [](uint8_t v) { return static_cast<uint8_t>((v + 1) / 2); };
  return tk::Color::premultiplied(h(c.r), h(c.g), h(c.b), h(c.a));
}

// Rounds to the nearest whole radius, halves upward, and caps it at 255: 1.5 becomes 2.
float whole_radius(float r) { return std::fmin(std::round(r), 255.0f); }

// A coordinate as a whole number for a registry name: any finite value, far past what an
// integer holds, and -0.4 as "0", not "-0".
std::string whole_number(float v) { return fmt::format("{:.0f}", std::round(double{v}) + 0.0); }

}  // namespace

// Paints a miniature window from back to front, later shapes covering earlier ones, then publishes
// its rectangle. Positions are fractions of the rectangle, so the picture stretches with it. An
// empty or non-finite rectangle paints and publishes nothing.
void paint_theme_sample(tk::Painter& p, const Rect& rect, const SampleColours& c, float radius) {
  if (!finite(rect) || !(rect.min.x < rect.max.x) || !(rect.min.y < rect.max.y)) return;
  const float x0 = rect.min.x, y0 = rect.min.y, w = rect.width(), h = rect.height();
  // Thickness of the bars that stand for text: a height of 76 gives 3.42, and below a height of
  // about 22 it stays at 1 so the bars do not vanish.
  const float t = std::fmax(0.045f * h, 1.0f);
  const float rho = std::round(t / 2);
  const float big_r = std::fmax(radius, 0.0f);
  // The panel and the outer frame use the rounded radius, the app bar the truncated one: 2.6 gives
  // 3 and 2. Both are capped at 255.
  const float r_round = std::fmin(std::round(big_r), 255.0f);
  const float r_trunc = std::fmin(std::trunc(big_r), 255.0f);
  auto at = [&](float fx, float fy) { return Vec2{x0 + fx * w, y0 + fy * h}; };
  auto box = [&](float fx0, float fy0, float fx1, float fy1) { return Rect(at(fx0, fy0), at(fx1, fy1)); };
  // The bar's top is a fraction of the height, but its thickness is t in points.
  auto line = [&](float fx0, float fy, float fx1) { return Rect(at(fx0, fy), at(fx1, fy) + Vec2{0, t}); };

  p.rect_filled(rect, same(r_round), to_toolkit(c.panel));
  // Only the top two corners are rounded, since the bar's lower edge meets the body in a straight
  // line.
  p.rect_filled(box(0, 0, 1, 0.15f), {r_trunc, r_trunc, 0, 0}, to_toolkit(c.app_bar));
  p.rect_filled(line(0.1f, 0.27f, 0.28f), same(rho), to_toolkit(c.form_dim));
  p.rect_filled(box(0.03f, 0.375f, 0.29f, 0.505f), same(2), to_toolkit(c.selected_bg));
  p.circle_filled(at(0.065f, 0.44f), 0.7f * t, to_toolkit(c.form_primary));
  p.rect_filled(line(0.1f, 0.43f, 0.24f), same(rho), to_toolkit(c.form_ink));
  p.rect_filled(line(0.1f, 0.59f, 0.3f), same(rho), to_toolkit(c.form_dim));

  tk::Mesh canvas;
  canvas.texture = tk::kNoTexture;
  const tk::Color top = to_toolkit(c.viewport_top), bottom = to_toolkit(c.viewport_bottom);
  // Vertices run top left, top right, bottom left, bottom right. The upper pair has one colour and
  // the lower pair the other, which makes a vertical gradient; the two triangles share the
  // diagonal from 1 to 2.
  canvas.vertices = {{at(0.32f, 0.15f), {}, top}, {at(1, 0.15f), {}, top}, {at(0.32f, 1), {}, bottom}, {at(1, 1), {}, bottom}};
  canvas.add_triangle(0, 1, 2);
  canvas.add_triangle(1, 3, 2);
  p.mesh(std::move(canvas));
  // The quad is square-cornered; the window's rounded corner is filled back in.
  if (big_r > 1) p.rect_filled(Rect(at(1, 1) - Vec2{big_r, big_r}, at(1, 1)), {}, bottom);

  const Rect dialog = box(0.42f, 0.3f, 0.9f, 0.84f);
  p.rect_filled(dialog, same(2), to_toolkit(c.control_fill));
  outline_inside(p, dialog, 2, to_toolkit(c.control_border));
  p.rect_filled(Rect::from_min_size(at(0.47f, 0.39f), {0.26f * w, 1.2f * t}), same(rho), to_toolkit(c.form_ink));
  p.rect_filled(line(0.47f, 0.52f, 0.81f), same(rho), to_toolkit(c.form_dim));
  const Rect button = box(0.64f, 0.64f, 0.85f, 0.76f);
  p.rect_filled(button, same(2), to_toolkit(c.form_primary));
  p.rect_filled(Rect::from_center_size(button.center(), {button.width() / 2, 0.8f * t}), same(rho),
                to_toolkit(c.on_accent));
  // The frame comes last, because the app bar and the canvas reach the rectangle's edge and would
  // cover it.
  outline_inside(p, rect, r_round, to_toolkit(c.dialog_border));

  registry::publish_rect("theme_sample:" + whole_number(x0) + "," + whole_number(y0), rect);
}

// Draws a glyph designed on a 24 by 24 grid into the largest centred square of the rectangle. One
// grid unit is e points: 30 by 12 gives e = 0.5 and a grid origin 9 points in from the left.
void glyph(tk::Painter& p, const Rect& rect, PickerGlyph which, tk::Color colour) {
  if (!finite(rect) || !(rect.min.x < rect.max.x) || !(rect.min.y < rect.max.y)) return;
  const float e = std::fmin(rect.width(), rect.height()) / 24;
  const Vec2 o = rect.center() - Vec2{12 * e, 12 * e};
  auto g = [&](float gx, float gy) { return o + Vec2{gx * e, gy * e}; };
  auto stroke = [&](float width) { return tk::Stroke{width * e, colour}; };
  // An open polyline through grid points, with its width also in grid units. An empty stroke, such
  // as one in a transparent colour, adds no shape.
  auto path = [&](std::initializer_list<Vec2> grid, float width) {
    const tk::Stroke s = stroke(width);
    if (s.is_empty()) return;
    std::vector<Vec2> pts;
    for (Vec2 q : grid) pts.push_back(g(q.x, q.y));
    p.line(std::move(pts), s);
  };
  // Points along an arc, both ends included, so n steps give n + 1 points. The angle callback maps
  // a step to radians; y grows downward, so rising angles turn clockwise on screen.
  auto ring = [&](Vec2 c, float q, int n, auto angle) {
    std::vector<Vec2> pts;
    for (int i = 0; i <= n; ++i) {
      const float a = angle(i);
      pts.push_back(g(c.x + q * std::cos(a), c.y + q * std::sin(a)));
    }
    return pts;
  };
  auto filled = [&](float gx0, float gy0, float gx1, float gy1, float corner, tk::Color c) {
    p.rect_filled(Rect(g(gx0, gy0), g(gx1, gy1)), same(whole_radius(corner * e)), c);
  };
  constexpr float pi = std::numbers::pi_v<float>;
  switch (which) {
    case PickerGlyph::None: return;
    case PickerGlyph::Sun: {
      if (!stroke(2).is_empty()) p.circle_stroke(g(12, 12), 4 * e, stroke(2));
      const float rays[8][4] = {{12, 2, 12, 5},  {12, 19, 12, 22}, {2, 12, 5, 12},  {19, 12, 22, 12},
                                {5, 5, 7, 7},    {17, 17, 19, 19}, {19, 5, 17, 7},  {7, 17, 5, 19}};
      for (const auto& r : rays) path({{r[0], r[1]}, {r[2], r[3]}}, 2);
      return;
    }
    // Two arcs of 33 points make one closed outline of 66. The outer arc runs from about (20, 14)
    // round to (10, 4); the inner one starts there and runs back with falling angles to (20, 14).
    // Were it not reversed, the outline would cross itself.
    case PickerGlyph::Moon: {
      if (stroke(2).is_empty()) return;
      const float a0 = 0.29870325f, a1 = 4.4136858f;
      std::vector<Vec2> pts = ring({12.354249f, 11.645751f}, 8, 32, [&](int i) { return a0 + (a1 - a0) * i / 32; });
      const std::vector<Vec2> inner = ring({15, 9}, 7.071068f, 32, [&](int i) { return -pi * i / 32 - 3 * pi / 4; });
      pts.insert(pts.end(), inner.begin(), inner.end());
      p.closed_path(std::move(pts), tk::Color::transparent(), stroke(2));
      return;
    }
    case PickerGlyph::HalfCircle: {
      if (!stroke(2).is_empty()) {
        p.circle_stroke(g(12, 12), 9 * e, stroke(2));
        path({{12, 3}, {12, 21}}, 2);
      }
      // The arc from -90 to 90 degrees is the right half, closed by the straight edge from (12,
      // 21) to (12, 3). A fill does not pass through the stroke checks, so transparency is tested
      // here.
      if (colour.a != 0)
        p.closed_path(ring({12, 12}, 9, 32, [&](int i) { return pi * i / 32 - pi / 2; }), colour, {});
      return;
    }
    case PickerGlyph::Monitor:
      // The painter strokes inside its rectangle: grown by half the width, the stroke is
      // centred on the screen's edge.
      if (!stroke(2).is_empty())
        p.rect_stroke(Rect(g(3, 4), g(21, 16)).expand(e), same(whole_radius(2 * e)), stroke(2));
      path({{8, 20}, {16, 20}}, 2);
      path({{12, 16}, {12, 20}}, 2);
      return;
    // The side bars are half strength and shorter, so the middle one reads as the item in front.
    case PickerGlyph::Carousel:
      filled(2, 6, 7, 18, 1.2f, halved(colour));
      filled(17, 6, 22, 18, 1.2f, halved(colour));
      filled(9, 4, 15, 20, 1.5f, colour);
      return;
    case PickerGlyph::Grid:
      filled(3, 3, 11, 11, 1.5f, colour);
      filled(3, 13, 11, 21, 1.5f, colour);
      filled(13, 3, 21, 11, 1.5f, colour);
      filled(13, 13, 21, 21, 1.5f, colour);
      return;
    case PickerGlyph::Check: path({{5, 12}, {10, 17}, {19, 7}}, 3.2f); return;
    case PickerGlyph::Import:
      path({{12, 4}, {12, 15}}, 2);
      path({{7, 10}, {12, 15}, {17, 10}}, 2);
      path({{5, 20}, {19, 20}}, 2);
      return;
    case PickerGlyph::Previous: path({{15, 5}, {8, 12}, {15, 19}}, 2.4f); return;
    case PickerGlyph::Next: path({{9, 5}, {16, 12}, {9, 19}}, 2.4f); return;
  }
}

// Paints one line of text, centred vertically. Alignment 2 sets it against the right edge; any
// other value centres it.
void text_at(tk::Ui& ui, const Rect& rect, std::string_view text, const tk::FontId& font, tk::Color colour,
             uint8_t alignment) {
  if (!(rect.min.x < rect.max.x) || !(rect.min.y < rect.max.y)) return;
  // Intersecting with the caller's clip keeps text out of areas the surrounding Ui already hides,
  // such as a scrolled-off part.
  tk::Painter p = ui.painter().with_clip_rect(rect.intersect(ui.clip_rect()));
  const std::string shown = text::ellipsize_middle(ui, text, font, rect.width());
  const bool right = alignment == 2;
  // For a rectangle from x = 20 to 220 the anchor is 220 when right-aligned and 120 otherwise.
  const Vec2 anchor{right ? rect.max.x : rect.center().x, rect.center().y};
  text::paint_anchored(p, {right ? text::Align::Max : text::Align::Center, text::Align::Center}, shown, font, colour,
                       anchor);
}

}  // namespace vask_ui::theme_picker
