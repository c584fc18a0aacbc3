// vask/toolkit/input.hpp: what a frame receives.
//
//   Event       one input event: keys, text, pointer, wheel, zoom, touch, clipboard,
//               accessibility actions, window focus
//   RawInput    one frame's input as the window (or a test) gives it: screen size, pixels
//               per point, time, ordered events, dropped and hovered files
//   InputState  the frame's input as widgets read it: pointer, buttons and keys held, the
//               event list with removal (a consumed key press reaches no later widget)
//
// Positions are in UI points. Time is seconds since an arbitrary start, injected by tests.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vask/toolkit/id.hpp"
#include "vask/toolkit/keys.hpp"
#include "vask/toolkit/types.hpp"

namespace vask_toolkit {

enum class PointerButton : uint8_t { Primary, Secondary, Middle, Extra1, Extra2 };
inline constexpr size_t kPointerButtons = 5;

enum class TouchPhase : uint8_t { Start, Move, End, Cancel };

enum class A11yAction : uint8_t { Click, Focus, Blur, SetValue, ScrollIntoView, Expand, Collapse };

// What a wheel delta counts: points, wheel lines or pages.
enum class ScrollUnit : uint8_t { Point, Line, Page };

namespace event {
struct Key {
  vask_toolkit::Key key;
  bool pressed = true;
  bool repeat = false;
  Modifiers modifiers;
};
struct Text {
  std::string text;
};
struct PointerMoved {
  Vec2 pos;
};
struct PointerButton {
  Vec2 pos;
  vask_toolkit::PointerButton button = vask_toolkit::PointerButton::Primary;
  bool pressed = true;
  Modifiers modifiers;
};
struct PointerGone {};
// A wheel or two-finger scroll as the platform reports it. With the command modifier held
// it zooms (InputState::zoom_delta) instead of scrolling.
struct Scroll {
  Vec2 delta;
  ScrollUnit unit = ScrollUnit::Point;
  Modifiers modifiers;
  Scroll() = default;
  Scroll(Vec2 d, ScrollUnit u = ScrollUnit::Point, Modifiers m = {}) : delta(d), unit(u), modifiers(m) {}
};
struct Zoom {
  float factor = 1;
};
struct Touch {
  uint64_t id = 0;
  TouchPhase phase = TouchPhase::Start;
  Vec2 pos;
  float force = 0;
};
struct Copy {};
struct Cut {};
struct Paste {
  std::string text;
};
struct A11y {
  Id target;
  A11yAction action = A11yAction::Click;
  std::string value;  // SetValue
};
struct WindowFocused {
  bool focused = true;
};
}  // namespace event

using Event = std::variant<event::Key, event::Text, event::PointerMoved, event::PointerButton,
                           event::PointerGone, event::Scroll, event::Zoom, event::Touch,
                           event::Copy, event::Cut, event::Paste, event::A11y,
                           event::WindowFocused>;

struct RawInput {
  Vec2 screen_size{800, 600};  // in points
  float pixels_per_point = 1;
  double time = 0;             // seconds
  std::vector<Event> events;
  std::vector<std::filesystem::path> dropped_files;
  std::vector<std::filesystem::path> hovered_files;  // empty on X11 (it reports none)
  Modifiers modifiers;                               // held at the end of the frame
  bool focused = true;
  std::optional<bool> maximized;                     // the window's, when a window reports it
};

// How wheel input turns into points and zoom.
struct InputOptions {
  float line_scroll_size = 40;           // points per wheel line
  float scroll_zoom_speed = 1.0f / 200;  // zoom = e^(points × speed) for a command-wheel
};

// Two or more fingers down: how far they spread since the last frame.
struct MultiTouch {
  size_t touches = 0;
  float zoom_delta = 1;  // ratio of their mean distance from their centre, now to before
};

class InputState {
 public:
  // Called by the context at the start of every pass.
  void begin_pass(const RawInput& raw, double previous_time, bool keep_events);

  double time() const { return time_; }
  float dt() const { return dt_; }
  float pixels_per_point() const { return pixels_per_point_; }
  Rect screen_rect() const { return Rect({0, 0}, screen_size_); }
  const Modifiers& modifiers() const { return modifiers_; }
  // Whether the window is maximised; nothing when no window reported it this frame.
  std::optional<bool> maximized() const { return maximized_; }

  // Pointer
  std::optional<Vec2> pointer() const { return pointer_; }
  bool button_down(PointerButton b) const { return down_[static_cast<size_t>(b)]; }
  bool any_button_down() const;
  bool button_pressed(PointerButton b) const;   // a press event this frame
  bool button_released(PointerButton b) const;  // a release event this frame
  // How far the pointer moved this frame (zero when it was unknown before or now).
  Vec2 pointer_delta() const { return pointer_delta_; }
  // Plain wheel scrolling of this frame in points; command-wheel events are not in it.
  Vec2 scroll_delta() const { return scroll_; }
  // Pinch factors times the command-wheel zoom of this frame; 1 = no zoom.
  float zoom_delta() const { return zoom_; }
  // A wheel delta in points; a page is `page_height` points.
  Vec2 scroll_points(const event::Scroll& s, float page_height) const;
  const InputOptions& options() const { return options_; }
  InputOptions& options_mut() { return options_; }
  std::optional<MultiTouch> multi_touch() const { return multi_touch_; }
  // Seconds since the pointer last moved (for tooltips' show rule).
  double pointer_still_for() const { return time_ - last_move_time_; }
  const std::vector<event::Touch>& touches() const { return touches_; }

  // Keys
  bool key_down(Key k) const { return keys_down_[static_cast<size_t>(k)]; }
  bool key_pressed(Key k) const;  // a press (or repeat) event still in the list

  // Events in arrival order; consume_* remove them so later readers never see them.
  const std::vector<Event>& events() const { return events_; }
  std::vector<Event>& events_mut() { return events_; }
  // Removes the first press of `key` with modifiers matching `mods`, and the text it typed;
  // true when one was found.
  bool consume_key(Modifiers mods, Key key);
  // The same for the key press at `index` of the event list; false when there is none.
  bool consume_key_at(size_t index);
  // Removes every event for which pred holds; returns how many. Text and pastes removed leave
  // ImGui's queue too, so no field drawn later in the frame types them.
  template <typename Pred>
  size_t remove_events(Pred pred) {
    size_t before = events_.size();
    std::erase_if(events_, [&](const Event& e) {
      if (!pred(e)) return false;
      if (const auto* t = std::get_if<event::Text>(&e); t && text_removed_hook_)
        text_removed_hook_(consumed_user_, t->text, false);
      if (const auto* p = std::get_if<event::Paste>(&e); p && text_removed_hook_)
        text_removed_hook_(consumed_user_, p->text, true);
      return true;
    });
    return before - events_.size();
  }

  const std::vector<std::filesystem::path>& dropped_files() const { return dropped_; }
  const std::vector<std::filesystem::path>& hovered_files() const { return hovered_; }

  // The hook the context sets so a consumed key leaves ImGui's key state too.
  void set_key_consumed_hook(void (*hook)(void*, Key, const std::string&), void* user) {
    consumed_hook_ = hook;
    consumed_user_ = user;
  }
  // The same user's hook for text or a paste (`paste`) taken out of the list (remove_events).
  void set_text_removed_hook(void (*hook)(void*, const std::string&, bool paste)) { text_removed_hook_ = hook; }

 private:
  double time_ = 0, last_move_time_ = 0;
  float dt_ = 1.0f / 60;
  float pixels_per_point_ = 1;
  Vec2 screen_size_;
  Modifiers modifiers_;
  std::optional<bool> maximized_;
  std::optional<Vec2> pointer_;
  Vec2 pointer_delta_;
  std::array<bool, kPointerButtons> down_{};
  InputOptions options_;
  std::optional<MultiTouch> multi_touch_;
  Vec2 scroll_;
  float zoom_ = 1;
  std::vector<event::Touch> touches_;
  std::array<bool, kKeyCount> keys_down_{};
  std::vector<Event> events_;
  std::vector<std::filesystem::path> dropped_, hovered_;
  void (*consumed_hook_)(void*, Key, const std::string&) = nullptr;
  void (*text_removed_hook_)(void*, const std::string&, bool) = nullptr;
  void* consumed_user_ = nullptr;
};

}  // namespace vask_toolkit
