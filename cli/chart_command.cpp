// chart: calibration charts as PRNs, each with a preview and an instruction text.

#include <fmt/format.h>

#include "cli/commands.hpp"
#include "core/calibrate/text.hpp"
#include "core/charts/chart.hpp"
#include "core/charts/kinds.hpp"
#include "core/charts/render.hpp"
#include "core/charts/templates.hpp"
#include "core/pipeline/engine.hpp"
#include "core/view/view.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/product/text.hpp"

namespace corvel {
namespace {

// Writes one chart, or for "all" each kind listed for the printer, into the output folder: first
// the PRN, then a preview drawn from that PRN, then a text with its SHA-256. The order matters,
// since the preview reads the written PRN and the text needs the hash from rendering it. Two of
// the charts also get a file for their measurements, and each chart ends with one line on standard
// output.
std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

void chart(const std::string& kind_arg, const std::filesystem::path& out, const corvel_core::pipeline::Engine& eng) {
  namespace charts = corvel_core::charts;
  namespace view = corvel_core::view;
  const auto& printer = eng.printer();
  if (const int err = vask_base::make_folders(out))
    throw vask_base::Error({"creating " + vask_product::text::utf8_lossy(out.native()), vask_base::io_error(err)});
  std::vector<std::string> kinds;
  // The match is exact: "ALL" goes on to by_name as a kind and is refused there, after the folder
  // has been made.
  if (kind_arg == "all") {
    for (auto k : charts::kinds_for(printer)) kinds.emplace_back(k);
  } else {
    kinds.push_back(kind_arg);
  }
  for (const auto& kind : kinds) {
    const charts::Chart c = charts::by_name(kind, printer, eng.shaper());
    const auto prn_path = out / (c.name + ".prn");
    // Through "<name>.prn.part" and a rename: a PRN that stops halfway never looks finished.
    const auto summary = charts::render_file(c, printer, eng.media().screen, prn_path);

    view::ViewOptions opt;
    opt.max_side_px = 1400;
    opt.level_weights = printer.drops.level_strength;
    opt.background = {235, 235, 235};
    opt.mirror = printer.output.mirror;
    // Drawn from the file just written, not from the chart in memory, so the preview shows what
    // the PRN holds.
    const auto r = view::render(prn_path, printer.channels, opt);
    save_png(out / (c.name + ".preview.png"), r.composite.width, r.composite.height, 3, r.composite.pixels);

    corvel_core::calibrate::write_text(
        out / (c.name + ".txt"),
        fmt::format("{}\n\nPrinter: {}\nSize: {:.0f} x {:.0f} mm\nPRN sha256: {}\n\n{}\n", upper_ascii(c.title),
                    printer.name, c.width_mm, c.height_mm, summary.sha256, c.note));
    if (c.name == "icc-target") charts::write_cgats(c, out / "icc-target.ti1");
    if (c.name == "linearization") charts::write_linearization_template(c, out / "linearization-measurements.csv");
    fmt::print("{:<14} {:>4.0f} x {:>3.0f} mm  {}\n", c.name, c.width_mm, c.height_mm, vask_product::text::utf8_lossy(prn_path.native()));
    // Standard output is block-buffered into a pipe or file; without the flush, the lines could
    // all arrive at the end.
    std::fflush(stdout);
  }
}

}  // namespace corvel
