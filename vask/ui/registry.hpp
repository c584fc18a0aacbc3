// vask/ui/registry.hpp: where the widgets of a frame ended up, by name.
//
//   RECTS, HANDLES, COUNTS   three per-thread lists of named rectangles, points and numbers,
//                            in publication order; a name may appear more than once
//   publish_rect/handle/count  append one element (the name is copied)
//   publish_both             a widget's rectangle, and its centre as the handle
//   clear_handles            empties all three (handles, rectangles, counts), keeping their
//                            storage; the application calls it at the start of each frame
//   FrameList                such a list: what clear empties stays built, so a frame that
//                            publishes what the last one did writes into the same room
//   latest_handle            the newest handle of a name: a later publication wins
//
// Names are an area and a name joined by a colon ("dialog:ok", "menu:" and a menu's name).
// Each list has a single-owner borrow flag: touching a list from inside an access to the same
// list is a programming error and stops the program.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vask/toolkit/types.hpp"

namespace vask_ui::registry {

struct RectEntry {
  std::string name;
  vask_toolkit::Rect rect;
};
struct HandleEntry {
  std::shared_ptr<const std::string> name;
  vask_toolkit::Vec2 point;
};
struct CountEntry {
  std::string name;
  double value = 0;
};

// The elements of a list in publication order. Cleared elements are kept (past size()), and
// next() hands the first of them out again as the caller's to overwrite.
template <typename T>
class FrameList {
 public:
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return items_.capacity(); }
  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  T& back() { return items_[size_ - 1]; }
  const T& back() const { return items_[size_ - 1]; }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.begin() + static_cast<std::ptrdiff_t>(size_); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.begin() + static_cast<std::ptrdiff_t>(size_); }
  auto rbegin() { return std::make_reverse_iterator(end()); }
  auto rend() { return std::make_reverse_iterator(begin()); }
  auto rbegin() const { return std::make_reverse_iterator(end()); }
  auto rend() const { return std::make_reverse_iterator(begin()); }

  void clear() { size_ = 0; }
  void push_back(T value) { next() = std::move(value); }
  // The next element, as an earlier frame left it (or new): the caller sets every field.
  T& next() {
    if (size_ == items_.size()) items_.emplace_back();
    return items_[size_++];
  }

 private:
  std::vector<T> items_;
  size_t size_ = 0;
};

// A list that one access at a time may borrow.
template <typename T>
class Guarded {
 public:
  template <typename F>
  decltype(auto) with(F&& fn) {
    if (busy_) std::abort();  // re-entered while being changed
    busy_ = true;
    struct Release {
      bool& flag;
      ~Release() { flag = false; }
    } release{busy_};
    return fn(items_);
  }

 private:
  FrameList<T> items_;
  bool busy_ = false;
};

extern thread_local Guarded<RectEntry> RECTS;
extern thread_local Guarded<HandleEntry> HANDLES;
extern thread_local Guarded<CountEntry> COUNTS;

void publish_rect(std::string_view name, const vask_toolkit::Rect& rect);
void publish_handle(std::string_view name, vask_toolkit::Vec2 point);
void publish_count(std::string_view name, double value);
void publish_both(std::string_view name, const vask_toolkit::Rect& rect);
void clear_handles();

std::optional<vask_toolkit::Vec2> latest_handle(std::string_view name);

}  // namespace vask_ui::registry
