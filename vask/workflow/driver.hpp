// vask/workflow/driver.hpp: one running workflow script.
//
// The application hands `drive` the window's input once per frame, before the toolkit
// runs the frame. Each call takes the user's keyboard and pointer out of the frame, moves
// the current step on by at most one phase (synthetic pointer, key and text events, checks
// against the tree captured from the previous frame), enforces the time limits and keeps a
// plain-text report. The run ends when the steps run out, a step fails or the app quits.
//
//   Workflow    the run: its lines, position, report and the per-step state
//   check_one   decides one `expect` check
//   save_png    writes a screenshot in the format its extension names
//   Dropped     a file a script drops on the window
//   answers     the queue of file-dialog answers, and the flag a dialog without one sets
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "vask/toolkit/context.hpp"
#include "vask/toolkit/input.hpp"
#include "vask/workflow/app.hpp"
#include "vask/workflow/script.hpp"
#include "vask/workflow/tree.hpp"

namespace vask_workflow {

struct Dropped {
  std::filesystem::path path;
  // The whole file; a read error is thrown as vask_base::Error, never given as bytes.
  std::vector<uint8_t> bytes() const;
};

// The UI thread's queue of file-dialog answers (none: cancel) and the flag a dialog opener
// sets when it finds the queue empty.
std::deque<std::optional<std::filesystem::path>>& answers();
bool& unanswered();

namespace driver {

using script::Check;
using tree::Control;
using vask_toolkit::Modifiers;
using vask_toolkit::Vec2;

struct Passed {
  std::string note;
};
using CheckResult = std::variant<Passed, std::string>;

// `keyboard`: the id of the widget that has the keyboard, if any.
CheckResult check_one(const Check& check, const std::vector<Control>& controls,
                      std::optional<uint64_t> keyboard, uint64_t selected, uint64_t pieces,
                      Platform& platform);

// The pixels in the format `path`'s extension names (.png, .jpg/.jpeg, .webp, .tif/.tiff, any
// letter case) into `out`; the reason when no format is named or the encoder fails.
std::optional<std::string> encode_picture(const Image& image, const std::filesystem::path& path, std::string& out);
// Writes encode_picture's bytes whole to the path; an error text when nothing could be written.
std::optional<std::string> save_png(const Image& image, const std::filesystem::path& path);

enum class Outcome : uint8_t { None, Passed, Failed };

// The thread that keeps a `hold` step's window drawing.
inline constexpr std::string_view kHoldThreadName = "vask-workflow hold";

class Workflow {
 public:
  using Clock = std::function<double()>;  // monotonic seconds

  Workflow(std::string name, std::filesystem::path report_path, std::vector<script::Line> lines,
           std::string_view product, tree::TreeCapture capture, Platform& platform,
           Clock clock = {});
  ~Workflow();
  Workflow(const Workflow&) = delete;
  Workflow& operator=(const Workflow&) = delete;

  bool quit_when_done = false;

  void drive(vask_toolkit::Context& ctx, vask_toolkit::RawInput& raw, App& app);
  void on_exit();

  const std::vector<std::string>& report() const { return report_; }
  const std::filesystem::path& report_path() const { return report_path_; }
  Outcome outcome() const { return outcome_; }
  bool finished() const { return finished_; }
  size_t position() const { return position_; }
  const std::vector<script::Line>& lines() const { return lines_; }
  bool holding() const { return hold_stop_ != nullptr; }

  // Step code
  void pass(std::string_view note);
  void fail(std::string_view message);
  void expand(const std::vector<std::string>& lines, App& app);
  std::optional<std::string> write_report(std::string_view outcome);

 private:
  struct Frame {
    vask_toolkit::Context& ctx;
    vask_toolkit::RawInput& raw;
    App& app;
    const std::vector<Control>& controls;
  };

  double now() const { return clock_(); }
  double elapsed() const { return now() - step_started_; }
  bool patience_out() const { return elapsed() > 10; }
  const script::Line* current() const { return position_ < lines_.size() ? &lines_[position_] : nullptr; }
  bool current_is_hold() const;
  void step(Frame& f);
  void step_own(Frame& f, const script::step::Own& own);
  void end_script(std::string_view note);
  void exit_process(int status);
  void stop_hold_thread();
  void wake_while_holding(vask_toolkit::Context& ctx);

  // Input synthesis
  void add(Frame& f, vask_toolkit::Event e) { f.raw.events.push_back(std::move(e)); }
  void move_pointer(Frame& f, Vec2 p);
  void set_modifiers(Frame& f, Modifiers m);
  void hold_modifiers(Frame& f, Modifiers m);
  void let_go_of_modifiers(Frame& f);
  bool hovered(Frame& f, const Control& c) const;
  std::vector<std::string> hovered_names(Frame& f) const;
  void click_through(Frame& f, const Control& c, std::optional<Vec2> at,
                     vask_toolkit::PointerButton button, int clicks);
  void pointer_click(Frame& f, vask_toolkit::PointerButton button, int clicks, Vec2 at, const Control& c);
  void tap(Frame& f, bool quick, Vec2 at);
  // Both drags start so: the pointer waits at `at` until `target` is under it, then presses.
  void press_when_over(Frame& f, const Control& target, Vec2 at, std::string_view what);
  void drag(Frame& f, const Control& canvas, bool hold, Vec2 from, Vec2 to);
  void drag_control(Frame& f, const Control& c, const script::step::DragControl& s);
  void set_field(Frame& f, const script::step::Set& s);
  static constexpr uint8_t kCheckSet = 8;  // after phase 7, which settles between steps
  void pick_item(Frame& f, const Control& box, const script::step::Set& s);
  void check_set(Frame& f, const script::step::Set& s);
  void key_step(Frame& f, const script::step::KeyPress& k);
  std::optional<std::vector<vask_toolkit::Event>> clipboard_events(vask_toolkit::Key key, Modifiers m);

  std::string name_;
  std::filesystem::path report_path_;
  std::vector<script::Line> lines_;
  size_t position_ = 0;
  std::vector<std::string> report_;
  std::string product_;
  tree::TreeCapture capture_;
  Platform& platform_;
  Clock clock_;
  double started_ = 0, step_started_ = 0;
  // The step's time as its limit counts it: each frame for at most kFrameCharge seconds, so
  // that frames a loaded machine draws slowly don't spend the limit of a step that moves on
  // frame by frame (a counted wait, a click's pointer phases). On a machine that draws faster
  // it is the step's time.
  static constexpr double kFrameCharge = 0.5;
  double step_charged_ = 0, last_drive_ = 0;
  std::optional<double> failed_at_, last_press_;
  // A press this soon after the last one would make a double click of the two, or a click
  // that follows another closely, which the toolkit doesn't take as meant.
  bool pressed_too_soon() const { return last_press_ && now() - *last_press_ < vask_toolkit::kClickFollowSeconds; }
  uint8_t phase_ = 0, phase_count_ = 0, steady_ = 0;
  Vec2 pointer_at_;
  Modifiers held_modifiers_;
  bool held_ = false;
  Vec2 held_at_;
  std::optional<Control> dragged_;
  std::optional<Vec2> drag_end_;
  std::optional<std::pair<Vec2, Vec2>> drag_points_;
  uint32_t frames_ = 0, expansions_ = 0;
  uint8_t retries_ = 0;
  struct HoldStop;
  std::shared_ptr<HoldStop> hold_stop_;
  std::thread hold_thread_;
  bool expects_exit_ = false, finished_ = false;
  bool driven_ = false;  // the clocks start at the first frame, not while the program starts
  Outcome outcome_ = Outcome::None;
  struct ShotState {
    bool done = false;
    std::optional<std::string> error;
  };
  std::shared_ptr<ShotState> shot_;
  std::optional<Control> target_;  // the control a click goes to, once found
  std::optional<uint64_t> slider_;  // the slider a `set` step must leave holding its value
  std::optional<uint64_t> set_field_;  // the control a `set` step fills
  std::optional<double> set_before_;  // its number before, the base of a relative entry
};

}  // namespace driver
}  // namespace vask_workflow
