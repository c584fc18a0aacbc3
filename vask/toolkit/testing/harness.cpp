/*
 * Feeds a Context synthetic frames: events and settings gather between calls until run() moves
 * them into one RawInput and draws.
 */
#include "vask/toolkit/testing/harness.hpp"

namespace vask_toolkit::testing {

Harness::Harness(Vec2 size, float pixels_per_point) : size_(size), ppp_(pixels_per_point) {
  ctx_.enable_a11y(true);
}

void Harness::key(Key k, Modifiers mods) {
  push(event::Key{k, true, false, mods});
  push(event::Key{k, false, false, mods});
}

FrameResult Harness::run() {
  time_ += dt_;
  RawInput in;
  in.screen_size = size_;
  in.pixels_per_point = ppp_;
  in.time = time_;
  in.modifiers = mods_;
  in.focused = window_focused_;
  in.events = std::move(pending_);
  // A moved-from vector's contents are unspecified; clearing it keeps old events out of the next
  // frame.
  pending_.clear();
  FrameResult r;
  r.output = ctx_.run(std::move(in), [this](Context& c) {
    if (ctx_ui_) ctx_ui_(c);
    if (ui_) c.show_root(ui_);
  });
  return r;
}

// The first frame runs before the limit is tested, so even a max of 0 gives one.
FrameResult Harness::run_until_still(int max) {
  FrameResult r = run();
  for (int i = 1; i < max && r.output.repaint_delay == 0; ++i) r = run();
  return r;
}

}  // namespace vask_toolkit::testing
