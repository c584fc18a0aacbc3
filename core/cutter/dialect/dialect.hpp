// core/cutter/dialect/dialect.hpp: the plotter encoders and the encoding of one page.
//
//   DevicePoint    a point in plotter units (signed 64-bit).
//   device_point   sheet millimetres to plotter units: relative to the page's origin, scaled,
//                  mapped onto the cutter's axes, rounded half away from zero, saturated.
//   setting        a speed or force as the cut file writes it: whole numbers plainly, else
//                  three decimals with trailing zeros and point dropped.
//   Dialect        the encoder interface: begin, select_pass, move_to, line_to, end; each
//                  only appends to the buffer. Made by DialectSpec::encoder, one per page.
//   DialectError   DM/PL without a coordinate step for the cutter's units; no passes.
//   encode_page    one page of a prepared plan as the bytes of a cut file.
//
// The encoders themselves: hpgl/hpgl.hpp (HP-GL and CAMM-GL), gpgl/gpgl.hpp, dmpl/dmpl.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cutter/caps.hpp"
#include "core/cutter/dialect/kind.hpp"
#include "core/cutter/plan/plan.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::dialect {

using Bytes = std::vector<uint8_t>;

struct DevicePoint {
  int64_t x = 0;
  int64_t y = 0;
  bool operator==(const DevicePoint&) const = default;
};

// (p − origin) × units_per_mm, each device axis taken from the film axis it lies on.
DevicePoint device_point(plan::Point p, plan::Point origin, double units_per_mm, const caps::Axes& axes);

std::string setting(double value);

class Dialect {
 public:
  virtual ~Dialect() = default;
  virtual void begin(Bytes& out) = 0;
  // The pen, then the speed and the force when the pass carries them.
  virtual void select_pass(Bytes& out, const caps::PassSettings& pass) = 0;
  virtual void move_to(Bytes& out, int64_t x, int64_t y) = 0;
  // points is never empty.
  virtual void line_to(Bytes& out, std::span<const DevicePoint> points) = 0;
  // The closing text with the park move.
  virtual void end(Bytes& out) = 0;
};

class DialectError : public vask_base::Error {
 public:
  enum class Kind : uint8_t { NoStep, NoPasses };
  DialectError(Kind kind, std::string message) : Error(std::move(message)), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The page of that number (from 0) of a prepared plan, encoded with the cutter's units, axes,
// passes and language. Throws the encoder's DialectError, one for capabilities without
// passes, or a plain Error for a page the plan lacks or whose ops lie outside the plan.
Bytes encode_page(const plan::CutPlan& plan, size_t page, const caps::CutterCaps& caps);

// [SECTION] Text helpers shared by the encoders

namespace detail {

void put(Bytes& out, std::string_view text);
void put_int(Bytes& out, int64_t v);
void put_uint(Bytes& out, uint64_t v);
// "x,y" for every point, joined by ",".
void put_points(Bytes& out, std::span<const DevicePoint> points);

}  // namespace detail

}  // namespace corvel_core::cutter::dialect
