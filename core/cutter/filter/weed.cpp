/*
 * Adds weeding cuts to a plan page by page: a closed border round the content, or straight lines
 * through the gaps between pieces. Both filters refuse bad settings first, then hand map_pages a
 * function that measures a page's ops and appends new ones of pass Weed after them. Drawn and weed
 * ops don't count as content, so neither filter's output changes what the other one measures.
 */
#include "core/cutter/filter/weed.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/cutter/caps.hpp"
#include "core/cutter/filter/map_pages.hpp"
#include "core/cutter/plan/plan.hpp"
#include "core/cutter/total_order.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::filter::weed {

namespace {

using plan::CutOp;
using plan::CutPlan;
using plan::Pass;
using plan::Point;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Starts inside out, with left at +infinity and right at -infinity, so the first point added sets
// all four sides and adding an empty box changes nothing.
struct Box {
  double left = kInf, top = kInf, right = -kInf, bottom = -kInf;
  bool empty() const { return left > right; }
  void add(Point p) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  void add(const Box& b) {
    left = std::min(left, b.left);
    right = std::max(right, b.right);
    top = std::min(top, b.top);
    bottom = std::max(bottom, b.bottom);
  }
};

// Ops without points are left out too, so an op that passes has at least one point to measure.
bool is_content(const CutOp& op) { return !op.path.empty() && op.pass != Pass::Draw && op.pass != Pass::Weed; }

bool not_below_0(double v) { return v >= 0; }  // NaN fails

CutOp weed_op(std::vector<Point> path, bool closed) { return CutOp{std::move(path), closed, Pass::Weed, std::nullopt}; }

}  // namespace

// Sweeps the spans by start and returns the middle of each wide enough gap. With (0, 10), (2, 4),
// (14, 20) and a minimum of 3, the reach stays 10 past the second span, and the gap of 4 gives 12.
std::vector<double> gaps(std::span<const std::pair<double, double>> spans, double min_gap) {
  std::vector<std::pair<double, double>> sorted(spans.begin(), spans.end());
  // The sort needs a strict weak ordering, which plain `<` on doubles breaks when a NaN is among
  // them.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return total_order_key(a.first) < total_order_key(b.first);
  });
  std::vector<double> out;
  if (sorted.size() < 2) return out;
  double reach = sorted.front().second;
  for (size_t k = 1; k < sorted.size(); ++k) {
    const auto [s, e] = sorted[k];
    // `s > reach` matters when min_gap is 0: without it, touching spans would get a line along
    // their shared edge.
    if (s > reach && s - reach >= min_gap) out.push_back((reach + s) / 2);
    // A span may end inside an earlier, longer one, so the reach must never move back.
    reach = std::max(reach, e);
  }
  return out;
}

CutPlan WeedBorder::apply(CutPlan plan, const caps::CutterCaps&) const {
  if (!not_below_0(offset_mm) || !not_below_0(radius_mm))
    throw vask_base::Error("a weed border's offset and radius must be 0 mm or more");
  // Copied before `plan` is moved into map_pages, since the function below still needs the marks.
  const std::vector<plan::Mark> marks = include_marks ? plan.marks.marks : std::vector<plan::Mark>{};
  return map_pages(std::move(plan), [&](const plan::Page& page, std::vector<CutOp> ops) {
    Box box;
    for (const CutOp& op : ops)
      if (is_content(op))
        for (const Point& p : op.path) box.add(p);
    // Tested before the marks are added, so a page with marks but no content gets no border.
    if (box.empty()) return ops;
    for (const plan::Mark& m : marks) {
      const double centre = m.at_mm.y + m.size_mm / 2;
      // Written so that a centre that isn't a number lies on no page.
      if (!(centre >= page.along_mm.first && centre <= page.along_mm.second)) continue;
      box.add(m.at_mm);
      box.add(Point{m.at_mm.x + m.size_mm, m.at_mm.y + m.size_mm});
    }
    const double x0 = box.left - offset_mm, y0 = box.top - offset_mm;
    const double x1 = box.right + offset_mm, y1 = box.bottom + offset_mm;
    // The radius is capped at half the shorter side, so the corner arcs can't overlap. A 20 by 10
    // mm border with radius 8 gets 5.
    const double r = std::max(0.0, std::min({radius_mm, (x1 - x0) / 2, (y1 - y0) / 2}));
    std::vector<Point> path;
    if (r == 0) {
      path = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    } else {
      const struct {
        Point centre;
        double a0;
      } corners[] = {{{x0 + r, y0 + r}, 180}, {{x1 - r, y0 + r}, 270}, {{x1 - r, y1 - r}, 0}, {{x0 + r, y1 - r}, 90}};
      // Degrees times the factor pi/180: dividing a * pi by 180 rounds differently at some angles.
      constexpr double kPerDegree = std::numbers::pi / 180;
      path.reserve(40);
      // Each corner gives ten points, 10 degrees apart with both ends of the quarter turn
      // included, hence the 40 reserved. The first arc runs from (x0, y0 + r) to (x0 + r, y0); the
      // straight sides come from joining one arc's end to the next one's start.
      for (const auto& c : corners)
        for (int i = 0; i < 10; ++i) {
          const double a = (c.a0 + 10.0 * i) * kPerDegree;
          path.push_back({c.centre.x + r * std::cos(a), c.centre.y + r * std::sin(a)});
        }
    }
    ops.push_back(weed_op(std::move(path), true));
    return ops;
  });
}

CutPlan WeedLines::apply(CutPlan plan, const caps::CutterCaps&) const {
  if (!not_below_0(margin_mm) || !not_below_0(min_gap_mm))
    throw vask_base::Error("weed lines' margin and gap must be 0 mm or more");
  return map_pages(std::move(plan), [&](const plan::Page&, std::vector<CutOp> ops) {
    std::vector<Box> boxes;
    Box content;
    for (const CutOp& op : ops) {
      if (!is_content(op)) continue;
      Box b;
      for (const Point& p : op.path) b.add(p);
      // The content box is complete before any line is added, so the lines along the feed don't
      // lengthen those across it.
      content.add(b);
      boxes.push_back(b);
    }
    if (boxes.empty()) return ops;
    std::vector<std::pair<double, double>> spans(boxes.size());
    // A gap counts only if no piece on the page covers that x. Squares over x 0 to 10 and 14 to
    // 24, both y 0 to 10, with margin 2 and minimum gap 1, get one line at x = 12 from y = -2 to
    // 12.
    if (along) {
      for (size_t k = 0; k < boxes.size(); ++k) spans[k] = {boxes[k].left, boxes[k].right};
      for (double x : gaps(spans, min_gap_mm))
        ops.push_back(weed_op({{x, content.top - margin_mm}, {x, content.bottom + margin_mm}}, false));
    }
    if (across) {
      for (size_t k = 0; k < boxes.size(); ++k) spans[k] = {boxes[k].top, boxes[k].bottom};
      for (double y : gaps(spans, min_gap_mm))
        ops.push_back(weed_op({{content.left - margin_mm, y}, {content.right + margin_mm, y}}, false));
    }
    return ops;
  });
}

}  // namespace corvel_core::cutter::filter::weed
