// core/cutter/driver/driver.hpp: the cutter driver, and the cut files of a RIPped job.
//
//   Cutter          prepare (checks, then the filter chain) and encode (page by page).
//   GenericCutter   the driver: its own capabilities, its filters, its transport.
//   file_cutter     the driver of a cutter configuration that writes through a file transport.
//   line_sources    an item's CutContour lines and its artwork as it prints, for tracing.
//   WrittenCut      the plan as made, the prepared plan, the encoded cut, the file receipt.
//   write_cut_job   lays out the marks, places the cut lines, makes, prepares and encodes the
//                   plan, writes the cut files and the "{stem}.cut.svg" preview.
//
// A driver lives for one piece of cut work and keeps no state between calls.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/cutter/caps.hpp"
#include "core/cutter/config/config.hpp"
#include "core/cutter/filter/chain.hpp"
#include "core/cutter/job/job.hpp"
#include "core/cutter/plan/plan.hpp"
#include "core/cutter/transport/file.hpp"
#include "core/cutter/transport/transport.hpp"
#include "core/layout/layout.hpp"

namespace corvel_core::cutter::driver {

class Cutter {
 public:
  virtual ~Cutter() = default;
  // The plan is consumed either way.
  virtual plan::CutPlan prepare(plan::CutPlan plan) const = 0;
  // Does not check the plan: give it what prepare returned.
  virtual transport::EncodedCut encode(const plan::CutPlan& plan) const = 0;
};

class GenericCutter final : public Cutter {
 public:
  GenericCutter(caps::CutterCaps caps, filter::Chain filters, std::unique_ptr<transport::Transport> transport)
      : caps(std::move(caps)), filters(std::move(filters)), transport(std::move(transport)) {}

  // The capabilities' checks, the plan's, then each filter with the plan checked after it
  // ("after the {} filter" over a failed check); errors otherwise pass unchanged.
  plan::CutPlan prepare(plan::CutPlan plan) const override;
  // One file per page, in page order, with the dialect's extension; the first failure ends it.
  transport::EncodedCut encode(const plan::CutPlan& plan) const override;

  caps::CutterCaps caps;
  filter::Chain filters;
  std::unique_ptr<transport::Transport> transport;
};

job::LineSources line_sources();

// Never fails.
GenericCutter file_cutter(const config::CutterConfig& config, transport::file::FileOut out);

struct WrittenCut {
  plan::CutPlan plan;      // as made from the job, before any filter
  plan::CutPlan prepared;  // after the filter chain: what was encoded
  transport::EncodedCut encoded;
  transport::Receipt receipt;  // the cut files, in page order
};

// Needs a code for a cutter whose marks carry it. The cut files are "{stem}.{ext}" for one
// page, else "{stem}-{n}.{ext}"; the output folder must exist. Files written before a later
// failure stay.
WrittenCut write_cut_job(const layout::Layout& layout, const config::CutterConfig& config, bool mirror,
                         const std::optional<std::string>& code, const std::filesystem::path& out_dir,
                         std::string_view stem, double vector_dpi, double raster_dpi);

}  // namespace corvel_core::cutter::driver
