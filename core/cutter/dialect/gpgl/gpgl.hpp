// core/cutter/dialect/gpgl/gpgl.hpp: the GP-GL encoder. Every command ends with ETX (0x03).
//
//   Gpgl   "H", "J{pen}" "!{speed}" "FX{force}", "M{x},{y}", "D{x},{y},…", and the park
//          move "M0,0" or "M{last}".
//
// It remembers the last position written, where parking in place moves to.
//
//   parse  a GP-GL file read back: tolerant, never fails.
#pragma once

#include "core/cutter/dialect/dialect.hpp"
#include "core/cutter/dialect/parse/parse.hpp"

namespace corvel_core::cutter::dialect::gpgl {

class Gpgl final : public Dialect {
 public:
  explicit Gpgl(Park park) : park(park) {}

  void begin(Bytes& out) override;
  void select_pass(Bytes& out, const caps::PassSettings& pass) override;
  void move_to(Bytes& out, int64_t x, int64_t y) override;
  void line_to(Bytes& out, std::span<const DevicePoint> points) override;
  void end(Bytes& out) override;

  DevicePoint last;  // the last move or line end written
  Park park;
};

parse::ParsedCut parse(std::span<const uint8_t> bytes);

}  // namespace corvel_core::cutter::dialect::gpgl
