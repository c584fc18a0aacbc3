/*
 * Converts between world and screen, and moves the camera by changing pan and scale while the
 * pivot stays put. zoom_at and contain test valid() and work out the new state before they assign
 * anything, so a refusal leaves the camera as it was.
 */
#include "vask/canvas/camera.hpp"

#include <algorithm>
#include <cmath>

namespace vask_canvas {

namespace {
// Written as !(x >= 0) so that a NaN size is caught too; x < 0 would let it pass.
bool undefined_or_negative(const Rect2d& r) { return !(r.width() >= 0) || !(r.height() >= 0); }
}  // namespace

Vec2d Camera2d::to_screen(const Rect2d& view, Vec2d world) const {
  const Vec2d c = view.center();
  const double dy = world.y - pivot.y;
  return {c.x + pan.x + scale * (world.x - pivot.x), c.y + pan.y + scale * (flip_y ? -dy : dy)};
}

Vec2d Camera2d::to_world(const Rect2d& view, Vec2d screen) const {
  const Vec2d c = view.center();
  const double dy = (screen.y - c.y - pan.y) / scale;
  return {pivot.x + (screen.x - c.x - pan.x) / scale, pivot.y + (flip_y ? -dy : dy)};
}

bool Camera2d::valid() const {
  return std::isfinite(min_scale) && std::isfinite(max_scale) && min_scale <= max_scale &&
         std::isfinite(scale) && scale > 0;
}

bool Camera2d::zoom_at(const Rect2d& view, Vec2d point, double factor) {
  if (!(std::isfinite(factor) && factor > 0) || !valid()) return false;
  const double next = std::clamp(scale * factor, min_scale, max_scale);
  if (next == scale || !(next > 0)) return false;
  // The y flip cancels out: the offset from the view's middle scales the same either way.
  const Vec2d c = view.center();
  const double ratio = next / scale;
  const Vec2d from_c = point - c;
  // With the point 100 right of the middle, pan 20 and ratio 2, pan becomes 100 − 2 × 80 = −60:
  // the pivot was 80 from the point and is now 160.
  pan = {from_c.x - ratio * (from_c.x - pan.x), from_c.y - ratio * (from_c.y - pan.y)};
  scale = next;
  return true;
}

bool Camera2d::contain(const Rect2d& view, const Rect2d& content, double margin) {
  if (undefined_or_negative(view) || undefined_or_negative(content) || !valid()) return false;
  const Vec2d a = to_screen(view, content.min), b = to_screen(view, content.max);
  // The new low edge on one axis, given the content's screen edges and the view's.
  auto low_edge = [margin](double lo, double hi, double vmin, double vmax) {
    const double span = hi - lo, extent = vmax - vmin;
    if (span <= extent - 2 * margin) return vmin + (extent - span) / 2;
    // Here span exceeds extent − 2 × margin, so the bounds are in order, as clamp requires. A span
    // of 1000 in 0..800 with margin 16 keeps the low edge within −216..16.
    return std::clamp(lo, vmax - margin - span, vmin + margin);
  };
  const double lo_x = std::min(a.x, b.x), hi_x = std::max(a.x, b.x);
  const double lo_y = std::min(a.y, b.y), hi_y = std::max(a.y, b.y);
  const double dx = low_edge(lo_x, hi_x, view.min.x, view.max.x) - lo_x;
  const double dy = low_edge(lo_y, hi_y, view.min.y, view.max.y) - lo_y;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
  pan.x += dx;
  pan.y += dy;
  return dx != 0 || dy != 0;
}

}  // namespace vask_canvas
