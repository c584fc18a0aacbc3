// core/cutter/chart/chart.hpp: the cutter calibration chart.
//
//   ChartLine     a list of points (mm, origin top-left, y down) and a closed flag
//   chart_lines   the 28 lines: the 100 mm square, three circles, a cross, a 200 mm ruler
//   chart_svg     the chart as SVG text: a "print" group and a "CutContour" group holding
//                 the same lines, so the printed sheet shows one and the cut follows the other
//   chart_layout  the chart on a sheet with room for the cutter's registration marks
//
// Plain computations, no state. print_chart (the job runner's run of the sheet) lives in
// print.hpp.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/cutter/registration/registration.hpp"
#include "core/layout/layout.hpp"

namespace corvel_core::cutter::chart {

inline constexpr double kChartWidthMm = 228.6;   // 9 in
inline constexpr double kChartHeightMm = 215.9;  // 8.5 in

struct ChartLine {
  std::vector<std::pair<double, double>> points;
  bool closed = false;
  bool operator==(const ChartLine&) const = default;
};

std::vector<ChartLine> chart_lines();

std::string chart_svg();

// Cannot fail; the caller validates the result against the sheet.
layout::Layout chart_layout(const std::string& job_name, const std::filesystem::path& svg_path,
                            const registration::Registration& registration, bool qr, double sheet_width_mm,
                            double margin_top_mm, double margin_bottom_mm);

}  // namespace corvel_core::cutter::chart
