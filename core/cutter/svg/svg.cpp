/*
 * Turns a cut plan into one SVG text in sheet millimetres: registration marks first as filled
 * shapes, then the ops as outlines, gathered into one group per pass.
 */
#include "core/cutter/svg/svg.hpp"

#include <iterator>

#include <fmt/format.h>

namespace corvel_core::cutter::svg {

namespace {

using plan::Pass;

struct Group {
  Pass pass;
  const char* id;
};

// Row order is the order of the groups in the output; an op whose pass has no row is not written.
constexpr Group kGroups[] = {{Pass::Kiss, "cut"},          {Pass::Draw, "cut-draw"}, {Pass::Score, "cut-score"},
                             {Pass::Perforate, "cut-perforate"}, {Pass::Weed, "cut-weed"}, {Pass::Through, "cut-through"}};

}  // namespace

std::string to_svg(const plan::CutPlan& plan) {
  std::string out;
  auto o = std::back_inserter(out);
  const auto [w, h] = plan.sheet_mm;
  // The viewBox repeats the size in mm, so one user unit is 1 mm and coordinates go in unscaled.
  fmt::format_to(o, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{:.2f}mm\" height=\"{:.2f}mm\" viewBox=\"0 0 {:.3f} {:.3f}\">\n",
                 w, h, w, h);
  out += "<g id=\"registration-marks\" fill=\"#000\">\n";
  for (const auto& m : plan.marks.marks) {
    if (m.shape == plan::MarkShape::Circle) {
      // at_mm is the corner of the mark's box: size 5 at (10, 10) gives centre (12.5, 12.5) and
      // radius 2.5.
      const double r = m.size_mm / 2;
      fmt::format_to(o, "<circle cx=\"{:.3f}\" cy=\"{:.3f}\" r=\"{:.3f}\"/>\n", m.at_mm.x + r, m.at_mm.y + r, r);
    } else {
      fmt::format_to(o, "<rect x=\"{:.3f}\" y=\"{:.3f}\" width=\"{:.3f}\" height=\"{:.3f}\"/>\n", m.at_mm.x, m.at_mm.y,
                     m.size_mm, m.size_mm);
    }
  }
  out += "</g>\n";
  for (const auto& g : kGroups) {
    bool any = false;
    for (const auto& op : plan.ops) any = any || op.pass == g.pass;
    // The kiss group is written even when empty; other groups need at least one op.
    if (!any && g.pass != Pass::Kiss) continue;
    fmt::format_to(o, "<g id=\"{}\" fill=\"none\" stroke=\"#ff00ff\" stroke-width=\"0.1\">\n", g.id);
    for (const auto& op : plan.ops) {
      if (op.pass != g.pass) continue;
      out += "<path d=\"M";
      for (size_t k = 0; k < op.path.size(); ++k) {
        if (k) out += " L";
        fmt::format_to(o, "{:.3f},{:.3f}", op.path[k].x, op.path[k].y);
      }
      if (op.closed) out += 'Z';
      out += "\"/>\n";
    }
    out += "</g>\n";
  }
  out += "</svg>\n";
  return out;
}

}  // namespace corvel_core::cutter::svg
