// vask/ui/registry.hpp: where the widgets of a frame ended up, by name.
//
//   RECTS, HANDLES, COUNTS   three per-thread lists of named rectangles, points and numbers,
//                            in publication order; a name may appear more than once
//   publish_rect/handle/count  append one element (the name is copied)
//   publish_both             a widget's rectangle, and its centre as the handle
//   clear_handles            empties all three (handles, rectangles, counts), keeping their
//                            storage; the application calls it at the start of each frame
//   latest_handle            the newest handle of a name: a later publication wins
//
// Names are an area and a name joined by a colon ("dialog:ok", "menu:" and a menu's name).
// Each list has a single-owner borrow flag: touching a list from inside an access to the same
// list is a programming error and stops the program.
#pragma once

#include <cstdlib>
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
  std::vector<T> items_;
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
