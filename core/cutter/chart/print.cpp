/*
 * Turns the chart into a job in a fixed order: get the cutter, make the folders, write the SVG,
 * choose a free job name, lay the sheet out, check it, run it. A missing cutter therefore stops
 * the call before anything is written, while a sheet that fails its check leaves the SVG behind
 * but no job.
 */
#include "core/cutter/chart/print.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/cutter/chart/chart.hpp"
#include "core/cutter/config/config.hpp"
#include "core/jobs/names.hpp"
#include "core/jobs/runner.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"

namespace corvel_core::cutter::chart {

namespace fs = std::filesystem;

namespace {

// In place, replacing any earlier file; the system's error text on failure.
void write_in_place(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw vask_base::os_error(errno);
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
  // tried again.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close can overwrite errno, so the write's error is saved first.
      const int err = errno;
      ::close(fd);
      throw vask_base::os_error(err);
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write at close, so its result counts too.
  if (::close(fd) != 0) throw vask_base::os_error(errno);
}

}  // namespace

jobs::Sidecar print_chart(const pipeline::Engine& engine, const fs::path& out_dir, bool qr,
                          const pipeline::ProgressFn& progress, const pipeline::CancelFlag& cancel) {
  // Holds shared ownership for the whole call, so the cutter reference below stays valid.
  const std::shared_ptr<const config::CutterConfig> kept = engine.cutter();
  const auto& cutter = *kept;

  const fs::path charts = out_dir / "charts";
  if (const int err = vask_base::make_folders(charts)) throw vask_base::os_error(err);
  const fs::path svg = charts / "cutter-chart.svg";
  write_in_place(svg, chart_svg());

  const std::string name = jobs::unique_name(out_dir, fmt::format("cutter-chart-{}", cutter.caps.id));
  const auto& roll = engine.printer().roll;
  // Negative margins count as 0, so they can't shorten the sheet or move the chart above its top
  // edge.
  const layout::Layout sheet = chart_layout(name, svg, cutter.caps.registration, qr, roll.printable_width_mm,
                                            std::max(0.0, roll.margin_top_mm), std::max(0.0, roll.margin_bottom_mm));
  sheet.validate();
  return jobs::run_job(engine, sheet, out_dir, true, progress, cancel);
}

}  // namespace corvel_core::cutter::chart
