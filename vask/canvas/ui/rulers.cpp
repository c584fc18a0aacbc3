/*
 * Paints the ruler frame in layers, each covering what came before: bands and separators, extent
 * strips, ticks with labels, the pointer marker, and last the corner square, which hides any
 * marker line running through it. Tick positions come from ticks_counting, using the same view
 * rectangle as the camera, so ticks line up with the content. Nothing is kept between calls.
 */
#include "vask/canvas/ui/rulers.hpp"

#include <cmath>
#include <numbers>

#include "vask/canvas/ui/navigate.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"

namespace vask_canvas_ui {

namespace tk = vask_toolkit;
using vask_canvas::rulers::Tick;

namespace {
constexpr float kMajorLength = 8, kMinorLength = 4;  // tick lengths in points
constexpr float kExtentStrip = 4;                    // extent strip width in points
constexpr float kLabelInset = 2, kLabelGap = 3;

tk::Color ink(vask_theme::Color c) { return vask_theme::to_toolkit(c); }
}  // namespace

void rulers(tk::Ui& ui, const vask_canvas::Camera2d& camera, const tk::Rect& r, const RulerOptions& o) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  // The comparison is false for NaN, so an undefined thickness also ends up as 1.
  const float th = o.thickness >= 1 ? o.thickness : 1;  // also when undefined
  // Painting stays inside the canvas and inside whatever clip the Ui already has.
  tk::Painter p = ui.painter().with_clip_rect(r.intersect(ui.clip_rect()));
  const vask_canvas::Rect2d view = view_of(r);
  const float inner_y = r.min.y + th, inner_x = r.min.x + th;
  const tk::Color header = ink(t.panel_header), dim = ink(t.text_dim);
  const tk::Color minor = ink(o.minor_colour.value_or(t.control_border));
  const tk::FontId font{t.size[3], "Proportional"};

  // 1–3. Bands and their separators.
  p.rect_filled(tk::Rect(r.min, {r.max.x, inner_y}), {}, header);
  // Starts below the top band, so the two bands do not overlap.
  p.rect_filled(tk::Rect({r.min.x, inner_y}, {inner_x, r.max.y}), {}, header);
  t.secondary_line(p, {r.min.x, inner_y}, {r.max.x, inner_y}, t.border);
  t.secondary_line(p, {inner_x, inner_y}, {inner_x, r.max.y}, t.border);

  // 4. Where the content lies, beyond the corner.
  if (o.extent) {
    const tk::Color fill = ink(t.accent).gamma_multiply(0.55f);
    // A flipped camera can swap the corners' order on screen, hence the min and max below.
    // Clamping keeps the strips out of the corner and within the canvas; it happens in double,
    // before the conversion to float.
    const vask_canvas::Vec2d a = camera.to_screen(view, o.extent->min), b = camera.to_screen(view, o.extent->max);
    const double x0 = std::max<double>(std::min(a.x, b.x), inner_x), x1 = std::min<double>(std::max(a.x, b.x), r.max.x);
    const double y0 = std::max<double>(std::min(a.y, b.y), inner_y), y1 = std::min<double>(std::max(a.y, b.y), r.max.y);
    // An extent scrolled fully out of view leaves x0 at or past x1, and no strip is drawn.
    if (x0 < x1)
      p.rect_filled(tk::Rect({static_cast<float>(x0), inner_y - kExtentStrip}, {static_cast<float>(x1), inner_y}), {}, fill);
    if (y0 < y1)
      p.rect_filled(tk::Rect({inner_x - kExtentStrip, static_cast<float>(y0)}, {inner_x, static_cast<float>(y1)}), {}, fill);
  }

  // 5. Horizontal ticks, labels to the right of majors.
  tk::Context& ctx = ui.ctx();
  // The span begins at the corner's inner edge, so no tick falls on the corner square.
  for (const Tick& tick : vask_canvas::rulers::ticks_counting(camera, view, false, o.origin, inner_x, r.max.x, o.unit, o.reverse_x)) {
    const auto x = static_cast<float>(tick.pos);
    const float len = tick.major ? kMajorLength : kMinorLength;
    // Ticks grow from the band's inner edge outwards, away from the content.
    p.line_segment({x, inner_y}, {x, inner_y - len}, {1, tick.major ? dim : minor});
    if (!tick.major) continue;
    auto galley = ctx.layout_no_wrap(vask_canvas::rulers::RulerUnit::label(tick.value), font, dim);
    // The tick is already drawn; only a label whose right end would pass the canvas edge is left
    // out.
    if (x + kLabelGap + galley->size().x <= r.max.x) p.galley({x + kLabelGap, r.min.y + kLabelInset}, galley);
  }

  // 6. Vertical ticks, labels reading upwards below majors.
  for (const Tick& tick : vask_canvas::rulers::ticks_counting(camera, view, true, o.origin, inner_y, r.max.y, o.unit, o.reverse_y)) {
    const auto y = static_cast<float>(tick.pos);
    const float len = tick.major ? kMajorLength : kMinorLength;
    p.line_segment({inner_x, y}, {inner_x - len, y}, {1, tick.major ? dim : minor});
    if (!tick.major) continue;
    auto galley = ctx.layout_no_wrap(vask_canvas::rulers::RulerUnit::label(tick.value), font, dim);
    const float w = galley->size().x;
    // Turned by −90°, the text runs upwards from its anchor, so the anchor sits one text width
    // lower: the label then ends just below its tick. That lower end decides whether it fits.
    if (y + kLabelInset + w <= r.max.y)
      p.galley({r.min.x + kLabelInset, y + kLabelInset + w}, galley, -std::numbers::pi_v<float> / 2);
  }

  // 7. The pointer's position on both rulers.
  if (auto ptr = ctx.input().pointer(); ptr && inside_with_edges(r, *ptr)) {
    const tk::Color text = ink(t.text);
    p.line_segment({ptr->x, r.min.y}, {ptr->x, inner_y}, {1, text});
    p.line_segment({r.min.x, ptr->y}, {inner_x, ptr->y}, {1, text});
  }

  // 8. The corner square with the unit's name.
  p.rect_filled(tk::Rect(r.min, {inner_x, inner_y}), {}, ink(t.panel));
  p.text({r.min.x + th / 2, r.min.y + th / 2}, {0.5f, 0.5f}, o.unit.name, font, dim);
}

}  // namespace vask_canvas_ui
