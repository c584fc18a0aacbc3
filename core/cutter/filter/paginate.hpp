// core/cutter/filter/paginate.hpp: dividing the content of a sheet into cutter pages.
//
//   ContentBreak   the stretch of content along the feed that one page cuts, and whether the
//                  page is one of those made from a single stretch longer than a page.
//   Paginate       the page length and the rooms the marks need above and below a page's
//                  content, and the gap between pages, in mm.
//                  content_breaks   pages laid greedily over content spans, in feed order.
//                  mark_bands       the rooms (above, below) a registration's marks need.
//                  apply            the "paginate" filter: the plan split into pages that
//                                   fit the cutter, or a paged plan's pages checked.
//
// The mark layout (core/cutter/marking) lays per-page marks out with content_breaks too and
// refuses any split break.
#pragma once

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cutter/registration/registration.hpp"

namespace corvel_core::cutter::plan {
struct CutPlan;
}
namespace corvel_core::cutter::caps {
struct CutterCaps;
}

namespace corvel_core::cutter::filter {

struct ContentBreak {
  double start = 0;
  double end = 0;
  bool split = false;
  bool operator==(const ContentBreak&) const = default;
};

struct Paginate {
  static constexpr std::string_view kName = "paginate";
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

  // (above, below): none 0, 0; corner squares size + gap for both; points and a QR code
  // below = mark outset + mark size / 2 and above the larger of that and mark outset + code
  // size / 2; the vendor systems mark outset + mark size / 2 for both (0 without a mark).
  static std::pair<double, double> mark_bands(const registration::Registration& registration);

  // A plan without ops comes back as it is. A paged plan comes back as it is once every page
  // fits: "page {} as printed is {:.1} mm long, longer than this cutter's {:.0} mm page".
  // Otherwise each op goes whole into the first page whose content break holds it (1e-9 mm
  // slack); an op no page holds is clipped to every break it overlaps and counted in a note.
  // Pages get no code, the marks' rooms round their break and an origin moved along with
  // them; pages closer than the page gap get a note. The capabilities are not read.
  plan::CutPlan apply(plan::CutPlan plan, const caps::CutterCaps& caps) const;
  bool operator==(const Paginate&) const = default;
};

namespace paginate {
using filter::Paginate;
}

}  // namespace corvel_core::cutter::filter
