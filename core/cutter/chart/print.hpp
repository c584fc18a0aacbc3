// core/cutter/chart/print.hpp: printing the cutter calibration chart as an ordinary cut job.
//
//   print_chart   writes <out>/charts/cutter-chart.svg, lays it out for the engine's printer and
//                 cutter and runs it through the job runner as "cutter-chart-<id>" (made unique
//                 in the output folder); gives the job's sidecar
//
// Runs on the caller's thread; the progress callback and cancel flag go to the job runner.
#pragma once

#include <filesystem>

#include "core/jobs/sidecar.hpp"
#include "core/pipeline/engine.hpp"

namespace corvel_core::cutter::chart {

// Errors: "the printer's cutter couldn't be read: {}" (nothing written); the system's error
// for the charts folder and the SVG; the layout's check; the job runner's errors.
jobs::Sidecar print_chart(const pipeline::Engine& engine, const std::filesystem::path& out_dir, bool qr,
                          const pipeline::ProgressFn& progress, const pipeline::CancelFlag& cancel);

}  // namespace corvel_core::cutter::chart
