// core/charts/templates.hpp: the measurement templates written beside a chart's PRN.
//
//   linearization_template_text / write_linearization_template
//                   "channel,percent,value", then "{channel},{percent}," per patch: the
//                   patch's target, else the first of C, M, Y, K above 0, else the id's first
//                   character at 0; percents in their shortest 32-bit form
//   cgats_text / write_cgats
//                   the chart's patches as a CTI1 file (CMYK, two decimals) for measuring
//                   software; DESCRIPTOR "corvel <chart name>"
//
// LF line ends; each file is written whole with one write (no temporary name); the only
// failure is the file system's error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/charts/chart.hpp"

namespace corvel_core::charts {

std::string linearization_template_text(const Chart& chart);
void write_linearization_template(const Chart& chart, const std::filesystem::path& path);

// `created` is the CREATED value (YYYY-MM-DDTHH:MM:SSZ).
std::string cgats_text(const Chart& chart, std::string_view created);
// CREATED is the current time (jobs::now_utc).
void write_cgats(const Chart& chart, const std::filesystem::path& path);

}  // namespace corvel_core::charts
