/*
 * Folds one pass's raw events into the input state that widgets query. Pointer position, held
 * buttons, held keys and touches carry over from pass to pass, while scroll, zoom, pointer
 * movement and the event list start afresh in begin_pass. The press and release queries search the
 * event list, so a key press taken out by the consume methods is unseen by whoever asks later in
 * the pass.
 */
#include "vask/toolkit/input.hpp"

#include <algorithm>
#include <cmath>

namespace vask_toolkit {

namespace {
// The mean distance from their centre of the touches in `now` that are also in `other`,
// measured at their positions in `now`.
float spread(const std::vector<event::Touch>& now, const std::vector<event::Touch>& other, size_t* count) {
  // Touches at (0,0) and (6,8) have their centre at (3,4), each 5 away, so the spread is 5.
  Vec2 sum;
  std::vector<Vec2> pts;
  for (const event::Touch& t : now) {
    if (std::none_of(other.begin(), other.end(), [&](const event::Touch& o) { return o.id == t.id; })) continue;
    pts.push_back(t.pos);
    sum += t.pos;
  }
  *count = pts.size();
  if (pts.empty()) return 0;
  Vec2 c = sum / static_cast<float>(pts.size());
  float d = 0;
  for (Vec2 p : pts) d += (p - c).length();
  return d / static_cast<float>(pts.size());
}
}  // namespace

// A page step scales both axes by the page height, sideways scrolling included.
Vec2 InputState::scroll_points(const event::Scroll& s, float page_height) const {
  switch (s.unit) {
    case ScrollUnit::Point: return s.delta;
    case ScrollUnit::Line: return s.delta * options_.line_scroll_size;
    case ScrollUnit::Page: return s.delta * page_height;
  }
  return s.delta;
}

void InputState::begin_pass(const RawInput& raw, double previous_time, bool keep_events) {
  time_ = raw.time;
  double dt = raw.time - previous_time;
  // A first pass, a clock that went back or a pause of a second or more counts as one 60 Hz frame,
  // so time-based motion doesn't jump.
  dt_ = dt > 0 && dt < 1 ? static_cast<float>(dt) : 1.0f / 60;
  pixels_per_point_ = raw.pixels_per_point > 0 ? raw.pixels_per_point : 1;
  screen_size_ = raw.screen_size;
  modifiers_ = raw.modifiers;
  maximized_ = raw.maximized;
  scroll_ = {};
  zoom_ = 1;
  events_.clear();
  dropped_.clear();
  hovered_ = raw.hovered_files;
  pointer_delta_ = {};
  const std::optional<Vec2> pointer_before = pointer_;
  const std::vector<event::Touch> touches_before = touches_;
  // Without the events the loop below does nothing: held buttons and keys stay as they were, while
  // scroll, zoom and presses aren't applied twice.
  if (keep_events) {  // a re-run pass sees the state, not the events again
    events_ = raw.events;
    dropped_ = raw.dropped_files;
  }
  for (const Event& e : events_) {
    if (auto* m = std::get_if<event::PointerMoved>(&e)) {
      if (!pointer_ || !(*pointer_ == m->pos)) last_move_time_ = time_;
      pointer_ = m->pos;
    } else if (auto* b = std::get_if<event::PointerButton>(&e)) {
      // A press at a new position counts as a move too, since no PointerMoved need come before it.
      if (!pointer_ || !(*pointer_ == b->pos)) last_move_time_ = time_;
      pointer_ = b->pos;
      down_[static_cast<size_t>(b->button)] = b->pressed;
    } else if (std::holds_alternative<event::PointerGone>(e)) {
      pointer_.reset();
      down_.fill(false);
    } else if (auto* s = std::get_if<event::Scroll>(&e)) {
      Vec2 d = scroll_points(*s, screen_size_.y);
      if (s->modifiers.command) {
        // The exponential keeps the factor positive and makes equal scrolls up and down cancel to
        // 1.
        zoom_ *= std::exp(d.y * options_.scroll_zoom_speed);
      } else {
        scroll_ += d;
      }
    } else if (auto* z = std::get_if<event::Zoom>(&e)) {
      zoom_ *= z->factor;
    } else if (auto* k = std::get_if<event::Key>(&e)) {
      keys_down_[static_cast<size_t>(k->key)] = k->pressed;
      modifiers_ = k->modifiers;
    } else if (auto* t = std::get_if<event::Touch>(&e)) {
      // Each id keeps at most one entry, its latest; a phase other than Start or Move just removes
      // it.
      std::erase_if(touches_, [&](const event::Touch& o) { return o.id == t->id; });
      if (t->phase == TouchPhase::Start || t->phase == TouchPhase::Move) touches_.push_back(*t);
    } else if (auto* f = std::get_if<event::WindowFocused>(&e)) {
      // Releases may go to another window once focus is lost, which would leave keys and buttons
      // held. No release event is added, so button_released doesn't report this.
      if (!f->focused) {
        keys_down_.fill(false);
        down_.fill(false);
      }
    }
  }
  // The net movement over the pass; zero when the pointer has just appeared or has gone.
  if (pointer_before && pointer_) pointer_delta_ = *pointer_ - *pointer_before;
  multi_touch_.reset();
  if (touches_.size() >= 2) {
    size_t n_now = 0, n_before = 0;
    // Both spreads cover only touches present before and now, so a finger joining or leaving
    // doesn't make the zoom jump. Two fingers going from 100 to 120 points apart give spreads of
    // 50 and 60, a zoom of 1.2.
    float now = spread(touches_, touches_before, &n_now);
    float before = spread(touches_before, touches_, &n_before);
    float zoom = n_now >= 2 && before > 0 && now > 0 ? now / before : 1;
    multi_touch_ = MultiTouch{touches_.size(), zoom};
  }
}

bool InputState::any_button_down() const {
  return std::any_of(down_.begin(), down_.end(), [](bool d) { return d; });
}

// Searches the events rather than the held state, so a press and release within one pass are both
// seen.
bool InputState::button_pressed(PointerButton b) const {
  return std::any_of(events_.begin(), events_.end(), [&](const Event& e) {
    auto* p = std::get_if<event::PointerButton>(&e);
    return p && p->button == b && p->pressed;
  });
}

bool InputState::button_released(PointerButton b) const {
  return std::any_of(events_.begin(), events_.end(), [&](const Event& e) {
    auto* p = std::get_if<event::PointerButton>(&e);
    return p && p->button == b && !p->pressed;
  });
}

bool InputState::key_pressed(Key k) const {
  return std::any_of(events_.begin(), events_.end(), [&](const Event& e) {
    auto* p = std::get_if<event::Key>(&e);
    return p && p->key == k && p->pressed;
  });
}

// Takes only the first matching press; further presses of the key stay for another call.
bool InputState::consume_key(Modifiers mods, Key key) {
  for (size_t i = 0; i < events_.size(); ++i) {
    auto* k = std::get_if<event::Key>(&events_[i]);
    if (k && k->key == key && k->pressed && k->modifiers.matches(mods)) return consume_key_at(i);
  }
  return false;
}

bool InputState::consume_key_at(size_t index) {
  if (index >= events_.size()) return false;
  auto* k = std::get_if<event::Key>(&events_[index]);
  if (!k || !k->pressed) return false;
  // Copied now because the erasures below invalidate k.
  const Key key = k->key;
  std::string typed;
  // Text directly after the press is taken as what that key typed and goes with it, so a consumed
  // shortcut doesn't also enter a character. It is erased before the key, while index still points
  // at the press.
  auto next = events_.begin() + static_cast<long>(index) + 1;
  if (next != events_.end()) {
    if (auto* t = std::get_if<event::Text>(&*next)) {
      typed = t->text;
      events_.erase(next);
    }
  }
  events_.erase(events_.begin() + static_cast<long>(index));
  if (consumed_hook_) consumed_hook_(consumed_user_, key, typed);
  return true;
}

}  // namespace vask_toolkit
