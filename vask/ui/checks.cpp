#include "vask/ui/checks.hpp"

#include "vask/theme/tokens.hpp"

namespace vask_ui::checks {

using vask_toolkit::Vec2;

void paint_check_glyph(vask_toolkit::Painter& painter, const vask_toolkit::Rect& rect, bool mixed,
                       vask_toolkit::Color color) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  const float inset = t.space[1];
  const float l = rect.min.x + inset, r = rect.max.x - inset;
  const float top = rect.min.y + inset, b = rect.max.y - inset;
  const float m = (top + b) / 2;
  const float width = t.space[0];
  // A zero width or an invisible colour leaves the path unstroked.
  const vask_toolkit::Stroke stroke = width > 0 && color.a != 0 ? vask_toolkit::Stroke{width, color}
                                                                : vask_toolkit::Stroke{};
  if (mixed) {
    painter.line({Vec2{l, m}, Vec2{r, m}}, stroke);
  } else {
    painter.line({Vec2{l, m}, Vec2{(l + r) / 2, b}, Vec2{r, top}}, stroke);
  }
}

}  // namespace vask_ui::checks
