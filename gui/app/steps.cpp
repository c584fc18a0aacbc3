// The application's own workflow steps as they run, once a frame on the UI thread: the
// sheet, view, background work, jobs, dialogs and updates (the Cut tab's are steps_cut.cpp).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "gui/app/app.hpp"
#include "gui/updater/updater.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/product/text.hpp"
#include "vask/workflow/driver.hpp"

namespace corvel_gui::app {

namespace fs = std::filesystem;
namespace out = vask_workflow::outcome;
using vask_workflow::StepOutcome;
using workflow::Kind;
using workflow::Step;

namespace {

// Carries out workflow steps against the live App state and answers each call with an outcome:
// done, wait, fail, end the run, or expand into text lines such as a click or a drag to be played
// in its place. own_step is asked again on later frames while it answers Wait, so the frame count
// separates work done once from mere waiting. Acting steps change members such as layout, tab and
// media directly. Checking steps read those members, some of them against a snapshot or mark that
// an earlier step must have left. Kinds without a case here go on to cut_step.
constexpr double kPointsPerMm = 3.7795277;  // 100 %
constexpr uint32_t kSettleFrames = 5;       // tab, reopen: act, then four frames to draw

// The word is picked by the enum's numeric value, so the list must keep the order and length of
// Tab: a value past the end would read outside the array.
std::string_view tab_word(Tab t) {
  static constexpr std::string_view kWords[] = {"layout", "proof", "cut", "inspect", "jobs"};
  return kWords[static_cast<size_t>(t)];
}

// Indexed by the status value like tab_word, so a new JobStatus needs its word at the same
// position. ExpectJob lowers the word before it compares.
std::string_view job_word(corvel_core::jobs::JobStatus s) {
  static constexpr std::string_view kWords[] = {"Queued", "Ripped", "Sent", "Printed", "Failed"};
  return kWords[static_cast<size_t>(s)];
}

// The debug form of an optional text: Some("x") or None.
std::string some(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({})", vask_base::quoted(*text)) : std::string("None");
}

// No file has a NUL in its name: the system would be handed the text before it, another file.
bool names_a_file(const std::string& path) { return path.find('\0') == std::string::npos; }

// The error_code overload keeps fs::exists from throwing; a path the system can't look up counts
// as not there.
bool exists(const std::string& path) {
  std::error_code ec;
  return names_a_file(path) && fs::exists(fs::path(path), ec);
}

// The placement's on-sheet rectangle: x, y, across, along.
std::array<double, 4> placed(const corvel_core::layout::Layout& l, size_t i) {
  const auto& p = l.placements[i];
  const auto& item = l.items.at(p.item);
  // A quarter-turned item covers the sheet with its sides exchanged: 100 by 50 mm artwork turned
  // this way gives 50 across and 100 along. Without the exchange, drags would start from the wrong
  // centre or corner.
  const bool swap = p.rotation.swaps_sides();
  return {p.x_mm, p.y_mm, swap ? item.height_mm : item.width_mm, swap ? item.width_mm : item.height_mm};
}

std::string drag_line(double x0, double y0, double x1, double y1) {
  using vask_base::fmt_f64;
  return fmt::format("drag {},{} {},{}", fmt_f64(x0), fmt_f64(y0), fmt_f64(x1), fmt_f64(y1));
}

// Waits until the frame count reaches settle: with 5, counts 0 to 4 wait and 5 is done.
StepOutcome after(uint32_t frames, uint32_t settle) {
  if (frames >= settle) return out::Done{};
  return out::Wait{};
}

}  // namespace

// The pointer form of any_cast gives null for a foreign type instead of throwing, and such a step
// gets the fallback of 20.
double App::step_limit(const std::any& step) {
  if (const auto* s = std::any_cast<Step>(&step)) return workflow::limit(*s);
  return 20;
}

vask_workflow::ParseAnswer App::parse_step(const std::vector<std::string>& words) { return workflow::parse(words); }

// Lets a workflow use three fixed names for the update notice, whose real text can vary. "Update
// available" stands for whatever notice is up, while the restart and download names stand for it
// only if its click does that very thing. In every other case the text comes back unchanged and is
// clicked literally.
std::string App::click_name(std::string_view text) const {
  const bool restart = text == "Restart to update", download = text == "Download update";
  if (!restart && !download && text != "Update available") return std::string(text);
  const auto notice = update_notice();
  if (!notice) return std::string(text);
  if (restart && notice->click != UpdateNotice::Click::Restart) return std::string(text);
  if (download && notice->click != UpdateNotice::Click::Download) return std::string(text);
  return notice->text;
}

// Answers the wizard's current step the way a user would: it fills in the wizard's field, then
// expands into a click on the button that submits it. The label doubles as the verdict, since a
// branch that finds the wrong kind of input leaves it empty and the step fails.
StepOutcome App::answer(const workflow::Answer& a) {
  using workflow::Answer;
  if (!wizard) return out::Fail{"the wizard isn't open"};
  setup::WizardState& w = *wizard;
  // An index equal to the number of steps means the wizard has run through; reading steps at that
  // index would be out of bounds.
  if (w.current >= w.steps.size()) return out::Fail{"the wizard has no step left"};
  const corvel_core::wizard::Step& step = w.steps[w.current];
  std::optional<std::string> label;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        namespace wz = corvel_core::wizard;
        if constexpr (std::is_same_v<T, Answer::Yes> || std::is_same_v<T, Answer::No>) {
          // The button carries the step's own wording for yes or no, so the label is taken from
          // the step rather than fixed here.
          if (const auto* yn = std::get_if<wz::YesNo>(&step.input))
            label = std::is_same_v<T, Answer::Yes> ? yn->yes : yn->no;
        } else if constexpr (std::is_same_v<T, Answer::Done>) {
          // Done and Skip aren't matched against the kind of input; whether the step offers that
          // button only shows when the click is played.
          label = "Mark as done";
        } else if constexpr (std::is_same_v<T, Answer::Skip>) {
          label = "Skip for now";
        } else if constexpr (std::is_same_v<T, Answer::Numbers>) {
          if (std::holds_alternative<wz::Numbers>(step.input)) {
            // The values go in before the click is played, because the button submits what the
            // wizard holds at that moment.
            w.numbers = v.values;
            label = "Save answer";
          }
        } else if constexpr (std::is_same_v<T, Answer::Order>) {
          if (std::holds_alternative<wz::Order>(step.input)) {
            w.order = v.picks;
            label = "Save answer";
          }
        } else {
          // The last branch takes whatever alternative is left and reads its path, so a new kind
          // of answer needs a branch of its own above.
          if (std::holds_alternative<wz::File>(step.input)) {
            w.file = v.path;
            label = "Use this file";
          }
        }
      },
      a.is);
  if (!label) return out::Fail{fmt::format("answer {} doesn't fit step {}", workflow::debug_text(a), step.tag)};
  fmt::print("driver:   {} \u2192 {}\n", step.tag, *label);
  // Output to a pipe or file is buffered in blocks; flushing puts this line in the log before the
  // click it announces.
  std::fflush(stdout);
  return out::Expand{{fmt::format("click {} 1", workflow::quoted(*label))}};
}

// Switches on the step's kind and returns at once in each case; waiting is done by answering Wait
// and being called again. Cases that must act a single time test for frame 0.
StepOutcome App::own_step(const std::any& any, double, uint32_t frames) {
  const Step* sp = std::any_cast<Step>(&any);
  if (!sp) return out::Fail{"this step isn't one of Tavelon's"};
  const Step& s = *sp;
  // A reference, so steps that edit it change the sheet on screen, whereas Snapshot stores a copy.
  auto& l = layout;
  switch (s.kind) {
    case Kind::Wait:
      return after(frames, static_cast<uint32_t>(s.count));
    case Kind::Click:
      return out::Expand{{fmt::format("click {} 1", workflow::quoted(click_name(s.text)))}};
    case Kind::Key:
      return out::Expand{{"key " + s.text}};
    case Kind::Menu:
      return out::Expand{{"menu " + workflow::quoted(s.text)}};
    case Kind::Shot:
      return out::Expand{{"screenshot " + workflow::quoted(s.text)}};
    case Kind::DragPiece:
    case Kind::ResizePiece: {
      // The count is an index from 0, so with three placements 2 is the last valid one.
      if (s.count >= l.placements.size()) return out::Fail{fmt::format("no placement {}", s.count)};
      const auto [x, y, w, h] = placed(l, s.count);
      if (s.kind == Kind::DragPiece) {
        const double cx = x + w / 2, cy = y + h / 2;
        // Drags from the centre by the given distance: a piece at 10,20 sized 100 by 50 moved by
        // 5,-5 goes from 60,45 to 65,40.
        return out::Expand{{drag_line(cx, cy, cx + s.x, cy + s.y)}};
      }
      // Pulls the corner farthest from the origin, sideways only. For a piece at 10,20 sized 100
      // by 50 and a change of 20, the drag runs from 110,70 to 130,70; the step's y isn't used.
      return out::Expand{{drag_line(x + w, y + h, x + w + s.x, y + h)}};
    }
    case Kind::Snapshot:
      // Keeps both forms because they serve different checks: the layout gives ExpectMoved its old
      // positions, the JSON text gives ExpectSame and ExpectDiffers their comparison. Reusing a
      // name replaces the earlier snapshot.
      snapshots.insert_or_assign(s.text, std::pair{l, l.to_json(false)});
      return out::Done{};
    case Kind::ExpectSame:
    case Kind::ExpectDiffers: {
      const auto it = snapshots.find(s.text);
      if (it == snapshots.end()) return out::Fail{"no snapshot " + s.text};
      // By the written text, not by value: 0 and -0 compare equal but are written apart.
      const bool same = it->second.second == l.to_json(false);
      // One test serves both kinds: it passes when the result of the comparison is the one the
      // step asked for.
      if (same == (s.kind == Kind::ExpectSame)) return out::Done{};
      return out::Fail{fmt::format("layout is {} {}", same ? "the same as" : "different from", s.text)};
    }
    case Kind::ExpectMoved: {
      const auto it = snapshots.find(s.text);
      // The index is checked against both layouts, since pieces may have been added or removed
      // after the snapshot.
      if (it == snapshots.end() || s.count >= l.placements.size() || s.count >= it->second.first.placements.size())
        return out::Fail{"missing snapshot or placement"};
      const auto& was = it->second.first.placements[s.count];
      const auto& now = l.placements[s.count];
      const double dx = now.x_mm - was.x_mm, dy = now.y_mm - was.y_mm;
      // Each axis may be off by up to 2 mm: for an expected move of 50, 48.5 passes and 47 fails.
      return workflow::holds(std::abs(dx - s.x) <= 2 && std::abs(dy - s.y) <= 2,
                             fmt::format("placement {} moved by ({:.1f}, {:.1f}) mm", s.count, dx, dy),
                             fmt::format("expected a move of ({}, {}) mm", vask_base::fmt_f64(s.x),
                                         vask_base::fmt_f64(s.y)));
    }
    case Kind::ExpectTab:
      if (tab_word(tab) == s.text) return out::Done{};
      return out::Fail{fmt::format("tab is {}", tab_word(tab))};
    case Kind::ExpectPieces:
      return workflow::holds(l.placements.size() == s.count, fmt::format("{} pieces", l.placements.size()),
                             "wrong piece count");
    case Kind::ExpectItems:
      return workflow::holds(l.items.size() == s.count, fmt::format("{} artwork items", l.items.size()),
                             "wrong item count");
    case Kind::ExpectLength:
      return workflow::holds(std::abs(l.sheet_length_mm - s.x) <= 0.5,
                             fmt::format("sheet length {:.1f} mm", l.sheet_length_mm), "wrong sheet length");
    case Kind::Tab:
      // The switch happens on the first call only; repeating it while the frames settle would
      // start the proof or enter the Cut tab over and over.
      if (frames == 0) {
        tab = tab_named(s.text);
        refresh_queue();
        if (tab == Tab::Cut) {
          refresh_queue_now();
          cut_entered(ui());
        } else if (tab == Tab::Proof) {
          start_proof(ui());  // as the tab's button: the proof last drawn may be of an older sheet
        }
      }
      return after(frames, kSettleFrames);
    case Kind::Reopen:
      if (frames == 0) {
        refresh_queue_now();
        // This check has to come before the subtraction below, which would wrap around for an
        // empty queue or too large a count.
        if (s.count >= queue.size()) return out::Fail{"no such job"};
        // Counts back from the end of the queue: with four entries, 0 picks index 3 and 3 picks
        // index 0.
        const auto& entry = queue[queue.size() - 1 - s.count];
        if (!entry.sidecar) return out::Fail{"no such job"};
        if (!reopen_job(fs::path(*entry.sidecar), ui())) return out::Fail{"could not reopen the job"};
      }
      return after(frames, kSettleFrames);
    case Kind::Backdrop:
      // The Layout view's garment, not the proof's: that one is the saved "media.garment".
      garment = s.rgb;
      canvas.backdrop = s.rgb;
      return out::Done{};
    case Kind::Log: {
      const auto c = canvas.view_center();
      return workflow::note(fmt::format("zoom {:.4f}, view [{:.1f} {:.1f}]", canvas.camera.scale, c[0], c[1]));
    }
    case Kind::WaitIdle:
      // The first two calls wait regardless, giving work set off by the step before a chance to
      // begin and show in busy(). On the Proof tab a noted change that is still pending also
      // counts as work, even while nothing runs yet.
      if (frames < 2 || busy() || (tab == Tab::Proof && changed_at)) return out::Wait{};
      return out::Done{};
    case Kind::WaitFile:
      // A missing file is never a failure here, only a reason to wait; ExpectFile looks once and
      // fails at once.
      return exists(s.text) ? StepOutcome{out::Done{}} : StepOutcome{out::Wait{}};
    case Kind::ExpectFile:
      if (exists(s.text)) return out::Done{};
      return out::Fail{s.text + " does not exist"};
    case Kind::ExpectZoom: {
      // Turns the camera's scale into the percentage a user reads: a scale of 7.559 is 200 %. The
      // check allows one percentage point either way.
      const double pct = canvas.camera.scale / kPointsPerMm * 100;
      return workflow::holds(std::abs(pct - s.x) <= 1, fmt::format("zoom {:.1f} %", pct), "wrong zoom");
    }
    case Kind::ExpectFit: {
      const double fit = canvas.fit_zoom(l.sheet_width_mm);
      return workflow::holds(std::abs(canvas.camera.scale - fit) <= 0.001,
                             fmt::format("zoom {:.4f}, fit {:.4f}", canvas.camera.scale, fit),
                             "view is not fitted to the film width");
    }
    case Kind::ExpectJobs:
      refresh_queue_now();
      return workflow::holds(queue.size() == s.count, fmt::format("{} jobs in the log", queue.size()),
                             "wrong job count");
    case Kind::ExpectJob: {
      refresh_queue_now();
      std::optional<std::string> word;
      // Searches from the end, so a job logged more than once is judged by its last entry: Queued
      // first and Printed later gives Printed.
      for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
        if (it->job != s.text) continue;
        word = std::string(job_word(it->status));
        break;
      }
      // Only the status word is lowered, so the expected word must be given in lower case. A job
      // that isn't in the queue has no word and fails, with None in the message.
      return workflow::holds(word && vask_product::text::lower(*word) == s.text2, fmt::format("job {} is {}", s.text, some(word)),
                             "job in the wrong state");
    }
    case Kind::ExpectStatus:
      return workflow::holds(status.find(s.text) != std::string::npos,
                             fmt::format("status {}", vask_base::quoted(status)),
                             fmt::format("status doesn't say {}", vask_base::quoted(s.text)));
    case Kind::ExpectRipRunning:
      if (rip_task) return out::Done{};
      return out::Fail{"no RIP is running"};
    case Kind::ExpectHot:
      return workflow::holds(static_cast<bool>(hot_stop) == s.on,
                             fmt::format("hot folders {}", hot_stop ? hot_line : std::string("off")),
                             "hot folders in the wrong state");
    case Kind::MarkProofs:
      proof_mark = proof_count;
      return out::Done{};
    case Kind::ExpectNewProof: {
      // The counts are widened to signed 64 bits before subtracting, so a mark above the count
      // gives a negative number instead of wrapping to a huge one that would pass.
      const int64_t since = int64_t{proof_count} - int64_t{proof_mark};
      return workflow::holds(since >= 1, fmt::format("{} proof renders since the mark", since),
                             "the proof did not re-render");
    }
    case Kind::MarkInspector:
      inspector_mark = inspector_width;
      return out::Done{};
    case Kind::ExpectInspectorSame:
      return workflow::holds(std::abs(inspector_width - inspector_mark) <= 1,
                             fmt::format("inspector {:.1f} \u2192 {:.1f} px", inspector_mark, inspector_width),
                             "the inspector changed width (a row is wider than the panel)");
    case Kind::Media:
      media.white.mode = s.on ? corvel_core::config::PrintMode::ColorOnly : corvel_core::config::PrintMode::ColorAndWhite;
      engine_stale = true;
      // Stamping the change makes WaitIdle hold on the Proof tab until the stamp is cleared.
      changed_at = std::chrono::steady_clock::now();
      return out::Done{};
    case Kind::Marks:
      if (s.text == "crop") {
        l.marks.crop_marks = s.on;
      } else if (s.text == "label") {
        l.marks.label = s.on;
      } else {
        // Any word other than crop and label lands here. The offset is set to 1.5 mm whether the
        // cut marks go on or off.
        l.marks.cut = s.on;
        l.marks.cut_offset_mm = 1.5;
      }
      marks_changed();
      return out::Done{};
    case Kind::Copy: {
      std::error_code ec;
      // A name with a NUL never reaches the copy; it is given an error code of its own so that
      // both failures leave through the same message.
      if (!names_a_file(s.text) || !names_a_file(s.text2)) ec = std::make_error_code(std::errc::invalid_argument);
      else fs::copy_file(s.text, s.text2, fs::copy_options::overwrite_existing, ec);
      if (ec) return out::Fail{"copy failed: " + vask_base::io_error(ec.value())};
      return out::Done{};
    }
    case Kind::Setup:
      open_setup(false);
      return out::Done{};
    case Kind::Wizard:
      open_wizard();
      return out::Done{};
    case Kind::AnswerStep:
      return answer(s.answer);
    case Kind::ExpectStep: {
      std::optional<std::string> tag;
      // A closed or finished wizard leaves the tag empty, and an empty optional equals no text, so
      // the check then fails whatever tag was expected.
      if (wizard && wizard->current < wizard->steps.size()) tag = wizard->steps[wizard->current].tag;
      return workflow::holds(tag == s.text, fmt::format("wizard at {}", some(tag)),
                             fmt::format("the wizard isn't at {}", s.text));
    }
    case Kind::ExpectOpen: {
      std::vector<std::string> tags;
      for (const auto& p : pending) tags.push_back(vask_base::quoted(p));
      return workflow::holds(pending.size() == s.count, fmt::format("open items [{}]", fmt::join(tags, ", ")),
                             "wrong number of open calibration items");
    }
    case Kind::ExpectSetup:
      if (setup.has_value() == s.on) return out::Done{};
      return out::Fail{"setup dialog in the wrong state"};
    case Kind::Once: {
      if (exists(s.text)) {
        fmt::print("driver:   once: {} exists, stopping here\n", s.text);
        std::fflush(stdout);
        // End stops the whole run here, whereas Done would go on to the next step.
        return out::End{fmt::format("once: {} exists", s.text)};
      }
      // Without its marker a rerun would play the steps again: not being able to write it fails.
      std::ofstream marker;
      // Opening for writing creates the empty marker, whose existence is all that counts. It
      // doesn't create folders, so a missing parent folder fails the step.
      if (names_a_file(s.text)) marker.open(s.text, std::ios::binary);
      else errno = EINVAL;
      if (!marker.is_open()) {
        std::error_code ec(errno, std::generic_category());
        return out::Fail{fmt::format("once: {} can't be created: {}", s.text, ec.message())};
      }
      return out::Done{};
    }
    case Kind::UpdateStep:
      if (s.update.what == workflow::Update::What::Open) {
        updates_open = true;
        return out::Done{};
      }
      // Opening the dialog above works without an updater; checking and faking a state need one.
      if (!updater) return out::Fail{"this run has no updater"};
      if (s.update.what == workflow::Update::What::Check) {
        updater->check(true);
      } else if (!updater->fake(s.update.state)) {
        // A word the updater doesn't know changes nothing: the run would go on as if faked.
        return out::Fail{"update fake: there's no made-up state " + vask_base::quoted(s.update.state)};
      }
      return out::Done{};
    case Kind::WaitUpdate:
      // Without an updater there is nothing to settle, so the wait ends after two frames and
      // ExpectUpdate then sees the word "none".
      if (frames < 2 || (updater && !updater->settled())) return out::Wait{};
      return out::Done{};
    case Kind::ExpectUpdate: {
      const std::string word = updater ? updater->state_word() : std::string("none");
      return workflow::holds(word == s.text, "update " + word, "update in the wrong state");
    }
    case Kind::ExpectUpdateDialog:
      return workflow::holds(updates_open == s.on, fmt::format("updates dialog {}", updates_open ? "open" : "closed"),
                             "updates dialog in the wrong state");
    default:
      return cut_step(s, frames);
  }
}

}  // namespace corvel_gui::app
