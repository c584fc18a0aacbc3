#include "core/jobs/runner.hpp"

#include <fmt/format.h>

#include <functional>
#include <future>
#include <tuple>

#include "core/cutter/config/config.hpp"
#include "core/cutter/driver/driver.hpp"
#include "core/cutter/printed/printed.hpp"
#include "core/jobs/commit.hpp"
#include "core/jobs/internal/files.hpp"
#include "core/jobs/kept_inputs.hpp"
#include "core/jobs/names.hpp"
#include "core/jobs/queue.hpp"
#include "core/prn/sink.hpp"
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

const cutter::config::CutterConfig& cutter_of(const pipeline::Engine& engine) {
  return *engine.cutter();
}

// The digests are the items' sources', in order (file_sha256 of each).
std::vector<SourceInfo> sources_of(const layout::Layout& layout, std::vector<std::optional<std::string>> digests) {
  std::vector<SourceInfo> out;
  out.reserve(layout.items.size());
  for (size_t i = 0; i < layout.items.size(); ++i) {
    const layout::JobItem& item = layout.items[i];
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
    s.sha256 = std::move(digests[i]);
    out.push_back(std::move(s));
  }
  return out;
}

// A write's error names the file and what it is: "writing the sidecar /out/a.json: No space
// left on device (os error 28)".
void written_as(std::string_view what, const fs::path& file, const std::function<void()>& write) {
  vask_base::with_context(fmt::format("writing {} {}", what, runner_shown(file)), write);
}

fs::path part_of(const fs::path& final_path) { return fs::path(final_path.native() + ".part"); }
}  // namespace

Sidecar run_job(const pipeline::Engine& engine, const layout::Layout& given, const fs::path& output_dir_given,
                bool preview, const pipeline::ProgressFn& progress, const pipeline::CancelFlag& cancel,
                std::span<const fs::path> inputs, const std::function<void(const std::string&)>& named) {
  // Files are made and named in messages as the caller gave the folder; the records name
  // them absolutely.
  const fs::path& output_dir = output_dir_given;
  const fs::path record_dir = jobs::recorded_path(output_dir_given);
  const auto in_record_dir = [&](const fs::path& p) { return internal::path_text(record_dir / p.filename()); };
  // 0. Nothing the job is made from may be written over.
  {
    std::vector<fs::path> all = job_inputs(given);
    all.insert(all.end(), inputs.begin(), inputs.end());
    const std::vector<fs::path> outputs = job_outputs(engine, given, output_dir, preview, all);
    refuse_replacing(outputs, all);
    for (const fs::path& o : outputs) vask_product::refuse_special(o);
  }

  // 1. The folder, and what dead jobs left in it.
  vask_base::with_context("creating " + runner_shown(output_dir), [&] {
    std::error_code ec;
    fs::create_directories(output_dir, ec);
    if (ec) throw vask_base::os_error(ec.value());
  });
  finish_commits(output_dir);
  reclaim_parts(output_dir);

  if (given.marks.cut) (void)engine.cutter();

  // 2. Names. The part file is claimed first, so two jobs never write one set of files: when
  // another job holds this name, the job takes the next free one. The claim is held until the
  // job is in the queue: while it is, no later run takes this job's part files for dead ones.
  layout::Layout layout = given;
  std::string safe = safe_name(given.name);
  PartClaim claim = claim_part(output_dir, safe);
  if (!claim) {
    std::tie(safe, claim) = claim_name(output_dir, safe);
    layout.name = safe;
  }
  if (named) named(safe);
  const fs::path prn = output_dir / (safe + ".prn");
  const fs::path prn_part = pipeline::part_path(prn);
  const config::PrinterConfig& printer = engine.printer();
  internal::PlacedFiles files;
  files.parts.push_back(prn_part);

  // 3. The code of a job to be cut.
  std::optional<std::string> code;
  if (layout.marks.cut) code = mint_code(output_dir);

  // The sources' digests for the record, read on a thread of their own beside the RIP: a
  // large artwork takes a tenth of a second or more to read and hash, after the RIP otherwise.
  // A job that fails stops them at once rather than waiting for them.
  std::atomic<bool> no_digests{false};
  std::future<std::vector<std::optional<std::string>>> digests =
      std::async(std::launch::async, [&layout, &no_digests] {
        std::vector<std::optional<std::string>> out;
        for (const layout::JobItem& item : layout.items) out.push_back(file_sha256(item.source, &no_digests));
        return out;
      });
  struct StopDigests {
    std::atomic<bool>& stop;
    ~StopDigests() { stop.store(true, std::memory_order_relaxed); }
  } stop_digests{no_digests};

  // 4. The RIP, into the claimed part file; the sink puts it on the device as it closes.
  const pipeline::RipResult result = engine.rip_job(
      layout, vask_base::with_context("creating " + runner_shown(prn_part),
                                      [&] { return std::make_unique<prn::FileSink>(prn_part); }),
      code, progress, cancel);
  internal::stop_point("ripped");

  // 5. The preview, from the part file.
  std::optional<fs::path> preview_path;
  if (preview) {
    view::ViewOptions options;
    options.max_side_px = 1200;
    options.level_weights = printer.drops.level_strength;
    options.background = {200, 200, 200};
    options.mirror = printer.output.mirror;
    const view::Rendered r = view::render(prn_part, printer.channels, options);
    preview_path = output_dir / (safe + ".preview.png");
    files.parts.push_back(part_of(*preview_path));
    // Only a failed write names the file; the encoder's error stands alone.
    const std::string png = view::encode_png(r.composite.width, r.composite.height, 3, r.composite.pixels);
    written_as("the preview", *preview_path, [&] { internal::write_synced(files.parts.back(), png); });
  }

  // 6. The cut, written into a folder of its own and moved beside the PRN when the job commits.
  std::optional<CutLink> link;
  std::optional<std::string> cut_file;
  std::vector<std::pair<fs::path, fs::path>> staged;  // (where it is, where it goes)
  if (code) {
    const cutter::config::CutterConfig& cutter = cutter_of(engine);
    const fs::path staging = output_dir / (safe + ".cut.part");
    files.parts.push_back(staging);
    vask_base::with_context("creating " + runner_shown(staging), [&] {
      std::error_code ec;
      fs::create_directory(staging, ec);
      if (ec) throw vask_base::os_error(ec.value());
    });
    const cutter::driver::WrittenCut cut = cutter::driver::write_cut_job(
        layout, cutter, printer.output.mirror, code, staging, safe, printer.output.vector_dpi,
        printer.output.default_raster_dpi);
    const fs::path plan_path = output_dir / (safe + ".cut.json");
    written_as("the cut plan", plan_path,
               [&] { internal::write_synced(staging / plan_path.filename(), cut.plan.to_json()); });
    std::vector<std::string> encoded;
    for (const fs::path& p : cut.receipt.written) {
      staged.emplace_back(p, output_dir / p.filename());
      encoded.push_back(in_record_dir(p));
    }
    const fs::path svg = staging / (safe + ".cut.svg");
    if (fs::exists(svg)) staged.emplace_back(svg, output_dir / svg.filename());
    staged.emplace_back(staging / plan_path.filename(), plan_path);
    const std::vector<std::string> written = encoded;
    const Delivery delivery = deliver_on_rip(cutter, cut.encoded, output_dir, safe, encoded);
    CutLink l;
    l.code = *code;
    l.cutter_id = cutter.caps.id;
    l.registration = cutter::printed::PrintedMarks::of(cutter.caps, engine.media().kind, cut.plan);
    l.plan = in_record_dir(plan_path);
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
  s.prn = in_record_dir(prn);
  if (preview_path) s.preview = in_record_dir(*preview_path);
  s.printer = printer.name;
  s.media = engine.media().name;
  s.color = result.color;
  // The record names the artwork absolutely; the RIP's messages named it as given.
  layout::Layout recorded = layout;
  for (layout::JobItem& item : recorded.items) {
    item.source = jobs::recorded_path(item.source);
    if (item.cut_file) item.cut_file = jobs::recorded_path(*item.cut_file);
  }
  s.sources = sources_of(recorded, digests.get());
  s.sheet_width_mm = result.width_mm;
  s.film_length_mm = result.length_mm;
  s.pieces = layout.placements.size();
  s.result = result;
  s.layout = std::move(recorded);
  s.device.xdpi = printer.prn.xdpi;
  s.device.ydpi = printer.prn.ydpi;
  s.device.passes = printer.prn.passes;
  s.device.mirror = printer.output.mirror;
  for (const auto& ch : printer.channels) s.device.channels.push_back(ch.name);
  s.cut_file = cut_file;
  s.cut = link;
  const fs::path sidecar_path = output_dir / (safe + ".json");
  files.parts.push_back(part_of(sidecar_path));
  // A path the record can't hold fails with the writer's own message: no file was written.
  const std::string sidecar_text = s.serialize();
  written_as("the sidecar", sidecar_path, [&] { internal::write_synced(files.parts.back(), sidecar_text); });
  internal::stop_point("written");

  // 10-11. The commit: a record of the moves and the queue line, then the line (from here on
  // the job is made), then every output under its name, the PRN last. A producer that dies at
  // any moment leaves the record, and the next one to start in the folder finishes the job or
  // removes what it wrote (finish_commits).
  std::vector<fs::path> kept = job_inputs(given);
  kept.insert(kept.end(), inputs.begin(), inputs.end());
  Commit commit(output_dir, safe, std::move(kept));
  for (const auto& file : staged) {
    const fs::path& from = file.first;
    written_as("the cut file", file.second, [&] { internal::sync_file(from); });
    commit.move(from, file.second);
  }
  if (code) commit.scratch(output_dir / (safe + ".cut.part"));
  if (preview_path) commit.move(part_of(*preview_path), *preview_path);
  commit.move(part_of(sidecar_path), sidecar_path);
  commit.move(prn_part, prn);

  QueueEntry e;
  e.job = layout.name;
  e.created_utc = s.created_utc;
  e.status = JobStatus::Done;
  e.prn = s.prn;
  e.sidecar = in_record_dir(sidecar_path);
  e.film_length_mm = result.length_mm;
  e.total_cost = result.ink.total_cost;
  e.source = "corvel";
  if (link) {
    e.cut_code = link->code;
    e.cut_status = link->state;
    e.cut_error = link->error;
  }
  commit.stage(queue_line(e));
  commit.append();
  // Made: a failure from here on leaves the rest to the next start, not the files removed.
  files.committed = true;
  commit.place();
  return s;
}

}  // namespace corvel_core::jobs
