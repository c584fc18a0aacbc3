// core/cutter/dialect/dmpl/dmpl.hpp: the DM/PL encoder. Commands end with a space.
//
//   Dmpl        ";:H A L0 EC{step} ", "P{pen} " "V{speed} " "BP{force} ", "U{x},{y} ",
//               "D{x},{y},… ", and the park move "U0,0" or "U{last}" with a line feed.
//   step_letter the coordinate-step letter for a cutter's units per mm: "1" (0.001 inch),
//               "5" (0.005 inch), "N" (0.1 mm), "M" (0.025 mm), matched to one part in a
//               million; none for any other scale.
//
//   parse       a DM/PL file read back: tolerant, never fails; "EC" sets its coordinate step.
#pragma once

#include <optional>

#include "core/cutter/dialect/dialect.hpp"
#include "core/cutter/dialect/parse/parse.hpp"

namespace corvel_core::cutter::dialect::dmpl {

std::optional<char> step_letter(double units_per_mm);

class Dmpl final : public Dialect {
 public:
  Dmpl(char step, Park park) : step(step), park(park) {}

  void begin(Bytes& out) override;
  void select_pass(Bytes& out, const caps::PassSettings& pass) override;
  void move_to(Bytes& out, int64_t x, int64_t y) override;
  void line_to(Bytes& out, std::span<const DevicePoint> points) override;
  void end(Bytes& out) override;

  DevicePoint last;  // the last move or line end written
  char step;
  Park park;
};

parse::ParsedCut parse(std::span<const uint8_t> bytes);

}  // namespace corvel_core::cutter::dialect::dmpl
