// The App's Cut tab operations: the cut key and the cut work, the cutter choice and the
// user's cutter file, sending and its outcome, the status chip, queue jobs' cuts.
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/cutter/library/owner.hpp"
#include "core/cutter/transport/spec.hpp"
#include "core/jobs/names.hpp"
#include "core/jobs/queue.hpp"
#include "core/packs/overrides.hpp"
#include "gui/app/app.hpp"
#include "gui/app/frame_rules.hpp"
#include "gui/panels/display.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/base/warnings.hpp"

namespace corvel_gui::app {

namespace fs = std::filesystem;
namespace cc = corvel_core::cutter;
using cc::config::CutterConfig;
using cc::transport::TransportKind;

namespace {

// The pointer is borrowed from the shared_ptr inside the variant, so it holds only until `cutter`
// is replaced; after load_printer() it has to be fetched again, as pick_cutter does. Null covers
// both an error text and an empty shared_ptr.
const CutterConfig* loaded(const corvel_core::pipeline::Cutter& cutter) {
  const auto* c = std::get_if<std::shared_ptr<const CutterConfig>>(&cutter);
  return c && *c ? c->get() : nullptr;
}

// Goes into cut_key(), so a change to one of these speeds or times makes the worked cut stale.
std::string motion_text(const cc::sim::Motion& m) {
  return fmt::format("Motion {{ cut_mm_s: {}, travel_mm_s: {}, accel_mm_s2: {}, pen_down_s: {}, pen_up_s: {} }}",
                     vask_base::debug_f64(m.cut_mm_s), vask_base::debug_f64(m.travel_mm_s),
                     vask_base::debug_f64(m.accel_mm_s2), vask_base::debug_f64(m.pen_down_s),
                     vask_base::debug_f64(m.pen_up_s));
}

// Kinds are TransportKind values cast to a number, plus 5 for the simulator, so a simulated cut
// counts as sent and not written.
bool takes_file(uint8_t kind) { return kind == 0 || kind == 1; }

// The returned function keeps a bare pointer to the context, which therefore has to outlive each
// task started with it.
tasks::Wake waker(vask_toolkit::Context& ctx) {
  return [c = &ctx] { c->request_repaint(); };
}

}  // namespace

// Joins the subject, the cutter's caps, filters and motion, the sheet's layout and the mirror flag
// into one text. cut_refresh compares it to decide whether to work the cut again, and cut_can_send
// to refuse a stale one. An input left out of the key can change without either noticing.
std::string App::cut_key() const {
  std::string key = cut::debug_text(cut.subject);
  key += '|';
  if (const CutterConfig* c = loaded(cutter)) {
    cc::filter::FilterSettings filters = c->filters;
    // cut_refresh gives the worker the same edits through cut::with_edits. An edited field missing
    // here would leave the key as it was, and the old cut would stay on show.
    if (cut.filters) {
      filters.tile_mm = cut.filters->tile_mm;
      filters.page_gap_mm = cut.filters->page_gap_mm;
      filters.weed_border = cut.filters->weed_border;
      filters.weed_lines = cut.filters->weed_lines;
      filters.order = cut.filters->order;
    }
    // The kinds of link the cutter is reached by follow its transport, which is not part of
    // the cut: a new share folder or host keeps the worked cut.
    cc::caps::CutterCaps caps = c->caps;
    caps.transports.clear();
    key += cc::caps::debug_text(caps);
    key += '|';
    key += cc::filter::debug_text(filters);
    key += '|';
    key += motion_text(c->motion);
  }
  key += '|';
  if (cut.subject.is_sheet()) {
    // The layout is written to JSON only when it differs from the one cached beside its text,
    // since the key is built again on each refresh and each send check. The cache is filled from
    // this const method.
    if (!cut.sheet_text || !(cut.sheet_text->first == layout)) {
      std::string text;
      try {
        text = layout.to_json(false);
      } catch (const std::exception&) {
        // a layout that can't be written keys as empty
      }
      cut.sheet_text.emplace(layout, std::move(text));
    }
    key += cut.sheet_text->second;
  }
  key += '|';
  key += printer && printer->output.mirror ? "true" : "false";
  return key;
}

// Loads on first use and keeps the result until save_cut_choice_removing drops it, so a returned
// reference mustn't be held across a save.
cc::library::Library& App::cut_library() {
  if (!cut.library) {
    // Has to exist before the load, because the warnings raised during the load are read back from
    // it afterwards.
    const vask_base::WarningList warnings;
    cut.library = cc::library::Library::load(data_home, user_folder);
    show_warnings(warnings.texts());
  }
  return *cut.library;
}

// Starts a worker only when the key is neither the last answered one (asked_key) nor the one being
// worked on, so repeated calls with nothing changed cost one key. take_cut_work picks up the
// result.
void App::cut_refresh(vask_toolkit::Context& ctx) {
  std::string key = cut_key();
  if (key == cut.asked_key) return;
  if (cut.working && cut.working->first == key) return;
  const CutterConfig* c = loaded(cutter);
  if (!c) {
    // The reason takes the place of the worked cut, and the key is marked as answered so that the
    // same failure isn't set again on the next call.
    cut.worked = printer ? "Could not load the printer's cutter: " + std::get<std::string>(cutter)
                         : std::string("Choose a printer first.");
    cut.asked_key = std::move(key);
    return;
  }
  // Everything the work needs is gathered here and moved into the worker, whose function captures
  // no part of the App.
  cut::WorkInput in;
  in.subject = cut.subject;
  in.layout = layout;
  in.cutter = cut::with_edits(*c, cut.filters);
  in.mirror = printer && printer->output.mirror;
  in.media_kind = media.kind;
  if (printer) {
    in.vector_dpi = printer->output.vector_dpi;
    in.raster_dpi = printer->output.default_raster_dpi;
  }
  // The new task is started before the old one is touched. If no thread can be had, the running
  // work stays in place and asked_key is unchanged, so the next call tries again.
  std::optional<tasks::Task<cut::Worked>> task;
  try {
    task.emplace(tasks::Task<cut::Worked>::spawn(waker(ctx), [in = std::move(in)](const tasks::Report&, const tasks::Cancel& cancel) {
      return cut::work(in, cancel.get());
    }));
  } catch (const std::system_error& e) {
    problem = fmt::format("Couldn't start a worker: {}", e.what());
    return;
  }
  // The replaced work is stopped at its next stage; its result is never looked at.
  if (cut.working) {
    cut.working->second.request_cancel();
    // Kept until take_cut_work finds that it has ended, not destroyed here while it may still be
    // running.
    cut.abandoned.push_back(std::move(cut.working->second));
  }
  cut.working.emplace(std::move(key), std::move(*task));
}

// A sheet subject gives way to the last RIP's job if that had a cut and its sidecar is on disk.
// The switch comes before cut_refresh so that the key is built for the job.
void App::cut_entered(vask_toolkit::Context& ctx) {
  if (cut.subject.is_sheet() && last_rip && last_rip->cut) {
    const fs::path sidecar = out_dir / (corvel_core::jobs::safe_name(last_rip->job) + ".json");
    // With an error code, exists() reports a failed lookup as false instead of throwing, and the
    // sheet stays the subject.
    std::error_code ec;
    if (fs::exists(sidecar, ec)) cut.subject.value = cut::Subject::Job{last_rip->job, sidecar};
  }
  cut_library();
  cut_refresh(ctx);
}

// The RIP is remembered even without a cut, so that cut_entered never goes back to an older job.
// The work itself waits for a cut_refresh.
void App::cut_after_rip(const corvel_core::jobs::Sidecar& sidecar) {
  last_rip = sidecar;
  if (!sidecar.cut) return;
  cut.subject.value = cut::Subject::Job{sidecar.job, out_dir / (corvel_core::jobs::safe_name(sidecar.job) + ".json")};
  cut.fit = true;
}

// Returns true when cut.worked was replaced, by a cut or by a failure's text. Abandoned tasks are
// dropped first, as each one ends, and their results go unused.
bool App::take_cut_work() {
  std::erase_if(cut.abandoned, [](tasks::Task<cut::Worked>& t) { return t.take().has_value(); });
  if (!cut.working || !cut.working->second.finished()) return false;
  std::optional<tasks::Outcome<cut::Worked>> out = cut.working->second.take();
  std::string key = std::move(cut.working->first);
  cut.working.reset();
  // Set for failures too: a cut that can't be worked isn't tried again until something in its key
  // changes.
  cut.asked_key = key;
  const auto* before = std::get_if<cut::Worked>(&cut.worked);
  const bool was_worked = before != nullptr;
  // Read now because `before` points into cut.worked, which is overwritten below.
  const size_t ops_before = was_worked ? before->plan.ops.size() : 0;
  // Index 1 is the Failure alternative; no outcome at all means the worker ended without leaving
  // one.
  if (!out || out->index() == 1) {
    cut.worked = out ? std::get<tasks::Failure>(*out).message : std::string(tasks::kWorkerCrashed);
    if (was_worked) cut.fit = true;
    return true;
  }
  cut::Worked w = std::move(std::get<cut::Worked>(*out));
  w.key = std::move(key);
  // A shorter cut pulls playback back to its end: at 12 s, a new total of 8 s gives 8.
  cut.position = std::min(cut.position, w.sim.total_s);
  // The view is fitted again only for a first cut or another number of ops. An edit that keeps the
  // count, say 40 ops before and after, leaves the user's zoom alone.
  if (!was_worked || ops_before != w.plan.ops.size()) cut.fit = true;
  cut.worked = std::move(w);
  return true;
}

// Writes the choice as the `default_cutter` override and reloads the printer. Returns the reason
// when nothing was chosen, and nullopt on success.
std::optional<std::string> App::pick_cutter(const std::string& id) {
  // A chosen printer that didn't load still takes the choice: its overrides may be what broke it.
  if (!printer_path) return "Choose a printer first";
  if (!cut_library().cutters.contains(id)) return "There's no cutter " + vask_base::quoted(id);
  try {
    corvel_core::packs::Overrides overrides;
    if (user_folder) overrides = corvel_core::packs::Overrides::load_in(*user_folder, *printer_path);
    corvel_core::packs::set_path(overrides.printer, "default_cutter", vask_base::Node::string(id));
    if (user_folder) {
      overrides.save_in(*user_folder, *printer_path);
    } else {
      overrides.save(*printer_path);
    }
  } catch (const std::exception& e) {
    return chain(e);
  }
  // The config has to be looked up after this reload, as the earlier one may be gone. If the
  // chosen cutter doesn't load, the status falls back to its id.
  load_printer();
  const CutterConfig* c = loaded(cutter);
  status = "Cutting with " + (c ? c->caps.name : id);
  return std::nullopt;
}

// Saves `table` to the user's file for the chosen cutter and passes on the keys in `remove`. Each
// requirement is checked before anything is written, so a refusal leaves the files alone.
std::optional<std::string> App::save_cut_choice_removing(const vask_base::Node& table, const std::vector<std::string>& remove) {
  if (!printer) return "Choose a printer first";
  if (!printer->default_cutter)
    return "Pick a cutter first: the printer's own [cut] cutter takes its settings from the printer's file";
  if (const auto* why = std::get_if<std::string>(&cutter)) return *why;
  if (!user_folder) return "There's no user folder on this system";
  fs::path written;
  try {
    written = cc::library::save_owner_choice_removing(data_home, *user_folder, *printer->default_cutter, table, remove);
  } catch (const std::exception& e) {
    return chain(e);
  }
  // Dropped so that the next cut_library() reads the folders again, the file just saved included.
  cut.library.reset();
  load_printer();
  status = "Saved in " + panels::short_path(written, 60);
  return std::nullopt;
}

// Nests the pairs under one "transport" key: a pair host = x is saved as transport.host = x.
// Nothing is asked to be removed.
std::optional<std::string> App::save_transport(const std::vector<std::pair<std::string, vask_base::Node>>& pairs) {
  vask_base::Node transport = vask_base::Node::table();
  for (const auto& [key, value] : pairs) transport.set(key, value);
  vask_base::Node table = vask_base::Node::table();
  table.set("transport", std::move(transport));
  return save_cut_choice_removing(table, {});
}

// The simulator's 5 wins over the cutter's own kind. A cutter that isn't loaded gives 0, the same
// as a file cutter, so 0 alone doesn't prove there is one.
uint8_t App::cut_kind() const {
  if (cut.simulate) return 5;
  const CutterConfig* c = loaded(cutter);
  return c ? static_cast<uint8_t>(c->transport.kind()) : 0;
}

// Returns why the cut can't go, or nullopt when it can. `write` says which command asked: file
// kinds accept only writing, the others and the simulator only sending.
std::optional<std::string> App::cut_can_send(bool write) const {
  const CutterConfig* c = loaded(cutter);
  if (!cut.simulate) {
    if (!c) return "The printer's cutter couldn't be read";
    const bool file = takes_file(static_cast<uint8_t>(c->transport.kind()));
    if (file && !write) return "This cutter takes a file: use Write cut file";
    if (!file && write) return "This cutter is sent to, not written for: use Send cut";
  } else if (write) {
    return "This cutter is sent to, not written for: use Send cut";
  }
  if (cut.sending) return "A cut is being sent";
  if (cut.working) return "The cut is being worked out";
  if (std::holds_alternative<std::monostate>(cut.worked)) return "Open the Cut tab first";
  if (const auto* s = std::get_if<std::string>(&cut.worked)) return *s;
  // The empty and text alternatives have returned above, so the variant holds a Worked here and
  // the get can't throw.
  const cut::Worked& w = std::get<cut::Worked>(cut.worked);
  if (cut_key() != w.key) return "The cut has changed since it was worked out: show it on the Cut tab again";
  if (w.encoded) return std::nullopt;
  if (w.unsendable) return w.unsendable;
  return "Nothing to send";
}

// Checks, opens a transport and sends on a worker; take_cut_send collects the outcome. A returned
// text means that nothing was started.
std::optional<std::string> App::start_cut_send(vask_toolkit::Context& ctx) {
  const CutterConfig* c = loaded(cutter);
  uint8_t kind = 5;
  if (!cut.simulate) {
    if (!c) return "The printer's cutter couldn't be read";
    kind = static_cast<uint8_t>(c->transport.kind());
  }
  if (auto refused = cut_can_send(takes_file(kind))) return refused;
  // While simulating, the check above is skipped, so a missing cutter has to be caught here before
  // it is dereferenced.
  if (!c) return "The printer's cutter couldn't be read";
  const CutterConfig config = cut::with_edits(*c, cut.filters);
  const cut::Worked& w = std::get<cut::Worked>(cut.worked);
  if (!w.encoded) return "Nothing to send";
  // The worker gets an object of its own, since cut.worked may be replaced while the cut is being
  // sent.
  cc::transport::EncodedCut encoded = *w.encoded;
  std::string stem = "cut";
  std::optional<std::string> job;
  if (w.job) {
    stem = corvel_core::jobs::safe_name(w.job->name);
    // Keeps the same job's cuts for different cutters apart: a safe name of poster made for
    // another cutter than b gives poster-b.
    if (w.job->cutter_id != config.caps.id) stem += "-" + config.caps.id;
    job = w.job->name;
  }
  std::shared_ptr<cc::transport::Transport> transport;
  std::shared_ptr<cc::transport::sim::SimRuns> runs;
  if (kind == 5) {
    auto sim = std::make_shared<cc::transport::sim::SimulatorTransport>(config.caps, config.motion);
    sim->pace = cut.pace;
    // Kept in cut.sending, where its presence tells cut_wait to move playback along with the send.
    runs = sim->runs;
    transport = std::move(sim);
  } else {
    transport = config.transport.open(cc::transport::OpenContext{out_dir, stem, config.caps, config.motion});
  }
  // Only these kinds are asked for their status first, on the calling thread. NotSet refuses the
  // cut; other states go on to the send.
  if (kind == 1 || kind == 3) {
    try {
      const cc::transport::DeviceStatus st = transport->status();
      if (st.state == cc::transport::DeviceStatus::NotSet) {
        problem = st.text;
        return st.text;
      }
    } catch (const std::exception&) {
      // an unreadable status lets the send find out
    }
  }
  std::optional<tasks::Task<cc::transport::Receipt>> task;
  try {
    task.emplace(tasks::Task<cc::transport::Receipt>::spawn(
        waker(ctx), [transport, encoded = std::move(encoded)](const tasks::Report& report, const tasks::Cancel& cancel) mutable {
          cc::transport::Receipt r = transport->send(encoded, [&report](float f) { report(f, "cutting"); }, *cancel);
          transport.reset();  // a serial port or socket is let go before the result is taken
          return r;
        }));
  } catch (const std::system_error& e) {
    std::string why = fmt::format("Couldn't start a worker: {}", e.what());
    problem = why;
    return why;
  }
  // Done only after the worker has started, so a failed start leaves playback where it was. A
  // simulated run then moves the position from 0.
  cut.playing = false;
  cut.position = 0;
  status = std::string(takes_file(kind) ? "Writing" : "Sending") + " the cut\u2026";
  // The kind is stored with the send, so turning simulation on or off meanwhile doesn't change how
  // its outcome is reported.
  cut.sending.emplace(cut::Sending{std::move(job), std::move(*task), std::move(runs), kind});
  return std::nullopt;
}

// The send is moved out and cleared before finish_send runs, so a new one can start from then on.
// Returns true when an outcome was handled.
bool App::take_cut_send() {
  if (!cut.sending || !cut.sending->task.finished()) return false;
  cut::Sending sending = std::move(*cut.sending);
  cut.sending.reset();
  std::optional<tasks::Outcome<cc::transport::Receipt>> out = sending.task.take();
  if (!out) out.emplace(std::in_place_index<1>, tasks::Failure{std::string(tasks::kWorkerCrashed), {}});
  finish_send(sending.job, static_cast<TransportKind>(sending.kind), *out);
  return true;
}

// Turns the outcome into status, problem and job log entry. A failure or a cancel leaves the last
// receipt and the job's cut status as they were.
void App::finish_send(const std::optional<std::string>& job, TransportKind kind,
                      const tasks::Outcome<cc::transport::Receipt>& outcome) {
  ++cut.sends_done;
  if (const auto* failure = std::get_if<tasks::Failure>(&outcome)) {
    std::optional<std::string> cancelled;
    // The stored exception is rethrown just to learn its type: a cancel was asked for, so it goes
    // to the status line and raises no problem.
    if (failure->error) {
      try {
        std::rethrow_exception(failure->error);
      } catch (const cc::transport::Cancelled& e) {
        cancelled = chain(e);
      } catch (...) {
      }
    }
    if (cancelled) {
      status = "Cut cancelled (" + *cancelled + ")";
      cut.send_error = "cancelled";
    } else {
      cut.send_error = failure->message;
      // The prefix is how a later send that goes recognises this line and clears it without
      // touching other problems.
      problem = std::string(kCutDidntGo) + failure->message;
    }
    return;
  }
  const cc::transport::Receipt& receipt = std::get<cc::transport::Receipt>(outcome);
  const SendMessage m = send_message(kind, receipt);
  status = m.text;
  // A send that went ends an earlier send's failure line.
  if (problem && problem->starts_with(kCutDidntGo)) problem.reset();
  // Without a job, or with a message that carries no state, the job log isn't written. If writing
  // throws, the status keeps the plain message and the send still counts as gone.
  if (job && m.state) {
    try {
      corvel_core::jobs::set_cut_status(out_dir, *job, *m.state, std::nullopt);
      status = fmt::format("{}. {}: {}", m.text, *job, m.label);
    } catch (const std::exception& e) {
      problem = chain(e);
    }
  }
  cut.send_error.reset();
  cut.receipt = receipt;
  refresh_queue_now();
}

// Gives the wait until the next look at a running task, or nullopt when none runs. It also moves
// playback during a simulated send: a fraction of 0.25 of a 20 s cut sets 5 s.
std::optional<std::chrono::milliseconds> App::cut_wait() {
  if (cut.sending) {
    if (cut.sending->runs) {
      // A cut refused or failed while the simulation ran has no time: it plays from its start.
      const auto* w = std::get_if<cut::Worked>(&cut.worked);
      cut.position = (w ? w->sim.total_s : 0) * cut.sending->task.fraction().fraction;
    }
    return std::chrono::milliseconds(30);
  }
  if (cut.working) return std::chrono::milliseconds(50);
  return std::nullopt;
}

// The simulator, a missing cutter and a running send answer before any device is asked.
cut::Chip App::cut_status_chip(uint8_t kind) const {
  using cut::ChipTone;
  if (kind == 5) return {"Simulated", ChipTone::Active};
  const CutterConfig* c = loaded(cutter);
  if (!c) return {"No cutter", ChipTone::Missing};
  if (cut.sending) return {"Sending", ChipTone::Active};
  const std::string desc = cc::transport::debug_text(c->transport);
  const auto now = std::chrono::steady_clock::now();
  std::optional<cc::transport::DeviceStatus> st;
  // An answer serves for three seconds for the same transport text, so drawing the chip doesn't
  // open the device each time. `now` is taken before the opening: if that takes one second, two
  // are left.
  if (cut.status_cache && cut.status_cache->transport == desc && now - cut.status_cache->at < std::chrono::seconds(3)) {
    st = cut.status_cache->status;
  } else {
    const TransportKind own = c->transport.kind();
    if (own == TransportKind::Share || own == TransportKind::Serial) {
      try {
        st = c->transport.open(cc::transport::OpenContext{out_dir, "cut", c->caps, c->motion})->status();
      } catch (const std::exception&) {
        st.reset();
      }
    }
    // An empty status is stored as well, so a device that threw isn't opened again until the entry
    // is too old or the transport changes.
    cut.status_cache = cut::StatusEntry{now, desc, st};
  }
  if (st) {
    switch (st->state) {
      case cc::transport::DeviceStatus::Paused: return {"Paused", ChipTone::Attention};
      case cc::transport::DeviceStatus::NotThere: return {"Not there", ChipTone::Missing};
      case cc::transport::DeviceStatus::NotSet: return {"Not set", ChipTone::Attention};
      default: break;
    }
  }
  static constexpr std::array<std::string_view, 5> kWords{"File", "Share", "Network", "Connected", "Print queue"};
  // Reached with no status or an ordinary one. The index is held to the table's last word, so a
  // kind above 4 can't read past it.
  return {std::string(kWords[std::min<size_t>(kind, 4)]), ChipTone::Ready};
}

// Searches from the queue's end, so of several entries with one name the last is opened. The
// subject is set before the tab is shown.
std::optional<std::string> App::cut_open_job(const std::string& name, vask_toolkit::Context& ctx) {
  auto it = std::find_if(queue.rbegin(), queue.rend(), [&](const corvel_core::jobs::QueueEntry& e) { return e.job == name; });
  if (it == queue.rend()) return "There's no job " + vask_base::quoted(name) + " in the job log";
  if (!it->cut_status) return name + " wasn't RIPped with Contour cut";
  if (!it->sidecar) return "This job has no sidecar";
  cut.subject.value = cut::Subject::Job{name, fs::path(*it->sidecar)};
  cut.fit = true;
  show_workspace(Tab::Cut, ctx);
  return std::nullopt;
}

// Records a cut by hand: a reason marks the job Failed and is stored with it, none marks it Cut.
std::optional<std::string> App::mark_cut(const std::string& name, const std::optional<std::string>& reason) {
  try {
    corvel_core::jobs::set_cut_status(out_dir, name,
                                      reason ? corvel_core::jobs::CutStatus::Failed : corvel_core::jobs::CutStatus::Cut, reason);
  } catch (const std::exception& e) {
    // The window drops the command's failure: the problem line says it.
    problem = chain(e);
    return problem;
  }
  status = name + ": " + (reason ? "Cut failed" : "Cut");
  refresh_queue_now();
  return std::nullopt;
}

}  // namespace corvel_gui::app
