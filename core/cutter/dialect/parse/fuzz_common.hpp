// core/cutter/dialect/parse/fuzz_common.hpp: what every parser fuzz target checks of a parse.
//
//   check_parsed   numbers read are finite, skipped counts are above 0, every stroke has two
//                  points; then the plan and the simulation of the parse must not fail.
#pragma once

#include <cmath>
#include <cstdlib>

#include "core/cutter/dialect/parse/parse.hpp"
#include "core/cutter/sim/sim.hpp"

namespace corvel_core::cutter::dialect::parse {

inline void check_parsed(const ParsedCut& cut) {
  for (const Cmd& c : cut.cmds) {
    if (const auto* s = std::get_if<Speed>(&c); s && !std::isfinite(s->value)) std::abort();
    if (const auto* f = std::get_if<Force>(&c); f && !std::isfinite(f->value)) std::abort();
  }
  for (const auto& [name, count] : cut.skipped)
    if (name.empty() || count == 0) std::abort();
  for (const Stroke& s : cut.strokes())
    if (s.points.size() < 2) std::abort();
  caps::CutterCaps c;
  c.id = "fuzz";
  c.passes = {{plan::Pass::Kiss, 1, {}, {}}, {plan::Pass::Through, 2, {}, {}}};
  c.units_per_mm = cut.units_per_mm.value_or(40);
  const auto plan = cut.to_plan(c, plan::PlanSource::made(), 0, 0);
  if (plan.pages.size() != 1) std::abort();
  const auto sim = sim::Simulation::of_parsed(cut, c, sim::Motion{}, 0, 0);
  (void)sim.at(sim.total_s / 2);
}

}  // namespace corvel_core::cutter::dialect::parse
