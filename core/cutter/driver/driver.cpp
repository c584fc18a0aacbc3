/*
 * Turns a laid-out sheet into cutter files and an SVG preview of the same cut. write_cut_job
 * drives the steps in a fixed order: the marks come first, the cut lines are placed with them, and
 * the resulting plan is filtered by prepare before encode sees it. Nothing is written until the
 * transport sends, so a refusal in an earlier step leaves no output. line_sources supplies the
 * callbacks through which the job step gets its lines and artwork.
 */
#include "core/cutter/driver/driver.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "core/cutter/contour/lines.hpp"
#include "core/cutter/dialect/dialect.hpp"
#include "core/cutter/job/job.hpp"
#include "core/cutter/registration/lay_out.hpp"
#include "core/cutter/svg/svg.hpp"
#include "core/input/printed.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::cutter::driver {

namespace {

// The preview is written in place; a failure is the system's reason alone.
void write_in_place(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw vask_base::os_error(errno);
  size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the loop resumes where it stopped: 4096 of 10000
    // bytes taken leaves 5904 to go.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved before close can overwrite it. A write that returns zero sets no errno, so
      // it is reported as EIO instead of looping.
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      throw vask_base::os_error(err);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) throw vask_base::os_error(errno);
}

}  // namespace

job::LineSources line_sources() {
  job::LineSources s;
  s.contour = [](const layout::JobItem& item, double vector_dpi, double raster_dpi) {
    job::ContourLines out;
    // A vector page prints at its placed density, not at the printer's vector resolution
    // itself: the lines must be cropped on the pixels of that raster.
    for (auto& line : contour::item_lines(item, input::placed_dpi(item, vector_dpi), raster_dpi)) {
      job::Polyline path;
      path.reserve(line.points.size());
      for (const auto& [x, y] : line.points) path.push_back({x, y});
      out.emplace_back(std::move(path), line.closed);
    }
    return out;
  };
  s.artwork = [](const layout::JobItem& item, bool cutting, double dpi) {
    return input::load_item_printed(item, cutting, dpi);
  };
  return s;
}

plan::CutPlan GenericCutter::prepare(plan::CutPlan plan) const {
  // Runs ahead of the filters, so a cutter with no passes is reported before a plan with no pages.
  caps.validate();
  return filter::run(filters, std::move(plan), caps);
}

transport::EncodedCut GenericCutter::encode(const plan::CutPlan& plan) const {
  transport::EncodedCut cut;
  cut.extension = std::string(dialect::extension(caps.dialect.kind));
  cut.files.reserve(plan.pages.size());
  for (size_t k = 0; k < plan.pages.size(); ++k) {
    const plan::Page& page = plan.pages[k];
    cut.files.push_back({dialect::encode_page(plan, k, caps), page.code, k, page.origin_mm});
  }
  return cut;
}

GenericCutter file_cutter(const config::CutterConfig& config, transport::file::FileOut out) {
  return GenericCutter(config.caps.clone(), filter::chain(config.caps, config.filters),
                       std::make_unique<transport::file::FileOut>(std::move(out)));
}

WrittenCut write_cut_job(const layout::Layout& layout, const config::CutterConfig& config, bool mirror,
                         const std::optional<std::string>& code, const std::filesystem::path& out_dir,
                         std::string_view stem, double vector_dpi, double raster_dpi) {
  const caps::CutterCaps& caps = config.caps;
  if (!code && caps.registration.get<registration::Registration::PointsQr>())
    throw vask_base::Error(
        fmt::format("{}'s marks carry the job's code, which a job gets when it's RIPped", caps.name));
  const GenericCutter cutter = file_cutter(config, transport::file::FileOut(out_dir, std::string(stem)));

  marking::PageWindow window;
  // The bed's length wins over the tile length: a 600 mm bed with 400 mm tiles gives 600 mm pages.
  // With neither set, the sheet stays one page.
  window.length_mm = caps.bed.length_mm ? caps.bed.length_mm : config.filters.tile_mm;
  window.gap_mm = config.filters.page_gap_mm;
  window.blade_mm = caps.blade_outset_mm();
  marking::Marking marks = registration::lay_out(caps.registration, layout, window, mirror, code);
  const job::CutJob job = job::cut_job_marked(layout, std::move(marks), vector_dpi, raster_dpi, line_sources());

  WrittenCut out;
  out.plan = plan::CutPlan::from_job(job, plan::PlanSource::job(layout.name), layout.sheet_length_mm);
  // Passing out.plan by name copies it, so the plan as made survives the filters.
  out.prepared = cutter.prepare(out.plan);
  out.encoded = cutter.encode(out.prepared);
  // The send takes a progress callback and a cancel flag; here progress is ignored and the flag
  // stays false.
  const std::atomic<bool> never{false};
  out.receipt = cutter.transport->send(out.encoded, [](float) {}, never);
  // The suffix is appended as text, so a stem with a dot keeps it: "job.7" gives "job.7.cut.svg".
  const std::filesystem::path svg_path = out_dir / (std::string(stem) + ".cut.svg");
  vask_base::with_context("writing " + vask_product::text::utf8_lossy(svg_path.native()), [&] { write_in_place(svg_path, svg::to_svg(out.prepared)); });
  return out;
}

}  // namespace corvel_core::cutter::driver
