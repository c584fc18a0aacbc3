/*
 * Plays a script by editing the raw input before the toolkit sees it. Each frame, drive charges
 * the time, removes the person's events and then settles, finishes or hands the current line to
 * step, which ends in pass, fail, expand or another frame of waiting. pass moves position_ on and
 * sets phase 7, a short countdown that lets the interface react before the next line starts.
 * phase_, target_ and their neighbours carry a step from frame to frame. pass and fail fill
 * report_, write_report puts it on disk, and finished_ with outcome_ keeps on_exit from judging a
 * finished run again.
 */
#include "vask/workflow/driver.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "vask/base/json.hpp"
#include "vask/base/number.hpp"

namespace vask_workflow::driver {

namespace {

using vask_toolkit::PointerButton;
namespace ev = vask_toolkit::event;
namespace st = script::step;

// A steady clock isn't moved by changes of the system time, so limits hold. Its zero is arbitrary:
// use differences of two readings.
double steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The user's own keyboard and pointer, kept out of a scripted frame. Gestures (touches and
// pinches) pass, as the clipboard and accessibility requests do.
bool is_real_input(const vask_toolkit::Event& e) {
  // A focus change counts as the person's input too: drive sets raw.focused to true, and a
  // WindowFocused{false} left in the list would contradict it.
  return std::holds_alternative<ev::Text>(e) || std::holds_alternative<ev::Key>(e) ||
         std::holds_alternative<ev::PointerMoved>(e) || std::holds_alternative<ev::PointerButton>(e) ||
         std::holds_alternative<ev::PointerGone>(e) || std::holds_alternative<ev::Scroll>(e) ||
         std::holds_alternative<ev::WindowFocused>(e);
}

// A path holding a NUL names no file: the system would be handed the text before the NUL.
bool file_exists(const std::filesystem::path& p) {
  if (p.native().find('\0') != std::string::npos) return false;
  std::error_code ec;
  // With an error code the call doesn't throw: a path that can't be examined counts as missing,
  // and the step fails with a message.
  return std::filesystem::exists(p, ec);
}

}  // namespace

// Owned jointly by the UI thread and the hold thread. `stop` is touched under `mu`, so the wake-up
// can't slip in between the thread's test and its wait.
struct Workflow::HoldStop {
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
};

// An empty clock is replaced by steady_seconds. The times set here are taken again at the first
// drive, but serve the report of a run that quits before it.
Workflow::Workflow(std::string name, std::filesystem::path report_path, std::vector<script::Line> lines,
                   std::string_view product, tree::TreeCapture capture, Platform& platform, Clock clock)
    : name_(std::move(name)),
      report_path_(std::move(report_path)),
      lines_(std::move(lines)),
      product_(product),
      capture_(std::move(capture)),
      platform_(platform),
      clock_(clock ? std::move(clock) : Clock(steady_seconds)) {
  started_ = step_started_ = now();
}

// Destroying a std::thread that is still joinable ends the process, so the hold thread is joined
// first.
Workflow::~Workflow() { stop_hold_thread(); }

bool Workflow::current_is_hold() const {
  const script::Line* l = current();
  return l && std::holds_alternative<st::Hold>(l->step);
}

void Workflow::exit_process(int status) { platform_.exit(status); }

// The filter has to run before the step: the text, keys and clicks a step adds are of the same
// kinds and would be erased with the person's own.
void Workflow::drive(vask_toolkit::Context& ctx, vask_toolkit::RawInput& raw, App& app) {
  // What the program does before its first frame (a layout read, a RIP started, the fonts
  // built) is no step's time: a slow build would spend the first step's limit on it.
  if (!std::exchange(driven_, true)) started_ = step_started_ = last_drive_ = now();
  const double t = now();
  // A frame of 1.5 s charges 0.5, so 30 of them charge 15 s instead of 45. The lower bound keeps a
  // clock that steps back from lowering the sum.
  step_charged_ += std::clamp(t - last_drive_, 0.0, kFrameCharge);
  last_drive_ = t;
  // A finished run keeps the user out too, also one that ended at a hold.
  if (!current_is_hold() || finished_) {
    raw.focused = true;
    std::erase_if(raw.events, is_real_input);
    // Replaced, not cleared: modifiers a script holds must reach the toolkit in each frame until
    // they are let go.
    raw.modifiers = held_modifiers_;
  }
  // fail exits from its screenshot callback. If none has come after 5 s, the process ends here
  // without the picture.
  if (quit_when_done && failed_at_ && now() - *failed_at_ > 5) exit_process(1);
  if (!finished_) {
    // Read before the settling phase, so a dialog that opens just after its step passed still
    // fails the run. The report then names the line after that step.
    const bool asked = std::exchange(unanswered(), false);
    if (asked) {
      fail("a file dialog opened with no `answer` queued for it");
    } else if (phase_ == 7) {
      // The test precedes the countdown. From 2, the first frame leaves 1, the second sets phase 0
      // and the third runs the next step.
      if (phase_count_ < 2) phase_ = 0;
      if (phase_count_ > 0) --phase_count_;
    } else if (position_ >= lines_.size()) {
      // An empty entry becomes the blank line at the end of the written report, so a passed run
      // has one entry more than its steps.
      report_.emplace_back();
      // A report that can't be written is told on stderr and leaves the outcome as it is.
      if (auto e = write_report("PASSED"))
        std::fprintf(stderr, "driver: the report %s can't be written: %s\n", report_path_.c_str(), e->c_str());
      finished_ = true;
      outcome_ = Outcome::Passed;
      if (quit_when_done) exit_process(0);
    } else {
      // Frame keeps a reference to this list, so it must outlive the call of step.
      const std::vector<Control> controls = capture_.controls();
      Frame f{ctx, raw, app, controls};
      step(f);
    }
  }
  // Asked again because the step may have ended a hold or made one current: the thread stops or
  // starts in this same frame.
  if (!current_is_hold() || finished_) {
    stop_hold_thread();
    if (finished_) return;
    // Steps advance only when drive is called, so an unfinished run must keep asking for frames or
    // an idle window would stall it.
    ctx.request_repaint();
  } else {
    wake_while_holding(ctx);
  }
}

void Workflow::stop_hold_thread() {
  if (!hold_stop_) return;
  {
    // The lock must be released before the join: the thread needs the mutex to come out of its
    // wait.
    std::lock_guard lock(hold_stop_->mu);
    hold_stop_->stop = true;
  }
  hold_stop_->cv.notify_all();
  if (hold_thread_.joinable()) hold_thread_.join();
  hold_stop_.reset();
}

void Workflow::wake_while_holding(vask_toolkit::Context& ctx) {
  ctx.request_repaint_after(0.25);
  if (hold_stop_) return;
  auto stop = std::make_shared<HoldStop>();
  // If no thread can be started, hold_stop_ stays empty: the hold goes on with the timed repaint
  // above, and the next frame tries again.
  try {
    // The thread only asks for repaints, which the context takes from any thread; it is
    // joined before the run (and so the context it was given) goes.
    hold_thread_ = std::thread([stop, &ctx] {
      std::unique_lock lock(stop->mu);
      // A timeout gives false and asks for a repaint; a set `stop` gives true and ends the loop. A
      // spurious wake-up does neither.
      while (!stop->cv.wait_for(lock, std::chrono::milliseconds(250), [&] { return stop->stop; }))
        ctx.request_repaint();
    });
    // Linux refuses a name longer than 15 bytes, so the thread would go unnamed; it keeps the
    // part that fits.
    pthread_setname_np(hold_thread_.native_handle(), std::string(kHoldThreadName).substr(0, 15).c_str());
    hold_stop_ = stop;
  } catch (const std::system_error&) {
  }
}

// Needs a current line; drive makes sure that position_ is below the number of lines.
void Workflow::step(Frame& f) {
  const script::Line& line = *current();
  // These limits lie beyond the step's own patience, so its more exact message comes first. A hold
  // of 5 s gets 15, and a wait without seconds gets 20.
  double limit = 20;
  if (auto* own = std::get_if<st::Own>(&line.step)) limit = f.app.step_limit(own->value);
  else if (auto* h = std::get_if<st::Hold>(&line.step)) limit = h->seconds + 10;
  else if (auto* w = std::get_if<st::Wait>(&line.step)) limit = std::max(20.0, w->seconds.value_or(10) + 10);
  const double el = elapsed();
  // Charged time decides, while the message gives elapsed time, which is the larger one when
  // frames are slow.
  if (step_charged_ > limit) {
    fail(fmt::format("the step was still going after {} s", static_cast<uint64_t>(el)));
    return;
  }
  // The step is copied: passing or expanding changes the lines.
  const script::Step s = line.step;
  const auto& controls = f.controls;
  // A miss isn't a failure yet: the step returns and searches again next frame, until
  // patience_out(). The message holds one {} for the quoted name and is formatted at run time.
  auto find_or_wait = [&](const std::string& name, size_t index, std::string_view message) -> std::optional<Control> {
    auto c = tree::find(controls, name, index);
    if (!c && patience_out()) fail(fmt::vformat(message, fmt::make_format_args(vask_base::quoted(name))));
    return c;
  };
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, st::Click>) {
          // From phase 2 on the saved target is used, as the click under way may itself hide or
          // disable the control.
          auto c = phase_ >= 2 && target_ ? target_ : find_or_wait(v.name, v.index, "no visible, enabled control named {}");
          if (c) click_through(f, *c, std::nullopt, PointerButton::Primary, v.clicks);
        } else if constexpr (std::is_same_v<T, st::Tap>) {
          auto c = tree::find(controls, v.name, v.index);
          if (phase_ >= 2 && target_) c = target_;
          // A control without a rectangle counts as missing, since the tap goes to its centre.
          if (!c || !c->rect) {
            if (patience_out()) fail(fmt::format("no visible, enabled control named {}", vask_base::quoted(v.name)));
            return;
          }
          target_ = c;
          tap(f, v.quick, c->rect->center());
        } else if constexpr (std::is_same_v<T, st::Press> || std::is_same_v<T, st::Focus>) {
          constexpr bool press = std::is_same_v<T, st::Press>;
          auto c = find_or_wait(v.name, 1, press ? "no control named {} to press" : "no control named {} to focus");
          if (!c) return;
          // The request names the widget by its id, so the pointer doesn't move. The step passes
          // without waiting for the effect.
          add(f, ev::A11y{vask_toolkit::Id(c->id), press ? vask_toolkit::A11yAction::Click : vask_toolkit::A11yAction::Focus, {}});
          pass("");
        } else if constexpr (std::is_same_v<T, st::KeyPress>) {
          key_step(f, v);
        } else if constexpr (std::is_same_v<T, st::Type>) {
          add(f, ev::Text{v.text});
          pass("");
        } else if constexpr (std::is_same_v<T, st::Set>) {
          set_field(f, v);
        } else if constexpr (std::is_same_v<T, st::ClickAt>) {
          auto at = f.app.screen_at(v.at.x, v.at.y);
          auto canvas = phase_ >= 2 && target_ ? target_ : tree::find(controls, "Gang sheet");
          if (!at || !canvas) {
            if (patience_out()) fail("the canvas isn't showing");
            return;
          }
          hold_modifiers(f, v.modifiers);
          click_through(f, *canvas, *at, v.button, v.clicks);
        } else if constexpr (std::is_same_v<T, st::HoverAt>) {
          // Once the pointer is there the step is done, even if the hover hid the canvas.
          if (phase_ != 0) {
            pass("");
            return;
          }
          auto at = f.app.screen_at(v.at.x, v.at.y);
          if (!at) {
            if (patience_out()) fail("the canvas isn't showing");
            return;
          }
          // Nothing in this step lets the modifiers go, so drive keeps sending them in later
          // frames.
          hold_modifiers(f, v.modifiers);
          move_pointer(f, *at);
          pointer_at_ = *at;
          phase_ = 1;
        } else if constexpr (std::is_same_v<T, st::Drag>) {
          // The ends become screen points once. Working them out each frame would bend the path if
          // the drag itself scrolled the canvas.
          if (!drag_points_) {
            auto a = f.app.screen_at(v.from.x, v.from.y), b = f.app.screen_at(v.to.x, v.to.y);
            if (a && b) drag_points_ = std::pair{*a, *b};
          }
          auto canvas = tree::find(controls, "Gang sheet");
          if (!drag_points_ || !canvas) {
            if (patience_out()) fail("the canvas isn't showing");
            return;
          }
          hold_modifiers(f, v.modifiers);
          drag(f, *canvas, v.hold, drag_points_->first, drag_points_->second);
        } else if constexpr (std::is_same_v<T, st::DragControl>) {
          auto c = dragged_ ? dragged_ : find_or_wait(v.name, 1, "no control called {} to drag");
          if (c) drag_control(f, *c, v);
        } else if constexpr (std::is_same_v<T, st::Release>) {
          if (!held_) {
            fail("nothing is held down to release");
            return;
          }
          held_ = false;
          // The button goes up while the modifiers are still down, so the program sees the drop
          // with them.
          add(f, ev::PointerButton{held_at_, PointerButton::Primary, false, held_modifiers_});
          let_go_of_modifiers(f);
          pass("");
        } else if constexpr (std::is_same_v<T, st::Drop>) {
          // Every path is checked before the first is added, so a missing file leaves nothing
          // dropped.
          for (const auto& p : v.paths) {
            if (!file_exists(p)) {
              fail(fmt::format("{} doesn't exist", p.string()));
              return;
            }
          }
          for (const auto& p : v.paths) f.raw.dropped_files.push_back(p);
          pass("");
        } else if constexpr (std::is_same_v<T, st::OpenInFinder>) {
          std::vector<std::string> paths;
          // An empty list starts as false: the loop would find nothing missing and an event
          // without files would be sent.
          bool all_there = !v.paths.empty();
          for (const auto& p : v.paths) {
            paths.push_back(p.string());
            if (!file_exists(p)) all_there = false;
          }
          if (!all_there) {
            fail(fmt::format("open-in-finder needs files that exist: {}", tree::debug_list(paths)));
            return;
          }
          if (auto e = platform_.send_open_documents(paths)) fail(fmt::format("the Apple Event wasn't sent: {}", *e));
          else pass("");
        } else if constexpr (std::is_same_v<T, st::Answer>) {
          // Only queued here, so this line must come before the step that opens the dialog.
          answers().push_back(v.path);
          pass("");
        } else if constexpr (std::is_same_v<T, st::Menu>) {
          // An error isn't final at first: the item is tried each frame for 3 s.
          if (auto e = platform_.pick_menu_item(v.name)) {
            if (elapsed() > 3) fail(*e);
          } else {
            pass("");
          }
        } else if constexpr (std::is_same_v<T, st::CloseWindow>) {
          if (auto e = platform_.close_button()) fail(*e);
          else pass("");
        } else if constexpr (std::is_same_v<T, st::Terminate>) {
          // pass comes first, because terminate may lead to on_exit before it returns, and the
          // step should be in the report by then.
          pass("");
          platform_.terminate();
        } else if constexpr (std::is_same_v<T, st::Wait>) {
          if (tree::find(controls, v.name) || tree::any_named(controls, v.name)) pass("");
          else if (elapsed() > v.seconds.value_or(10)) fail(fmt::format("{} never appeared", vask_base::quoted(v.name)));
        } else if constexpr (std::is_same_v<T, st::WaitGone>) {
          // The reverse of Wait: there one search is enough, here both must come up empty.
          if (!tree::find(controls, v.name) && !tree::any_named(controls, v.name)) pass("");
          else if (patience_out()) fail(fmt::format("{} was still there after {} s", vask_base::quoted(v.name), 10));
        } else if constexpr (std::is_same_v<T, st::Hold>) {
          if (elapsed() >= v.seconds) pass("");
        } else if constexpr (std::is_same_v<T, st::Screenshot>) {
          if (phase_ == 0) {
            // The callbacks hold their own reference, so a reply that comes after shot_ was reset
            // still writes to live memory.
            auto shot = std::make_shared<ShotState>();
            shot_ = shot;
            const std::filesystem::path path = v.path;
            platform_.screenshot(
                [shot, path](const Image& image) {
                  shot->error = save_png(image, path);
                  shot->done = true;
                },
                [shot](const std::string& why) {
                  shot->error = why;
                  shot->done = true;
                });
            phase_ = 1;
          }
          // Tested in the asking frame too, as the callback may already have run inside
          // screenshot.
          if (shot_ && shot_->done) {
            auto shot = std::move(shot_);
            if (shot->error) {
              fail(*shot->error);
            } else {
              pass("");
              // Must follow pass, which sets 2. With 4 the next step starts on the fifth frame.
              phase_count_ = 4;
            }
          }
        } else if constexpr (std::is_same_v<T, st::Expect>) {
          std::optional<uint64_t> keyboard;
          if (auto id = f.ctx.focused()) keyboard = id->value();
          // Checked anew each frame for 3 s, so an effect that needs some frames to show isn't
          // failed at once.
          CheckResult r = check_one(v.check, controls, keyboard, f.app.selected_count(), f.app.piece_count(), platform_);
          if (auto* ok = std::get_if<Passed>(&r)) pass(ok->note);
          else if (elapsed() > 3) fail(std::get<std::string>(r));
        } else if constexpr (std::is_same_v<T, st::ExpectExit>) {
          // The flag stays set, so quitting during a later line is expected as well.
          expects_exit_ = true;
          pass("");
        } else if constexpr (std::is_same_v<T, st::Run>) {
          auto r = f.app.run_command(v.id, v.params, kAgent);
          if (auto* e = std::get_if<std::string>(&r)) {
            fail(fmt::format("{}: {}", v.id, *e));
            return;
          }
          std::string note = vask_base::write_json(std::get<vask_base::Node>(r), vask_base::JsonStyle::Compact);
          // An empty table says nothing and gets no note; a reply of 3 is reported as (3).
          pass(note == "{}" ? "" : note);
        } else if constexpr (std::is_same_v<T, st::Own>) {
          step_own(f, v);
        }
      },
      s);
}

void Workflow::step_own(Frame& f, const st::Own& own) {
  // frames_ is the number of earlier waits of this step, 0 on the first call; pass and expand
  // clear it.
  StepOutcome o = f.app.own_step(own.value, elapsed(), frames_);
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, outcome::Done>) pass(v.note);
        else if constexpr (std::is_same_v<T, outcome::Wait>) ++frames_;
        else if constexpr (std::is_same_v<T, outcome::Expand>) expand(v.lines, f.app);
        else if constexpr (std::is_same_v<T, outcome::End>) end_script(v.note);
        else fail(v.message);
      },
      o);
}

void Workflow::end_script(std::string_view note) {
  const size_t left = lines_.size() - position_ - 1;
  if (left == 0) {
    pass(note);
    return;
  }
  pass(note.empty() ? fmt::format("the script ends here; {} steps left unplayed", left)
                    : fmt::format("{}; {} steps left unplayed", note, left));
  // pass has already moved position_ on, so the current line stays and what follows is dropped. At
  // the first of three lines, two go.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(position_), lines_.end());
}

// Clears the state of one step. The pointer's place, held button, held modifiers and last press
// stay, as they outlast it.
void Workflow::pass(std::string_view note) {
  const script::Line* l = current();
  if (!l) return;
  frames_ = expansions_ = 0;
  retries_ = 0;
  report_.push_back(fmt::format("ok    {:>3}  {}{}  [{:.2f} s]", l->number, l->text,
                                note.empty() ? std::string() : fmt::format("  ({})", note), elapsed()));
  ++position_;
  phase_ = 7;
  phase_count_ = 2;
  steady_ = 0;
  target_.reset();
  slider_.reset();
  set_field_.reset();
  set_before_.reset();
  drag_points_.reset();
  shot_.reset();
  step_started_ = now();
  step_charged_ = 0;
}

void Workflow::fail(std::string_view message) {
  const script::Line* l = current();
  // Number 0 and "end" stand for a failure after the last line has passed.
  const size_t number = l ? l->number : 0;
  report_.push_back(fmt::format("FAIL  {:>3}  {}\n      {}", number, l ? l->text : "end", message));
  report_.push_back(
      fmt::format("\nControls on screen:\n  {}", fmt::join(tree::named_on_screen(capture_.controls(), 160), "\n  ")));
  if (auto e = write_report(fmt::format("FAILED at line {}", number)))
    std::fprintf(stderr, "driver: the report %s can't be written: %s\n", report_path_.c_str(), e->c_str());
  finished_ = true;
  failed_at_ = now();
  outcome_ = Outcome::Failed;
  if (quit_when_done) {
    // The suffix is added to the whole name, so run.txt gives run.txt.fail.png.
    std::filesystem::path shot = report_path_;
    shot += ".fail.png";
    platform_.screenshot(
        [this, shot](const Image& image) {
          (void)save_png(image, shot);
          exit_process(1);
        },
        [this](const std::string&) { exit_process(1); });
  }
}

void Workflow::expand(const std::vector<std::string>& texts, App& app) {
  if (texts.empty()) {
    pass("");
    return;
  }
  // pass clears the count, so this is the 65th expansion with no step passed in between.
  if (++expansions_ > 64) {
    fail("the step keeps turning into other steps");
    return;
  }
  auto parsed = script::parse(fmt::format("{}", fmt::join(texts, "\n")), &app);
  if (auto* e = std::get_if<std::string>(&parsed)) {
    fail(fmt::format("it became a step that doesn't read: {}", *e));
    return;
  }
  auto fresh = std::get<std::vector<script::Line>>(std::move(parsed));
  const script::Line here = lines_[position_];
  for (auto& l : fresh) {
    // New lines keep the number and text of the line they came from, so the report leads back to
    // the script.
    l.number = here.number;
    l.text = fmt::format("{}  \u25B8 {}", here.text, l.text);
  }
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(position_));
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(position_), std::make_move_iterator(fresh.begin()),
                std::make_move_iterator(fresh.end()));
  frames_ = 0;
  // Phase 0 instead of 7: the first new line runs on the next frame without settling, and with
  // fresh time.
  phase_ = 0;
  step_started_ = now();
  step_charged_ = 0;
}

std::optional<std::string> Workflow::write_report(std::string_view outcome) {
  std::string text = fmt::format("{} workflow {}\n{} after {:.1f} s\n\n", product_, name_, outcome, now() - started_);
  text += fmt::format("{}", fmt::join(report_, "\n"));
  text += "\n";
  std::ofstream out(report_path_, std::ios::binary | std::ios::trunc);
  if (!out) return std::string("it can't be opened");
  out << text;
  // Closing writes out what is still buffered, so a full disk may show only after it.
  out.close();
  if (!out) return std::string("it can't be written in full");
  return std::nullopt;
}

void Workflow::on_exit() {
  // A failure is looked at before expects_exit_, so an expected quit can't turn it into a pass.
  if (outcome_ == Outcome::Failed) {
    if (quit_when_done) exit_process(1);
    return;
  }
  if (finished_) return;
  if (expects_exit_) {
    // The spaces fill the number column, which keeps the text in line with the other entries.
    report_.push_back("ok         the app quit, as expected");
    if (auto e = write_report("PASSED"))
      std::fprintf(stderr, "driver: the report %s can't be written: %s\n", report_path_.c_str(), e->c_str());
    outcome_ = Outcome::Passed;
    finished_ = true;
    return;
  }
  const script::Line* l = current();
  const size_t number = l ? l->number : 0;
  report_.push_back(fmt::format("FAIL  {:>3}  {}\n      the app quit before the script expected it to", number,
                                l ? l->text : "end"));
  if (auto e = write_report(fmt::format("FAILED at line {}", number)))
    std::fprintf(stderr, "driver: the report %s can't be written: %s\n", report_path_.c_str(), e->c_str());
  outcome_ = Outcome::Failed;
  finished_ = true;
  if (quit_when_done) exit_process(1);
}

}  // namespace vask_workflow::driver
