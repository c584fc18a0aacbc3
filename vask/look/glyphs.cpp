/*
 * Draws caption, transport, pin and badge symbols as a few painter shapes each. Coordinates are
 * written in units of `s` around a centre or a box and turned into points just before painting, so
 * stroke widths grow with the symbol. The routines keep no state, and shapes are painted in call
 * order. Shared helpers centre outlines on their edge, drop strokes that would not show, and round
 * corner radii.
 */
#include "vask/look/glyphs.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vask_look::glyphs {

using vask_toolkit::CornerRadius;

namespace {

// An outline or a polyline's stroke is left off when it would not show (a NaN width too).
bool visible(Stroke st) { return st.width > 0 && !st.is_empty(); }
Stroke shown(Stroke st) { return visible(st) ? st : Stroke{}; }

void triangle(Painter& p, Color color, Vec2 a, Vec2 b, Vec2 c) { p.closed_path({a, b, c}, color, Stroke{}); }

// The painter strokes inside its rectangle: grown by half the width, the stroke is centred on
// the outline, where the restore glyph's back window meets it.
void outline(Painter& p, const Rect& r, Stroke stroke) {
  // With a stroke of 2, a square from 90 to 110 is asked for as 89 to 111. A NaN width fails the
  // comparison and grows nothing, so the rectangle keeps its place.
  p.rect_stroke(r.expand(stroke.width > 0 ? stroke.width / 2 : 0.0f), CornerRadius{}, stroke);
}

}  // namespace

float whole_radius(float r) {
  // Written as a negated test so that NaN ends here too, along with zero and negative values.
  if (!(r > 0)) return 0;
  return std::min(255.0f, std::round(r));
}

void paint_glyph_scaled(Painter& p, CaptionGlyph glyph, bool restore, Stroke stroke, Vec2 c, float s) {
  // The symbol fills a square of 10 units: at centre 100 with `s` = 2 it runs from 90 to 110.
  const float x0 = c.x - 5 * s, x1 = c.x + 5 * s, y0 = c.y - 5 * s, y1 = c.y + 5 * s;
  switch (glyph) {
    case CaptionGlyph::Minimize:
      p.line_segment({x0, c.y}, {x1, c.y}, stroke);
      return;
    case CaptionGlyph::Maximize:
      if (!restore) {
        outline(p, Rect({x0, y0}, {x1, y1}), stroke);
      } else {
        outline(p, Rect({x0, y0 + 2 * s}, {x1 - 2 * s, y1}), stroke);
        // Only the part of the back window that shows: it starts on the front window's top edge
        // and ends on its right edge, so no line crosses the front one.
        p.line({{x0 + 2 * s, y0 + 2 * s}, {x0 + 2 * s, y0}, {x1, y0}, {x1, y1 - 2 * s}, {x1 - 2 * s, y1 - 2 * s}},
               shown(stroke));
      }
      return;
    default:
      p.line_segment({x0, y0}, {x1, y1}, stroke);
      p.line_segment({x1, y0}, {x0, y1}, stroke);
      return;
  }
}

void transport_glyph_scaled(Painter& p, std::string_view name, Color color, Vec2 c, float s) {
  const Stroke bar{1.6f * s, color};
  auto at = [&](float dx, float dy) { return Vec2{c.x + dx * s, c.y + dy * s}; };
  if (name == "back") {
    triangle(p, color, at(4, -5), at(-4, 0), at(4, 5));
  } else if (name == "play") {
    triangle(p, color, at(-4.5f, -7), at(6.5f, 0), at(-4.5f, 7));
  } else if (name == "forward") {
    triangle(p, color, at(-4, -5), at(4, 0), at(-4, 5));
  } else if (name == "first") {
    p.line_segment(at(-5, -5), at(-5, 5), bar);
    triangle(p, color, at(5, -5), at(-3, 0), at(5, 5));
  } else if (name == "pause") {
    // Half a unit rounds away from zero: `s` = 3 gives 1.5 and so a radius of 2.
    const auto r = CornerRadius::same(whole_radius(0.5f * s));
    p.rect_filled(Rect(at(-4.5f, -6), at(-1.5f, 6)), r, color);
    p.rect_filled(Rect(at(1.5f, -6), at(4.5f, 6)), r, color);
  } else {
    triangle(p, color, at(-5, -5), at(3, 0), at(-5, 5));
    p.line_segment(at(5, -5), at(5, 5), bar);
  }
}

void pin_icon_scaled(Painter& p, const Rect& rect, bool pinned, Color color, float s) {
  const Vec2 c = rect.center();
  // cos 45° = sin 45°, as a 32-bit float.
  const float cs = pinned ? 1.0f : 0.70710677f, sn = pinned ? 0.0f : 0.70710677f;
  // Turns a point about the centre, then scales it. Unpinned, the needle's tip (0, 7) becomes
  // about (-4.95, 4.95), the lower left as y grows downwards.
  auto at = [&](float u, float v) { return Vec2{c.x + s * (u * cs - v * sn), c.y + s * (u * sn + v * cs)}; };
  const Stroke w{1.4f * s, color};
  p.closed_path({at(-2.5f, -7), at(2.5f, -7), at(3, -2), at(-3, -2)}, pinned ? color : Color::transparent(), shown(w));
  p.line_segment(at(-5.5f, -2), at(5.5f, -2), w);
  p.line_segment(at(0, -2), at(0, 7), w);
}

void badge_scaled(Painter& p, const Rect& box, std::string_view name, Color color, float s) {
  const float mx = (box.min.x + box.max.x) / 2, my = (box.min.y + box.max.y) / 2;
  if (name == "lock") {
    p.rect_filled(Rect({box.min.x + 1.5f * s, my - 0.5f * s}, {box.max.x - 1.5f * s, box.max.y - 0.5f * s}),
                  CornerRadius::same(whole_radius(1.5f * s)), color);
    const float r = 3.2f * s, cy = box.min.y + 5 * s;
    std::vector<Vec2> shackle;
    // Nine points 22.5° apart, from the left end over the top (`i` = 4) to the right end.
    for (int i = 0; i <= 8; ++i) {
      const double t = i * std::numbers::pi / 8;
      shackle.push_back({mx - r * static_cast<float>(std::cos(t)), cy - r * static_cast<float>(std::sin(t))});
    }
    shackle.push_back({mx + r, my - 0.5f * s});
    const Stroke st{1.3f * s, color};
    p.line(std::move(shackle), shown(st));
    // The right leg belongs to the polyline; the left one is its own segment, down to the same
    // height.
    p.line_segment({mx - r, cy}, {mx - r, my - 0.5f * s}, st);
  } else if (name == "pin") {
    const Vec2 head{mx + 2 * s, box.min.y + 4 * s};
    p.circle_filled(head, 3.2f * s, color);
    p.line_segment(head, {box.min.x + 1.5f * s, box.max.y - s}, Stroke{1.6f * s, color});
  }
}

}  // namespace vask_look::glyphs
