// The "paginate" filter: a plan split into pages along the feed.
#include <algorithm>
#include <limits>

#include "core/cutter/caps.hpp"
#include "core/cutter/filter/geom.hpp"
#include "core/cutter/filter/paginate.hpp"
#include "core/cutter/plan/plan.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::filter {

namespace {

using plan::CutOp;
using plan::CutPlan;
using plan::Page;

constexpr double kHolds = 1e-9;      // an op this close beyond a break still fits it
constexpr double kPageSlack = 1e-6;  // a printed page this much longer still fits
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

std::pair<double, double> Paginate::mark_bands(const registration::Registration& r) {
  using R = registration::Registration;
  if (const auto* c = r.get<R::CornerSquares>()) return {c->size_mm + c->gap_mm, c->size_mm + c->gap_mm};
  if (const auto* q = r.get<R::PointsQr>()) {
    const double below = q->mark.outset_mm + q->mark.size_mm / 2;
    // With an outset of 10, a mark of 6 and a code of 20, below is 10 + 3 = 13 and above is
    // max(13, 10 + 10) = 20.
    return {std::max(below, q->mark.outset_mm + q->code.size_mm / 2), below};
  }
  // Null for a registration that is none of the three below, empty when one of them has no mark;
  // both end at 0, 0.
  const std::optional<registration::MarkSpec>* mark = nullptr;
  if (const auto* g = r.get<R::GraphtecArms>()) mark = &g->mark;
  if (const auto* s = r.get<R::SummaOposX>()) mark = &s->mark;
  if (const auto* c = r.get<R::RolandCrop>()) mark = &c->mark;
  if (mark && *mark) {
    const double band = (*mark)->outset_mm + (*mark)->size_mm / 2;
    return {band, band};
  }
  return {0, 0};
}

CutPlan Paginate::apply(CutPlan plan, const caps::CutterCaps&) const {
  if (plan.ops.empty()) return plan;
  if (plan.marks.paged) {
    for (size_t k = 0; k < plan.pages.size(); ++k) {
      // along_mm already includes the rooms for the marks, so it is held against the whole page
      // length, not the usable one. A full page made below measures page_mm up to rounding, hence
      // the slack.
      const double len = plan.pages[k].along_mm.second - plan.pages[k].along_mm.first;
      if (len > page_mm + kPageSlack)
        throw vask_base::Error::format("page {} as printed is {:.1f} mm long, longer than this cutter's {:.0f} mm page",
                                       k + 1, len, page_mm);
    }
    return plan;
  }

  std::vector<std::pair<double, double>> spans;
  spans.reserve(plan.ops.size());
  for (const CutOp& op : plan.ops) {
    double lo = kInf, hi = -kInf;
    for (const plan::Point& p : op.path) {
      lo = std::min(lo, p.y);
      hi = std::max(hi, p.y);
    }
    spans.emplace_back(lo, hi);
  }
  const std::vector<ContentBreak> breaks = content_breaks(spans);

  // Breaks follow each other along the feed, starts and ends both rising, so the pages an op
  // meets are found by bisection.
  std::vector<std::vector<CutOp>> lists(breaks.size());
  size_t across = 0;
  for (size_t i = 0; i < plan.ops.size(); ++i) {
    const auto [lo, hi] = spans[i];
    // Finds the first break that ends late enough for the op. If the op starts before that break,
    // no page can hold it: earlier ones end too soon, later ones start further on. With breaks 0
    // to 100 and 100 to 200, an op from 90 to 120 finds the second and starts before it, so it is
    // clipped.
    const auto first_end = std::lower_bound(breaks.begin(), breaks.end(), hi,
                                            [](const ContentBreak& b, double v) { return b.end + kHolds < v; });
    if (first_end != breaks.end() && lo >= first_end->start - kHolds) {
      // Ops are visited in plan order, so each page's list keeps that order. The moved-from op
      // stays in plan.ops, whose size is still read below.
      lists[static_cast<size_t>(first_end - breaks.begin())].push_back(std::move(plan.ops[i]));
      continue;
    }
    // Counts the op once, however many pages it crosses.
    ++across;
    const CutOp& op = plan.ops[i];
    // Starts at the first break ending strictly beyond lo, so a page the op merely touches with
    // its start gets nothing. An op from 90 to 250 over breaks 0 to 100, 100 to 200 and 200 to 260
    // is cut into 90 to 100, 100 to 200 and 200 to 250.
    auto k = static_cast<size_t>(std::upper_bound(breaks.begin(), breaks.end(), lo,
                                                  [](double v, const ContentBreak& b) { return v < b.end; }) -
                                 breaks.begin());
    for (; k < breaks.size() && breaks[k].start < hi; ++k) {
      if (!(hi > breaks[k].start && lo < breaks[k].end)) continue;
      // Unbounded in x, so only the feed direction clips.
      const geom::Rect band{-kInf, breaks[k].start, kInf, breaks[k].end};
      for (geom::Piece& piece : geom::clip_polyline(op.path, op.closed, band))
        lists[k].push_back(CutOp{std::move(piece.points), piece.closed, op.pass, op.piece});
    }
  }

  // Must be read before plan.pages is replaced below.
  const plan::Point origin0 = plan.pages.empty() ? plan::Point{} : plan.pages.front().origin_mm;
  std::vector<CutOp> ops;
  ops.reserve(plan.ops.size());
  std::vector<Page> pages;
  pages.reserve(breaks.size());
  for (size_t k = 0; k < breaks.size(); ++k) {
    Page page;
    page.along_mm = {breaks[k].start - above_mm, breaks[k].end + below_mm};
    // The first page keeps the plan's origin; a page whose break starts 100 mm further on has its
    // origin 100 mm further along y.
    page.origin_mm = {origin0.x, origin0.y + (breaks[k].start - breaks.front().start)};
    // A page holds a half-open index range into the one flat list of ops, so each range starts
    // where the previous one ended.
    page.ops.start = ops.size();
    ops.insert(ops.end(), std::make_move_iterator(lists[k].begin()), std::make_move_iterator(lists[k].end()));
    page.ops.end = ops.size();
    pages.push_back(std::move(page));
  }
  plan.ops = std::move(ops);
  plan.pages = std::move(pages);

  if (across > 0)
    plan.notes.push_back(fmt::format("{} {} longer than a page ({:.0f} mm) {} across page breaks; each page cuts its part",
                                     across, across == 1 ? "cut" : "cuts", page_mm, across == 1 ? "runs" : "run"));
  for (size_t k = 1; k < breaks.size(); ++k) {
    if (breaks[k].split) continue;
    // The free stretch between the two pages' mark rooms: breaks ending at 100 and starting at 150
    // with 10 mm above and below leave 140 - 110 = 30. It is negative when the rooms overlap. Too
    // little room only adds a note; the pages stay as laid out.
    const double room = (breaks[k].start - above_mm) - (breaks[k - 1].end + below_mm);
    if (room + kHolds < page_gap_mm)
      plan.notes.push_back(
          fmt::format("pages {} and {} are {:.1f} mm apart; their marks need {:.1f} mm", k, k + 1, room, page_gap_mm));
  }
  return plan;
}

}  // namespace corvel_core::cutter::filter
