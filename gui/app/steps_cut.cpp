// The Cut tab's workflow steps: the cutter or simulator, the worked cut, sending it and
// waiting for it, the job's cut state and file, playback, the knife view, a job's cut and
// the cutter chart. Commands run by id, as an agent would run them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "gui/app/app.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/commands/registry.hpp"

namespace corvel_gui::app {

namespace fs = std::filesystem;
namespace out = vask_workflow::outcome;
namespace cc = corvel_core::cutter;
using vask_base::Node;
using vask_workflow::StepOutcome;
using workflow::Kind;
using workflow::Step;

namespace {

// Carries out the steps that own_step passes on, mostly by running registered commands or
// expanding into a button click, then reading the shared cut state. A cut has to be worked out
// before it can be counted or sent, so those steps wait while cut.worked is empty or work is under
// way. Sending notes how many sends are done, clicks, and leaves wait-cut to notice that the
// number has risen. The checks on a job's cut and its files read what that send left behind. These
// tables are indexed by enum value and must keep the enums' order.
constexpr std::string_view kKindNames[] = {"FileOut", "Share", "RawTcp", "Serial", "OsQueue", "Simulator"};
constexpr std::string_view kCutWords[] = {"planned", "written", "sent", "cut", "failed"};

// Gives null both when the variant holds something else and when its pointer is empty. The result
// is borrowed: it lasts only while the shared configuration is held elsewhere, so don't keep it
// across a change of cutter.
const cc::config::CutterConfig* loaded_cutter(const corvel_core::pipeline::Cutter& c) {
  const auto* p = std::get_if<std::shared_ptr<const cc::config::CutterConfig>>(&c);
  return p && *p ? p->get() : nullptr;
}

// Infinity and NaN are passed to a command as an empty node, not as a number.
Node number_or_null(double v) { return std::isfinite(v) ? Node::f64(v) : Node(); }

Node one(std::string key, Node value) { return Node::table({{std::move(key), std::move(value)}}); }

}  // namespace

// Like own_step, it is called again while it answers Wait, so nothing here may block. A step that
// changes the cutter or cut goes through a command where one is used, and the command's error
// becomes the step's failure.
StepOutcome App::cut_step(const Step& s, uint32_t frames) {
  using cc::transport::TransportKind;
  // Nothing on success, else the command's error.
  auto run = [&](std::string_view id, const Node& params) -> std::optional<std::string> {
    auto r = run_command(id, params, vask_workflow::kAgent);
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    return std::nullopt;
  };
  // Points into cut.worked and is null unless a cut is worked out. Anything that replaces the
  // variant leaves it dangling, so a case that refreshes must fetch it again.
  const cut::Worked* worked = std::get_if<cut::Worked>(&cut.worked);
  switch (s.kind) {
    case Kind::CutterStep: {
      const workflow::Cutter& c = s.cutter;
      if (const auto* sim = std::get_if<workflow::Cutter::Sim>(&c.is)) {
        if (auto e = run("cut.simulator", one("pace", number_or_null(sim->pace)))) return out::Fail{*e};
        return workflow::note(fmt::format("the simulator cuts, at {} s a second", vask_base::fmt_f64(sim->pace)));
      }
      if (std::holds_alternative<workflow::Cutter::Real>(c.is)) {
        // Only the flag is cleared; the cutter already chosen stays as it is.
        cut.simulate = false;
        return out::Done{};
      }
      if (const auto* id = std::get_if<workflow::Cutter::Id>(&c.is)) {
        if (auto e = run("cut.cutter", one("cutter", Node::string(id->id)))) return out::Fail{*e};
        // The command can succeed without a configuration being loaded, so the variant is looked
        // at again, and its text alternative is then the failure.
        if (const auto* config = loaded_cutter(cutter)) return workflow::note("cutting with " + config->caps.name);
        return out::Fail{std::get<std::string>(cutter)};
      }
      const auto& share = std::get<workflow::Cutter::Share>(c.is);
      std::error_code ec;
      // The system's own text of a failure, as every file error reads.
      const fs::path folder = fs::absolute(share.path, ec);
      if (ec) return out::Fail{vask_base::io_error(ec.value())};
      fs::create_directories(folder, ec);
      if (ec) return out::Fail{vask_base::io_error(ec.value())};
      if (auto e = run("cut.share", one("path", Node::string(folder.string())))) return out::Fail{*e};
      return workflow::note("the share is " + folder.string());
    }
    case Kind::ExpectCutOps: {
      // Off the Cut tab nothing works the cut out again after a change: an outcome of an older
      // cut key is worked out anew before it is counted (the same key starts nothing).
      cut_refresh(ui());
      if (std::holds_alternative<std::monostate>(cut.worked) || cut.working || cut.sending) return out::Wait{};
      if (const auto* refusal = std::get_if<std::string>(&cut.worked)) return out::Fail{"nothing to cut: " + *refusal};
      const cut::Worked& now = std::get<cut::Worked>(cut.worked);  // the refresh may have replaced it
      return workflow::holds(now.plan.ops.size() == s.count,
                             fmt::format("{} paths on {} page(s), {:.1f} s", now.plan.ops.size(),
                                         now.plan.pages.size(), now.sim.total_s),
                             "wrong number of cut paths");
    }
    case Kind::SendCut: {
      // Besides a missing or unfinished cut, the first two frames also wait, so the button to be
      // clicked has been drawn.
      if (std::holds_alternative<std::monostate>(cut.worked) || cut.sending || cut.working || frames < 2)
        return out::Wait{};
      std::optional<std::string_view> label;
      const auto* config = loaded_cutter(cutter);
      std::optional<TransportKind> kind;
      if (config) kind = config->transport.kind();
      // The simulate flag goes first: with it set, even a cutter on a serial port gets the
      // simulate button. Without it, only the simulator, file and share transports get a label;
      // the rest, and no cutter, fail below, so this step starts no real machine.
      if (cut.simulate || kind == TransportKind::Simulator) label = "Simulate cut";
      else if (kind == TransportKind::FileOut || kind == TransportKind::Share) label = "Write cut file";
      if (!label) {
        const std::string shown =
            kind ? fmt::format("Some({})", kKindNames[static_cast<size_t>(*kind)]) : std::string("None");
        return out::Fail{fmt::format(
            "send-cut goes only to the simulator, a file or a share, not {}: `cutter sim` first", shown)};
      }
      // Must be noted before the click is played, or a quick send could be counted already and
      // wait-cut would report that nothing was sent.
      send_mark = cut.sends_done;
      fmt::print("driver:   send-cut \u2192 {}\n", *label);
      std::fflush(stdout);
      return out::Expand{{fmt::format("click {} 1", workflow::quoted(*label)), "wait-cut"}};
    }
    case Kind::WaitCut: {
      if (frames < 2 || cut.sending) return out::Wait{};
      // A count above the mark means a send has ended, well or badly: with a mark of 2, a count of
      // 3 is the new one, and send_error tells which way it went.
      if (cut.sends_done > send_mark) {
        if (!cut.send_error) return workflow::note(status);
        return out::Fail{"the cut failed: " + *cut.send_error};
      }
      const auto* config = loaded_cutter(cutter);
      const bool write = !cut.simulate && config &&
                         (config->transport.kind() == TransportKind::FileOut ||
                          config->transport.kind() == TransportKind::Share);
      // The click led to no send, so the same check that guards sending is asked for its reason,
      // in the form that fits the write or simulate button.
      if (auto refused = cut_can_send(write)) return out::Fail{"no cut was sent: " + *refused};
      return out::Fail{"no cut was sent"};
    }
    case Kind::ExpectCut: {
      refresh_queue_now();
      std::optional<std::string> word;
      for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
        if (it->job != s.text) continue;
        if (it->cut_status) word = std::string(kCutWords[static_cast<size_t>(*it->cut_status)]);
        // Stops at the job's last entry even if that has no cut state, so an older entry's state
        // is never reported for it.
        break;
      }
      const std::string shown = word ? fmt::format("Some({})", vask_base::quoted(*word)) : std::string("None");
      return workflow::holds(word == s.text2, fmt::format("job {}'s cut is {}", s.text, shown),
                             "the cut in the wrong state");
    }
    case Kind::ExpectCutFile: {
      // The receipt stays from the last send that went through; a later one that failed wrote nothing.
      if (!cut.receipt || cut.send_error) return out::Fail{"nothing was written"};
      std::string code;
      if (worked && worked->job) code = worked->job->code;
      std::vector<std::string> names;
      // Holds only if at least one file was written, each still exists, and each name starts with
      // the job's code. With no code known, the name isn't tested.
      bool fits = !cut.receipt->written.empty();
      for (const fs::path& p : cut.receipt->written) {
        names.push_back(file_name(p));
        std::error_code ec;
        if (!fs::exists(p, ec)) fits = false;
        if (!code.empty() && !names.back().starts_with(code)) fits = false;
      }
      return workflow::holds(fits, fmt::format("wrote {}", fmt::join(names, ", ")),
                             "the cut file isn't there under the job's code");
    }
    case Kind::CutAt: {
      // The command takes the fraction of the way through; the step is given seconds.
      double at = 0;
      // Caught before the clamp, which would turn infinity into 1; number_or_null then hands it on
      // as an empty node.
      if (!std::isfinite(s.x)) at = s.x;
      else if (worked && worked->sim.total_s > 0) at = std::clamp(s.x / worked->sim.total_s, 0.0, 1.0);
      if (auto e = run("cut.simulate", one("at", number_or_null(at)))) return out::Fail{*e};
      return out::Done{};
    }
    case Kind::Knife:
      // The command is told nothing about the state wanted, so it is run only when the view
      // differs from it.
      if (cut.knife == s.on) return out::Done{};
      if (auto e = run("cut.knife", Node::table())) return out::Fail{*e};
      return out::Done{};
    case Kind::CutJob:
      if (frames == 0) {
        refresh_queue_now();
        // Opened on the first call only; later calls just let frames pass until the count is 5, as
        // Tab and Reopen do.
        if (auto refused = cut_open_job(s.text, ui())) return out::Fail{*refused};
      }
      if (frames >= 5) return out::Done{};
      return out::Wait{};
    case Kind::CutChart:
      if (auto refused = start_chart_rip(s.on, ui())) return out::Fail{*refused};
      // Finishes as soon as the rip has started; a workflow that needs the chart must wait in a
      // later step.
      return workflow::note("ripping the cutter chart");
    default:
      // Reached by a kind that neither switch has a case for, so a newly added kind fails when run
      // until it gets one.
      return out::Fail{"this step isn't one of Tavelon's"};
  }
}

}  // namespace corvel_gui::app
