#include "vask/toolkit/input.hpp"

#include <algorithm>

namespace vask_toolkit {

void InputState::begin_pass(const RawInput& raw, double previous_time, bool keep_events) {
  time_ = raw.time;
  double dt = raw.time - previous_time;
  dt_ = dt > 0 && dt < 1 ? static_cast<float>(dt) : 1.0f / 60;
  pixels_per_point_ = raw.pixels_per_point > 0 ? raw.pixels_per_point : 1;
  screen_size_ = raw.screen_size;
  modifiers_ = raw.modifiers;
  scroll_ = {};
  zoom_ = 1;
  events_.clear();
  dropped_.clear();
  hovered_ = raw.hovered_files;
  if (!keep_events) return;  // a re-run pass sees the state, not the events again
  events_ = raw.events;
  dropped_ = raw.dropped_files;
  for (const Event& e : events_) {
    if (auto* m = std::get_if<event::PointerMoved>(&e)) {
      if (!pointer_ || !(*pointer_ == m->pos)) last_move_time_ = time_;
      pointer_ = m->pos;
    } else if (auto* b = std::get_if<event::PointerButton>(&e)) {
      if (!pointer_ || !(*pointer_ == b->pos)) last_move_time_ = time_;
      pointer_ = b->pos;
      down_[static_cast<size_t>(b->button)] = b->pressed;
    } else if (std::holds_alternative<event::PointerGone>(e)) {
      pointer_.reset();
      down_.fill(false);
    } else if (auto* s = std::get_if<event::Scroll>(&e)) {
      scroll_ += s->delta;
    } else if (auto* z = std::get_if<event::Zoom>(&e)) {
      zoom_ *= z->factor;
    } else if (auto* k = std::get_if<event::Key>(&e)) {
      keys_down_[static_cast<size_t>(k->key)] = k->pressed;
      modifiers_ = k->modifiers;
    } else if (auto* t = std::get_if<event::Touch>(&e)) {
      std::erase_if(touches_, [&](const event::Touch& o) { return o.id == t->id; });
      if (t->phase == TouchPhase::Start || t->phase == TouchPhase::Move) touches_.push_back(*t);
    } else if (auto* f = std::get_if<event::WindowFocused>(&e)) {
      if (!f->focused) {
        keys_down_.fill(false);
        down_.fill(false);
      }
    }
  }
}

bool InputState::any_button_down() const {
  return std::any_of(down_.begin(), down_.end(), [](bool d) { return d; });
}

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

bool InputState::consume_key(Modifiers mods, Key key) {
  for (size_t i = 0; i < events_.size(); ++i) {
    auto* k = std::get_if<event::Key>(&events_[i]);
    if (!k || k->key != key || !k->pressed || !k->modifiers.matches(mods)) continue;
    std::string typed;
    auto next = events_.begin() + static_cast<long>(i) + 1;
    if (next != events_.end()) {
      if (auto* t = std::get_if<event::Text>(&*next)) {
        typed = t->text;
        events_.erase(next);
      }
    }
    events_.erase(events_.begin() + static_cast<long>(i));
    if (consumed_hook_) consumed_hook_(consumed_user_, key, typed);
    return true;
  }
  return false;
}

}  // namespace vask_toolkit
