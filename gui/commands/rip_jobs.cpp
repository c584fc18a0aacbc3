// gui/commands/rip_jobs.cpp: the RIP, hot-folder and Jobs commands.

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "core/jobs/queue.hpp"
#include "gui/app/app.hpp"
#include "gui/commands/groups.hpp"
#include "vask/base/number.hpp"
#include "vask/ui/white_space.hpp"

namespace corvel_gui::commands {

namespace reg = vask_commands::registry;
namespace schema = vask_commands::schema;
using corvel_core::jobs::QueueEntry;
using vask_base::Node;

namespace {

// These two reasons are each given by two commands, so the text is kept in one place. They are
// string views, which is why the uses below wrap them in std::string: neither an optional string
// nor a Failure is built from a view without it.
constexpr std::string_view kNothingRipped = "Nothing ripped yet";
constexpr std::string_view kNoPrn = "This job has no PRN";

// The parameter is marked as required in the schema, and the lookup in on_job still answers for a
// job name that matches nothing.
schema::Schema job_params() {
  return schema::Schema::object().prop("job", schema::Schema::text(), "The job's name, as the Jobs list shows it").require({"job"});
}

Node demo() { return Node::table({{"job", Node::string("DEMO")}}); }

// The command's work on the job the call names; the lookup's refusal when there is none.
template <class F>
reg::CommandSpec<app::App>::Action on_job(F f) {
  // The lookup gives either a text, the reason there is no such job, or the entry itself. f runs
  // only with an entry, so the job actions never check for a missing job. The entry lives in
  // `found`, a local of this call, so f may use its reference while it runs but must copy what it
  // keeps for later.
  return [f = std::move(f)](app::App& a, const reg::Call& call) -> reg::ActResult {
    auto found = a.job_entry(call.params);
    if (auto* why = std::get_if<std::string>(&found)) return reg::Failure{std::move(*why)};
    return f(a, std::get<QueueEntry>(found), call);
  };
}

// A job command's record: the `job` param with its example, in the Jobs group.
Spec job_spec(Spec spec) {
  // These three fields are overwritten, whatever the given spec had in them. A command with more
  // parameters than the job has to set its own after this call, as jobs.cut_failed does.
  spec.group = "Jobs";
  spec.params = job_params();
  spec.examples = {demo()};
  return spec;
}

// Unicode's white space too: a no-break or ideographic space is no reason.
std::string trimmed(std::string_view text) { return std::string(vask_ui::trim(text)); }

}  // namespace

void add_rip(std::vector<Spec>& specs) {
  specs.push_back(Spec{
      .id = "rip.start",
      .label = "RIP sheet",
      .help = "Write the sheet's PRN for PrintExp to the output folder: it goes to the printer.",
      .icon = "printer",
      .group = "RIP",
      .chords = {"Cmd+R", "Cmd+P"},
      .words = {"print", "rip", "send", "prn", "output"},
      .menu_reason = [](const app::App& a) -> std::optional<std::string> {
        // The first reason that holds is the one shown, so the order is what the user is told
        // first. With no printer and an empty sheet it says "Choose a printer first", and asks for
        // artwork only once a printer is set.
        if (a.rip_task) return "A RIP is running";
        if (!a.printer_path) return "Choose a printer first";
        if (a.layout.placements.empty()) return "Add artwork to the sheet first";
        return std::nullopt;
      },
      .agents = false,
      .effect = reg::Effect::Machine,
  }.act([](app::App& a) { a.start_rip(a.ui()); }));
  specs.push_back(Spec{
      .id = "rip.cancel",
      .label = "Cancel the RIP",
      .help = "Stop the RIP that's running; nothing is written.",
      .icon = "close",
      .group = "RIP",
      .enabled = [](const app::App& a) -> std::optional<std::string> {
        if (!a.rip_task) return "No RIP is running";
        return std::nullopt;
      },
      .agents = false,
      .effect = reg::Effect::Machine,
  }.act([](app::App& a) {
    // The task is checked again here, so the action does nothing if there is no RIP. It only asks
    // the task to stop and leaves a.rip_task set: the RIP may go on for a moment after the command
    // has returned.
    if (a.rip_task) a.rip_task->request_cancel();
  }));
  // Shared by the two commands on the last RIP. It captures nothing, so each record can hold its
  // own copy.
  const auto ripped = [](const app::App& a) -> std::optional<std::string> {
    if (!a.last_rip) return std::string(kNothingRipped);
    return std::nullopt;
  };
  specs.push_back(Spec{
      .id = "rip.inspect_last",
      .label = "Inspect the last PRN",
      .help = "Open the last RIP's PRN in Inspect PRN.",
      .icon = "inspect",
      .group = "RIP",
      .enabled = ripped,
      .effect = reg::Effect::View,
  }.act([](app::App& a) {
    // last_rip is tested again before it is read, so the action stays harmless if it is reached
    // without the enabled check.
    if (a.last_rip) a.open_prn(std::filesystem::path(a.last_rip->prn), a.ui());
  }));
  specs.push_back(Spec{
      .id = "rip.show_last",
      .label = "Show the last PRN in its folder",
      .help = "Open the last RIP's folder in the file browser.",
      .icon = "folder",
      .group = "RIP",
      .enabled = ripped,
      .effect = reg::Effect::View,
  }.act([](app::App& a) {
    if (a.last_rip) app::show_in_folder(std::filesystem::path(a.last_rip->prn));
  }));
  specs.push_back(Spec{
      .id = "hot.start",
      .label = "Start the hot folders",
      .help = "RIP what lands in the folders hotfolder.toml names, and send it to the output folder, until stopped.",
      .icon = "play",
      .group = "RIP",
      .words = {"hot folder", "watch", "automatic"},
      .enabled = [](const app::App& a) -> std::optional<std::string> {
        // hot_stop doubles as the sign that the hot folders are on. This command is refused while
        // it is set and hot.stop while it is not, so just one of the two can run at a time.
        if (a.hot_stop) return "The hot folders are on";
        return std::nullopt;
      },
      .agents = false,
      .effect = reg::Effect::Machine,
  }.act([](app::App& a) {
    // The start comes first and the page is read after it, so the page shows the settings as the
    // start left them.
    a.start_hotfolder();
    // The Preferences page shows the settings as they are now.
    a.hot_page = prefs::HotPage::read();
  }));
  specs.push_back(Spec{
      .id = "hot.stop",
      .label = "Stop watching",
      .help = "Stop the hot folders; a job they're RIPing finishes first.",
      .icon = "pause",
      .group = "RIP",
      .words = {"hot folder", "stop"},
      .enabled = [](const app::App& a) -> std::optional<std::string> {
        if (!a.hot_stop) return "The hot folders are off";
        return std::nullopt;
      },
      .agents = false,
      .effect = reg::Effect::Machine,
  }.act([](app::App& a) {
    // The watcher is not waited for: it sees the flag after the job it is on. The App counts
    // the hot folders as off from here.
    a.stop_hot_folders();
  }));
}

void add_jobs(std::vector<Spec>& specs) {
  specs.push_back(Spec{
      .id = "jobs.refresh",
      .label = "Read the job log again",
      .help = "Read the output folder's job log again.",
      .icon = "refresh",
      .group = "Jobs",
      .effect = reg::Effect::View,
  }.act([](app::App& a) {
    // The facts kept about jobs are dropped along with the early read of the log, so that what is
    // shown next isn't a mix of old facts and a new log.
    a.job_facts.clear(a.ui());
    // Due on the next frame, however often this runs before it.
    a.queue_read_at = std::chrono::steady_clock::now() - std::chrono::seconds(60);
  }));
  specs.push_back(job_spec(Spec{
      .id = "jobs.reopen",
      .label = "Reopen the sheet",
      .help = "Load a job's sheet back into Layout, for a reprint or a fix.",
      .action = on_job([](app::App& a, const QueueEntry& e, const reg::Call&) -> reg::ActResult {
        // The sidecar is optional and must be checked before it is read below. A job without one
        // is refused with this text, and the Layout is left as it is.
        if (!e.sidecar) return reg::Failure{"This job has no sheet to reopen"};
        a.reopen_job(std::filesystem::path(*e.sidecar), a.ui());
        return Node();
      }),
      .effect = reg::Effect::Edit,
  }));
  specs.push_back(job_spec(Spec{
      .id = "jobs.reprint",
      .label = "Reprint",
      .help = "Send a job to the printer again: copies its PRN under a new name for PrintExp (no re-RIP).",
      .icon = "printer",
      .words = {"print again", "send"},
      .action = on_job([](app::App& a, const QueueEntry& e, const reg::Call&) -> reg::ActResult {
        // A failed copy is not a refusal: the error goes to a.problem for the message strip, and
        // the command still returns success. A caller that needs to know whether the copy was made
        // can't tell from the reply.
        try {
          // The copy is a job of its own, with a new name. The status shows that name and not
          // e.job, as it is the one to load in PrintExp.
          const QueueEntry copy = corvel_core::jobs::reprint(a.out_dir, e.job);
          a.status = "Reprint ready: " + copy.job + " (load it in PrintExp)";
        } catch (const std::exception& err) {
          a.problem = fmt::format("Could not reprint {}: {}", e.job, app::chain(err));
        }
        // Outside the try, so the list is read again after a failure too and shows what is really
        // in the output folder.
        a.refresh_queue_now();
        return Node();
      }),
      .agents = false,
      .effect = reg::Effect::Machine,
  }));
  specs.push_back(job_spec(Spec{
      .id = "jobs.mark_printed",
      .label = "Mark printed",
      .help = "Note in the job log that a job is printed.",
      .icon = "check_circle",
      .action = on_job([](app::App& a, const QueueEntry& e, const reg::Call&) -> reg::ActResult {
        // Handled as in jobs.reprint: an error is shown through a.problem, the queue is read again
        // either way, and the command itself succeeds.
        try {
          corvel_core::jobs::set_status(a.out_dir, e.job, corvel_core::jobs::JobStatus::Printed, std::nullopt);
          a.status = "Marked " + e.job + " printed";
        } catch (const std::exception& err) {
          a.problem = app::chain(err);
        }
        a.refresh_queue_now();
        return Node();
      }),
      .effect = reg::Effect::Record,
  }));
  specs.push_back(job_spec(Spec{
      .id = "jobs.show_in_folder",
      .label = "Show the job's PRN in its folder",
      .help = "Open the job's folder in the file browser.",
      .icon = "folder",
      .action = on_job([](app::App&, const QueueEntry& e, const reg::Call&) -> reg::ActResult {
        // A job can be in the log without a PRN, so the path is checked before it is used. Here,
        // unlike a failed reprint, the caller gets a refusal.
        if (!e.prn) return reg::Failure{std::string(kNoPrn)};
        app::show_in_folder(std::filesystem::path(*e.prn));
        return Node();
      }),
      .effect = reg::Effect::View,
  }));
  specs.push_back(job_spec(Spec{
      .id = "jobs.inspect",
      .label = "Inspect the job's PRN",
      .help = "Open the job's PRN in Inspect PRN.",
      .icon = "inspect",
      .action = on_job([](app::App& a, const QueueEntry& e, const reg::Call&) -> reg::ActResult {
        if (!e.prn) return reg::Failure{std::string(kNoPrn)};
        a.open_prn(std::filesystem::path(*e.prn), a.ui());
        return Node();
      }),
      .effect = reg::Effect::View,
  }));
}

void add_job_cuts(std::vector<Spec>& specs) {
  // Turns the App's answer into the command's: a text becomes the refusal, and nullopt the empty
  // success. The actions below capture it by copy, because they live on in the table after this
  // function has returned and a reference would dangle.
  const auto refused = [](std::optional<std::string> why) -> reg::ActResult {
    if (why) return reg::Failure{std::move(*why)};
    return Node();
  };
  specs.push_back(job_spec(Spec{
      .id = "jobs.cut",
      .label = "Cut it",
      .help = "Show a job's cut on the Cut tab: send it, write it, or re-encode it for the printer's cutter.",
      .icon = "cut",
      .action = on_job([refused](app::App& a, const QueueEntry& e, const reg::Call&) {
        // The cut commands pass the App's own reason back to the caller, where jobs.mark_printed
        // puts its error in a.problem.
        return refused(a.cut_open_job(e.job, a.ui()));
      }),
      .effect = reg::Effect::View,
  }));
  specs.push_back(job_spec(Spec{
      .id = "jobs.mark_cut",
      .label = "Mark cut",
      .help = "Note in the job log that a job's cut is done.",
      .icon = "check_circle",
      .action = on_job([refused](app::App& a, const QueueEntry& e, const reg::Call&) {
        // No reason means that the cut is done. The same call with a reason, in jobs.cut_failed
        // below, marks it as failed.
        return refused(a.mark_cut(e.job, std::nullopt));
      }),
      .effect = reg::Effect::Record,
  }));
  // Held in a local and not pushed at once, because job_spec fills in the parameters and example
  // for a job alone and both must be replaced first.
  Spec failed = job_spec(Spec{
      .id = "jobs.cut_failed",
      .label = "Mark cut failed",
      .help = "Note in the job log that a job's cut failed, and why.",
      .icon = "warning",
      .action = on_job([refused](app::App& a, const QueueEntry& e, const reg::Call& call) -> reg::ActResult {
        // The parameters may not be a table, or may lack a reason, so r can be null. A missing
        // reason, one that isn't text and one of white space alone all end as an empty string and
        // get the same refusal: "  " is trimmed to "", while " jammed " is kept as "jammed".
        const Node* r = call.params.is_table() ? call.params.find("reason") : nullptr;
        std::string reason = trimmed(r && r->is_string() ? std::string_view(r->as_string()) : std::string_view());
        // An empty reason has to stop here, before mark_cut, where having a reason at all is what
        // tells a failed cut from a finished one.
        if (reason.empty()) return reg::Failure{"Say why the cut failed"};
        return refused(a.mark_cut(e.job, std::move(reason)));
      }),
      .effect = reg::Effect::Record,
  });
  // This replaces the whole schema, so the job parameter is written out again with the same words
  // as in job_params(). The order matters as well: records_test.cpp expects job before reason,
  // both in the properties and in the required names.
  failed.params = schema::Schema::object()
                      .prop("job", schema::Schema::text(), "The job's name, as the Jobs list shows it")
                      .prop("reason", schema::Schema::text(), "Why it failed")
                      .require({"job", "reason"});
  // The example has to carry both required parameters, as the tests run it against the schema
  // above.
  failed.examples = {Node::table({{"job", Node::string("DEMO")}, {"reason", Node::string("the camera didn't find mark 3")}})};
  specs.push_back(std::move(failed));
}

}  // namespace corvel_gui::commands
