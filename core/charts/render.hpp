// core/charts/render.hpp: printing a chart straight into a PRN.
//
//   render        rasterises the chart line by line at the printer's resolution, screens every
//                 channel (one screener per channel for the whole chart), forces the fixed drop
//                 levels, and writes each line through the PRN writer into the given sink
//   render_file   the same into a file: written under the name with the extension "prn.part"
//                 and renamed when complete; on any later failure the part file is removed
//   part_path     "charts/ink-limits.prn" gives "charts/ink-limits.prn.part"
//
// No colour conversion, white underbase, curves, ink limits, bands or worker pool take part.
// Shapes are indexed by their pixel rows, so a line visits only the shapes it crosses.
// Memory is three rows per channel plus the shapes' pixel rectangles. Runs on the caller's
// thread, reports no progress and is deterministic: the same chart gives the same bytes.
//
// Failures (vask_base::Error): a magic that is not 4 bytes ("prn.magic must be exactly 4 ASCII
// characters, got \"…\"", before anything is written), the screener's settings checks, and the
// PRN writer's errors.
#pragma once

#include <filesystem>
#include <memory>

#include "core/charts/chart.hpp"
#include "core/config/media.hpp"
#include "core/config/printer.hpp"
#include "core/prn/header.hpp"
#include "core/prn/sink.hpp"

namespace corvel_core::charts {

// The buffer of the file a chart is written through.
inline constexpr size_t kChartBufferBytes = 8192;

prn::PrnSummary render(const Chart& chart, const config::PrinterConfig& printer, const config::ScreenSettings& screen,
                       std::unique_ptr<prn::ByteSink> out);

std::filesystem::path part_path(const std::filesystem::path& prn_path);

// Creates the file's folder when missing.
prn::PrnSummary render_file(const Chart& chart, const config::PrinterConfig& printer,
                            const config::ScreenSettings& screen, const std::filesystem::path& prn_path);

}  // namespace corvel_core::charts
