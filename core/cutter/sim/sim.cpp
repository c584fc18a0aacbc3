/*
 * Works out how long a cutter takes over a plan or a parsed cut file, and where its knife is at a
 * given time. Both sources become the same list of pen, speed, move and draw steps in mm. run()
 * groups these into stretches that start and end at rest, plans the speed through their corners
 * and appends timed segments. Times, lengths and lifts carry on from page to page, so pages have
 * to be run in order. at() looks a moment up in the finished segments; knife_view() stands apart
 * and traces holder and tip paths without timing.
 */
#include "core/cutter/sim/sim.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/cutter/dialect/dialect.hpp"
#include "core/cutter/filter/blade.hpp"
#include "core/cutter/knife/knife.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::sim {

namespace {

// Pieces no longer than this (mm) get no direction of their own, as dividing by their length would
// give noise.
constexpr double kNoDirection = 1e-12;

double dist(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The first pass that uses the pen wins when several share it; a pen that no pass uses counts as
// Kiss.
plan::Pass pass_of(const caps::CutterCaps& caps, uint32_t pen) {
  for (const auto& p : caps.passes)
    if (p.pen == pen) return p.pass;
  return plan::Pass::Kiss;
}

// The settings of a pass as the encoders take them: its own entry, else the first.
const caps::PassSettings& settings_of(const caps::CutterCaps& caps, plan::Pass pass) {
  // The fallback needs at least one pass, which of_plan checks before it gets here.
  for (const auto& p : caps.passes)
    if (p.pass == pass) return p;
  return caps.passes.front();
}

// A piece that waits until its stretch is complete, because its speeds depend on the pieces after
// it.
struct Pending {
  Point from;
  Point to;
  double vmax = 0;
};

}  // namespace

double Segment::length() const { return dist(from, to); }

// Takes t in seconds from the segment's start. The distance follows the three phases (speeding up,
// steady, braking) and is then laid off along the straight line. Tool-down and tool-up segments
// have no length and return their one point.
Point Segment::position_at(double t) const {
  const double len = length();
  if (!(len > 0)) return to;
  t = std::clamp(t, 0.0, std::max(0.0, t1 - t0));
  const double first = v_start * t_accel + 0.5 * accel * t_accel * t_accel;
  double s;
  if (t <= t_accel) {
    s = v_start * t + 0.5 * accel * t * t;
  } else if (t <= t_accel + t_cruise) {
    s = first + v_peak * (t - t_accel);
  } else {
    // Capped at the braking time, so the parabola is not followed past its end, where it would
    // turn back.
    const double u = std::min(t - t_accel - t_cruise, t_decel);
    s = first + v_peak * t_cruise + v_peak * u - 0.5 * accel * u * u;
  }
  // Rounding may carry s slightly over the length; the cap keeps the point on the segment.
  const double f = std::min(s, len) / len;
  return {from.x + f * (to.x - from.x), from.y + f * (to.y - from.y)};
}

// Appends one page to the simulation. Each call starts with the tool up at `start`, pen 1 and the
// default cut speed, while the clock and the totals go on from the last page.
void Simulation::run(const std::vector<Step>& steps, size_t page, const caps::CutterCaps& caps, const Motion& motion,
                     Point start) {
  motion.check();
  const double a = motion.accel_mm_s2;
  Point at = start;
  bool down = false;
  uint32_t pen = 1;
  double cut_speed = motion.cut_mm_s;
  const double travel_speed = motion.travel_mm_s;
  std::vector<Pending> run;
  const double page_start = total_s;

  // Keeps cut_before[i] as the length cut before segment i. It must be pushed before the segment,
  // while segments.back() is still the previous one.
  auto add = [&](Segment s) {
    cut_before.push_back(cut_before.empty() ? 0.0
                                            : cut_before.back() + (segments.back().kind == SegmentKind::Cut
                                                                       ? segments.back().length()
                                                                       : 0.0));
    segments.push_back(s);
  };

  // Plans the waiting pieces as one motion, from rest to rest, and empties the list.
  auto finish = [&](bool cutting) {
    const size_t n = run.size();
    if (n == 0) return;
    std::vector<double> len(n);
    std::vector<std::optional<Point>> dir(n);
    for (size_t i = 0; i < n; ++i) {
      len[i] = dist(run[i].from, run[i].to);
      if (len[i] > kNoDirection)
        dir[i] = Point{(run[i].to.x - run[i].from.x) / len[i], (run[i].to.y - run[i].from.y) / len[i]};
    }
    // The nearest direction before each point and from each point on.
    std::vector<std::optional<Point>> before(n + 1), after(n + 1);
    // Pieces without a direction are looked across, so a doubled point in a straight line doesn't
    // force a stop.
    for (size_t k = 1; k <= n; ++k) before[k] = dir[k - 1] ? dir[k - 1] : before[k - 1];
    for (size_t k = n; k-- > 0;) after[k] = dir[k] ? dir[k] : after[k + 1];
    std::vector<double> v(n + 1, 0.0);
    for (size_t k = 1; k < n; ++k)
      if (before[k] && after[k]) {
        // The dot product is the cosine of the turn. Straight on keeps the full speed, 45° at 300
        // mm/s leaves about 212, and a right angle or sharper means a stop.
        const double dot = before[k]->x * after[k]->x + before[k]->y * after[k]->y;
        v[k] = std::max(0.0, dot) * std::min(run[k - 1].vmax, run[k].vmax);
      }
    // Going backwards, each point is slowed until the piece after it is long enough to brake to
    // the next point's speed.
    for (size_t k = n; k >= 1; --k) v[k - 1] = std::min(v[k - 1], std::sqrt(v[k] * v[k] + 2 * a * len[k - 1]));
    // Going forwards, each point is held to what can be reached from the one before. This can't
    // spoil the braking limit: a speed lowered here is still no less than the one before it.
    for (size_t k = 0; k < n; ++k) v[k + 1] = std::min(v[k + 1], std::sqrt(v[k] * v[k] + 2 * a * len[k]));

    // The whole stretch counts for the pen in hand now, so the step loop has to close a cut before
    // it takes a new pen.
    const plan::Pass pass = pass_of(caps, pen);
    PassStats& stats = per_pass[pass];
    for (size_t i = 0; i < n; ++i) {
      Segment s;
      s.from = run[i].from;
      s.to = run[i].to;
      s.page = page;
      s.kind = cutting ? SegmentKind::Cut : SegmentKind::Travel;
      s.pass = pass;
      if (cutting) s.stroke = lifts;
      s.t0 = total_s;
      const double L = len[i];
      if (L > 0) {
        const double vs = v[i], ve = v[i + 1], vmax = run[i].vmax;
        // The peak is where speeding up and braking meet, capped at the piece's own speed. From
        // rest to rest at 2000 mm/s², 10 mm peaks at about 141 mm/s. 100 mm would reach 447 but is
        // held at 300: 22.5 mm for each ramp and 55 mm steady, 0.483 s in all. The outer max keeps
        // rounding from putting the peak below an end speed.
        const double vp = std::max(std::min(std::sqrt((2 * a * L + vs * vs + ve * ve) / 2), vmax), std::max(vs, ve));
        s.v_start = vs;
        s.v_peak = vp;
        s.accel = a;
        s.t_accel = std::max(vp - vs, 0.0) / a;
        s.t_decel = std::max(vp - ve, 0.0) / a;
        s.t_cruise =
            std::max((L - std::max(vp * vp - vs * vs, 0.0) / (2 * a) - std::max(vp * vp - ve * ve, 0.0) / (2 * a)) / vp,
                     0.0);
      }
      s.t1 = s.t0 + s.t_accel + s.t_cruise + s.t_decel;
      stats.seconds += s.t1 - s.t0;
      total_s = s.t1;
      if (cutting) {
        cut_mm += L;
        stats.cut_mm += L;
      } else {
        travel_mm += L;
      }
      add(s);
    }
    run.clear();
  };

  // Adds a standing segment for lowering or lifting. The stretch must be finished first, so that
  // `at` is where it ended and the clock is right.
  auto tool = [&](bool lower) {
    const double dt = lower ? motion.pen_down_s : motion.pen_up_s;
    Segment s;
    s.stroke = lifts;
    s.t0 = total_s;
    s.t1 = total_s + dt;
    s.from = s.to = at;
    s.page = page;
    s.kind = lower ? SegmentKind::ToolDown : SegmentKind::ToolUp;
    s.pass = pass_of(caps, pen);
    PassStats& stats = per_pass[s.pass];
    stats.seconds += dt;
    total_s = s.t1;
    // Counted after s.stroke was taken, so the lowering, the cuts and the lift of one stroke share
    // a number.
    if (!lower) {
      ++lifts;
      ++stats.lifts;
    }
    down = lower;
    add(s);
  };

  for (const Step& st : steps) {
    const bool is_draw = std::holds_alternative<step::Draw>(st);
    const bool ends_down = std::holds_alternative<step::Pen>(st) || std::holds_alternative<step::Move>(st);
    // Only a change between cutting and travelling ends a stretch. Move A, Draw B, Draw C, Move D
    // gives a travel, a tool-down, two cuts planned together, a tool-up and a travel. A speed step
    // ends nothing.
    if (down && ends_down) {
      finish(true);
      tool(false);
    } else if (!down && is_draw) {
      finish(false);
      tool(true);
    }
    if (const auto* sp = std::get_if<step::Speed>(&st)) {
      // Holds for later draws, also after a pen change; a speed that is zero, negative or not
      // finite leaves the old one.
      if (std::isfinite(sp->mm_s) && sp->mm_s > 0) cut_speed = sp->mm_s;
    } else if (const auto* p = std::get_if<step::Pen>(&st)) {
      pen = p->pen;
    } else if (const auto* m = std::get_if<step::Move>(&st)) {
      run.push_back({at, m->to, travel_speed});
      at = m->to;
    } else if (const auto* d = std::get_if<step::Draw>(&st)) {
      run.push_back({at, d->to, cut_speed});
      at = d->to;
    }
  }
  // Steps may end with the tool down; the last lift is then still timed and counted.
  if (down) {
    finish(true);
    tool(false);
  } else {
    finish(false);
  }
  page_seconds.push_back(total_s - page_start);
}

// Builds each page's steps from its range of operations and runs them one after another. The
// motion figures are checked first, so bad ones throw even for a plan without pages.
Simulation Simulation::of_plan(const plan::CutPlan& plan, const caps::CutterCaps& caps, const Motion& motion) {
  motion.check();
  Simulation sim;
  if (plan.pages.empty()) return sim;
  if (caps.passes.empty()) throw vask_base::Error::format("cutter {} has no passes", caps.id);
  sim.home = plan.pages.front().origin_mm;
  const double u = caps.units_per_mm;
  for (size_t page_no = 0; page_no < plan.pages.size(); ++page_no) {
    const plan::Page& page = plan.pages[page_no];
    // Both ends are clamped, so a range that runs past the operations is cut short and a reversed
    // one is empty.
    const size_t end = std::min<uint64_t>(page.ops.end, plan.ops.size());
    const size_t begin = std::min<uint64_t>(page.ops.start, end);
    // On the device grid, as the encoders write it.
    auto grid = [&](Point p) {
      const auto d = dialect::device_point(p, page.origin_mm, u, caps.axes);
      return dialect::parse::from_device(static_cast<double>(d.x), static_cast<double>(d.y), u, caps.axes,
                                         page.origin_mm);
    };
    std::vector<Step> steps;
    auto select = [&](plan::Pass pass) {
      const auto& s = settings_of(caps, pass);
      steps.emplace_back(step::Pen{s.pen});
      // The setting is in cm/s: 30 becomes 300 mm/s.
      if (s.speed) steps.emplace_back(step::Speed{*s.speed * 10});
    };
    // The page opens with the pass of its first operation that has a path, which avoids a needless
    // pen change; the first pass stands in when there is none.
    plan::Pass current = caps.passes.front().pass;
    for (size_t k = begin; k < end; ++k)
      if (!plan.ops[k].path.empty()) {
        current = plan.ops[k].pass;
        break;
      }
    select(current);
    for (size_t k = begin; k < end; ++k) {
      const plan::CutOp& op = plan.ops[k];
      if (op.path.empty()) continue;
      if (op.pass != current) {
        current = op.pass;
        select(current);
      }
      const Point first = grid(op.path.front());
      steps.emplace_back(step::Move{first});
      for (size_t j = 1; j < op.path.size(); ++j) steps.emplace_back(step::Draw{grid(op.path[j])});
      // Goes back to the rounded first point, so the contour closes exactly on the grid.
      if (op.closed) steps.emplace_back(step::Draw{first});
    }
    if (caps.dialect.park == dialect::Park::Origin) steps.emplace_back(step::Move{page.origin_mm});
    sim.run(steps, page_no, caps, motion, page.origin_mm);
  }
  return sim;
}

// Maps device coordinates back to mm from the origin (ox, oy) and runs the whole file as a single
// page.
Simulation Simulation::of_parsed(const dialect::parse::ParsedCut& parsed, const caps::CutterCaps& caps,
                                 const Motion& motion, double ox, double oy) {
  namespace p = dialect::parse;
  motion.check();
  Simulation sim;
  sim.home = {ox, oy};
  std::vector<Step> steps;
  steps.reserve(parsed.cmds.size());
  const auto place = [&](double x, double y) { return p::from_device(x, y, caps.units_per_mm, caps.axes, {ox, oy}); };
  for (const p::Cmd& cmd : parsed.cmds) {
    if (const auto* pen = std::get_if<p::Pen>(&cmd))
      steps.emplace_back(step::Pen{pen->pen});
    else if (const auto* s = std::get_if<p::Speed>(&cmd))
      steps.emplace_back(step::Speed{s->value * 10});
    else if (const auto* m = std::get_if<p::Move>(&cmd))
      steps.emplace_back(step::Move{place(m->x, m->y)});
    else if (const auto* d = std::get_if<p::Draw>(&cmd))
      steps.emplace_back(step::Draw{place(d->x, d->y)});
  }
  sim.run(steps, 0, caps, motion, {ox, oy});
  return sim;
}

KnifeState Simulation::at(double t) const {
  KnifeState st;
  // Clamped to [0, total_s]; NaN reads as 0.
  st.t = t > 0 ? std::min(t, total_s) : 0.0;
  // The last segment whose start is at or before t.
  size_t lo = 0, hi = segments.size();
  // Start times never go down, so everything before lo starts by t and everything from hi on
  // starts later. Among segments with the same start the last one wins.
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (segments[mid].t0 <= st.t)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) {
    st.at = home;
    return st;
  }
  const size_t k = lo - 1;
  const Segment& s = segments[k];
  st.segment = k;
  st.stroke = s.stroke;
  st.at = s.position_at(st.t - s.t0);
  st.cutting = s.kind == SegmentKind::Cut;
  // Whole cuts before this segment, plus the part of it already cut.
  st.cut_mm = cut_before[k] + (st.cutting ? dist(s.from, st.at) : 0.0);
  return st;
}

// Gives the holder's and the tip's path for each operation with a path, leaving out the Draw pass.
// With `compensate` the holder runs on the blade-corrected path, otherwise on the wanted path
// itself.
std::vector<KnifePath> knife_view(const plan::CutPlan& plan, bool compensate, double blade_mm, double step_mm) {
  std::vector<KnifePath> out;
  // The tip points of the whole view: a cut file of a few bytes can hold a path of thousands of
  // kilometres, which at the view's step would be more points than memory holds. Past the budget
  // a path's steps grow so that it takes what is left.
  uint64_t budget = kKnifeViewPoints;
  for (const plan::Page& page : plan.pages) {
    // The blade's heading: along +x at the start of each page, then carried from one path to the
    // next.
    Point dir{1, 0};
    const size_t end = std::min<uint64_t>(page.ops.end, plan.ops.size());
    for (size_t k = std::min<uint64_t>(page.ops.start, end); k < end; ++k) {
      const plan::CutOp& op = plan.ops[k];
      if (op.pass == plan::Pass::Draw || op.path.empty()) continue;
      const std::vector<Point> wanted = op.polyline();
      KnifePath path;
      path.op = k;
      Point tip_start = wanted.front();
      if (compensate) {
        filter::blade::BladeOffset blade;
        blade.offset_mm = blade_mm;
        path.holder = blade.holder_path(wanted, dir).first;
      } else {
        path.holder = wanted;
        // The tip trails the holder by the blade offset: with the holder at (10, 5), heading +x
        // and 0.25 mm, it starts at (9.75, 5).
        tip_start = {wanted.front().x - blade_mm * dir.x, wanted.front().y - blade_mm * dir.y};
      }
      double steps = 0, length = 0;
      for (size_t i = 0; i + 1 < path.holder.size(); ++i) {
        const double d = std::hypot(path.holder[i + 1].x - path.holder[i].x, path.holder[i + 1].y - path.holder[i].y);
        length += d;
        if (step_mm > 0) steps += std::ceil(d / step_mm);
      }
      double step = step_mm;
      // A straight 1000 mm at a 0.1 mm step needs 10000 points; with 2000 left the step becomes
      // 0.5 mm. With nothing left it is infinite.
      if (steps > static_cast<double>(budget))
        step = budget > 0 ? length / static_cast<double>(budget) : std::numeric_limits<double>::infinity();
      path.tip = knife::drag(path.holder, blade_mm, tip_start, step);
      // The budget is unsigned, so it is never lowered by more than what is left; it would wrap
      // round to a huge number.
      budget -= std::min<uint64_t>(budget, path.tip.size());
      if (!path.tip.empty() && !path.holder.empty()) {
        const Point a = path.tip.back(), b = path.holder.back();
        const double d = dist(a, b);
        // With tip and holder on the same point there is no heading to read, so the old one stays.
        if (d > 1e-12) dir = {(b.x - a.x) / d, (b.y - a.y) / d};
      }
      out.push_back(std::move(path));
    }
  }
  return out;
}

}  // namespace corvel_core::cutter::sim
