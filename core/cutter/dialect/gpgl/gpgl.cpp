/*
 * Writes a plot as GP-GL commands, each closed by ETX, from the opening H through tool, moves and
 * lines to the park move. The path methods keep the last position for end to use.
 */
#include "core/cutter/dialect/gpgl/gpgl.hpp"

namespace corvel_core::cutter::dialect::gpgl {

using detail::put;
using detail::put_int;

namespace {

constexpr char kEtx = 0x03;

}  // namespace

void Gpgl::begin(Bytes& out) {
  put(out, "H");
  out.push_back(kEtx);
}

// Speed and force are separate commands, each left out when the pass has no value for it.
void Gpgl::select_pass(Bytes& out, const caps::PassSettings& pass) {
  put(out, "J");
  detail::put_uint(out, pass.pen);
  out.push_back(kEtx);
  if (pass.speed) {
    put(out, "!");
    put(out, setting(*pass.speed));
    out.push_back(kEtx);
  }
  if (pass.force) {
    put(out, "FX");
    put(out, setting(*pass.force));
    out.push_back(kEtx);
  }
}

void Gpgl::move_to(Bytes& out, int64_t x, int64_t y) {
  put(out, "M");
  put_int(out, x);
  put(out, ",");
  put_int(out, y);
  out.push_back(kEtx);
  last = {x, y};
}

// The span must not be empty: its last point becomes the position.
void Gpgl::line_to(Bytes& out, std::span<const DevicePoint> points) {
  put(out, "D");
  detail::put_points(out, points);
  out.push_back(kEtx);
  last = points.back();
}

void Gpgl::end(Bytes& out) {
  const DevicePoint at = park == Park::Origin ? DevicePoint{} : last;
  put(out, "M");
  put_int(out, at.x);
  put(out, ",");
  put_int(out, at.y);
  out.push_back(kEtx);
}

}  // namespace corvel_core::cutter::dialect::gpgl
