/*
 * Turns a layout into cut lines in sheet millimetres, and those into a plan sorted by page.
 * cut_job_marked walks the placements in order, fetches an item's lines through lines_of at its
 * first placement, then turns, scales and shifts them. CutPlan::from_job takes the finished job,
 * mirrors it about the job's width when the marking asks for it, and groups the paths by page. The
 * job's paths, closed and pieces run in parallel: one index describes one path in all three, so
 * they must grow together.
 */
#include "core/cutter/job/job.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

#include "core/cutter/plan/plan.hpp"
#include "vask/base/error.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::cutter::job {

using layout::CutSource;
using plan::Point;
using vask_base::Error;

namespace {

// One line in the item's own millimetres, before it is turned or placed.
struct Line {
  Polyline points;
  bool closed = false;
};

std::vector<Line> lines_of(const layout::Layout& layout, const layout::JobItem& item, double vector_dpi,
                           double raster_dpi, const LineSources& sources) {
  std::vector<Line> lines;
  const std::optional<CutSource> src = item.cut_source;
  if (src == CutSource::Contour || src == CutSource::Both) {
    ContourLines contour = sources.contour(item, vector_dpi, raster_dpi);
    // This holds for "both" as well: an item without contour lines is refused, not quietly cut on
    // its traced outline alone.
    if (contour.empty()) {
      // Shown as the other artwork messages show a file name: the log and the desktop take UTF-8 only.
      const std::filesystem::path& file = item.cut_file ? *item.cut_file : item.source;
      throw Error::format("{} cuts on its file's CutContour lines, and {} has none: choose its traced outline instead",
                          item.id, vask_product::text::utf8_lossy(file.native()));
    }
    for (auto& [points, closed] : contour) lines.push_back({std::move(points), closed});
  }
  // An empty optional is unequal to Contour, so an item without a cut source is traced here too.
  // For "both" the rings follow the contour lines.
  if (src != CutSource::Contour)
    for (auto& ring : trace::item_outline(item, layout.marks.cut_offset_mm, vector_dpi, sources.artwork))
      lines.push_back({std::move(ring), true});
  return lines;
}

// Item fractions (u, v) turned by the placement's quarter turns, clockwise on the sheet.
Point turned(Point uv, layout::Rotation r) {
  // One turn takes the top-left corner (0, 0) to (1, 0), the top right. Fractions below 0 or above
  // 1 are fine: an outline grown past the item has them.
  switch (r.quarter_turns()) {
    case 1: return {1 - uv.y, uv.x};
    case 2: return {1 - uv.x, 1 - uv.y};
    case 3: return {uv.y, 1 - uv.x};
    default: return uv;
  }
}

}  // namespace

CutJob cut_job_marked(const layout::Layout& layout, marking::Marking marking, double vector_dpi, double raster_dpi,
                      const LineSources& sources) {
  CutJob job;
  // Each item is read and traced once, however often it is placed.
  std::vector<std::optional<std::vector<Line>>> table(layout.items.size());
  // A copy placed exactly where another of the same item lies is cut once: the knife would
  // only go over the same lines again.
  std::set<std::tuple<uint64_t, double, double, unsigned>> cut;
  for (size_t k = 0; k < layout.placements.size(); ++k) {
    const layout::Placement& p = layout.placements[k];
    if (p.item >= layout.items.size()) throw Error::format("placement refers to missing item {}", p.item);
    // The key compares the doubles exactly, so a copy moved by the least amount is still cut. A
    // skipped copy still uses up its k.
    if (!cut.emplace(p.item, p.x_mm, p.y_mm, p.rotation.quarter_turns()).second) continue;
    const layout::JobItem& item = layout.items[p.item];
    auto& lines = table[p.item];
    // An unset entry means not fetched yet; an item whose outline came back empty is set, and is
    // not traced again.
    if (!lines) lines = lines_of(layout, item, vector_dpi, raster_dpi, sources);
    // The placed size itself: the box's far edge less its near edge can be an ulp off it.
    const bool swap = p.rotation.swaps_sides();
    // A 20 × 10 item turned once measures 10 across and 20 along.
    const double across = swap ? item.height_mm : item.width_mm;
    const double along = swap ? item.width_mm : item.height_mm;
    for (const Line& line : *lines) {
      Polyline placed;
      placed.reserve(line.points.size());
      for (const Point q : line.points) {
        // The fractions come from the unturned sides, so this divides before turning and scales by
        // the placed sides after.
        const Point uv = turned({q.x / item.width_mm, q.y / item.height_mm}, p.rotation);
        placed.push_back({p.x_mm + uv.x * across, p.y_mm + uv.y * along});
      }
      job.paths.push_back(std::move(placed));
      job.closed.push_back(line.closed);
      job.pieces.push_back(k);
    }
  }
  double width = 0;
  // With marks, their rightmost edge alone sets the width, even where a piece reaches further.
  if (!marking.marks.empty()) {
    for (const plan::Mark& m : marking.marks) width = std::max(width, m.at_mm.x + m.size_mm);
  } else {
    for (size_t k = 0; k < layout.placements.size(); ++k) width = std::max(width, marking::placed_box(layout, k).max.x);
  }
  job.width_mm = width;
  // Moved last, since the loop above still reads the marks.
  job.marking = std::move(marking);
  return job;
}

}  // namespace corvel_core::cutter::job

namespace corvel_core::cutter::plan {

CutPlan CutPlan::from_job(const job::CutJob& job, PlanSource source, double sheet_length_mm) {
  const marking::Marking& m = job.marking;
  const double w = job.width_mm;
  const bool mir = m.mirrored;
  // Mirroring swaps a box's edges, so its size comes off too: 5 wide at 10 on a 300 sheet lands at
  // 285.
  auto left_edge = [&](double x, double size) { return mir ? w - x - size : x; };

  CutPlan plan;
  plan.sheet_mm = {w, sheet_length_mm};
  plan.marks.system = m.system;
  plan.marks.paged = m.per_page;
  for (const Mark& mk : m.marks) plan.marks.marks.push_back({{left_edge(mk.at_mm.x, mk.size_mm), mk.at_mm.y}, mk.size_mm, mk.shape});
  for (const marking::MarkedPage& page : m.pages) {
    if (!page.code) continue;
    marking::CodeMark c = *page.code;
    c.at_mm.x = left_edge(c.at_mm.x, c.size_mm);
    // Toggled rather than set: a code already mirrored in the marking comes out unmirrored.
    if (mir) c.mirrored = !c.mirrored;
    plan.marks.codes.push_back(std::move(c));
  }

  // A marking without pages still gets one bucket, hence one page.
  const size_t buckets = std::max<size_t>(1, m.pages.size());
  std::vector<std::vector<CutOp>> ops(buckets);
  for (size_t k = 0; k < job.paths.size(); ++k) {
    const uint64_t piece = job.pieces[k];
    // A page number past the end is cut down to the last page; a piece beyond page_of goes to the
    // first.
    const size_t page = piece < m.page_of.size() ? std::min(m.page_of[piece], buckets - 1) : 0;
    CutOp op;
    op.path = job.paths[k];
    if (mir)
      for (Point& p : op.path) p.x = w - p.x;
    op.closed = job.closed[k];
    op.pass = Pass::Kiss;
    op.piece = piece;
    ops[page].push_back(std::move(op));
  }

  // Appending bucket by bucket keeps a page's ops in one unbroken half-open range, in job order
  // within it.
  for (size_t j = 0; j < buckets; ++j) {
    Page page;
    page.ops.start = plan.ops.size();
    for (CutOp& op : ops[j]) plan.ops.push_back(std::move(op));
    page.ops.end = plan.ops.size();
    page.along_mm = {0, sheet_length_mm};
    if (j < m.pages.size()) {
      const marking::MarkedPage& mp = m.pages[j];
      if (m.per_page) page.along_mm = mp.along;
      // Without a valid mark one the origin keeps its default.
      if (mp.mark_one && *mp.mark_one < m.marks.size()) {
        const Mark& one = m.marks[*mp.mark_one];
        const double cx = one.at_mm.x + one.size_mm / 2;
        page.origin_mm = {mir ? w - cx : cx, one.at_mm.y + one.size_mm / 2};
      }
      page.code = mp.code_text;
    }
    plan.pages.push_back(std::move(page));
  }
  plan.source = std::move(source);
  return plan;
}

}  // namespace corvel_core::cutter::plan
