// Auto-layout: the room for marks, one nesting, and page nesting for paged cutters.
//
// [SECTION] cut_room
// [SECTION] Page nesting
// [SECTION] auto_layout_for
#include "core/nest/auto_layout.hpp"

#include <algorithm>
#include <variant>

#include "core/cutter/total_order.hpp"
#include "core/nest/nester.hpp"
#include "core/nest/shape.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::nest {

using layout::JobItem;
using layout::Layout;
namespace reg = cutter::registration;

// [SECTION] cut_room

namespace {

// Marks with an outset and a size reach outset plus half their size from the pieces: a 6 mm mark
// at outset 4 needs 7 mm. No mark needs no room.
double mark_room(const std::optional<reg::MarkSpec>& mark) { return mark ? mark->outset_mm + mark->size_mm / 2 : 0; }

}  // namespace

// The given bands count only without a cutter; then the sides and the page gap stay 0 and page_mm
// stays empty, so the job is never paged. With a cutter its registration alone decides.
CutRoom cut_room(CutBands bands, const std::optional<CutterRoom>& cutter) {
  CutRoom room;
  if (!cutter) {
    room.above_mm = bands.above_mm;
    room.below_mm = bands.below_mm;
    return room;
  }
  const reg::Registration& r = cutter->caps.registration;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, reg::Registration::CornerSquares>) {
          room.above_mm = room.below_mm = s.size_mm + s.gap_mm;
        } else if constexpr (std::is_same_v<S, reg::Registration::PointsQr>) {
          const double b = s.mark.outset_mm + s.mark.size_mm / 2;
          // The code shares the band above with the marks, so the deeper of the two sets it: a 12
          // mm code and 5 mm marks at outset 10 give max(12.5, 16) = 16. Below and beside there
          // are only marks.
          room.above_mm = std::max(b, s.mark.outset_mm + s.code.size_mm / 2);
          room.below_mm = room.side_mm = b;
          // The bed length wins over the tile setting. When neither is set page_mm stays empty,
          // and the cutter is laid out like an unpaged one.
          if (s.per_page) room.page_mm = cutter->caps.bed.length_mm ? cutter->caps.bed.length_mm : cutter->tile_mm;
        } else if constexpr (!std::is_same_v<S, reg::Registration::None>) {
          room.above_mm = room.below_mm = mark_room(s.mark);
        }
      },
      r.value);
  // Copied for every registration system, but it moves pieces only when the job is split into
  // pages.
  room.page_gap_mm = cutter->page_gap_mm;
  return room;
}

namespace {

// The result refers to the caps inside cutter, so it must not outlive that description.
std::optional<CutterRoom> room_of(const std::optional<cutter::config::CutterConfig>& cutter) {
  if (!cutter) return std::nullopt;
  return CutterRoom{cutter->caps, cutter->filters.tile_mm, cutter->filters.page_gap_mm};
}

CutBands bands_of(const config::PrinterConfig& printer) {
  const auto [above, below] = printer.cut_bands_mm();
  return {above, below};
}

}  // namespace

// bands_of is called only without a cutter; with one, cut_room would ignore the bands anyway.
CutRoom cut_room(const config::PrinterConfig& printer, const std::optional<cutter::config::CutterConfig>& cutter) {
  return cut_room(cutter ? CutBands{} : bands_of(printer), room_of(cutter));
}

// A negative cut offset counts as 0, so it can't shrink the room. Null caps mean no blade outset
// is added.
double cut_reach_mm(const layout::Marks& marks, const cutter::caps::CutterCaps* caps) {
  return std::max(0.0, marks.cut_offset_mm) + (caps ? caps->blade_outset_mm() : 0.0);
}

// [SECTION] Page nesting

namespace {

// One attempt at a page. The placements start at y = 0 and name the items of the full input list;
// they are filled in even when fits is false.
struct Trial {
  bool fits = false;
  double height = 0;
  std::vector<Placement> placements;
};

// Keeps a span and a reference to the caller's items and nester, so both must outlive it.
class PageNesting {
 public:
  PageNesting(std::span<const JobItem> items, const Nester& nester, NestArea page_area, double usable)
      : items_(items), nester_(nester), area_(page_area), usable_(usable) {}

  // The first k of the remaining entries nested on a page of their own.
  Trial trial(std::span<const size_t> remaining, size_t k) const {
    std::vector<uint32_t> count(items_.size(), 0);
    for (size_t i = 0; i < k; ++i) ++count[remaining[i]];
    std::vector<JobItem> sub;
    std::vector<size_t> back;
    // Rebuilds a shorter item list in input order. Items without an entry in this trial must be
    // left out, because a nester counts 0 copies as one and would place them; back remembers where
    // each kept item came from.
    for (size_t i = 0; i < items_.size(); ++i)
      if (count[i] > 0) {
        sub.push_back(items_[i]);
        sub.back().copies = count[i];
        back.push_back(i);
      }
    Trial t;
    t.placements = nester_.nest(sub, area_);
    t.height = nested_height(sub, t.placements, 0);
    // The tolerance lets a page that is exactly full pass despite rounding in the sums.
    t.fits = !(t.height > usable_ + kNestTolMm);
    // The nester numbered the items of sub; later steps look pieces up in the full list.
    for (Placement& p : t.placements) p.item = back[static_cast<size_t>(p.item)];
    return t;
  }

 private:
  std::span<const JobItem> items_;
  const Nester& nester_;
  NestArea area_;
  double usable_;
};

// Fills pages greedily: each takes as long a run from the front of the sorted pieces as the search
// finds to fit, and the next page starts with the piece after it. A smaller piece further back
// isn't pulled forward into leftover space.
std::vector<Placement> nest_pages(std::span<const JobItem> items, const Nester& nester, const NestArea& area,
                                  const CutRoom& room, double usable) {
  std::vector<size_t> remaining = entries(items);
  // Largest area first. The sort is stable, so copies of an item stay together and equal areas
  // keep their input order.
  std::stable_sort(remaining.begin(), remaining.end(), [&](size_t a, size_t b) {
    return cutter::total_order_key(items[a].width_mm * items[a].height_mm) >
           cutter::total_order_key(items[b].width_mm * items[b].height_mm);
  });
  NestArea page_area = area;
  // Each page is nested from 0 and moved down by the cursor afterwards; keeping the start here
  // would count it twice.
  page_area.start_y_mm = 0;
  const PageNesting pages(items, nester, page_area, usable);

  std::vector<Placement> out;
  double cursor = area.start_y_mm;
  size_t first = 0;
  while (first < remaining.size()) {
    const std::span<const size_t> rest(remaining.data() + first, remaining.size() - first);
    const size_t n = rest.size();
    // A piece that doesn't fit alone can't fit on any page, so this must fail rather than loop
    // without progress. It also gives the search below a lower end known to fit.
    Trial page = pages.trial(rest, 1);
    if (!page.fits)
      throw vask_base::Error::format(
          "{} is longer than a page of this cutter holds ({:.1f} mm of pieces between its marks): make it shorter, "
          "or turn it",
          items[rest[0]].id, usable);
    size_t taken = 1;
    if (n > 1) {
      // Trying all the rest first spares the last page a search. With two pieces left a failure
      // here settles it: one fits, two don't.
      if (Trial all = pages.trial(rest, n); all.fits) {
        page = std::move(all);
        taken = n;
      } else if (n >= 3) {
        // Throughout, lo pieces fit, hi pieces don't, and page holds the nesting of lo. With 14
        // pieces and room for 6, mid runs 7, 4, 5, 6 and ends at lo = 6, hi = 7.
        size_t lo = 1, hi = n;
        while (hi - lo > 1) {
          const size_t mid = (lo + hi) / 2;
          if (Trial t = pages.trial(rest, mid); t.fits) {
            lo = mid;
            page = std::move(t);
          } else {
            hi = mid;
          }
        }
        taken = lo;
      }
    }
    for (Placement p : page.placements) {
      p.y_mm += cursor;
      out.push_back(p);
    }
    // Advances by the height actually used, not by the full page length. A 200 mm page with rooms
    // 16 and 12.5 and a gap of 20 puts the next one 248.5 mm further on.
    cursor += page.height + room.above_mm + room.below_mm + room.page_gap_mm;
    first += taken;
  }
  return out;
}

}  // namespace

// [SECTION] auto_layout_for

Layout auto_layout_for(std::string name, std::vector<JobItem> items, const config::PrinterConfig& printer,
                       const std::optional<CutterRoom>& cutter, CutBands bands, const layout::Marks& marks,
                       bool rotate, bool shape) {
  // Every copy becomes a piece in the nester's lists: too many are refused before they're made.
  layout::check_copies(items);
  // Margins and the gap below 0 count as 0 (the printer file loads them as written).
  config::RollSettings roll = printer.roll;
  roll.margin_top_mm = std::max(0.0, roll.margin_top_mm);
  roll.margin_bottom_mm = std::max(0.0, roll.margin_bottom_mm);
  roll.item_gap_mm = std::max(0.0, roll.item_gap_mm);
  const double crop = marks.crop_marks ? 5.0 : 0.0;
  // A sheet that isn't cut gets no room and no page length, even when a cutter is given.
  CutRoom room = marks.cut ? cut_room(bands, cutter) : CutRoom{};
  const double reach = marks.cut ? cut_reach_mm(marks, cutter ? &cutter->caps : nullptr) : 0.0;
  room.above_mm += reach;
  room.below_mm += reach;
  room.side_mm += reach;
  const double label = marks.label ? marks.label_height_mm : 0.0;

  NestArea area;
  area.width_mm = roll.printable_width_mm - 2 * crop - 2 * room.side_mm;
  // Written as a negation so that a NaN width is refused too. Without any reach, a sheet that is
  // too narrow is left for the nester to report.
  if (reach > 0 && !(area.width_mm > 0))
    throw vask_base::Error::format(
        "the cut runs {} mm outside the pieces: with {} beside it, that leaves no film across the {:.0f} mm sheet. "
        "Lower the cut offset",
        vask_base::fmt_f64(reach), crop > 0 ? "the marks and crop marks" : "the marks", roll.printable_width_mm);
  // Contour cut lines are grown by the cut offset on every piece: twice the offset keeps
  // neighbouring cut lines from crossing. Crop ticks stand outside the cut line, so between two
  // pieces each side's crop margin starts at its cut.
  area.gap_mm = std::max({roll.item_gap_mm, crop > 0 ? 2 * (crop + reach) : 0.0,
                          marks.cut ? 2 * marks.cut_offset_mm : 0.0});
  // From the leading edge inwards: mark room with the cut's reach, crop margin, label, top margin.
  area.start_y_mm = room.above_mm + crop + label + roll.margin_top_mm;
  area.rotate = rotate;

  const RectNester rect;
  const ShapeNester shaped(printer.output.vector_dpi);
  const Nester& nester = shape ? static_cast<const Nester&>(shaped) : rect;
  std::vector<Placement> placements = nester.nest(items, area);

  if (room.page_mm) {
    // The marks of each page stand inside its length, so both rooms come off: 328.5 − 16 − 12.5
    // leaves 300 mm for pieces.
    const double usable = *room.page_mm - room.above_mm - room.below_mm;
    // A job that fits on one page keeps its first nesting; a longer one is nested again from
    // scratch, page by page.
    if (nested_height(items, placements, area.start_y_mm) > usable + kNestTolMm)
      placements = nest_pages(items, nester, area, room, usable);
  }
  // Nesters count x from the left edge of the nest area, which lies inside the crop margin and the
  // side room.
  for (Placement& p : placements) p.x_mm += crop + room.side_mm;

  Layout l;
  l.name = std::move(name);
  l.sheet_width_mm = roll.printable_width_mm;
  // Moved only now: the nesting and the page split above still read items.
  l.items = std::move(items);
  l.placements = std::move(placements);
  l.marks = marks;
  l.gap_mm = area.gap_mm;
  l.margin_top_mm = roll.margin_top_mm;
  l.margin_bottom_mm = crop + roll.margin_bottom_mm + room.below_mm;
  // Starting at the top margin gives a sheet without pieces the length of its margins alone.
  // Otherwise the furthest piece end decides, and that already includes everything above the
  // pieces.
  double far = roll.margin_top_mm;
  for (const Placement& p : l.placements)
    far = std::max(far, p.y_mm + along_mm(l.items[static_cast<size_t>(p.item)], p.rotation));
  l.sheet_length_mm = l.margin_bottom_mm + far;
  l.shape_nested = shape;
  l.validate();
  return l;
}

Layout auto_layout_for(std::string name, std::vector<JobItem> items, const config::PrinterConfig& printer,
                       const std::optional<cutter::config::CutterConfig>& cutter, const layout::Marks& marks,
                       bool rotate, bool shape) {
  // The printer's bands may load its default cutter: only when they are used.
  const CutBands bands = marks.cut && !cutter ? bands_of(printer) : CutBands{};
  // The CutterRoom refers into cutter, which the caller keeps alive for the whole call.
  return auto_layout_for(std::move(name), std::move(items), printer, room_of(cutter), bands, marks, rotate, shape);
}

}  // namespace corvel_core::nest
