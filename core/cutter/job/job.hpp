// core/cutter/job/job.hpp: the cut lines of a sheet placed on it, tied to its marks.
//
//   ContourLines    an item's CutContour lines in its own millimetres: (points, closed).
//   LineSources     where an item's lines come from: its CutContour lines (item, vector
//                   dpi, default raster dpi) and its artwork as printed, for the traced
//                   outline (item, contour cutting on, dpi). Both must be set; each is
//                   called only for the items whose cut source needs it.
//   CutJob          the marking, every placed line with its closed flag and placement, and
//                   the width the cut is mirrored about.
//   cut_job_marked  reads or traces each item once and places its lines at every placement;
//                   a copy at exactly the place and turn of an earlier one of its item is
//                   cut once.
//
// CutPlan::from_job (core/cutter/plan/plan.hpp, made here) turns a CutJob into the plan.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/cutter/marking/marking.hpp"
#include "core/cutter/plan/point.hpp"
#include "core/cutter/trace/trace.hpp"
#include "core/layout/layout.hpp"

namespace corvel_core::cutter::job {

using Polyline = std::vector<plan::Point>;
using ContourLines = std::vector<std::pair<Polyline, bool>>;

struct LineSources {
  std::function<ContourLines(const layout::JobItem& item, double vector_dpi, double raster_dpi)> contour;
  trace::ArtworkLoader artwork;
};

struct CutJob {
  marking::Marking marking;
  std::vector<Polyline> paths;  // sheet millimetres
  std::vector<bool> closed;
  std::vector<uint64_t> pieces;  // placement index of each path
  double width_mm = 0;
};

// Items cut on their traced outline (no cut source, "traced", "both") are traced with the
// layout's cut offset at the vector resolution; "contour" and "both" items need at least one
// CutContour line ("{id} cuts on its file's CutContour lines, and {file} has none: choose
// its traced outline instead", naming the cut file when the item has one). The first
// failing item ends the call with its error.
CutJob cut_job_marked(const layout::Layout& layout, marking::Marking marking, double vector_dpi, double raster_dpi,
                      const LineSources& sources);

}  // namespace corvel_core::cutter::job
