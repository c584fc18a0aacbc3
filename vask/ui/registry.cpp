#include "vask/ui/registry.hpp"

namespace vask_ui::registry {

thread_local Guarded<RectEntry> RECTS;
thread_local Guarded<HandleEntry> HANDLES;
thread_local Guarded<CountEntry> COUNTS;

void publish_rect(std::string_view name, const vask_toolkit::Rect& rect) {
  RECTS.with([&](auto& list) {
    RectEntry& e = list.next();
    e.name.assign(name);
    e.rect = rect;
  });
}

void publish_handle(std::string_view name, vask_toolkit::Vec2 point) {
  HANDLES.with([&](auto& list) {
    HandleEntry& e = list.next();
    // The shared copy is made afresh only when someone still holds the last one; else the
    // text goes into it (made without const, so it may be written).
    if (e.name && e.name.use_count() == 1)
      const_cast<std::string&>(*e.name).assign(name);
    else
      e.name = std::make_shared<std::string>(name);
    e.point = point;
  });
}

void publish_count(std::string_view name, double value) {
  COUNTS.with([&](auto& list) {
    CountEntry& e = list.next();
    e.name.assign(name);
    e.value = value;
  });
}

void publish_both(std::string_view name, const vask_toolkit::Rect& rect) {
  publish_handle(name, rect.center());
  publish_rect(name, rect);
}

void clear_handles() {
  HANDLES.with([](auto& list) { list.clear(); });
  RECTS.with([](auto& list) { list.clear(); });
  COUNTS.with([](auto& list) { list.clear(); });
}

std::optional<vask_toolkit::Vec2> latest_handle(std::string_view name) {
  return HANDLES.with([&](auto& list) -> std::optional<vask_toolkit::Vec2> {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if (*it->name == name) return it->point;
    return std::nullopt;
  });
}

}  // namespace vask_ui::registry
