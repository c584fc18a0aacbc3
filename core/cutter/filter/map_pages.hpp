// core/cutter/filter/map_pages.hpp: rewriting a cut plan page by page.
//
//   map_pages   hands each page, in page order, with its run of ops (moved out of the plan)
//               to a per-page step and puts the ops the step gives back in its place; every
//               page's range moves to its new run. Ops left over after the last page are
//               dropped. The sheet, marks, source, notes and the pages' other fields stay.
//
// The step is `std::vector<CutOp>(const Page&, std::vector<CutOp>)`; an exception it throws
// leaves map_pages and the plan is lost with it. Ops are moved, never copied, so a filter
// built on map_pages costs what its step costs.
#pragma once

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "core/cutter/plan/plan.hpp"

namespace corvel_core::cutter::filter {

template <class Step>
plan::CutPlan map_pages(plan::CutPlan plan, Step&& step) {
  std::vector<plan::CutOp> old = std::move(plan.ops);
  plan.ops.clear();
  std::vector<plan::CutOp> out;
  out.reserve(old.size());
  size_t next = 0;
  for (plan::Page& page : plan.pages) {
    const uint64_t want = page.ops.end > page.ops.start ? page.ops.end - page.ops.start : 0;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(want, old.size() - next));
    std::vector<plan::CutOp> ops(std::make_move_iterator(old.begin() + static_cast<std::ptrdiff_t>(next)),
                                 std::make_move_iterator(old.begin() + static_cast<std::ptrdiff_t>(next + take)));
    next += take;
    std::vector<plan::CutOp> made = step(static_cast<const plan::Page&>(page), std::move(ops));
    page.ops.start = out.size();
    out.insert(out.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    page.ops.end = out.size();
  }
  plan.ops = std::move(out);
  return plan;
}

}  // namespace corvel_core::cutter::filter
