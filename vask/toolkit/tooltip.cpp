#include "vask/toolkit/tooltip.hpp"

#include <cmath>

#include "vask/toolkit/internal/context_impl.hpp"

namespace vask_toolkit {

Rect show_tooltip(Context& ctx, Id widget, std::string_view text, const Frame& frame,
                  FunctionRef<void(Ui&)> contents) {
  Context::Impl& m = ctx.impl();
  m.tooltip_shown = true;
  const Vec2 pointer = m.input.pointer().value_or(Vec2{});
  const LayerId layer = LayerId::tooltip();
  const Id tip = widget.with("tooltip");
  const Rect screen = ctx.screen_rect();
  // Placed inside the window at the size it took last pass; a new size re-runs the pass.
  const Id size_key = tip.with("size");
  const Vec2 last = ctx.temp<Vec2>(size_key).value_or(Vec2{});
  const Vec2 at = inside(screen, pointer + Vec2{12, 16}, last, pointer.y - 4);
  auto entry = [&]() -> LayerEntry* {
    for (LayerEntry& l : m.layers)
      if (l.layer == layer) return &l;
    return nullptr;
  };
  const std::optional<Rect> before = entry() ? std::optional(entry()->rect) : std::nullopt;
  // As wide as the window: the contents keep their own width wherever the tip goes.
  Ui ui(ctx, layer, tip, Rect(at, {at.x + screen.width(), std::max(screen.max.y, at.y)}));
  const Rect shown = frame.show(ui, contents);
  if (std::abs(shown.width() - last.x) > 0.5f || std::abs(shown.height() - last.y) > 0.5f) {
    ctx.insert_temp(size_key, shown.size());
    ctx.request_discard("tooltip size");
  }
  // The hit area is what the tooltip covers, never the room it was offered (the Ui registered
  // that room): a press below and right of a tooltip in the pass it still shows would hit nothing.
  entry()->rect = before ? before->union_with(shown) : shown;
  if (Node* n = ctx.a11y_node(tip, {})) {
    n->role = Role::Tooltip;
    n->label.assign(text);
    n->bounds = shown;
  }
  return shown;
}

Node* a11y_node_mut(Context& ctx, Id id) {
  Context::Impl& m = ctx.impl();
  if (!m.a11y_on || !m.tree) return nullptr;
  const size_t* at = m.tree_index.find(id);
  return at ? &m.tree->nodes[*at].second : nullptr;
}

}  // namespace vask_toolkit
