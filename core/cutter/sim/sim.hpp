// core/cutter/sim/sim.hpp: how long a cut takes and where the knife is at any moment.
//
//   Step         one knife instruction in sheet mm: Pen, Speed (mm/s), Move, Draw.
//   SegmentKind  travel, cut, tool down, tool up.
//   Segment      one piece of the timeline with its motion profile (speed up, steady, slow
//                down); position_at gives the knife's point inside it.
//   PassStats    time, length cut and lifts booked to one pass.
//   KnifeState   the answer of Simulation::at.
//   Simulation   the timeline and its totals.
//     of_plan    every page of a prepared plan, moving on the cutter's device grid exactly as
//                the encoders write it, park move included.
//     of_parsed  a cut file read back, as page 0 at an offset.
//     run        appends one page's steps; checks the motion figures first.
//     at         the knife at a moment (binary search over start times, prefix sums of cut
//                lengths; it is asked every frame during playback).
//   KnifePath, knife_view   the holder's and the dragged blade tip's paths of each op.
//
// Moves are planned as continuous runs: a corner slows the knife by the cosine of its angle
// (a right angle stops it), every run starts and ends at rest, one acceleration throughout.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "core/cutter/caps.hpp"
#include "core/cutter/dialect/parse/parse.hpp"
#include "core/cutter/plan/plan.hpp"
#include "core/cutter/sim/motion.hpp"

namespace corvel_core::cutter::sim {

using plan::Point;

namespace step {
struct Pen {
  uint32_t pen = 1;
};
struct Speed {
  double mm_s = 0;
};
struct Move {
  Point to;
};
struct Draw {
  Point to;
};
}  // namespace step

using Step = std::variant<step::Pen, step::Speed, step::Move, step::Draw>;

enum class SegmentKind : uint8_t { Travel, Cut, ToolDown, ToolUp };

struct Segment {
  std::optional<size_t> stroke;
  double t0 = 0;
  double t1 = 0;
  Point from;
  Point to;
  size_t page = 0;
  double v_start = 0;
  double v_peak = 0;
  double accel = 0;
  double t_accel = 0;
  double t_cruise = 0;
  double t_decel = 0;
  SegmentKind kind = SegmentKind::Travel;
  plan::Pass pass = plan::Pass::Kiss;

  // t from the segment's start, clamped to its duration.
  Point position_at(double t) const;
  double length() const;
};

struct PassStats {
  double seconds = 0;
  double cut_mm = 0;
  uint64_t lifts = 0;
  bool operator==(const PassStats&) const = default;
};

struct KnifeState {
  std::optional<size_t> segment;
  std::optional<size_t> stroke;
  double t = 0;
  Point at;
  double cut_mm = 0;
  bool cutting = false;
};

struct Simulation {
  std::vector<Segment> segments;
  std::vector<double> page_seconds;
  double total_s = 0;
  double cut_mm = 0;
  double travel_mm = 0;
  uint64_t lifts = 0;
  std::map<plan::Pass, PassStats> per_pass;
  Point home;
  // cut_before[k]: the length of all cut segments before segment k (kept by run).
  std::vector<double> cut_before;

  // Fails with the motion error, or "cutter {} has no passes" for a plan with pages.
  static Simulation of_plan(const plan::CutPlan& plan, const caps::CutterCaps& caps, const Motion& motion);
  static Simulation of_parsed(const dialect::parse::ParsedCut& parsed, const caps::CutterCaps& caps,
                              const Motion& motion, double ox, double oy);
  // Reads passes of the capabilities; fails (changing nothing) when the motion figures are out
  // of range.
  void run(const std::vector<Step>& steps, size_t page, const caps::CutterCaps& caps, const Motion& motion,
           Point start);
  KnifeState at(double t) const;
};

struct KnifePath {
  std::vector<Point> holder;
  std::vector<Point> tip;
  size_t op = 0;
};

// Draw-pass ops and ops without points have none. step must be above 0.
// At most about this many tip points in one view (the step grows past it).
inline constexpr uint64_t kKnifeViewPoints = uint64_t{1} << 22;
std::vector<KnifePath> knife_view(const plan::CutPlan& plan, bool compensate, double blade_mm, double step_mm);

}  // namespace corvel_core::cutter::sim
