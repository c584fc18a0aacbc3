// core/cutter/dialect/parse/parse.hpp: cut files read back into one neutral form.
//
//   Cmd         Init, Pen, Speed (cm/s as written), Force (g as written), Move, Draw (absolute
//               device units, relative moves resolved); declared in this order.
//   Stroke      one continuous tool-down path (at least two points) and its pen.
//   ParsedCut   the file's own coordinate step (DM/PL "EC" only), the retained commands, the
//               tally of everything skipped, the language parsed.
//     skip      counts one more of a name.
//     strokes   the commands grouped into tool-down paths; a pen change splits a path.
//     to_plan   a one-page cut plan in mm: pens to passes (unknown pens become kiss cuts with a
//               note), closed strokes found, device units mapped back onto the sheet.
//   from_device a device point back to sheet mm: the inverse of the encoders' axis mapping.
//   Reader      the parse cursor; numbers() reads the numbers at the cursor.
//   Plotter     the HP-GL pen state; go() turns coordinate numbers into Move/Draw.
//   Tally       the parsers' counter of skipped things: fixed tables for stray bytes and one- or
//               two-letter names, a map for the rest; folded into `skipped` once at the end.
//
// The parsers themselves: hpgl/hpgl.hpp, gpgl/gpgl.hpp, dmpl/dmpl.hpp; the sniffer:
// dialect/sniff.hpp. Cut files come from other software: every read is bounds-checked, the
// parsers never fail, and a number that is not finite is not a number.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/cutter/caps.hpp"
#include "core/cutter/dialect/kind.hpp"
#include "core/cutter/plan/plan.hpp"

namespace corvel_core::cutter::dialect::parse {

struct Init {
  bool operator==(const Init&) const = default;
};
struct Pen {
  uint32_t pen = 0;
  bool operator==(const Pen&) const = default;
};
struct Speed {
  double value = 0;
  bool operator==(const Speed&) const = default;
};
struct Force {
  double value = 0;
  bool operator==(const Force&) const = default;
};
struct Move {
  double x = 0;
  double y = 0;
  bool operator==(const Move&) const = default;
};
struct Draw {
  double x = 0;
  double y = 0;
  bool operator==(const Draw&) const = default;
};

using Cmd = std::variant<Init, Pen, Speed, Force, Move, Draw>;

struct DevPoint {
  double x = 0;
  double y = 0;
  bool operator==(const DevPoint&) const = default;
};

struct Stroke {
  std::vector<DevPoint> points;
  uint32_t pen = 1;
  bool operator==(const Stroke&) const = default;
};

struct ParsedCut {
  std::optional<double> units_per_mm;
  std::vector<Cmd> cmds;
  std::map<std::string, uint64_t, std::less<>> skipped;
  DialectKind dialect = DialectKind::Hpgl;

  void skip(std::string_view name);
  std::vector<Stroke> strokes() const;
  // Reads only units_per_mm, axes and passes of the capabilities.
  plan::CutPlan to_plan(const caps::CutterCaps& caps, plan::PlanSource source, double ox, double oy) const;
};

// (ox, oy) plus the device point put back onto the sheet's axes, divided by units_per_mm.
plan::Point from_device(double dx, double dy, double units_per_mm, const caps::Axes& axes, plan::Point offset);

struct Reader {
  std::span<const uint8_t> data;
  size_t pos = 0;

  bool at_end() const { return pos >= data.size(); }
  // The byte at pos + ahead, or -1 past the end.
  int peek(size_t ahead = 0) const { return pos + ahead < data.size() ? data[pos + ahead] : -1; }
  // Separators (tab, space, ",", and LF/CR unless same_line) then signed decimals without
  // exponent, until something is not a number; out is cleared first.
  void numbers(bool same_line, std::vector<double>& out);
  std::vector<double> numbers(bool same_line) {
    std::vector<double> out;
    numbers(same_line, out);
    return out;
  }
  // Moves pos to the first byte for which stop(byte) holds, or to the end; never consumes it.
  template <class Stop>
  void move_on(Stop stop) {
    while (pos < data.size() && !stop(data[pos])) ++pos;
  }
};

struct Plotter {
  double x = 0;
  double y = 0;
  bool pen_down = false;
  bool relative = false;

  // Pairs of numbers (an odd last one ignored) as Draw or Move to the new position.
  void go(std::span<const double> numbers, std::vector<Cmd>& cmds);
};

class Tally {
 public:
  void stray(uint8_t byte) { ++bytes_[byte]; }  // "byte 0x{:02x}"
  // A command name: one byte (bytes of 0x80 and above read as the replacement character),
  // or two ASCII capitals, or anything else.
  void name(std::string_view name);
  // Adds every count to cut.skipped.
  void fold_into(ParsedCut& cut) const;

 private:
  std::array<uint64_t, 256> bytes_{};
  std::array<uint64_t, 256> one_{};
  std::array<uint64_t, 26 * 26> two_{};
  std::map<std::string, uint64_t, std::less<>> other_;
};

}  // namespace corvel_core::cutter::dialect::parse
