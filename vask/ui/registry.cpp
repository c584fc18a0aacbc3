#include "vask/ui/registry.hpp"

namespace vask_ui::registry {

thread_local Guarded<RectEntry> RECTS;
thread_local Guarded<HandleEntry> HANDLES;
thread_local Guarded<CountEntry> COUNTS;

void publish_rect(std::string_view name, const vask_toolkit::Rect& rect) {
  RECTS.with([&](auto& list) { list.push_back({std::string(name), rect}); });
}

void publish_handle(std::string_view name, vask_toolkit::Vec2 point) {
  auto shared = std::make_shared<const std::string>(name);
  HANDLES.with([&](auto& list) { list.push_back({std::move(shared), point}); });
}

void publish_count(std::string_view name, double value) {
  COUNTS.with([&](auto& list) { list.push_back({std::string(name), value}); });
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
