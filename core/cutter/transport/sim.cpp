/*
 * Stands in for cutting a job: each page's bytes are parsed back into commands, simulated with the
 * cutter's caps and motion figures, and counted as sent. One byte counter runs across all pages
 * and feeds both the progress reports and the receipt. A run is stored after its page has been
 * counted in full, so a cancelled or failing page leaves none, while the pages before it keep
 * theirs.
 */
#include "core/cutter/transport/sim.hpp"

#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "core/cutter/dialect/dmpl/dmpl.hpp"
#include "core/cutter/dialect/gpgl/gpgl.hpp"
#include "core/cutter/dialect/hpgl/hpgl.hpp"

namespace corvel_core::cutter::transport::sim {

namespace {

dialect::parse::ParsedCut read_back(dialect::DialectKind kind, std::span<const uint8_t> data) {
  switch (kind) {
    case dialect::DialectKind::Hpgl: return dialect::hpgl::parse(data, false);
    case dialect::DialectKind::CammGl: return dialect::hpgl::parse(data, true);
    case dialect::DialectKind::Gpgl: return dialect::gpgl::parse(data);
    case dialect::DialectKind::Dmpl: return dialect::dmpl::parse(data);
  }
  return dialect::hpgl::parse(data, false);
}

}  // namespace

Receipt SimulatorTransport::send(const EncodedCut& cut, const Progress& progress, const std::atomic<bool>& cancel) {
  using Clock = std::chrono::steady_clock;
  const uint64_t total = cut_bytes(cut);
  uint64_t sent = 0;
  Receipt receipt;
  receipt.target = "simulator";
  auto report = [&] {
    if (progress) progress(progress_fraction(sent, total));
  };

  for (const EncodedFile& file : cut.files) {
    if (cancel.load()) throw Cancelled(sent, total);
    const auto parsed = read_back(caps.dialect.kind, file.data);
    // An empty page passes, and so does one like "IN;" that yields a command but no cutting.
    if (parsed.cmds.empty() && !file.data.empty())
      throw vask_base::Error::format("the simulator couldn't read page {} as {}", file.page + 1,
                                     dialect::label(caps.dialect.kind));
    auto simulation =
        cutter::sim::Simulation::of_parsed(parsed, caps, motion, file.origin_mm.x, file.origin_mm.y);

    const uint64_t size = file.data.size();
    // An infinite play time would hold the fraction below at 0, and the loop would never end.
    if (pace > 0 && simulation.total_s > 0 && std::isfinite(pace * simulation.total_s)) {
      const auto start = Clock::now();
      const double play_s = pace * simulation.total_s;
      uint64_t counted = 0;
      for (;;) {
        if (cancel.load()) throw Cancelled(sent, total);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double fraction = std::min(elapsed / play_s, 1.0);
        // Rounded down to whole bytes: 14 bytes over 4 s give floor(0.25 * 14) = 3 after 1 s. The
        // cap at 1 makes done finish at exactly size, which ends the loop.
        const auto done = static_cast<uint64_t>(std::floor(fraction * static_cast<double>(size)));
        if (done > counted) {
          sent += done - counted;
          counted = done;
          report();
        }
        if (counted >= size) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else {
      sent += size;
      report();
    }

    receipt.notes.push_back(fmt::format("page {}: {:.1f} s, {:.2f} m cut, {} lifts", file.page + 1,
                                        simulation.total_s, simulation.cut_mm / 1000, simulation.lifts));
    // Locked for the append alone, so play-out never blocks a reader of the runs. The note is
    // built first because simulation is moved from here.
    std::lock_guard lock(runs->mutex);
    runs->runs.push_back(SimRun{std::move(simulation), file.code, file.page, file.data.size(), parsed.skipped});
  }
  receipt.bytes = sent;
  return receipt;
}

}  // namespace corvel_core::cutter::transport::sim
