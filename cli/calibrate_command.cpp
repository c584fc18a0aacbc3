// calibrate linearize, calibrate icc and profile-info.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/commands.hpp"
#include "cli/log.hpp"
#include "cli/stop_signal.hpp"
#include "core/calibrate/icc.hpp"
#include "core/calibrate/linearize.hpp"
#include "core/calibrate/measure.hpp"
#include "core/curves/curves.hpp"
#include "core/icc/describe.hpp"
#include "core/packs/overrides.hpp"
#include "core/paths/paths.hpp"
#include "vask/base/error.hpp"
#include "vask/product/text.hpp"

namespace corvel {
namespace {

namespace cal = corvel_core::calibrate;

void warn_untaken(const corvel_core::curves::CurvesFile& curves);

void linearize(const CalibrateCmd::Linearize& c) {
  const auto kind = c.kind == "lab-l" ? cal::MeasureKind::LabL : cal::MeasureKind::Density;
  const auto measurements = cal::read_linearization_csv(c.input);
  const auto curves = cal::build_linearization(measurements, kind);
  curves.save(c.out);
  for (const auto& [name, points] : curves.channels) {
    const double mid = points.size() > 10 ? points[10][1] : 0.0;
    fmt::print("{}: 50% \u2192 {:.1f}%\n", name, mid * 100.0);
  }
  fmt::print("wrote {}; point the media preset's `linearization` at it\n", vask_product::text::utf8_lossy(c.out.native()));
  warn_untaken(curves);
}

// A curve filed under a name no printer's channel has ("cyan" for C) is written and never
// applied: say so while the sheet is still at hand.
void warn_untaken(const corvel_core::curves::CurvesFile& curves) {
  std::vector<std::string> channels;
  for (const auto& entry : corvel_core::paths::list_configs("printers")) {
    try {
      for (const auto& ch : corvel_core::packs::load_printer(entry.path).channels)
        if (std::find(channels.begin(), channels.end(), ch.name) == channels.end()) channels.push_back(ch.name);
    } catch (const vask_base::Error&) {
      // a printer that can't be read names no channels; its own commands say why
    }
  }
  if (channels.empty()) return;
  for (const auto& key : corvel_core::curves::untaken(curves, channels))
    fmt::print(stderr, "warning: no printer here has a channel {}: its curve is written but never applied (channels: {})\n", key,
               fmt::join(channels, ", "));
}

// Ctrl-C ends colprof and the command; the profile is left as it was.
void icc(const CalibrateCmd::Icc& c) {
  const StopOnSignal stop;
  std::filesystem::path out;
  try {
    // colprof's progress goes to the log, not among the result on standard output.
    out = cal::build_icc(c.input, c.out, c.description, stop.seen(), [](std::string_view line) {
      log::debug("corvel::calibrate", "colprof", {{"line", std::string(line)}});
    });
  } catch (...) {
    stop.end_if_stopped();
    throw;
  }
  fmt::print("wrote {}; set the media preset's color.output_profile to it\n", vask_product::text::utf8_lossy(out.native()));
}

}  // namespace

void calibrate(const Calibrate& cmd) {
  std::visit([](const auto& c) {
    using T = std::decay_t<decltype(c)>;
    if constexpr (std::is_same_v<T, CalibrateCmd::Linearize>) linearize(c);
    else icc(c);
  }, cmd.cmd.cmd);
}

void profile_info(const ProfileInfo& cmd) {
  // A file that isn't a usable profile fails the command, as one that can't be read does.
  on_file("reading", cmd.file, [&] { return corvel_core::icc::read_profile_bytes(cmd.file); });
  const std::string d = corvel_core::icc::check_output_profile(cmd.file);
  fmt::print("{}: CMYK, usable as an output profile\n", d);
}

}  // namespace corvel
