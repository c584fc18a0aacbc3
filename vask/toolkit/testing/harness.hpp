// vask/toolkit/testing/harness.hpp: frames without a window, for tests and benchmarks.
//
// A Harness owns a Context and runs frames at a given size (points) and pixels per point,
// with events and a clock that the test controls. Each run returns the frame's output: the
// accessibility tree (always on here), the cursor, the copied text and the window commands.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vask/toolkit/context.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_toolkit::testing {

struct FrameResult {
  FullOutput output;
  const TreeUpdate& tree() const { return *output.platform.a11y; }
  CursorIcon cursor() const { return output.platform.cursor; }
  const std::optional<std::string>& clipboard() const { return output.platform.copied_text; }
  const std::vector<ViewportCommand>& commands() const { return output.platform.commands; }
};

class Harness {
 public:
  explicit Harness(Vec2 size = {800, 600}, float pixels_per_point = 1);

  Context& ctx() { return ctx_; }
  // What every frame draws; the Ui covers the whole screen.
  void set_ui(std::function<void(Ui&)> ui) { ui_ = std::move(ui); }
  // What every frame runs on the context itself (several layers, say).
  void set_context_ui(std::function<void(Context&)> ui) { ctx_ui_ = std::move(ui); }

  // Events for the next frame
  void push(Event e) { pending_.push_back(std::move(e)); }
  void move_to(Vec2 pos) { push(event::PointerMoved{pos}); }
  void press(Vec2 pos, PointerButton b = PointerButton::Primary) { push(event::PointerButton{pos, b, true, mods_}); }
  void release(Vec2 pos, PointerButton b = PointerButton::Primary) { push(event::PointerButton{pos, b, false, mods_}); }
  void click_at(Vec2 pos) { move_to(pos); press(pos); release(pos); }
  void key(Key k, Modifiers mods = {});  // press and release
  void type(std::string text) { push(event::Text{std::move(text)}); }
  void set_modifiers(Modifiers m) { mods_ = m; }
  // Whether the window has the system's keyboard focus in the next frames (on at first).
  void set_window_focused(bool on) { window_focused_ = on; }

  // The clock: each run advances it by `dt` first.
  void set_dt(double seconds) { dt_ = seconds; }
  void advance(double seconds) { time_ += seconds; }
  double time() const { return time_; }

  FrameResult run();
  // Runs frames until no repaint is asked for at once (at most `max` frames).
  FrameResult run_until_still(int max = 10);

 private:
  Context ctx_;
  Vec2 size_;
  float ppp_;
  double time_ = 0, dt_ = 1.0 / 60;
  Modifiers mods_;
  bool window_focused_ = true;
  std::vector<Event> pending_;
  std::function<void(Ui&)> ui_;
  std::function<void(Context&)> ctx_ui_;
};

}  // namespace vask_toolkit::testing
