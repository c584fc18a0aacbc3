// gui/commands/cut.cpp: the Cut commands.

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "gui/app/app.hpp"
#include "gui/commands/groups.hpp"
#include "vask/product/text.hpp"

namespace corvel_gui::commands {

namespace fs = std::filesystem;
namespace reg = vask_commands::registry;
namespace schema = vask_commands::schema;
using corvel_core::cutter::config::CutterConfig;
using vask_base::Node;

namespace {

// The cutter is a variant that holds either a shared config or, as cut.chart's enabled test shows,
// a string saying why there is none. Both the other alternative and an empty pointer come back as
// null, so a caller needs one check. The result is borrowed from the variant's shared_ptr: use it
// within the call and don't keep it, since a new value in the variant can free the config.
const CutterConfig* loaded(const corvel_core::pipeline::Cutter& cutter) {
  const auto* c = std::get_if<std::shared_ptr<const CutterConfig>>(&cutter);
  return c && *c ? c->get() : nullptr;
}

// Parameters that aren't a table count as no parameters at all, so find is only called on a table.
// A null result means "not given", and each action then takes its default course.
const Node* param(const reg::Call& call, std::string_view name) {
  return call.params.is_table() ? call.params.find(name) : nullptr;
}

// A path of another kind, such as a number, is treated like a missing one. For the commands that
// can ask in the window, this means the call goes on to the question instead of failing on the
// kind.
std::optional<fs::path> path_param(const reg::Call& call) {
  const Node* p = param(call, "path");
  if (p && p->is_string()) return fs::path(p->as_string());
  return std::nullopt;
}

// A JSON integer names the item; anything else (a fraction, a number past the signed range,
// another kind, none) names no item.
int64_t item_param(const reg::Call& call) {
  // The -1 works as "no item" because the index test in cut.piece_file rejects negatives, so a
  // missing item and a bad one end in the same failure. The big_unsigned test has to come before
  // as_int, which returns a signed number.
  const Node* v = param(call, "item");
  if (!v || !v->is_int() || v->big_unsigned()) return -1;
  return v->as_int();
}

// Null while a.cut.worked holds something other than a finished result. The pointer goes into the
// app's own variant, so fetch it afresh in each callback, as cut.simulate does, and don't store
// it.
const cut::Worked* worked(const app::App& a) { return std::get_if<cut::Worked>(&a.cut.worked); }

// The file becomes the artwork's cut lines; a traced outline gives way to the file's.
void use_cut_file(app::App& a, size_t item, const fs::path& path) {
  // The index isn't checked here: both calls in cut.piece_file test it first. The item is fully
  // updated before the layout is worked out again below, so that renest or place_unplaced already
  // sees the new cut file.
  auto& art = a.layout.items[item];
  art.cut_file = path;
  // Only Traced is changed. An item with any other cut source keeps it, so choosing a file doesn't
  // override that setting.
  if (art.cut_source == corvel_core::layout::CutSource::Traced) art.cut_source = corvel_core::layout::CutSource::Contour;
  if (a.auto_nest) {
    a.renest();
  } else {
    a.place_unplaced();
  }
}

// The share folder into the cutter panel's field and the user's cutter file.
std::optional<std::string> use_share(app::App& a, const fs::path& chosen) {
  // The error_code overload keeps a failure from throwing, and the path then stays as it was
  // chosen. Making it absolute matters because the text is saved: "qrplt" chosen while working in
  // /Volumes is stored as /Volumes/qrplt and no longer depends on the working directory.
  std::error_code ec;
  fs::path path = fs::absolute(chosen, ec);
  if (ec) path = chosen;
  const std::string text = vask_product::text::utf8_lossy(path.native());
  // The panel's field is set before the save, so it shows the chosen folder even when
  // save_transport returns a reason for failing. Both get the same text, which keeps the field and
  // the file alike.
  a.cut.share_text = text;
  return a.save_transport({{"path", Node::string(text)}});
}

}  // namespace

// Appends the specs in the order they are to be listed. The callbacks get the app when they run
// and keep nothing from this call but a copied flag, so the specs can outlive it. An enabled test
// returns the reason a command is off, or nullopt when it can run. The four commands with
// Effect::Machine are also the ones with agents set to false; keep the two together when adding a
// command that works the cutter or the printer.
void add_cut(std::vector<Spec>& specs) {
  // Builds the enabled test for both sending commands: cut.send asks with false, cut.write with
  // true. The flag is captured by value because the returned function lives on in the spec after
  // this call is over.
  const auto sendable = [](bool write) {
    return [write](const app::App& a) { return a.cut_can_send(write); };
  };
  // Shared by cut.send and cut.write, which differ only in their enabled test: start_cut_send
  // isn't told which of them ran. This form of action returns nothing, so a reason for not
  // starting goes into a.problem and not into a reg::Failure.
  const auto send = [](app::App& a) {
    if (auto why = a.start_cut_send(a.ui())) a.problem = std::move(why);
  };
  specs.push_back(Spec{
      .id = "cut.send",
      .label = "Send cut",
      .help = "Send the cut to the cutter (its serial port, network address or print queue), or to the simulator "
              "standing in for it.",
      .icon = "cut",
      .group = "Cut",
      .words = {"cutter", "plotter", "contour", "simulate"},
      .enabled = sendable(false),
      .agents = false,
      .effect = reg::Effect::Machine,
  }.act(send));
  specs.push_back(Spec{
      .id = "cut.write",
      .label = "Write cut file",
      .help = "Write the cut file where the cutter takes it: its share ({code}.plt, which its camera finds by the QR "
              "code) or next to the PRN.",
      .icon = "cut",
      .group = "Cut",
      .words = {"cutter", "plt", "share", "qrplt"},
      .enabled = sendable(true),
      .agents = false,
      .effect = reg::Effect::Machine,
  }.act(send));
  specs.push_back(Spec{
      .id = "cut.cancel",
      .label = "Cancel the cut",
      .help = "Stop sending the cut: the bytes stop between pieces, even while the cutter holds the sender.",
      .icon = "close",
      .group = "Cut",
      .enabled = [](const app::App& a) -> std::optional<std::string> {
        if (!a.cut.sending) return "No cut is being sent";
        return std::nullopt;
      },
      .agents = false,
      .effect = reg::Effect::Machine,
  }.act([](app::App& a) {
    // This only asks the task to stop. The sending state isn't cleared here, so the cut still
    // counts as being sent right after the command returns. The test keeps an empty state from
    // being dereferenced.
    if (a.cut.sending) a.cut.sending->task.request_cancel();
  }));
  specs.push_back(Spec{
      .id = "cut.chart",
      .label = "Print the cutter chart",
      .help = "RIP the cutter calibration chart (marks, a 100 mm square, circles, a cross, a ruler) for the printer's "
              "cutter, as a job: its PRN for PrintExp and its cut.",
      .icon = "target",
      .group = "Cut",
      .words = {"calibration", "test cut", "square"},
      .examples = {Node::table({{"qr", Node::boolean(true)}})},
      .params = schema::Schema::object().prop("qr", schema::Schema::flag(), "The QR code beside mark 1 (on unless false)"),
      .enabled = [](const app::App& a) -> std::optional<std::string> {
        // The first reason that applies is the one shown, so a running RIP hides a missing
        // printer, and a missing printer hides a cutter problem. The cutter's own text is passed
        // on unchanged.
        if (a.rip_task) return "A RIP is running";
        if (!a.printer_path) return "Choose a printer first";
        if (const auto* why = std::get_if<std::string>(&a.cutter)) return *why;
        return std::nullopt;
      },
      .action = [](app::App& a, const reg::Call& call) -> reg::ActResult {
        const Node* qr = param(call, "qr");
        // Only an explicit boolean false leaves the QR code out; a missing value or one of another
        // kind counts as true. A returned reason means the RIP didn't start.
        if (auto why = a.start_chart_rip(qr && qr->is_bool() ? qr->as_bool() : true, a.ui())) return reg::Failure{*why};
        return Node();
      },
      .agents = false,
      .effect = reg::Effect::Machine,
  });
  specs.push_back(Spec{
      .id = "cut.open",
      .label = "Open cut file…",
      .help = "Open a cut file (HP-GL .plt, GP-GL, DM/PL, CAMM-GL) on the Cut tab: its paths, its time, and sending it "
              "again.",
      .icon = "folder_open",
      .group = "Cut",
      .words = {"plt", "hpgl", "gpgl", "inspect"},
      .examples = {Node::table({{"path", Node::string("out/prn/DEMO.plt")}})},
      .params = schema::Schema::object().prop("path", schema::Schema::text(), "The cut file; without it, the window asks"),
      .action = [](app::App& a, const reg::Call& call) -> reg::ActResult {
        // Used both for a path given in the call and for the answer to the file question. The
        // question keeps a copy until it is answered, so it holds a pointer to the app, which has
        // to outlive the question.
        const auto open = [self = &a](const fs::path& path) {
          // The subject and the request to fit the view are set before the tab is shown, so the
          // Cut tab opens on the new file. The file itself isn't read in this function.
          self->cut.subject.value = cut::Subject::File{path};
          self->cut.fit = true;
          self->show_workspace(app::Tab::Cut, self->ui());
        };
        if (auto path = path_param(call)) {
          open(*path);
          return Node();
        }
        // Only a call without a path gets here. It needs a person to answer, so window_only has
        // its say before any question is put up.
        if (auto refused = window_only(call)) return reg::Failure{*refused};
        kit::FileQuestion q;
        q.title = "Open cut file";
        q.filters = {{"Cut file", {"plt", "hpgl", "hpg", "gpgl", "dmpl", "camm", "txt"}}};
        a.dialogs.ask(std::move(q), a.workflow != nullptr, open);
        return Node();
      },
      .effect = reg::Effect::View,
  });
  specs.push_back(Spec{
      .id = "cut.simulate",
      .label = "Play the simulation",
      .help = "Play the cut as the simulator times it, or pause it; with `at`, show it that far through.",
      .icon = "play",
      .group = "Cut",
      .chords = {"P"},
      .words = {"playback", "preview", "time"},
      .examples = {Node::table({{"at", Node::f64(0.5)}})},
      .params = schema::Schema::object().prop("at", schema::Schema::number(0, 1), "How far through, 0 to 1 (paused there)"),
      .enabled = [](const app::App& a) -> std::optional<std::string> {
        const cut::Worked* w = worked(a);
        // Written as a negated "greater than" so that a NaN total is turned away along with zero
        // and negative ones.
        if (!w || !(w->sim.total_s > 0)) return "Nothing to simulate on the Cut tab";
        return std::nullopt;
      },
      .label_now = [](const app::App& a) -> std::string {
        return a.cut.playing ? "Pause the simulation" : "Play the simulation";
      },
      .action = [](app::App& a, const reg::Call& call) -> reg::ActResult {
        const cut::Worked* w = worked(a);
        const double total = w ? w->sim.total_s : 0;
        if (const Node* at = param(call, "at"); at && at->is_number()) {
          // The parameter is a fraction, while position is in the same unit as total_s. With a
          // total of 120, 0.5 gives 60, and 1.5 is clamped to 1 and gives 120. Without a worked
          // cut the total is 0, and so is the position.
          a.cut.position = total * std::clamp(at->as_double(), 0.0, 1.0);
          a.cut.playing = false;
          return Node();
        }
        // A play from the end starts over.
        if (!a.cut.playing && !(a.cut.position < total)) a.cut.position = 0;
        // Pausing leaves the position alone, so a cut paused at 45 of 120 goes on from 45, while
        // one standing at 120 has just been put back to 0.
        a.cut.playing = !a.cut.playing;
        return Node();
      },
      .effect = reg::Effect::View,
  });
  specs.push_back(Spec{
      .id = "cut.knife",
      .label = "Knife view",
      .help = "Show the drag knife on the Cut canvas: the holder's path and the blade's tip trailing it, at the first "
              "path's corner.",
      .icon = "eye",
      .group = "Cut",
      .words = {"blade", "offset", "overcut"},
      .checked = [](const app::App& a, const Node&) { return a.cut.knife; },
      .effect = reg::Effect::View,
  }.act([](app::App& a) {
    a.cut.knife = !a.cut.knife;
    // The view is fitted again on switching the knife view off as well as on, because the two
    // views frame different things.
    a.cut.fit = true;
  }));
  // Switching the simulator on works no machine; a send through it marks the job cut.
  specs.push_back(Spec{
      .id = "cut.simulator",
      .label = "Simulate (no cutter)",
      .help = "Send to Tavelon's simulator instead of the cutter: it times the cut and plays it on the canvas, and a "
              "job it cuts is marked cut.",
      .group = "Cut",
      .words = {"simulator", "preview"},
      .examples = {Node::table({{"pace", Node::f64(0.1)}})},
      .params = schema::Schema::object().prop("pace", schema::Schema::number(0, 10),
                                              "Real seconds per simulated second while sending (0: at once)"),
      .checked = [](const app::App& a, const Node&) { return a.cut.simulate; },
      .action = [](app::App& a, const reg::Call& call) -> reg::ActResult {
        // Giving a pace always switches the simulator on, so repeating the call doesn't switch it
        // off again. At a pace of 0.1, a cut simulated at 120 seconds takes about 12 real seconds
        // to send. Without a pace the command is a plain toggle and the last pace is kept.
        if (const Node* pace = param(call, "pace"); pace && pace->is_number()) {
          a.cut.simulate = true;
          a.cut.pace = pace->as_double();
        } else {
          a.cut.simulate = !a.cut.simulate;
        }
        return Node();
      },
      .effect = reg::Effect::View,
  });
  specs.push_back(Spec{
      .id = "cut.cutter",
      .label = "Choose the cutter",
      .help = "Cut this printer's jobs on another cutter from the cutter library (saved as the printer's default "
              "cutter).",
      .group = "Cut",
      .examples = {Node::table({{"cutter", Node::string("saga-expresscut-pro")}})},
      .params = schema::Schema::object()
                    .prop("cutter", schema::Schema::text(), "The cutter's id (its file's name in cutters/)")
                    .require({"cutter"}),
      .action = [](app::App& a, const reg::Call& call) -> reg::ActResult {
        const Node* id = param(call, "cutter");
        // A missing id or one that isn't a string is passed on as an empty string, which leaves
        // pick_cutter as the one place here that judges ids and words the refusal.
        if (auto why = a.pick_cutter(id && id->is_string() ? id->as_string() : std::string())) return reg::Failure{*why};
        return Node();
      },
      .effect = reg::Effect::Record,
  });
  specs.push_back(Spec{
      .id = "cut.share",
      .label = "Choose the cutter's share…",
      .help = "The folder the cutter takes its files from (the flatbed's qrplt share), saved in your cutter file.",
      .icon = "folder_open",
      .group = "Cut",
      .examples = {Node::table({{"path", Node::string("/Volumes/qrplt")}})},
      .params = schema::Schema::object().prop("path", schema::Schema::text(), "The share folder; without it, the window asks"),
      .enabled = [](const app::App& a) -> std::optional<std::string> {
        const CutterConfig* c = loaded(a.cutter);
        // The null test has to come first, since the transport is read through the pointer. A
        // cutter that didn't load and one with another kind of transport get the same reason.
        if (!c || c->transport.kind() != corvel_core::cutter::transport::TransportKind::Share)
          return "This cutter doesn't take its files from a share";
        return std::nullopt;
      },
      .action = [](app::App& a, const reg::Call& call) -> reg::ActResult {
        if (auto path = path_param(call)) {
          // With the path in the call, the caller is still there to be told, so a failed save is
          // returned as the command's failure.
          if (auto why = use_share(a, *path)) return reg::Failure{*why};
          return Node();
        }
        if (auto refused = window_only(call)) return reg::Failure{*refused};
        // Nobody waits for the answer: the window drops a command's failure.
        kit::FileQuestion q;
        q.title = "Choose the cutter's share";
        a.dialogs.ask(std::move(q), a.workflow != nullptr, [self = &a](const fs::path& p) { (void)use_share(*self, p); });
        return Node();
      },
      .effect = reg::Effect::Record,
  });
  specs.push_back(Spec{
      .id = "cut.piece_file",
      .label = "Choose a piece's cut file…",
      .help = "Cut an artwork on the CutContour layer of a DXF (or SVG or PDF) drawn over it at its natural size.",
      .icon = "folder_open",
      .group = "Cut",
      .examples = {Node::table({{"item", Node::integer(0)}, {"path", Node::string("art/logo-cut.dxf")}})},
      .params = schema::Schema::object()
                    .prop("item", schema::Schema::whole(0), "Its place in the artwork list, from 0")
                    .prop("path", schema::Schema::text(), "The cut file; without it, the window asks")
                    .require({"item"}),
      .action = [](app::App& a, const reg::Call& call) -> reg::ActResult {
        const int64_t item = item_param(call);
        // Reads the list's size each time it is called, so the same test serves now and when the
        // question is answered later. With three artworks, 0 to 2 pass. The sign is tested before
        // the cast, which would turn -1 into a huge unsigned number.
        const auto valid = [self = &a](int64_t i) { return i >= 0 && static_cast<uint64_t>(i) < self->layout.items.size(); };
        std::optional<fs::path> path = path_param(call);
        if (!path) {
          if (auto refused = window_only(call)) return reg::Failure{*refused};
          kit::FileQuestion q;
          q.title = "Choose a piece's cut file";
          q.filters = {{"Cut lines", {"dxf", "svg", "pdf"}}};
          // The list may have changed by the time the person answers.
          a.dialogs.ask(std::move(q), a.workflow != nullptr, [self = &a, item, valid](const fs::path& p) {
            if (valid(item)) use_cut_file(*self, static_cast<size_t>(item), p);
          });
        } else if (valid(item)) {
          use_cut_file(a, static_cast<size_t>(item), *path);
        }
        // An item that was missing or not a whole number is reported as -1 here, because
        // item_param has already folded those cases together.
        if (!valid(item)) return reg::Failure{fmt::format("There's no artwork {} in the list ({} there)", item, a.layout.items.size())};
        return Node();
      },
      .effect = reg::Effect::Edit,
  });
  specs.push_back(Spec{
      .id = "cut.calibrate",
      .label = "Calibrate the cutter…",
      .help = "The calibration wizard's cutter steps: print the chart, cut it, measure the square, check the circles, "
              "the cross and the marks.",
      .icon = "target",
      .group = "Cut",
      .effect = reg::Effect::View,
  }.act([](app::App& a, const reg::Call& call) -> reg::ActResult {
    // Refusing comes first so that a refused call leaves the preferences open and the window as it
    // was.
    if (auto refused = window_only(call)) return reg::Failure{*refused};
    close_preferences(a);
    a.open_cutter_wizard();
    return Node();
  }));
  // The job commands that act on a job's cut come right after the Cut group.
  add_job_cuts(specs);
}

}  // namespace corvel_gui::commands
