/*
 * Writes a plot as DM/PL text: begin opens it with the coordinate step, select_pass sets the tool,
 * move_to and line_to add the path, and end parks. Both path methods record where they finish,
 * which end needs for parking in place.
 */
#include "core/cutter/dialect/dmpl/dmpl.hpp"

#include <cmath>

namespace corvel_core::cutter::dialect::dmpl {

using detail::put;
using detail::put_int;

std::optional<char> step_letter(double units_per_mm) {
  struct Step {
    double units_per_mm;
    char letter;
  };
  // Inch steps are computed from 25.4 rather than rounded. The tolerance is relative, so 39.3701
  // still finds '1' but 39.37 does not.
  static constexpr Step steps[] = {{1000 / 25.4, '1'}, {200 / 25.4, '5'}, {10, 'N'}, {40, 'M'}};
  for (const auto& s : steps)
    if (std::fabs((s.units_per_mm - units_per_mm) / s.units_per_mm) < 1e-6) return s.letter;
  return std::nullopt;
}

void Dmpl::begin(Bytes& out) {
  put(out, ";:H A L0 EC");
  out.push_back(static_cast<uint8_t>(step));
  put(out, " ");
}

void Dmpl::select_pass(Bytes& out, const caps::PassSettings& pass) {
  put(out, "P");
  detail::put_uint(out, pass.pen);
  put(out, " ");
  if (pass.speed) {
    put(out, "V");
    put(out, setting(*pass.speed));
    put(out, " ");
  }
  if (pass.force) {
    put(out, "BP");
    put(out, setting(*pass.force));
    put(out, " ");
  }
}

void Dmpl::move_to(Bytes& out, int64_t x, int64_t y) {
  put(out, "U");
  put_int(out, x);
  put(out, ",");
  put_int(out, y);
  put(out, " ");
  last = {x, y};
}

// Needs at least one point, since back() is undefined on an empty span.
void Dmpl::line_to(Bytes& out, std::span<const DevicePoint> points) {
  put(out, "D");
  detail::put_points(out, points);
  put(out, " ");
  last = points.back();
}

// The line feed takes the place of the usual closing space.
void Dmpl::end(Bytes& out) {
  const DevicePoint at = park == Park::Origin ? DevicePoint{} : last;
  put(out, "U");
  put_int(out, at.x);
  put(out, ",");
  put_int(out, at.y);
  put(out, "\n");
}

}  // namespace corvel_core::cutter::dialect::dmpl
