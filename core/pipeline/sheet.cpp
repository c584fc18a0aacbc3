#include "core/pipeline/internal/sheet.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/cutter/marking/marking.hpp"
#include "core/marks/overlay.hpp"
#include "core/pipeline/engine.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::pipeline {
namespace {

constexpr double kTolMm = 0.000001;

// round(mm / 25.4 × dpi) at least 0, as a 64-bit count (saturating far past any 32-bit field).
int64_t px(double mm, uint32_t dpi) {
  return std::max<int64_t>(vask_base::saturating_cast<int64_t>(std::round(mm / 25.4 * dpi)), 0);
}

uint32_t fit32(int64_t v, std::string_view what, double mm, uint32_t dpi) {
  if (v > std::numeric_limits<uint32_t>::max())
    throw vask_base::Error::format("the sheet is too large for a PRN file: {} of {} mm at {} dpi is {} pixels, more than {}",
                                   what, vask_base::fmt_f64(mm), dpi, v, std::numeric_limits<uint32_t>::max());
  return static_cast<uint32_t>(v);
}

}  // namespace

Sheet sheet_of(const layout::Layout& layout, const config::PrinterConfig& printer,
               const cutter::caps::CutterCaps* cutter) {
  const uint32_t xdpi = printer.prn.xdpi, ydpi = printer.prn.ydpi;
  Sheet s;
  double content = 0;
  if (printer.output.full_width) {
    content = printer.roll.printable_width_mm;
  } else {
    for (const layout::Placement& p : layout.placements) {
      const layout::JobItem& it = layout.items.at(p.item);
      content = std::max(content, p.x_mm + (p.rotation.swaps_sides() ? it.height_mm : it.width_mm));
    }
    const double pieces = content;
    double reach = 0;
    if (cutter) {
      // The cut line runs its reach outside the pieces, and the right-hand marks stand around it.
      if (layout.marks.cut && !layout.placements.empty())
        reach = cutter::marking::cut_reach_mm(layout, {std::nullopt, 0, cutter->blade_outset_mm()});
      content += reach;
      if (auto* pq = cutter->registration.get<cutter::registration::Registration::PointsQr>()) {
        const double reserve = pq->mark.size_mm / 2 + pq->mark.outset_mm;
        if (reserve > 0) content += reserve;
      }
    }
    if (layout.marks.label) content = std::max(content, 40.0);
    const double printable = printer.roll.printable_width_mm;
    // The crop ticks of the right-most pieces (outside the cut line on a cut sheet), as far as
    // the printer prints across.
    if (layout.marks.crop_marks && !layout.placements.empty()) {
      double ticks = pieces + reach + marks::kCropMarkReachMm;
      if (printable > 0) ticks = std::min(ticks, std::max(printable, pieces));
      content = std::max(content, ticks);
    }
    // What lies past the printable width would never print.
    if (printable > 0 && content > printable + kTolMm)
      throw vask_base::Error::format(
          "the sheet's content is {} mm wide, more than the {} mm {} can print across; move or shrink the pieces",
          vask_base::fmt_f64(content), vask_base::fmt_f64(printable), printer.name);
  }
  s.content_mm = content;
  s.left_px = fit32(px(printer.roll.left_offset_mm, xdpi), "the left offset", printer.roll.left_offset_mm, xdpi);
  const int64_t width = int64_t{s.left_px} + px(content, xdpi);
  s.width_px = std::max<uint32_t>(fit32(width, "the width", content + printer.roll.left_offset_mm, xdpi), 1);
  // The label's whole text at full size, as far as the printer prints across: a narrower sheet
  // gets it in smaller type.
  if (layout.marks.label && !printer.output.full_width) {
    int64_t label = marks::label_columns(layout, cutter, xdpi);
    if (printer.roll.printable_width_mm > 0) label = std::min(label, px(printer.roll.printable_width_mm, xdpi));
    s.width_px = std::max(s.width_px, fit32(int64_t{s.left_px} + label, "the label", printer.roll.printable_width_mm,
                                            xdpi));
  }
  s.lines = std::max<uint32_t>(fit32(px(layout.sheet_length_mm, ydpi), "the length", layout.sheet_length_mm, ydpi), 1);
  for (const layout::Placement& p : layout.placements) {
    const layout::JobItem& it = layout.items.at(p.item);
    const bool swap = p.rotation.swaps_sides();
    const double across = swap ? it.height_mm : it.width_mm, along = swap ? it.width_mm : it.height_mm;
    Rect r;
    r.x0 = int64_t{s.left_px} + px(p.x_mm, xdpi);
    r.x1 = int64_t{s.left_px} + px(p.x_mm + across, xdpi);
    r.y0 = px(p.y_mm, ydpi);
    r.y1 = px(p.y_mm + along, ydpi);
    r.item = p.item;
    r.rotation = p.rotation;
    s.rects.push_back(r);
  }
  // A later copy painted over the very same pixels hides an earlier one wholly (it prints the
  // same samples wherever either prints), so only the last of each is kept: memory and time
  // follow the distinct pieces, not how often one is placed.
  const auto key = [](const Rect& r) {
    size_t h = std::hash<int64_t>{}(r.x0);
    for (const uint64_t v : {static_cast<uint64_t>(r.x1), static_cast<uint64_t>(r.y0), static_cast<uint64_t>(r.y1),
                             r.item * 4 + r.rotation.quarter_turns()})
      h = h * 1000003 ^ std::hash<uint64_t>{}(v);
    return h;
  };
  const auto same = [](const Rect& a, const Rect& b) {
    return a.x0 == b.x0 && a.x1 == b.x1 && a.y0 == b.y0 && a.y1 == b.y1 && a.item == b.item && a.rotation == b.rotation;
  };
  std::unordered_set<Rect, decltype(key), decltype(same)> seen(s.rects.size(), key, same);
  std::vector<Rect> kept;
  for (auto it = s.rects.rbegin(); it != s.rects.rend(); ++it)
    if (seen.insert(*it).second) kept.push_back(*it);
  s.rects.assign(kept.rbegin(), kept.rend());
  return s;
}

void check_band_budget(uint32_t width, uint32_t channels, uint32_t rows) {
  // Two value buffers (32-bit floats) and two level buffers (bytes) of `rows` rows, and each
  // channel's screener: three error rows of 32-bit floats.
  const double bytes = static_cast<double>(width) * channels * (2.0 * (4 + 1) * rows + 12);
  if (bytes > static_cast<double>(kBandBudgetBytes))
    throw vask_base::Error::format(
        "a band of {} rows {} pixels wide in {} channels needs {} MiB, more than the {} MiB a RIP may take",
        rows, width, channels, vask_base::saturating_cast<uint64_t>(std::ceil(bytes / 1048576.0)),
        kBandBudgetBytes >> 20);
}

}  // namespace corvel_core::pipeline
