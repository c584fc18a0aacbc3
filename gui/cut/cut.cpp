/*
 * Turns what the Cut workspace has in front of it (the sheet, a RIPped job or a cut file) into one
 * result to draw, simulate and, where possible, send. work() takes one of three routes to a cut
 * plan, then runs the same simulation, travel moves and knife view on it whichever route it was.
 * Failures that leave nothing to show are thrown, while a plan that can be seen but not sent
 * carries its reason in the result. The rest serves the view and its controls: framing the camera,
 * finding a telling corner for the knife, the cut choices of a piece and the serial ports.
 */
#include "gui/cut/cut.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "core/cutter/contour/lines.hpp"
#include "core/cutter/dialect/dmpl/dmpl.hpp"
#include "core/cutter/dialect/gpgl/gpgl.hpp"
#include "core/cutter/dialect/hpgl/hpgl.hpp"
#include "core/cutter/dialect/kind.hpp"
#include "core/cutter/dialect/sniff/sniff.hpp"
#include "core/cutter/driver/driver.hpp"
#include "core/cutter/job/job.hpp"
#include "core/cutter/printed/printed.hpp"
#include "core/cutter/registration/lay_out.hpp"
#include "core/cutter/transport/file.hpp"
#include "core/cutter/transport/serial.hpp"
#include "core/input/printed.hpp"
#include "core/jobs/sidecar.hpp"
#include "gui/app/app.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/product/text.hpp"

namespace corvel_gui::cut {

namespace fs = std::filesystem;
namespace cc = corvel_core::cutter;
using cc::plan::Point;

std::string debug_text(const Subject& subject) {
  struct Visit {
    std::string operator()(const Subject::Sheet&) const { return "Sheet"; }
    std::string operator()(const Subject::Job& j) const {
      return fmt::format("Job {{ name: {}, sidecar: {} }}", vask_base::quoted(j.name), vask_base::quoted(j.sidecar.string()));
    }
    std::string operator()(const Subject::File& f) const { return fmt::format("File({})", vask_base::quoted(f.path.string())); }
  };
  // The visitor has an overload for each kind of subject, so a kind added later won't compile
  // until it is given a text here.
  return std::visit(Visit{}, subject.value);
}

// Lays a person's filter edits over the cutter's settings. The config comes in by value, so the
// caller's stays as it was; settings not named here keep the config's own values.
cc::config::CutterConfig with_edits(cc::config::CutterConfig config, const std::optional<cc::filter::FilterSettings>& edits) {
  if (edits) {
    config.filters.tile_mm = edits->tile_mm;
    config.filters.page_gap_mm = edits->page_gap_mm;
    config.filters.weed_border = edits->weed_border;
    config.filters.weed_lines = edits->weed_lines;
    config.filters.order = edits->order;
  }
  return config;
}

namespace {

// Called between the long steps, so a cancel takes effect at the next boundary and not in the
// middle of one. A null flag means that the work can't be cancelled. Relaxed order is enough, as
// the flag guards no other data.
void stage(const std::atomic<bool>* cancel) {
  if (cancel && cancel->load(std::memory_order_relaxed)) throw vask_base::Cancelled();
}

bool white_channel(cc::registration::MarkChannel c) {
  return c == cc::registration::MarkChannel::White || c == cc::registration::MarkChannel::WhiteUnderBlack;
}

// Plans the sheet as it stands now. Marks are laid out first because the cut job is built around
// them, then the job becomes a plan and the driver prepares it for this cutter.
void work_sheet(const WorkInput& in, const cc::driver::GenericCutter& driver, Worked& out, const std::atomic<bool>* cancel) {
  const corvel_core::layout::Layout& layout = in.layout;
  if (!layout.marks.cut) throw vask_base::Error(std::string(kCutOff));
  if (layout.placements.empty()) throw vask_base::Error(std::string(kNothingPlaced));
  for (size_t i = 0; i < layout.items.size(); ++i) {
    const corvel_core::layout::JobItem& item = layout.items[i];
    // Notes are kept under the item's index, so an item without one simply has no entry.
    if (!item.hides_cut_contour(true)) continue;
    if (auto note = corvel_core::input::cut_contour_print_note(item.source, item.page.value_or(0))) out.notes[i] = *note;
  }
  stage(cancel);
  const cc::config::CutterConfig& cutter = in.cutter;
  cc::marking::PageWindow window;
  // The bed's length decides how much is cut at a time; a cutter that gives none falls back to the
  // tile length from the filters.
  window.length_mm = cutter.caps.bed.length_mm ? cutter.caps.bed.length_mm : cutter.filters.tile_mm;
  window.gap_mm = cutter.filters.page_gap_mm;
  window.blade_mm = cutter.caps.blade_outset_mm();
  cc::marking::Marking marks = cc::registration::lay_out(cutter.caps.registration, layout, window, in.mirror, std::nullopt);
  stage(cancel);
  const cc::job::CutJob job =
      cc::job::cut_job_marked(layout, std::move(marks), in.vector_dpi, in.raster_dpi, cc::driver::line_sources());
  stage(cancel);
  cc::plan::CutPlan plan = cc::plan::CutPlan::from_job(job, cc::plan::PlanSource::job(layout.name), layout.sheet_length_mm);
  out.plan = driver.prepare(std::move(plan));
  // Set even when all went well: a sheet that isn't RIPped can be looked at but not sent, so
  // `encoded` stays empty on this route.
  out.unsendable = std::string(kRipFirst);
}

// Reads the plan saved with the RIP instead of planning afresh, so the cut matches what was
// printed even if the sheet in the window has changed since.
void work_job(const WorkInput& in, const Subject::Job& subject, Worked& out) {
  corvel_core::jobs::Sidecar sidecar = corvel_core::jobs::Sidecar::deserialize(vask_base::read_text(subject.sidecar));
  sidecar.resolve_paths(std::filesystem::path(subject.sidecar).parent_path());  // an older sidecar's relative paths
  if (!sidecar.cut)
    throw vask_base::Error(fmt::format("{} wasn't RIPped with Contour cut: it has nothing to cut.", subject.name));
  const corvel_core::jobs::CutLink& link = *sidecar.cut;
  cc::plan::CutPlan plan = cc::printed::load_plan(link.plan);
  out.job = JobCut{subject.name, link.code, link.cutter_id, std::nullopt};
  // Taken from the registration recorded with the job, not from the current cutter's ink, since
  // the marks are already printed.
  out.white_marks = white_channel(link.registration.ink.channel);
  try {
    cc::printed::Reencoded r = cc::printed::reencode(link.registration, plan, in.cutter);
    out.plan = std::move(r.prepared);
    out.encoded = std::move(r.encoded);
  } catch (const cc::printed::ReencodeError& e) {
    // A refusal by the chosen cutter still leaves the saved plan to look at, with the reason
    // beside it and nothing encoded. Other kinds of failure go on to the caller.
    if (e.kind() != cc::printed::ReencodeError::Kind::Refused) throw;
    out.plan = std::move(plan);
    out.unsendable = e.display();
    out.job->refusal = out.unsendable;
  }
}

cc::dialect::parse::ParsedCut parse_as(cc::dialect::DialectKind kind, std::span<const uint8_t> bytes) {
  using K = cc::dialect::DialectKind;
  switch (kind) {
    case K::Hpgl: return cc::dialect::hpgl::parse(bytes, false);
    case K::Gpgl: return cc::dialect::gpgl::parse(bytes);
    case K::Dmpl: return cc::dialect::dmpl::parse(bytes);
    case K::CammGl: return cc::dialect::hpgl::parse(bytes, true);
  }
  // Reached only by a value outside the listed kinds; it is then read as plain HPGL.
  return cc::dialect::hpgl::parse(bytes, false);
}

void work_file(const WorkInput& in, const Subject::File& subject, const cc::driver::GenericCutter& driver, Worked& out) {
  const std::string text = vask_base::read_file(subject.path);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const cc::dialect::DialectKind own = in.cutter.caps.dialect.kind;
  // The content decides the dialect, not the file's extension; the cutter's own is assumed when
  // the content gives no answer.
  const cc::dialect::DialectKind kind = cc::dialect::sniff(bytes).value_or(own);
  const cc::dialect::parse::ParsedCut parsed = parse_as(kind, bytes);
  const std::string name = app::file_name(subject.path);
  if (parsed.strokes().empty()) throw vask_base::Error(fmt::format("{} isn't a cut file Tavelon can read.", name));
  // A copy of the cutter's abilities is bent to the file: its dialect, and its units if it states
  // them. At 40 units per mm, a move of 400 units becomes 10 mm.
  cc::caps::CutterCaps caps = in.cutter.caps.clone();
  caps.dialect.kind = kind;
  if (parsed.units_per_mm) caps.units_per_mm = *parsed.units_per_mm;
  out.plan = parsed.to_plan(caps, cc::plan::PlanSource::file(subject.path), 0, 0);
  uint64_t skipped = 0;
  for (const auto& [what, count] : parsed.skipped) skipped += count;
  out.source_note = fmt::format("{} {}{}", cc::dialect::label(kind), name,
                                skipped > 0 ? fmt::format(", {} commands skipped", skipped) : std::string());
  // A file already in the cutter's dialect is passed on byte for byte, keeping commands that the
  // parser skipped. One in another dialect is written anew from the plan.
  if (kind == own) {
    cc::transport::EncodedCut cut;
    cut.extension = std::string(cc::dialect::extension(kind));
    cut.files.push_back({std::vector<uint8_t>(bytes.begin(), bytes.end()), std::nullopt, 0, {0, 0}});
    out.encoded = std::move(cut);
  } else {
    out.encoded = driver.encode(out.plan);
  }
}

}  // namespace

std::vector<TravelMove> travel_moves(const cc::sim::Simulation& sim) {
  std::vector<TravelMove> out;
  for (const cc::sim::Segment& seg : sim.segments)
    if (seg.kind == cc::sim::SegmentKind::Travel) out.push_back({seg.from, seg.to});
  return out;
}

Worked work(const WorkInput& in, const std::atomic<bool>* cancel) {
  const cc::config::CutterConfig& cutter = in.cutter;
  const cc::driver::GenericCutter driver = cc::driver::file_cutter(cutter, cc::transport::file::FileOut(".", "cut"));
  Worked out;
  const auto& ink = cutter.caps.mark_ink.for_kind(in.media_kind ? std::optional<std::string_view>(*in.media_kind) : std::nullopt);
  if (const auto* job = std::get_if<Subject::Job>(&in.subject.value)) {
    work_job(in, *job, out);
  } else if (const auto* file = std::get_if<Subject::File>(&in.subject.value)) {
    work_file(in, *file, driver, out);
  } else {
    out.white_marks = white_channel(ink.channel);
    work_sheet(in, driver, out, cancel);
  }
  stage(cancel);
  // From here on the routes are one: the simulation needs only the plan, and the travel moves are
  // picked out of the simulation.
  out.sim = cc::sim::Simulation::of_plan(out.plan, cutter.caps, cutter.motion);
  out.travel = travel_moves(out.sim);
  stage(cancel);
  // Firmware that makes up for the blade itself gets a fixed blade size for the picture. Otherwise
  // the configured offset counts, and 0 means no blade offset. This has to be settled before the
  // knife paths below, which use both values.
  if (cutter.caps.offset.kind == cc::caps::OffsetMode::Kind::Firmware) {
    out.blade = BladeMode::Firmware;
    out.blade_mm = kFirmwareBladeMm;
  } else {
    out.blade_mm = cutter.caps.offset.blade_mm;
    out.blade = out.blade_mm > 0 ? BladeMode::Host : BladeMode::None;
  }
  out.knife_paths = cc::sim::knife_view(out.plan, out.firmware_offset(), out.blade_mm, kKnifeStepMm);
  return out;
}

void fit_camera(vask_canvas::Camera2d& camera, const vask_canvas::Rect2d& view, const Worked& worked,
                std::optional<Point> spot) {
  vask_canvas::Rect2d box;
  // A spot is framed by a 3 mm square around it. Without one, the box starts as the sheet and
  // grows to take in cuts that reach past its edges.
  if (spot) {
    box = {{spot->x - 1.5, spot->y - 1.5}, {spot->x + 1.5, spot->y + 1.5}};
  } else {
    box = {{0, 0}, {worked.plan.sheet_mm.first, worked.plan.sheet_mm.second}};
    for (const cc::plan::CutOp& op : worked.plan.ops) {
      for (const Point& p : op.path) {
        box.min.x = std::min(box.min.x, p.x);
        box.min.y = std::min(box.min.y, p.y);
        box.max.x = std::max(box.max.x, p.x);
        box.max.y = std::max(box.max.y, p.y);
      }
    }
  }
  // Written as a negation so that a NaN limit is caught too; std::clamp below needs an ordered
  // range.
  if (!(camera.min_scale <= camera.max_scale)) std::abort();  // a reversed range is a bug of the caller
  // Leaves 24 on each side. A view of 848 by 448 and a box of 400 by 100 give 800/400 = 2 and
  // 400/100 = 4, so the scale is 2. The box counts as at least 1 in each direction, which avoids
  // dividing by zero.
  double scale = std::min((view.width() - 48) / std::max(box.width(), 1.0), (view.height() - 48) / std::max(box.height(), 1.0));
  // A view narrower than the margins gives a negative scale, which this lifts to a small positive
  // one.
  scale = std::max(scale, 0.05);
  camera.scale = std::clamp(scale, camera.min_scale, camera.max_scale);
  // Centre of the box at the centre of the view: c + pan + scale × ±(centre − pivot) = c.
  const vask_canvas::Vec2d centre = box.center();
  const double dy = centre.y - camera.pivot.y;
  camera.pan.x = -camera.scale * (centre.x - camera.pivot.x);
  camera.pan.y = -camera.scale * (camera.flip_y ? -dy : dy);
}

// Finds the sharpest corner of the first path in the knife view, where the blade's swing shows
// best. The cosine between neighbouring segments is 1 for straight on, 0 for a right angle and -1
// for a full reversal, so the smallest wins.
std::optional<Point> knife_spot(const Worked& worked) {
  if (worked.knife_paths.empty()) return std::nullopt;
  const size_t op = worked.knife_paths.front().op;
  if (op >= worked.plan.ops.size()) return std::nullopt;
  const std::vector<Point> pts = worked.plan.ops[op].polyline();
  if (pts.empty()) return std::nullopt;
  std::optional<size_t> best;
  double best_cos = 0;
  for (size_t i = 1; i + 1 < pts.size(); ++i) {
    const double ax = pts[i].x - pts[i - 1].x, ay = pts[i].y - pts[i - 1].y;
    const double bx = pts[i + 1].x - pts[i].x, by = pts[i + 1].y - pts[i].y;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    // Segments under 1 mm are passed over, so the tiny steps of a curve don't pose as corners; it
    // also keeps the division below from zero.
    if (la < 1 || lb < 1) continue;
    const double c = (ax * bx + ay * by) / (la * lb);
    if (!best || c < best_cos) {
      best = i;
      best_cos = c;
    }
  }
  // With no corner found, as on a straight line, the path's first point is used.
  return pts[best.value_or(0)];
}

// Cutting by the artwork's own contour is offered only if there is one, in a separate cut file or
// in the source itself.
std::vector<corvel_core::layout::CutSource> piece_choices(const corvel_core::layout::JobItem& item) {
  using corvel_core::layout::CutSource;
  if (!item.cut_file && !cc::contour::kind(item.source)) return {CutSource::Traced};
  return {CutSource::Traced, CutSource::Contour, CutSource::Both};
}

std::vector<std::string> ports() {
  // A list given here replaces the scan of the host's devices, even when it names none. Text that
  // isn't valid UTF-8 is passed over and the scan runs.
  if (const char* v = std::getenv("CORVEL_GUI_PORTS"); v && vask_product::text::valid_utf8(v)) {
    std::vector<std::string> out;
    std::string_view rest(v);
    // Splits at semicolons and drops empty pieces: "a;;b" gives a and b.
    while (true) {
      const size_t at = rest.find(';');
      std::string_view piece = rest.substr(0, at);
      if (!piece.empty()) out.emplace_back(piece);
      if (at == std::string_view::npos) break;
      rest.remove_prefix(at + 1);
    }
    return out;
  }
  // macOS offers a serial device under its call-out name ("cu."); other hosts under their
  // tty names.
  std::vector<std::string> out;
  for (const auto& port : cc::transport::serial::list_ports_in("/dev", !kMacHost)) out.push_back(vask_product::text::utf8_lossy(port.path.native()));
  return out;
}

}  // namespace corvel_gui::cut
