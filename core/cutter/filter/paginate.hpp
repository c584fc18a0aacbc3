// core/cutter/filter/paginate.hpp: dividing the content of a sheet into cutter pages.
//
//   ContentBreak   the stretch of content along the feed that one page cuts, and whether the
//                  page is one of those made from a single stretch longer than a page.
//   Paginate       the page length and the rooms the marks need above and below a page's
//                  content, and the gap between pages, in mm.
//                  content_breaks   pages laid greedily over content spans, in feed order.
//
// The mark layout (core/cutter/marking) lays per-page marks out with content_breaks too and
// refuses any split break.
#pragma once

#include <span>
#include <utility>
#include <vector>

namespace corvel_core::cutter::filter {

struct ContentBreak {
  double start = 0;
  double end = 0;
  bool split = false;
  bool operator==(const ContentBreak&) const = default;
};

struct Paginate {
  double page_mm = 0;
  double above_mm = 0;
  double below_mm = 0;
  double page_gap_mm = 0;

  // Spans (start, end) along y in any order. Fails with "a {:.0} mm page has no room for
  // content after {:.1} + {:.1} mm of marks" unless the usable length page − above − below
  // is above 0. Touching and overlapping spans merge; a merged span joins the open page
  // while it ends within the usable length of the page's start; a span longer than that is
  // cut into full-length split pages and a remainder. No spans give no breaks.
  std::vector<ContentBreak> content_breaks(std::span<const std::pair<double, double>> spans) const;
};

}  // namespace corvel_core::cutter::filter
