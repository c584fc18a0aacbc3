// The App's starters of background work: RIPs, the proof, PRN decodes, hot folders, the
// job queue, and what entering a workspace starts.
#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "core/hotfolder/config.hpp"
#include "core/hotfolder/hotfolder.hpp"
#include "core/jobs/names.hpp"
#include "core/paths/paths.hpp"
#include "gui/app/app.hpp"
#include "vask/base/warnings.hpp"
#include "vask/toolkit/textures.hpp"

namespace corvel_gui::app {

namespace fs = std::filesystem;

namespace {

tasks::Wake waker(vask_toolkit::Context& ctx) {
  return [c = &ctx] { c->request_repaint(); };
}

std::string refused(const std::system_error& e) { return fmt::format("Couldn't start a worker: {}", e.what()); }

}  // namespace

void App::start_rip(vask_toolkit::Context& ctx) {
  if (rip_task) return;
  // An empty sheet is said even before a printer is chosen.
  if (layout.placements.empty()) {
    problem = "Nothing to RIP yet. Add artwork to the sheet first.";
    return;
  }
  auto eng = engine();
  if (!eng) return;
  // A placed file whose picture couldn't be made would fail part-way: name it now.
  std::vector<std::string> blocking;
  std::string why;
  for (const corvel_core::layout::Placement& p : layout.placements) {
    if (p.item >= layout.items.size()) continue;
    const auto& item = layout.items[p.item];
    const auto it = unreadable.find(thumb_key(item, layout.marks.cut));
    if (it == unreadable.end()) continue;
    const std::string name = file_name(item.source);
    if (std::find(blocking.begin(), blocking.end(), name) != blocking.end()) continue;
    if (blocking.empty()) why = it->second;
    blocking.push_back(name);
  }
  if (blocking.size() == 1) {
    problem = fmt::format("Can't RIP the sheet: {} can't be read ({}). Replace the file or remove it from the sheet.",
                          blocking.front(), why);
    return;
  }
  if (!blocking.empty()) {
    std::string names;
    for (size_t i = 0; i < blocking.size(); ++i)
      names += (i == 0 ? "" : i + 1 == blocking.size() ? " and " : ", ") + blocking[i];
    problem = fmt::format("Can't RIP the sheet: {} can't be read. Replace the files or remove them from the sheet.", names);
    return;
  }
  corvel_core::layout::Layout copy = layout;
  copy.name = corvel_core::jobs::unique_name(out_dir, layout.name);
  const fs::path out = out_dir;
  try {
    rip_task = tasks::Task<corvel_core::jobs::Sidecar>::spawn(
        waker(ctx), [eng, copy, out](const tasks::Report& report, const tasks::Cancel& cancel) {
          return tasks::rip_body(*eng, copy, out, report, cancel);
        });
  } catch (const std::system_error& e) {
    problem = refused(e);
    return;
  }
  status = fmt::format("Ripping {}\u2026", copy.name);
}

std::optional<std::string> App::start_chart_rip(bool qr, vask_toolkit::Context& ctx) {
  if (rip_task) return "A RIP is running: the chart waits for it";
  auto eng = engine();
  if (!eng) return problem.value_or("These settings can't be used");
  const fs::path out = out_dir;
  try {
    rip_task = tasks::Task<corvel_core::jobs::Sidecar>::spawn(
        waker(ctx), [eng, out, qr](const tasks::Report& report, const tasks::Cancel& cancel) {
          return tasks::chart_body(*eng, out, qr, report, cancel);
        });
  } catch (const std::system_error& e) {
    return refused(e);
  }
  status = "Ripping the cutter chart\u2026";
  return std::nullopt;
}

void App::spawn_proof(ProofRequest request, vask_toolkit::Context& ctx) {
  try {
    proof_task = tasks::Task<corvel_core::proof::ProofImage>::spawn(
        waker(ctx), [r = std::move(request)](const tasks::Report& report, const tasks::Cancel&) mutable {
          return tasks::proof_body(std::move(r.engine), std::move(r.layout), r.options, report);
        });
  } catch (const std::system_error& e) {
    proof_task.reset();
    problem = refused(e);
  }
}

void App::start_proof(vask_toolkit::Context& ctx) {
  changed_at.reset();
  auto eng = engine();
  if (!eng) return;
  if (layout.placements.empty()) {
    if (proof_texture) vask_toolkit::free_texture(ctx, *proof_texture);
    proof_texture.reset();
    proof_next.reset();
    // A proof still to come is of the sheet that was: cancelled, it is thrown away when it ends.
    if (proof_task) proof_task->request_cancel();
    return;
  }
  ProofRequest r;
  r.engine = eng;
  r.layout = layout;
  r.options.max_side_px = kProofMaxSide;
  r.options.background = backdrop;
  r.options.white_mask = show_white && has_white();
  const double longer_in = std::max(layout.sheet_width_mm, layout.sheet_length_mm) / 25.4;
  double dpi = proof_detail;
  if (longer_in > 0) dpi = std::min(dpi, kProofMaxSide / longer_in);
  r.options.dpi = std::max(dpi, 2.0);
  // The proof can't be stopped part-way: a running one finishes and this request waits.
  if (proof_task && !proof_task->finished()) {
    proof_task->request_cancel();
    proof_next = std::move(r);
    return;
  }
  proof_next.reset();
  spawn_proof(std::move(r), ctx);
}

void App::spawn_prn(tasks::PrnRequest request, vask_toolkit::Context& ctx) {
  try {
    prn_task = tasks::Task<tasks::DecodedPrn>::spawn(
        waker(ctx), [r = std::move(request)](const tasks::Report& report, const tasks::Cancel&) {
          return tasks::decode_prn(r, report);
        });
  } catch (const std::system_error& e) {
    prn_task.reset();
    problem = refused(e);
  }
}

void App::open_prn(const fs::path& path, vask_toolkit::Context& ctx) {
  tasks::PrnRequest r;
  r.path = path;
  if (printer) {
    r.channels = printer->channels;
    r.strengths = printer->drops.level_strength;
  }
  r.mirror = prn_flip;
  tab = Tab::Inspect;
  drop_crop();
  if (prn_task && !prn_task->finished()) {
    prn_task->request_cancel();
    prn_next = std::move(r);
    return;
  }
  prn_next.reset();
  spawn_prn(std::move(r), ctx);
}

bool App::start_waiting(vask_toolkit::Context& ctx) {
  bool started = false;
  if (proof_next && proof_task && proof_task->finished()) {
    (void)proof_task->take();  // drawn from an older sheet
    ProofRequest r = std::move(*proof_next);
    proof_next.reset();
    spawn_proof(std::move(r), ctx);
    started = true;
  }
  if (prn_next && prn_task && prn_task->finished()) {
    (void)prn_task->take();
    tasks::PrnRequest r = std::move(*prn_next);
    prn_next.reset();
    spawn_prn(std::move(r), ctx);
    started = true;
  }
  return started;
}

void App::start_hotfolder() {
  if (hot_stop && !hot_stop->load()) {
    problem = "Hot folders didn't start: they're already on";
    return;
  }
  // A stopped runner holds its folders until it ends, which can take a whole job: the window
  // doesn't wait for it. Its thread keeps a copy of its stop flag until then.
  if (hot_runner && hot_runner->joinable() && (hot_stop ? hot_stop.use_count() > 1 : !hot_stopping_.expired())) {
    problem = "Hot folders didn't start: the stopped ones are still finishing";
    return;
  }
  std::optional<fs::path> config_path;
  if (const char* v = std::getenv("CORVEL_GUI_HOTFOLDER")) {
    config_path = fs::path(v);
  } else {
    config_path = corvel_core::paths::find("hotfolder.toml");
  }
  if (!config_path) {
    problem = "No hotfolder.toml found. Copy hotfolder.example.toml next to the app and edit it.";
    return;
  }
  // The stopped runner has ended (above): joining it doesn't wait.
  if (hot_stop) hot_stop->store(true);
  if (hot_runner && hot_runner->joinable()) hot_runner->join();
  hot_runner.reset();
  hot_stop.reset();
  hot_line.clear();
  hot_note.clear();
  hot_notes.reset();
  std::unique_ptr<corvel_core::hotfolder::HotFolder> runner;
  size_t count = 0;
  {
    // hotfolder.toml's and those of each folder's printer and media, read as the runner is
    // made; said whether or not it starts.
    const vask_base::WarningList warnings;
    try {
      corvel_core::hotfolder::HotFolderConfig config = corvel_core::hotfolder::HotFolderConfig::load(*config_path);
      count = config.folders.size();
      runner = std::make_unique<corvel_core::hotfolder::HotFolder>(std::move(config));
    } catch (const std::exception& e) {
      show_warnings(warnings.texts());
      problem = "Hot folders didn't start: " + chain(e);
      return;
    }
    show_warnings(warnings.texts());
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto notes = std::make_shared<HotNotes>();
  // A source the runner couldn't file away stays in its folder and isn't RIPped again until
  // it changes: the log and the status line say so, as the command line's watcher does.
  auto heard = [notes, log = log, ctx = ctx_](const corvel_core::hotfolder::PollOutcome& o) {
    if (o.unfiled.empty()) return;
    for (const auto& [file, why] : o.unfiled)
      if (log) log("hot folder: " + why);
    {
      std::lock_guard lock(notes->mu);
      notes->unfiled = o.unfiled.back().second;
      notes->fresh = true;
    }
    if (ctx) ctx->request_repaint();
  };
  try {
    hot_runner.emplace([r = std::move(runner), stop, heard = std::move(heard)] {
      try {
        r->run(*stop, heard);
      } catch (...) {
        // the runner's failure ends its thread; nothing waits for its value
      }
    });
  } catch (const std::system_error& e) {
    problem = refused(e);
    return;
  }
  hot_stop = stop;
  hot_notes = std::move(notes);
  hot_line = fmt::format("Watching {} folder{}", count, count == 1 ? "" : "s");
}

void App::stop_hot_folders() {
  if (!hot_stop) return;
  hot_stop->store(true);
  hot_stopping_ = hot_stop;
  hot_stop.reset();
  hot_line.clear();
}

void App::refresh_queue() { queue_read_at = std::chrono::steady_clock::now() - std::chrono::seconds(60); }

void App::refresh_queue_now() {
  // Only what was appended since the last reading is read, and only the entries it changed
  // are copied.
  if (queue_reader.read(out_dir)) {
    const auto& entries = queue_reader.entries();
    const size_t from = std::min({queue_reader.changed_from(), queue.size(), entries.size()});
    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(from), queue.end());
    queue.insert(queue.end(), entries.begin() + static_cast<std::ptrdiff_t>(from), entries.end());
    ++queue_version;
  }
  queue_read_at = std::chrono::steady_clock::now();
}

void App::show_workspace(Tab next, vask_toolkit::Context& ctx) {
  tab = next;
  switch (next) {
    case Tab::Proof:
      start_proof(ctx);
      break;
    case Tab::Cut:
      refresh_queue_now();
      cut_entered(ctx);
      break;
    case Tab::Jobs:
      refresh_queue();
      break;
    case Tab::Layout:
    case Tab::Inspect:
      break;
  }
}

void App::run_deferred(vask_toolkit::Context& ctx) {
  Deferred d = std::move(deferred);
  deferred = {};
  deferred.prefs_page = std::move(d.prefs_page);  // the preferences window takes it
  // The variables' layout and PRN before the command line's files: its artwork joins that
  // layout instead of being replaced by it.
  if (d.layout) {
    const Tab chosen = tab;  // the start's tab is chosen after its layout is opened
    open_layout(*d.layout, ctx);
    tab = chosen;
  }
  if (d.prn) {
    const Tab chosen = tab;  // the variable's PRN is decoded behind the start's tab
    open_prn(*d.prn, ctx);
    tab = chosen;
  }
  // In the order given: a PRN after a layout leaves Inspect in front, a layout after a PRN the sheet.
  for (const Opening& o : d.open) {
    if (o.kind == Opening::Kind::Prn) {
      open_prn(o.path, ctx);
    } else {
      open_layout(o.path, ctx);
    }
  }
  if (!d.artwork.empty()) add_files(d.artwork, ctx);
  // A placement of the start's sheet, once every start file is on it.
  if (auto i = select_index(d.select, layout.placements.size())) canvas.selection = i;
  if (d.rip) start_rip(ctx);
  // The tab the variable chose is entered even when a command-line PRN or layout then puts
  // another in front.
  if (d.entered == Tab::Cut) cut_entered(ctx);  // started on the Cut tab
  if (d.entered == Tab::Proof) start_proof(ctx);  // the picture now, not after the change timer
}

}  // namespace corvel_gui::app
