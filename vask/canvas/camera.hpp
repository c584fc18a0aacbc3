// vask/canvas/camera.hpp: the 2-D camera every canvas maps through.
//
//   Vec2d, Rect2d  points and rectangles in 64-bit floats (screen points or world units)
//   Camera2d       world-to-screen mapping about a pivot, with a zoom range; zoom_at keeps the
//                  world point under a screen point, contain keeps content in view
//
// For a view rectangle whose middle is c:
//   screen.x = c.x + pan.x + scale × (world.x − pivot.x)
//   screen.y = c.y + pan.y + scale × ±(world.y − pivot.y)   (− when flip_y)
// The view rectangle comes with every call; the camera does not keep it.
#pragma once

namespace vask_canvas {

struct Vec2d {
  double x = 0, y = 0;
  friend constexpr Vec2d operator+(Vec2d a, Vec2d b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vec2d operator-(Vec2d a, Vec2d b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr bool operator==(Vec2d, Vec2d) = default;
};

struct Rect2d {
  Vec2d min, max;
  constexpr double width() const { return max.x - min.x; }
  constexpr double height() const { return max.y - min.y; }
  constexpr Vec2d center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
  friend constexpr bool operator==(const Rect2d&, const Rect2d&) = default;
};

struct Camera2d {
  double scale = 1;  // screen points per world unit
  Vec2d pan;         // screen offset of the pivot from the view's middle
  Vec2d pivot;       // world point in the view's middle when pan is zero
  double min_scale = 0.01, max_scale = 100;
  bool flip_y = false;  // world y grows upwards

  Vec2d to_screen(const Rect2d& view, Vec2d world) const;
  Vec2d to_world(const Rect2d& view, Vec2d screen) const;

  // Multiplies the scale by `factor` (clamped to the zoom range) about the screen point
  // `point`. False, and nothing changes, for a factor that is not finite and positive or
  // when the clamped scale is the old one.
  bool zoom_at(const Rect2d& view, Vec2d point, double factor);
  // Pans so that `content` (world units) is centred on an axis where it fits inside the
  // view less `margin` points on both sides, and elsewhere leaves no gap wider than the
  // margin. False when nothing moved or a rectangle is negative or undefined.
  bool contain(const Rect2d& view, const Rect2d& content, double margin);

  // Finite limits with min_scale ≤ max_scale and a finite positive scale. The operations
  // change nothing on a camera that is not valid.
  bool valid() const;
};

}  // namespace vask_canvas
