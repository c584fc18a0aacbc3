// vask/ui/kit_test_util.hpp: what the widget tests of the kit share: tokens in force for a
// test, the registry's newest entries by name, and the shapes a call painted and their texts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::testing {

// The tokens every painter uses until the object goes.
class TokensInForce {
 public:
  explicit TokensInForce(const vask_theme::Tokens& t) { vask_theme::PANEL_TOKENS = t; }
  ~TokensInForce() { vask_theme::PANEL_TOKENS.reset(); }
  TokensInForce(const TokensInForce&) = delete;
  TokensInForce& operator=(const TokensInForce&) = delete;
};

inline std::optional<vask_toolkit::Rect> latest_rect(std::string_view name) {
  return registry::RECTS.with([&](auto& items) -> std::optional<vask_toolkit::Rect> {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      if (it->name == name) return it->rect;
    return std::nullopt;
  });
}

// The shapes `fn` added to the scope's layer.
inline std::vector<vask_toolkit::ClippedShape> painted_by(vask_toolkit::Ui& ui, const std::function<void()>& fn) {
  const vask_toolkit::Painter p = ui.painter();
  const size_t first = p.shape_count();
  fn();
  return p.shapes_since(first);
}

template <typename S>
std::vector<S> shapes_of(const std::vector<vask_toolkit::ClippedShape>& shapes) {
  std::vector<S> out;
  for (const auto& s : shapes)
    if (const S* x = std::get_if<S>(&s.shape)) out.push_back(*x);
  return out;
}

// The shadows whose clip cuts them inside `screen` (a hard edge where a soft one should fade
// out): each as far as it reaches, its box moved, spread and blurred.
inline std::vector<vask_toolkit::Rect> cut_shadows(const std::vector<vask_toolkit::ClippedShape>& shapes,
                                                   const vask_toolkit::Rect& screen) {
  std::vector<vask_toolkit::Rect> out;
  for (const auto& s : shapes)
    if (const auto* x = std::get_if<vask_toolkit::shape::ShadowShape>(&s.shape)) {
      const vask_toolkit::Rect reach =
          x->rect.translate(x->shadow.offset).expand(x->shadow.spread + x->shadow.blur).intersect(screen);
      const bool whole = s.clip.min.x <= reach.min.x && s.clip.min.y <= reach.min.y && reach.max.x <= s.clip.max.x &&
                         reach.max.y <= s.clip.max.y;
      if (!whole) out.push_back(reach);
    }
  return out;
}

// The texts of the shapes, in drawing order.
inline std::vector<std::string> texts(const std::vector<vask_toolkit::ClippedShape>& shapes) {
  std::vector<std::string> out;
  for (const auto& s : shapes_of<vask_toolkit::shape::Text>(shapes)) out.push_back(s.galley->text());
  return out;
}

inline vask_toolkit::Color tk(vask_theme::Color c) { return vask_toolkit::Color::premultiplied(c.r, c.g, c.b, c.a); }

// A bevel in colours of its own, so a test can tell its passes apart.
inline vask_theme::Tokens with_bevel(vask_theme::Tokens t) {
  vask_theme::Bevel b;
  b.width = 1;
  b.highlight = {255, 0, 0, 255};
  b.light = {0, 255, 0, 255};
  b.shadow = {128, 128, 0, 255};
  b.dark_shadow = {0, 0, 255, 255};
  t.borders.bevel = b;
  return t;
}

// Whether the bevel among `shapes` (painted with with_bevel) is the pressed one: its outer
// pass shows the highlight along the bottom edge then. Absent when no bevel was painted.
inline std::optional<bool> bevel_pressed(const std::vector<vask_toolkit::ClippedShape>& shapes) {
  const vask_toolkit::Color red = vask_toolkit::Color::rgb(255, 0, 0), blue = vask_toolkit::Color::rgb(0, 0, 255);
  std::optional<bool> pressed;
  float lowest = -1e9f;
  for (const auto& p : shapes_of<vask_toolkit::shape::Path>(shapes)) {
    if (p.points.size() != 2 || (p.stroke.color != red && p.stroke.color != blue)) continue;
    const float y = (p.points[0].y + p.points[1].y) / 2;
    if (y > lowest) {
      lowest = y;
      pressed = p.stroke.color == red;
    }
  }
  return pressed;
}

}  // namespace vask_ui::testing
