/*
 * Turns one page of a cut plan into the bytes of a plotter language. encode_page checks the page's
 * op range, has the cutter's dialect make an encoder, and drives it in a fixed order: begin, a
 * pass selection, a move and usually a line for each op with a path, then end. Every point passes
 * through device_point on the way, and all output is appended to one buffer. The detail helpers
 * write the text and numbers.
 */
#include "core/cutter/dialect/dialect.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/cutter/dialect/dmpl/dmpl.hpp"
#include "core/cutter/dialect/gpgl/gpgl.hpp"
#include "core/cutter/dialect/hpgl/hpgl.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::cutter::dialect {

namespace {

// A reversed axis only flips the sign, with no film width or length added, so its coordinates can
// be negative.
double along(caps::FilmAxis axis, double sx, double sy) {
  switch (axis) {
    case caps::FilmAxis::AcrossWidth: return sx;
    case caps::FilmAxis::AlongFeed: return sy;
    case caps::FilmAxis::AcrossWidthReversed: return -sx;
    case caps::FilmAxis::AlongFeedReversed: return -sy;
  }
  return sx;
}

// Half away from zero; beyond the range of int64 the value saturates (NaN gives 0).
int64_t to_units(double v) { return vask_base::saturating_cast<int64_t>(std::round(v)); }

// The settings of a pass: its own entry, else the first entry (the list is not empty).
const caps::PassSettings& settings_of(const std::vector<caps::PassSettings>& passes, plan::Pass pass) {
  for (const auto& p : passes)
    if (p.pass == pass) return p;
  return passes.front();
}

}  // namespace

// Each point is scaled from the page origin and rounded on its own, so rounding errors don't add
// up along a path. At 40 units per mm, x 12.5 with origin 10 gives 100, or -100 on a reversed
// axis.
DevicePoint device_point(plan::Point p, plan::Point origin, double units_per_mm, const caps::Axes& axes) {
  const double sx = units_per_mm * (p.x - origin.x);
  const double sy = units_per_mm * (p.y - origin.y);
  return {to_units(along(axes.x, sx, sy)), to_units(along(axes.y, sx, sy))};
}

std::string setting(double value) {
  // The bound keeps the cast within int64; NaN fails the comparison and is formatted below.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) return fmt::format("{}", static_cast<int64_t>(value));
  // Zeros go before the point, so 10.0004 becomes "10.000", then "10." and "10", never "1".
  std::string s = fmt::format("{:.3f}", value);
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::unique_ptr<Dialect> DialectSpec::encoder(double units_per_mm) const {
  switch (kind) {
    case DialectKind::Hpgl: return std::make_unique<hpgl::Hpgl>(park, false);
    case DialectKind::CammGl: return std::make_unique<hpgl::Hpgl>(park, true);
    case DialectKind::Gpgl: return std::make_unique<gpgl::Gpgl>(park);
    case DialectKind::Dmpl: break;
  }
  const auto step = dmpl::step_letter(units_per_mm);
  if (!step)
    throw DialectError(DialectError::Kind::NoStep,
                       fmt::format("DM/PL has no coordinate step for {} units per mm (it has 39.37, 7.874, 10 and 40)",
                                   vask_base::fmt_f64(units_per_mm)));
  return std::make_unique<dmpl::Dmpl>(*step, park);
}

Bytes encode_page(const plan::CutPlan& plan, size_t page_number, const caps::CutterCaps& caps) {
  // A validated plan never fails these; they keep a bad one from reading past its ops.
  if (page_number >= plan.pages.size())
    throw vask_base::Error(fmt::format("the plan has no page {}", page_number + 1));
  const plan::Page& page = plan.pages[page_number];
  // Equal start and end is allowed: a page without ops.
  if (page.ops.start > page.ops.end || page.ops.end > plan.ops.size())
    throw vask_base::Error(fmt::format("page {} covers ops {} to {} of {}", page_number + 1, page.ops.start,
                                       page.ops.end, plan.ops.size()));
  const auto first = plan.ops.begin() + static_cast<std::ptrdiff_t>(page.ops.start);
  const auto last = plan.ops.begin() + static_cast<std::ptrdiff_t>(page.ops.end);
  auto enc = caps.dialect.encoder(caps.units_per_mm);
  // Must come before the front() calls here and in settings_of, which are undefined on an empty
  // list.
  if (caps.passes.empty())
    throw DialectError(DialectError::Kind::NoPasses, fmt::format("cutter {} has no passes", caps.id));

  const double u = caps.units_per_mm;
  auto dev = [&](plan::Point p) { return device_point(p, page.origin_mm, u, caps.axes); };

  Bytes out;
  enc->begin(out);
  // The opening selection takes the pass of the first op with a path, so that op needs no second
  // one; without such an op the first entry's pass stands.
  plan::Pass current = caps.passes.front().pass;
  for (auto it = first; it != last; ++it)
    if (!it->path.empty()) {
      current = it->pass;
      break;
    }
  enc->select_pass(out, settings_of(caps.passes, current));

  std::vector<DevicePoint> points;
  for (auto it = first; it != last; ++it) {
    const plan::CutOp& op = *it;
    if (op.path.empty()) continue;
    if (op.pass != current) {
      current = op.pass;
      enc->select_pass(out, settings_of(caps.passes, current));
    }
    const DevicePoint start = dev(op.path.front());
    enc->move_to(out, start.x, start.y);
    points.clear();
    for (size_t k = 1; k < op.path.size(); ++k) points.push_back(dev(op.path[k]));
    // A closed triangle sends its second, third and first points; an open single point sends only
    // the move, as line_to must not get an empty list.
    if (op.closed) points.push_back(start);
    if (!points.empty()) enc->line_to(out, points);
  }
  enc->end(out);
  return out;
}

namespace detail {

void put(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void put_int(Bytes& out, int64_t v) {
  // The longest int64 takes 20 characters with its sign, so to_chars can't run out of room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.insert(out.end(), buf, r.ptr);
}

void put_uint(Bytes& out, uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.insert(out.end(), buf, r.ptr);
}

void put_points(Bytes& out, std::span<const DevicePoint> points) {
  for (size_t k = 0; k < points.size(); ++k) {
    if (k) out.push_back(',');
    put_int(out, points[k].x);
    out.push_back(',');
    put_int(out, points[k].y);
  }
}

}  // namespace detail

}  // namespace corvel_core::cutter::dialect
