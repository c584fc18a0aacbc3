// core/api/worker.cpp: running accepted jobs.
#include "core/api/worker.hpp"

#include <unistd.h>

#include <cstdlib>

#include "core/api/inbox.hpp"

#include "core/cutter/config/config.hpp"
#include "core/cutter/contour/lines.hpp"
#include "core/input/artwork.hpp"
#include "core/input/pdf.hpp"
#include "core/input/sizes.hpp"
#include "core/jobs/log.hpp"
#include "core/jobs/names.hpp"
#include "core/jobs/runner.hpp"
#include "core/nest/auto_layout.hpp"
#include "core/paths/paths.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::api {

namespace fs = std::filesystem;
using vask_base::Error;

// Without a name the configured fallback is used. A given name must equal the stem of a listed
// config of that kind, and the first match wins. An unknown name throws instead of falling back,
// so the job fails rather than printing with a preset nobody asked for.
fs::path resolve(const std::optional<std::string>& name, std::string_view kind, const fs::path& fallback) {
  if (!name) return fallback;
  for (const auto& entry : paths::list_configs(kind))
    if (entry.stem == *name) return entry.path;
  throw Error::format("no {} preset named {}", kind, vask_base::quoted(*name));
}

Worker::Worker(std::shared_ptr<JobTable> table, std::shared_ptr<const ApiConfig> config,
               pipeline::CancelFlag cancel)
    : table_(std::move(table)), config_(std::move(config)), cancel_(std::move(cancel)) {}

// Engines are cached per printer and media pair, so later jobs with the same two paths skip the
// load and use the settings as first read. A load that throws leaves no entry, and the next job
// with that pair tries again.
const pipeline::Engine& Worker::engine(const fs::path& printer, const fs::path& media) {
  auto key = std::make_pair(printer, media);
  auto it = engines_.find(key);
  if (it == engines_.end())
    it = engines_.emplace(key, std::make_shared<const pipeline::Engine>(pipeline::Engine::load(printer, media))).first;
  return *it->second;
}

namespace {

std::string reference_of(const fs::path& file) {
  // stem() keeps a name whose only dot is its first character (".logo" stays ".logo").
  return vask_product::text::utf8_lossy(file.stem().native());
}

// Test hook: CORVEL_TEST_JOB_STOP=committed ends the process at once (as kill -9 would) when
// a job is in the queue and its state not yet recorded.
void stop_point(std::string_view step) {
  const char* wanted = std::getenv("CORVEL_TEST_JOB_STOP");
  // _exit runs no destructors or exit handlers, so nothing gets the chance to tidy up or record
  // the job.
  if (wanted && step == wanted) ::_exit(86);
}

}  // namespace

// Builds the sheet from the request's own layout if it has one, otherwise by nesting its items.
// Both ways end in the same naming step, and an error on any item throws and fails the whole job.
layout::Layout Worker::layout_for(const AcceptedJob& job, const pipeline::Engine& engine) const {
  const JobRequest& req = job.request;
  layout::Layout sheet;
  if (req.layout) {
    req.layout->validate();
    sheet = *req.layout;
    for (layout::JobItem& item : sheet.items) {
      // The layout's paths come from the request, so each is replaced by the canonical path that
      // check_path returns; later steps then open the path that was checked. The job id lets it
      // read its own inbox folder.
      item.source = config_->check_path(item.source.string(), job.id);
      if (item.cut_file) item.cut_file = config_->check_path(item.cut_file->string(), job.id);
    }
  } else {
    if (req.items.empty()) throw Error("job has no items and no layout");
    std::vector<layout::JobItem> items;
    for (size_t i = 0; i < req.items.size(); ++i) {
      const ItemRequest& it = req.items[i];
      fs::path file;
      // A path wins over an upload when an item has both.
      if (it.path) {
        file = config_->check_path(*it.path, job.id);
      } else if (auto up = job.uploads.find(i); up != job.uploads.end()) {
        // An upload that failed at acceptance is reported only here, so an earlier item's error
        // comes first.
        if (up->second.error) throw Error(*up->second.error);
        file = up->second.file;
      } else {
        throw Error::format("item {} has neither path nor data_base64", i);
      }
      if (!input::is_supported(file))
        throw Error::format("item {}: unsupported file {}", i, vask_product::text::utf8_lossy(file.native()));
      const uint32_t pages = input::page_count(file);
      const std::string reference = it.reference ? *it.reference : reference_of(file);
      // A file of three pages becomes three placements with pages 0, 1 and 2. A file of one page
      // gets one placement with no page set.
      const uint32_t placements = pages >= 2 ? pages : 1;
      for (uint32_t p = 0; p < placements; ++p) {
        const std::optional<uint32_t> page = pages >= 2 ? std::optional<uint32_t>(p) : std::nullopt;
        const input::NaturalItem natural =
            input::natural_item(file, page, req.trim, engine.printer().output.default_raster_dpi);
        layout::JobItem item;
        // Pages count from 0 inside but from 1 in the id: page 0 of "flyer" is "flyer p1".
        item.id = page ? fmt::format("{} p{}", reference, *page + 1) : reference;
        item.source = file;
        item.width_mm = it.width_mm.value_or(natural.width_mm);
        // The height follows the chosen width to keep the proportions: a natural 100 x 50 mm at
        // width 200 gives 50 * 200 / 100 = 100 mm. A natural width of 0 keeps the natural height
        // and avoids the division.
        item.height_mm = natural.width_mm > 0 ? natural.height_mm * item.width_mm / natural.width_mm : natural.height_mm;
        item.copies = it.copies == 0 ? 1 : it.copies;
        item.allow_rotate = req.allow_rotate;
        item.page = page;
        if (natural.crop)
          item.crop = std::array<double, 4>{natural.crop->left, natural.crop->top, natural.crop->right, natural.crop->bottom};
        // The lines are read only to learn whether there are any; the item just notes that its
        // cuts come from the artwork.
        if (auto k = cutter::contour::kind(file); k && *k != cutter::contour::ContourKind::Dxf) {
          try {
            if (!cutter::contour::read_lines(file, page.value_or(0), std::nullopt).empty())
              item.cut_source = layout::CutSource::Contour;
          } catch (const Error&) {
            // A file without readable cut lines is printed without them.
          }
        }
        items.push_back(std::move(item));
      }
    }
    layout::Marks marks;
    marks.label_height_mm = 6.0;
    marks.cut_offset_mm = req.cut_offset_mm;
    marks.crop_marks = req.crop_marks;
    marks.label = req.label;
    marks.cut = req.cut;
    marks.qr_off = false;
    std::optional<cutter::config::CutterConfig> cutter;
    // The nesting gets a cutter only when the job asks for cutting and the engine has one.
    if (req.cut)
      if (const auto c = engine.cutter()) cutter = *c;
    sheet = nest::auto_layout_for(req.name, std::move(items), engine.printer(), cutter, marks, req.allow_rotate,
                                  req.shapes);
  }
  // The name is made safe first, so that uniqueness is tested on the form that will be used.
  sheet.name = jobs::unique_name(config_->out_dir, jobs::safe_name(sheet.name));
  return sheet;
}

void Worker::run_sheet(const pipeline::Engine& engine, layout::Layout sheet, const AcceptedJob& job) {
  const std::string& id = job.id;
  std::string name = sheet.name;
  // The name the sheet really gets (another producer may hold the one asked for) is recorded
  // before anything is written: a restart after the job's queue line looks for that one.
  const auto named = [&](const std::string& real) {
    name = real;
    std::optional<JobState> state = table_->get(id);
    if (!state) return;
    JobRecord record = record_of(job, *state);
    record.sheet = real;
    write_record(config_->inbox() / id, record);
  };
  const jobs::Sidecar sidecar = jobs::run_job(
      engine, sheet, config_->out_dir, job.request.preview,
      [&](const pipeline::Progress& p) { table_->update(id, [&](JobState& s) { s.progress = p.fraction; }); }, cancel_,
      {}, named);
  stop_point("committed");
  // By now `name` holds what `named` last reported, or the requested name if it was never called.
  settle(job, name, [&](JobState& s) {
    s.state = State::Done;
    s.progress = 1.0f;
    s.prn = sidecar.prn;
    s.sidecar = fs::path(sidecar.prn).replace_extension("json").string();
    s.preview = sidecar.preview;
    s.film_length_mm = sidecar.film_length_mm;
    s.total_cost = sidecar.result.ink.total_cost;
  });
}

// `change` runs twice, on a copy for the record and then on the table's entry, so it must give the
// same result both times. The record is written first: once the table shows a state, its write has
// already been tried.
void Worker::settle(const AcceptedJob& job, const std::optional<std::string>& sheet,
                    const std::function<void(JobState&)>& change) {
  if (std::optional<JobState> state = table_->get(job.id)) {
    change(*state);
    JobRecord record = record_of(job, *state);
    record.sheet = sheet;
    try {
      write_record(config_->inbox() / job.id, record);
    } catch (const Error& e) {  // the job goes on; its record is older than its state
      jobs::log_event({jobs::LogLevel::Warn, "corvel_core::api", e.display(), {{"job", job.id}}});
    }
  }
  table_->update(job.id, change);
}

void Worker::run(AcceptedJob job) {
  const std::string id = job.id;
  std::optional<std::string> sheet_name;
  try {
    settle(job, sheet_name, [](JobState& s) { s.state = State::Running; });
    const fs::path printer = resolve(job.request.printer, "printers", config_->printer);
    const fs::path media = resolve(job.request.media, "media", config_->media);
    const pipeline::Engine& eng = engine(printer, media);
    layout::Layout sheet = layout_for(job, eng);
    sheet_name = sheet.name;
    // Changes no state; it puts the sheet's name into the record before the run starts.
    settle(job, sheet_name, [](JobState&) {});
    run_sheet(eng, std::move(sheet), job);
  } catch (const std::exception& e) {
    const auto* err = dynamic_cast<const Error*>(&e);
    const std::string message = err ? err->display() : std::string(e.what());
    jobs::log_event({jobs::LogLevel::Error, "corvel_core::api", fmt::format("API job failed: {}", message), {{"job", id}}});
    const auto failed = [&](JobState& s) {
      s.state = State::Failed;
      s.error = message;
    };
    // A job cancelled because the service is going is taken up by its next start.
    if (cancel_ && cancel_->load()) {
      // Only the table learns of the failure; the record on disk stays as last written.
      table_->update(id, failed);
      return;
    }
    settle(job, sheet_name, failed);
  }
}

void worker(std::shared_ptr<JobChannel> channel, std::shared_ptr<JobTable> table, std::shared_ptr<const ApiConfig> config,
            pipeline::CancelFlag stop) {
  Worker w(std::move(table), std::move(config), stop);
  const auto stopped = [&] { return stop && stop->load(); };
  while (!stopped()) {
    auto job = channel->receive();
    // receive may block for long, so the flag is looked at again before a job is started.
    if (!job || stopped()) break;
    w.run(std::move(*job));
  }
  channel->close_receiver();  // what is still queued is dropped unstarted
}

}  // namespace corvel_core::api
