/*
 * Writes a plot as HP-GL or, with the flag, CAMM-GL. The two differ only in begin; everything
 * after it is shared, and no position is kept between calls.
 */
#include "core/cutter/dialect/hpgl/hpgl.hpp"

namespace corvel_core::cutter::dialect::hpgl {

using detail::put;
using detail::put_int;

void Hpgl::begin(Bytes& out) {
  put(out, "IN;");
  if (camm) put(out, "PA;");
}

// The pen comes first, and a pass without speed or force writes no command for it.
void Hpgl::select_pass(Bytes& out, const caps::PassSettings& pass) {
  put(out, "SP");
  detail::put_uint(out, pass.pen);
  put(out, ";");
  if (pass.speed) {
    put(out, "VS");
    put(out, setting(*pass.speed));
    put(out, ";");
  }
  if (pass.force) {
    put(out, "FS");
    put(out, setting(*pass.force));
    put(out, ";");
  }
}

void Hpgl::move_to(Bytes& out, int64_t x, int64_t y) {
  put(out, "PU");
  put_int(out, x);
  put(out, ",");
  put_int(out, y);
  put(out, ";");
}

void Hpgl::line_to(Bytes& out, std::span<const DevicePoint> points) {
  put(out, "PD");
  detail::put_points(out, points);
  put(out, ";");
}

// Either way the tool is lifted before SP0 puts it away.
void Hpgl::end(Bytes& out) { put(out, park == Park::Origin ? "PU0,0;SP0;\n" : "PU;SP0;\n"); }

}  // namespace corvel_core::cutter::dialect::hpgl
