// vask/canvas/rulers.hpp: the tick scale of a canvas ruler.
//
//   RulerUnit      candidate tick spacings, the unit's name and world units per ruler unit;
//                  label prints a tick value; millimetres() is the application's unit
//   Tick           one tick: screen position along the ruler, value in ruler units, major
//   ticks_counting the ticks of one ruler over a screen span, at most kMaxTicks, sorted by
//                  position
//
// Majors are the first step at least 60 points apart on screen, minors the first at least
// 7 points apart; a ruler counts from an origin, in either world direction.
#pragma once

#include <string>
#include <vector>

#include "vask/canvas/camera.hpp"

namespace vask_canvas::rulers {

inline constexpr size_t kMaxTicks = 2000;

struct RulerUnit {
  std::vector<double> steps;  // ascending, in ruler units
  std::string name;
  double per_unit = 1;  // world units per ruler unit

  // Steps 1, 2, 5 … 5000 mm, named "mm", in a millimetre world.
  static RulerUnit millimetres();
  // "0" for |value| < 1e-9; a whole number within 1e-6 without decimals; else two
  // decimals without trailing zeros.
  static std::string label(double value);
};

struct Tick {
  double pos = 0;    // screen coordinate along the ruler
  double value = 0;  // in ruler units
  bool major = false;
  friend bool operator==(const Tick&, const Tick&) = default;
};

// The ticks of the horizontal (or, when `vertical`, the vertical) ruler over the screen span
// from..to, counted from `origin` and, when `reversed`, in the opposite world direction.
// None when the span's world range is not finite or too far out to count in whole steps.
std::vector<Tick> ticks_counting(const Camera2d& camera, const Rect2d& view, bool vertical, Vec2d origin,
                                 double from, double to, const RulerUnit& unit, bool reversed);

}  // namespace vask_canvas::rulers
