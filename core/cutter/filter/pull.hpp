// core/cutter/filter/pull.hpp: the "pull cut" filter.
//
//   PullCut::apply   `towards` made a unit vector (refused when no longer than 1e-12: "pull
//                    cut needs a direction"); each op of 2 or more points, any pass but draw,
//                    becomes the runs chains() gives for it.
//   chains           an op's polyline split where its segments change direction class (with
//                    u: +1, against: -1, across: 0, which takes the class before it); runs
//                    against u are reversed, so nothing is cut against u. A closed op is first
//                    turned to start where a class changes. An op all across u comes back as
//                    it is. Runs are open ops with the op's pass and piece, in path order.
#pragma once

#include <vector>

#include "core/cutter/filter/settings.hpp"
#include "core/cutter/plan/plan.hpp"

namespace corvel_core::cutter::filter::pull {

// u is a unit vector; the op has at least 2 points.
std::vector<plan::CutOp> chains(const plan::CutOp& op, plan::Point u);

}  // namespace corvel_core::cutter::filter::pull
