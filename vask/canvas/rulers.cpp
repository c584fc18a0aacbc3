/*
 * Picks tick steps from the camera's scale, converts the screen range to ruler distances and walks
 * the whole multiples of the minor step, mapping each back to the screen. Ticks therefore sit at
 * fixed ruler values while the camera pans. Labels are made separately from a tick's value.
 */
#include "vask/canvas/rulers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vask_canvas::rulers {

namespace {
constexpr double kMajorSpacing = 60;  // least screen points between labelled ticks
constexpr double kMinorSpacing = 7;   // least screen points between ticks

// Orders doubles totally (−NaN < −∞ < … < −0 < +0 < … < +∞ < NaN), as a sort key.
int64_t total_order_key(double v) {
  int64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  // For a negative value the shifts give a mask of all bits but the sign, so larger magnitudes
  // sort lower; for others the mask is 0.
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}
}  // namespace

RulerUnit RulerUnit::millimetres() {
  return {{1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000}, "mm", 1};
}

std::string RulerUnit::label(double value) {
  if (std::fabs(value) < 1e-9) return "0";
  const double whole = std::round(value);
  // + 0.0 turns a rounded −0 into 0.
  std::string text = std::fabs(value - whole) < 1e-6 ? fmt::format("{:.0f}", whole + 0.0) : fmt::format("{:.2f}", value);
  // Only a text with a point is trimmed, or 100 would become 1. −0.001 goes from "-0.00" to "-0",
  // which the return turns into "0".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

std::vector<Tick> ticks_counting(const Camera2d& camera, const Rect2d& view, bool vertical, Vec2d origin,
                                 double from, double to, const RulerUnit& unit, bool reversed) {
  static const std::vector<double> kOneStep{1};
  const std::vector<double>& steps = unit.steps.empty() ? kOneStep : unit.steps;
  const double per_screen = camera.scale * unit.per_unit;
  // Takes the first match, so steps must ascend. In millimetres at scale 2, labelled ticks get
  // step 50 (100 points; 20 gives only 40) and minor ones 5 (10 points; 2 gives 4).
  auto first_reaching = [&](double spacing) -> const double* {
    for (const double& s : steps)
      if (per_screen * s >= spacing) return &s;
    return nullptr;
  };
  const double* major_step = first_reaching(kMajorSpacing);
  const double major_units = major_step ? *major_step : steps.back();
  const double* minor_step = first_reaching(kMinorSpacing);
  const double minor = (minor_step ? *minor_step : major_units) * unit.per_unit;
  const double major = major_units * unit.per_unit;

  const double sign = reversed ? -1 : 1;
  auto along = [&](double screen) {
    const Vec2d w = camera.to_world(view, vertical ? Vec2d{view.center().x, screen} : Vec2d{screen, view.center().y});
    return ((vertical ? w.y : w.x) - (vertical ? origin.y : origin.x)) * sign;
  };
  const double a = along(from), b = along(to);
  // A flipped camera or a reversed ruler can make the range run backwards.
  const double lo = std::min(a, b), hi = std::max(a, b);
  std::vector<Tick> ticks;
  if (!std::isfinite(lo) || !std::isfinite(hi)) return ticks;
  // The first multiple as a whole number; a value outside int64 would make the cast undefined.
  const double first = std::ceil(lo / minor);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!std::isfinite(first) || first < -kLimit || first >= kLimit) return ticks;
  const auto k = static_cast<int64_t>(first);
  for (int64_t i = 0; i < static_cast<int64_t>(kMaxTicks); ++i) {
    // Tests by subtraction, since k + i itself could overflow.
    if (k > std::numeric_limits<int64_t>::max() - i) break;
    // Multiplied afresh each time, so rounding errors don't add up along the ruler.
    const double v = minor * static_cast<double>(k + i);
    if (!(v <= hi)) break;
    // Undoes along: sign is 1 or −1 and so its own inverse.
    const double world = (vertical ? origin.y : origin.x) + sign * v;
    const Vec2d s = camera.to_screen(view, vertical ? Vec2d{0, world} : Vec2d{world, 0});
    const bool is_major = std::fabs(std::round(v / major) * major - v) < std::max(major, 1.0) * 1e-6;
    ticks.push_back({vertical ? s.y : s.x, v / unit.per_unit, is_major});
  }
  // Positions come out descending when the direction is turned round; the integer key keeps the
  // order well defined even for NaN.
  std::stable_sort(ticks.begin(), ticks.end(),
                   [](const Tick& x, const Tick& y) { return total_order_key(x.pos) < total_order_key(y.pos); });
  return ticks;
}

}  // namespace vask_canvas::rulers
