// core/cutter/filter/testing.hpp: small plans, capabilities and error capture for the filter
// tests.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/cutter/caps.hpp"
#include "core/cutter/plan/plan.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::filter::testing {

using plan::CutOp;
using plan::CutPlan;
using plan::Page;
using plan::Pass;
using plan::Point;
using Path = std::vector<Point>;

// The defaults make an open kiss cut that belongs to no piece, so a test names only what matters
// to it.
inline CutOp op(Path path, bool closed = false, Pass pass = Pass::Kiss, std::optional<uint64_t> piece = std::nullopt) {
  return CutOp{std::move(path), closed, pass, piece};
}

// Four corners starting at (x, y), without the first one repeated at the end. Pass `closed` to
// op() to get the fourth side.
inline Path square(double x, double y, double side) { return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}; }

// Pages along (k·1000, k·1000 + 1000) with origins (0, k·1000), one per list of ops.
inline CutPlan paged(std::vector<std::vector<CutOp>> pages) {
  // Built empty, then its page list is cleared and refilled below. The plan's length is 1000 mm
  // per page, matching the ranges given to the pages.
  CutPlan plan = CutPlan::single_page({}, {}, plan::PlanSource::made(), 1000, 1000.0 * pages.size(), {0, 0});
  plan.pages.clear();
  for (size_t k = 0; k < pages.size(); ++k) {
    Page page;
    page.along_mm = {1000.0 * k, 1000.0 * (k + 1)};
    page.origin_mm = {0, 1000.0 * k};
    // A page holds a half-open range into the plan's shared op list. Lists of 2 and 1 ops give
    // 0..2 and 2..3; an empty list gives a page whose start equals its end.
    page.ops.start = plan.ops.size();
    for (CutOp& o : pages[k]) plan.ops.push_back(std::move(o));
    page.ops.end = plan.ops.size();
    plan.pages.push_back(page);
  }
  return plan;
}

inline CutPlan one_page(std::vector<CutOp> ops, Point origin = {0, 0}) {
  return CutPlan::single_page({}, std::move(ops), plan::PlanSource::made(), 1000, 1000, origin);
}

inline caps::CutterCaps caps_with(std::optional<double> width, std::optional<double> length) {
  caps::CutterCaps c;
  c.name = "test";
  c.bed = {width, length};
  return c;
}

// Paths in the plan's op order across all pages, without closed flag, pass or piece.
inline std::vector<Path> paths(const CutPlan& plan) {
  std::vector<Path> out;
  for (const CutOp& o : plan.ops) out.push_back(o.path);
  return out;
}

// "ok", or "error: " and the error's one-line text.
template <class F>
std::string outcome(F&& f) {
  try {
    f();
    return "ok";
  } catch (const vask_base::Error& e) {
    return "error: " + e.display();
  }
}

// Points equal within tol.
inline bool near(const Path& a, const Path& b, double tol = 1e-9) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (std::abs(a[k].x - b[k].x) > tol || std::abs(a[k].y - b[k].y) > tol) return false;
  return true;
}

}  // namespace corvel_core::cutter::filter::testing

namespace corvel_core::cutter::plan {
// Test output: "(x, y)".
inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
// GoogleTest finds PrintTo by argument-dependent lookup, which is why these overloads live in the
// namespace of Point and CutOp. The piece is not printed.
inline void PrintTo(const CutOp& op, std::ostream* os) {
  *os << (op.closed ? "closed " : "open ") << debug_text(op.pass) << " [";
  for (size_t k = 0; k < op.path.size(); ++k) {
    if (k) *os << ", ";
    PrintTo(op.path[k], os);
  }
  *os << "]";
}
}  // namespace corvel_core::cutter::plan
