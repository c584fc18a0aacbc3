/*
 * Builds the calibration chart as fixed geometry in millimetres. chart_lines is the one source of
 * its shape: chart_svg calls it once and writes the result into both the print group and the cut
 * group. chart_layout doesn't look at the lines; it relies on the chart filling kChartWidthMm by
 * kChartHeightMm, numbers the SVG header repeats as literals that must stay in step. mark_room
 * turns the registration system into space below and above, which chart_layout adds to the sheet's
 * length and the chart's position.
 */
#include "core/cutter/chart/chart.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

namespace corvel_core::cutter::chart {

namespace {

// Goes round in 2.5 degree steps from the rightmost point; with y down, growing angles run
// clockwise on the sheet. The start point isn't repeated at the end, so the closed flag has to
// supply the last edge.
ChartLine circle(double cx, double cy, double r) {
  ChartLine l;
  l.closed = true;
  for (int k = 0; k < 144; ++k) {
    // Multiply before dividing, so the quarter points land exactly.
    double theta = (static_cast<double>(k) * (2.0 * std::numbers::pi)) / 144.0;
    l.points.emplace_back(cx + r * std::cos(theta), cy + r * std::sin(theta));
  }
  return l;
}

ChartLine open(double x0, double y0, double x1, double y1) { return {{{x0, y0}, {x1, y1}}, false}; }

void write_lines(std::string& out, const std::vector<ChartLine>& lines) {
  for (const auto& l : lines) {
    out += l.closed ? "    <polygon points=\"" : "    <polyline points=\"";
    bool first = true;
    for (auto [x, y] : l.points) {
      if (!first) out += ' ';
      first = false;
      out += fmt::format("{:.4f},{:.4f}", x, y);
    }
    out += "\"/>\n";
  }
}

// Room a registration system needs below and above the chart.
std::pair<double, double> mark_room(const registration::Registration& reg) {
  using R = registration::Registration;
  if (const auto* c = reg.get<R::CornerSquares>()) {
    double room = c->size_mm + c->gap_mm;
    return {room, room};
  }
  // The code and the mark use the same outset, so above takes whichever reaches further. Mark size
  // 4, outset 6, code 12: below is 6 + 2 = 8, above is max(8, 6 + 6) = 12.
  if (const auto* p = reg.get<R::PointsQr>()) {
    double below = p->mark.outset_mm + p->mark.size_mm / 2;
    return {below, std::max(below, p->mark.outset_mm + p->code.size_mm / 2)};
  }
  auto of = [](const std::optional<registration::MarkSpec>& m) -> std::pair<double, double> {
    if (!m) return {0, 0};
    double room = m->outset_mm + m->size_mm / 2;
    return {room, room};
  };
  if (const auto* g = reg.get<R::GraphtecArms>()) return of(g->mark);
  if (const auto* s = reg.get<R::SummaOposX>()) return of(s->mark);
  if (const auto* r = reg.get<R::RolandCrop>()) return of(r->mark);
  return {0, 0};
}

}  // namespace

std::vector<ChartLine> chart_lines() {
  std::vector<ChartLine> lines;
  lines.push_back({{{10, 10}, {110, 10}, {110, 110}, {10, 110}}, true});
  lines.push_back(circle(170, 60, 40));
  lines.push_back(circle(170, 60, 10));
  lines.push_back(circle(170, 125, 5));
  lines.push_back(open(40, 160, 80, 160));
  lines.push_back(open(60, 140, 60, 180));
  lines.push_back(open(10, 205, 210, 205));
  for (int k = 0; k <= 20; ++k) {
    double x = 10.0 + 10.0 * k;
    lines.push_back(open(x, 205, x, k % 5 == 0 ? 195 : 200));
  }
  return lines;
}

std::string chart_svg() {
  auto lines = chart_lines();
  std::string out =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9in\" height=\"8.5in\" viewBox=\"0 0 228.6 215.9\">\n"
      "<!-- Tavelon cutter calibration chart: print it, cut it, measure the 100 mm square -->\n"
      "<g id=\"print\" fill=\"none\" stroke=\"#000000\" stroke-width=\"0.3\">\n";
  write_lines(out, lines);
  out += "</g>\n<g id=\"CutContour\" fill=\"none\" stroke=\"#ec008c\" stroke-width=\"0.25\">\n";
  write_lines(out, lines);
  out += "</g>\n</svg>\n";
  return out;
}

layout::Layout chart_layout(const std::string& job_name, const std::filesystem::path& svg_path,
                            const registration::Registration& registration, bool qr, double sheet_width_mm,
                            double margin_top_mm, double margin_bottom_mm) {
  auto [below, above] = mark_room(registration);
  layout::Layout l;
  l.name = job_name;
  l.sheet_width_mm = sheet_width_mm;
  // With margins 10 (top) and 15 (bottom) and corner squares of 5 + 2, this is 15 + (7 + ((10 + 7)
  // + 215.9)) = 254.9. The tests compare sums in this grouping, one of them exactly, so regrouping
  // may change the last bit.
  l.sheet_length_mm = margin_bottom_mm + (below + ((margin_top_mm + above) + kChartHeightMm));
  layout::JobItem item;
  item.id = "cutter-chart";
  item.source = svg_path;
  item.width_mm = kChartWidthMm;
  item.height_mm = kChartHeightMm;
  item.copies = 1;
  item.allow_rotate = false;
  item.page = 0;
  item.cut_source = layout::CutSource::Contour;
  l.items.push_back(std::move(item));
  layout::Placement p;
  p.item = 0;
  // The chart ends at 20 + 228.6 = 248.6 mm, so a narrower sheet fails the layout's validate().
  p.x_mm = 20.0;
  p.y_mm = margin_top_mm + above;
  l.placements.push_back(p);
  l.marks.crop_marks = false;
  l.marks.label = false;
  l.marks.label_height_mm = 0;
  l.marks.cut = true;
  l.marks.cut_offset_mm = 0;
  l.marks.qr_off = !qr;
  l.gap_mm = 3.0;
  l.margin_top_mm = margin_top_mm;
  l.margin_bottom_mm = margin_bottom_mm;
  l.shape_nested = false;
  return l;
}

}  // namespace corvel_core::cutter::chart
