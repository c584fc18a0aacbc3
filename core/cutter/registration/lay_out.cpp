/*
 * Places registration marks for a sheet and describes the pages cut against them, or throws an
 * Error saying how far to move the pieces. lay_out hands a points-and-QR registration to
 * marking::points_qr; otherwise it builds a single page holding every placement. For that page it
 * works out the cut reach first, has marks_for turn it into mark positions, and lets mark_one pick
 * mark 1 among them. Nothing is kept between calls.
 */
#include "core/cutter/registration/lay_out.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::cutter::registration {

using marking::Box;
using marking::Marking;
using vask_base::Error;

namespace {

// Slack in millimetres for the fit checks, so a layout that fits exactly isn't refused over
// floating-point rounding.
constexpr double kTol = 1e-9;

double label_room(const layout::Layout& layout) { return layout.marks.label ? layout.marks.label_height_mm : 0; }

Box grown(Box b, double by) { return {{b.min.x - by, b.min.y - by}, {b.max.x + by, b.max.y + by}}; }

// The cut line, `reach` outside the pieces (`cut` is their box grown by it), stays on the sheet
// across the film; with no marks above and below it, also below the label and before the tail.
// The pieces themselves are the layout check's.
void check_cut_on_sheet(const Box& cut, double reach, const layout::Layout& layout, bool along) {
  // Without a reach the cut lies on the pieces' own edges. Written as a negation, the test also
  // returns on NaN.
  if (!(reach > 0)) return;
  const std::string runs = "the cut runs " + vask_base::fmt_f64(reach) + " mm outside the pieces";
  if (cut.min.x < -kTol)
    throw Error::format("{}, past the sheet's left edge: move them right {:.1f} mm or lower the cut offset", runs,
                        -cut.min.x);
  if (cut.max.x > layout.sheet_width_mm + kTol)
    throw Error::format("{}, past the sheet's right edge: move them left {:.1f} mm or lower the cut offset", runs,
                        cut.max.x - layout.sheet_width_mm);
  // Corner squares stop here: corner_squares checks above and below itself, adding the marks' size
  // and gap to the reach.
  if (!along) return;
  const double room = label_room(layout);
  if (cut.min.y + kTol < room)
    throw Error::format("{}, {}: move them down {:.1f} mm or lower the cut offset", runs,
                        layout.marks.label ? "into the label strip" : "past the sheet's lead edge", room - cut.min.y);
  if (cut.max.y > layout.sheet_length_mm + kTol)
    throw Error::format("{}, past the sheet's tail: raise the tail margin by {:.1f} mm or lower the cut offset", runs,
                        cut.max.y - layout.sheet_length_mm);
}

// The squares keep their gap from the cut line rather than from the pieces.
std::vector<plan::Mark> corner_squares(const Registration::CornerSquares& reg, const layout::Layout& layout,
                                       double reach) {
  // Must come before the box is dereferenced below: an empty layout has no pieces to measure.
  if (layout.placements.empty()) throw Error("nothing to cut");
  const double s = reg.size_mm, g = reg.gap_mm;
  std::vector<size_t> all(layout.placements.size());
  std::iota(all.begin(), all.end(), size_t{0});
  const Box box = *marking::pieces_box(layout, all);
  const Box cut = grown(box, reach);
  check_cut_on_sheet(cut, reach, layout, false);
  const double top = cut.min.y;
  const double bottom = std::max(box.max.y, 0.0) + reach;
  const double right = std::max(box.max.x, 0.0) + reach;
  // With 5 mm squares, a 2 mm gap, no reach and pieces from y 20 to 90, the top squares start at
  // 13 and the bottom ones at 92, ending at 97.
  const double top_y = top - (s + g);
  const double room = label_room(layout);
  if (top_y + kTol < room)
    throw Error::format(
        "contour cut needs {:.0f} mm free above the first pieces for the registration marks; move them down {:.1f} mm or "
        "raise the lead margin",
        s + g + reach, room - top_y);
  const double bottom_y = bottom + g;
  if (bottom_y + s > layout.sheet_length_mm + kTol)
    throw Error::format(
        "contour cut needs {:.0f} mm free below the last pieces for the registration marks; raise the tail margin by "
        "{:.1f} mm",
        s + g + reach, bottom_y + s - layout.sheet_length_mm);
  // The right marks end at the cut's right edge, but leave at least 10 mm after the left ones.
  const double xr = std::max(right, 2 * s + 10) - s;
  // Pieces ending at x 190 put 5 mm right squares at 185. Pieces ending at 12 fall under the
  // minimum of 20, which gives 15: 10 mm past the left squares' end.
  const auto square = [s](double x, double y) { return plan::Mark{{x, y}, s, MarkShape::Square}; };
  // The left squares stand at x 0 wherever the pieces begin. Both top squares share one y, so
  // mark_one decides by x: index 0, or 1 when mirrored.
  return {square(0, top_y), square(xr, top_y), square(0, bottom_y), square(xr, bottom_y)};
}

}  // namespace

std::optional<std::pair<size_t, std::pair<double, double>>> mark_one(std::span<const plan::Mark> marks,
                                                                     bool mirrored) {
  std::optional<std::pair<size_t, std::pair<double, double>>> best;
  for (size_t k = 0; k < marks.size(); ++k) {
    const plan::Point c = marks[k].centre();
    // Negating x lets one smallest-first comparison find the rightmost mark: centres at 2 and 52
    // become -2 and -52, and -52 wins.
    const std::pair<double, double> key{mirrored ? -c.x : c.x, c.y};
    // Smallest y first, then smallest x; the first of full ties stays.
    if (!best || key.second < best->second.second ||
        (key.second == best->second.second && key.first < best->second.first))
      best = {k, key};
  }
  return best;
}

std::vector<plan::Mark> marks_for(const Registration& registration, const layout::Layout& layout, double cut_reach) {
  registration.check_supported();
  if (registration.get<Registration::PointsQr>())
    throw Error("four points and a QR code are laid out page by page, with the cutter's page length");
  if (const auto* squares = registration.get<Registration::CornerSquares>())
    return corner_squares(*squares, layout, cut_reach);
  return {};
}

Marking lay_out(const Registration& registration, const layout::Layout& layout, const marking::PageWindow& window,
                bool mirrored, const std::optional<std::string>& code) {
  registration.check_supported();
  if (const auto* points = registration.get<Registration::PointsQr>())
    return marking::points_qr(*points, layout, window, mirrored, code);

  Marking out;
  // One reach serves both the marks and the edge check, so they measure from the same cut line.
  const double reach = marking::cut_reach_mm(layout, window);
  out.marks = marks_for(registration, layout, reach);
  std::vector<size_t> all(layout.placements.size());
  std::iota(all.begin(), all.end(), size_t{0});
  const std::optional<Box> placed = marking::pieces_box(layout, all);
  // Corner squares had their edge check inside marks_for; without marks it happens here, along the
  // sheet too. An empty sheet has no box and skips it.
  if (placed && registration.get<Registration::None>()) check_cut_on_sheet(grown(*placed, reach), reach, layout, true);
  const Box pieces = placed.value_or(Box{});
  std::pair<double, double> along{0, layout.sheet_length_mm};
  for (size_t k = 0; k < out.marks.size(); ++k) {
    const plan::Mark& mk = out.marks[k];
    // The first mark replaces the whole-sheet default instead of widening it, or the range would
    // still start at 0 and end at the sheet's length.
    along = k == 0 ? std::pair{mk.at_mm.y, mk.at_mm.y + mk.size_mm}
                   : std::pair{std::min(along.first, mk.at_mm.y), std::max(along.second, mk.at_mm.y + mk.size_mm)};
  }
  // Corner squares stand at the sheet's corners only: a cut split into pages would be cut
  // against marks that were never printed.
  if (const auto* squares = registration.get<Registration::CornerSquares>();
      squares && window.length_mm && along.second - along.first > *window.length_mm + kTol) {
    // For 5 mm squares with a 2 mm gap the bands take 14 mm, so a 100 mm page leaves 86 mm. The
    // max below keeps that figure from going negative.
    const double bands = 2 * (squares->size_mm + squares->gap_mm);
    throw Error::format(
        "the pieces run {:.1f} mm: with the marks that's longer than this cutter's {:.0f} mm page, and its corner "
        "squares are printed at the sheet's corners only, not page by page. Nest a shorter sheet (at most {:.1f} mm of "
        "pieces), or cut it with a cutter whose marks are printed page by page",
        along.second - along.first - bands, *window.length_mm, std::max(0.0, *window.length_mm - bands));
  }
  marking::MarkedPage page;
  if (const auto one = mark_one(out.marks, mirrored)) page.mark_one = one->first;
  page.code_text = code;
  page.pieces = pieces;
  page.along = along;
  // Half-open index range into out.marks; empty when there are no marks.
  page.marks = {0, out.marks.size()};
  out.pages.push_back(std::move(page));
  out.page_of.assign(layout.placements.size(), 0);
  out.per_page = false;
  out.mirrored = mirrored;
  out.system = registration.system();
  return out;
}

}  // namespace corvel_core::cutter::registration
