#include "core/jobs/runner.hpp"

#include <fmt/format.h>

#include <tuple>

#include "core/cutter/config/config.hpp"
#include "core/cutter/driver/driver.hpp"
#include "core/cutter/printed/printed.hpp"
#include "core/jobs/internal/files.hpp"
#include "core/jobs/kept_inputs.hpp"
#include "core/jobs/names.hpp"
#include "core/jobs/queue.hpp"
#include "core/view/png.hpp"
#include "core/view/view.hpp"
#include "vask/base/error.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::jobs {

namespace fs = std::filesystem;
using vask_base::Error;

namespace {
std::string runner_shown(const fs::path& p) { return vask_product::text::utf8_lossy(p.native()); }

// Encoded in memory and written through a temporary name: a preview cut off halfway never
// stands under its final name.
void write_rgb_png(const fs::path& path, const view::RgbImage& image) {
  vask_product::write_atomic(path, view::encode_png(image.width, image.height, 3, image.pixels));
}

const cutter::config::CutterConfig& cutter_of(const pipeline::Engine& engine) {
  return *std::get<std::shared_ptr<const cutter::config::CutterConfig>>(engine.cutter());
}

std::vector<SourceInfo> sources_of(const layout::Layout& layout) {
  std::vector<SourceInfo> out;
  out.reserve(layout.items.size());
  for (const layout::JobItem& item : layout.items) {
    SourceInfo s;
    s.id = item.id;
    s.path = internal::path_text(item.source);
    s.width_mm = item.width_mm;
    s.height_mm = item.height_mm;
    // Placements of every item with this id, byte for byte (items sharing an id share counts).
    uint64_t n = 0;
    for (const layout::Placement& p : layout.placements)
      if (p.item < layout.items.size() && layout.items[p.item].id == item.id) ++n;
    s.copies = static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
    s.sha256 = file_sha256(item.source);
    out.push_back(std::move(s));
  }
  return out;
}
}  // namespace

Sidecar run_job(const pipeline::Engine& engine, const layout::Layout& given, const fs::path& output_dir, bool preview,
                const pipeline::ProgressFn& progress, const pipeline::CancelFlag& cancel,
                std::span<const fs::path> inputs) {
  // 0. Nothing the job is made from may be written over.
  {
    std::vector<fs::path> all = job_inputs(given);
    all.insert(all.end(), inputs.begin(), inputs.end());
    refuse_replacing(job_outputs(engine, given, output_dir, preview, all), all);
  }

  // 1. The folder.
  vask_base::with_context("creating " + runner_shown(output_dir), [&] {
    std::error_code ec;
    fs::create_directories(output_dir, ec);
    if (ec) throw vask_base::os_error(ec.value());
  });

  if (given.marks.cut)
    if (const auto* failed = std::get_if<std::string>(&engine.cutter()))
      throw Error("the printer's cutter couldn't be read: " + *failed);

  // 2. Names. The part file is claimed first, so two jobs never write one set of files: when
  // another job holds this name, the job takes the next free one.
  std::optional<layout::Layout> renamed;
  std::string safe = safe_name(given.name);
  PartClaim claim = claim_part(output_dir, safe);
  if (!claim) {
    std::tie(safe, claim) = claim_name(output_dir, safe);
    renamed = given;
    renamed->name = safe;
  }
  const layout::Layout& layout = renamed ? *renamed : given;
  const fs::path prn = output_dir / (safe + ".prn");
  const config::PrinterConfig& printer = engine.printer();

  // 3. The code of a job to be cut.
  std::optional<std::string> code;
  if (layout.marks.cut) code = mint_code(output_dir);

  // 4. The RIP, into the claimed part file.
  pipeline::RipResult result;
  try {
    result = engine.rip_job_to_file(layout, prn, code, progress, cancel);
  } catch (...) {
    std::error_code ec;
    fs::remove(pipeline::part_path(prn), ec);  // the claim is ours; the RIP's error is the one to report
    throw;
  }

  // 5. The preview.
  std::optional<fs::path> preview_path;
  if (preview) {
    view::ViewOptions options;
    options.max_side_px = 1200;
    options.level_weights = printer.drops.level_strength;
    options.background = {200, 200, 200};
    options.mirror = printer.output.mirror;
    const view::Rendered r = view::render(prn, printer.channels, options);
    preview_path = output_dir / (safe + ".preview.png");
    write_rgb_png(*preview_path, r.composite);
  }

  // 6. The cut.
  std::optional<CutLink> link;
  std::optional<std::string> cut_file;
  if (code) {
    const cutter::config::CutterConfig& cutter = cutter_of(engine);
    const cutter::driver::WrittenCut cut = cutter::driver::write_cut_job(
        layout, cutter, printer.output.mirror, code, output_dir, safe, printer.output.vector_dpi,
        printer.output.default_raster_dpi);
    const fs::path plan_path = output_dir / (safe + ".cut.json");
    vask_base::with_context("writing " + runner_shown(plan_path),
                            [&] { internal::write_in_place(plan_path, cut.plan.to_json()); });
    std::vector<std::string> encoded;
    for (const fs::path& p : cut.receipt.written) encoded.push_back(internal::path_text(p));
    const std::vector<std::string> written = encoded;
    const Delivery delivery = deliver_on_rip(cutter, cut.encoded, output_dir, safe, encoded);
    CutLink l;
    l.code = *code;
    l.cutter_id = cutter.caps.id;
    l.registration = cutter::printed::PrintedMarks::of(cutter.caps, engine.media().kind, cut.plan);
    l.plan = internal::path_text(plan_path);
    l.encoded = std::move(encoded);
    l.state = delivery.state;
    l.error = delivery.error;
    link = std::move(l);
    if (!written.empty()) cut_file = written.front();
  }

  // 7-9. The sidecar.
  Sidecar s;
  s.job = layout.name;
  s.created_utc = now_utc();
  s.prn = internal::path_text(prn);
  if (preview_path) s.preview = internal::path_text(*preview_path);
  s.printer = printer.name;
  s.media = engine.media().name;
  s.color = result.color;
  s.sources = sources_of(layout);
  s.sheet_width_mm = result.width_mm;
  s.film_length_mm = result.length_mm;
  s.pieces = layout.placements.size();
  s.result = result;
  s.layout = layout;
  s.device.xdpi = printer.prn.xdpi;
  s.device.ydpi = printer.prn.ydpi;
  s.device.passes = printer.prn.passes;
  s.device.mirror = printer.output.mirror;
  for (const auto& ch : printer.channels) s.device.channels.push_back(ch.name);
  s.cut_file = cut_file;
  s.cut = link;
  const fs::path sidecar_path = output_dir / (safe + ".json");
  internal::write_in_place(sidecar_path, s.serialize());

  // 10-11. The queue line, last: only now does the job exist for the queue's readers.
  QueueEntry e;
  e.job = layout.name;
  e.created_utc = s.created_utc;
  e.status = JobStatus::Done;
  e.prn = s.prn;
  e.sidecar = internal::path_text(sidecar_path);
  e.film_length_mm = result.length_mm;
  e.total_cost = result.ink.total_cost;
  e.source = "corvel";
  if (link) {
    e.cut_code = link->code;
    e.cut_status = link->state;
    e.cut_error = link->error;
  }
  append_queue(output_dir, e);
  return s;
}

}  // namespace corvel_core::jobs
