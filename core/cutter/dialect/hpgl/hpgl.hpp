// core/cutter/dialect/hpgl/hpgl.hpp: the HP-GL encoder, and CAMM-GL, which adds "PA;"
// (absolute coordinates) after "IN;".
//
//   Hpgl   "IN;" ["PA;"], "SP{pen};" "VS{speed};" "FS{force};", "PU{x},{y};",
//          "PD{x},{y},…;", and "PU0,0;SP0;" or "PU;SP0;" with a line feed.
//
// HP-GL keeps no position: parking in place lifts the tool where it is.
//
//   parse  an HP-GL file read back (CAMM-GL's "!" commands with the flag): tolerant, never
//          fails; see hpgl/parse.cpp for the rules.
#pragma once

#include "core/cutter/dialect/dialect.hpp"
#include "core/cutter/dialect/parse/parse.hpp"

namespace corvel_core::cutter::dialect::hpgl {

class Hpgl final : public Dialect {
 public:
  Hpgl(Park park, bool camm) : park(park), camm(camm) {}

  void begin(Bytes& out) override;
  void select_pass(Bytes& out, const caps::PassSettings& pass) override;
  void move_to(Bytes& out, int64_t x, int64_t y) override;
  void line_to(Bytes& out, std::span<const DevicePoint> points) override;
  void end(Bytes& out) override;

  Park park;
  bool camm;  // CAMM-GL rather than HP-GL
};

// dialect hpgl, or camm-gl with the flag.
parse::ParsedCut parse(std::span<const uint8_t> bytes, bool camm);

}  // namespace corvel_core::cutter::dialect::hpgl
