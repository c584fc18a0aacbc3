/*
 * Places widgets by moving a cursor through a rectangle and growing a record of the space used.
 * Allocation takes an id, advances the cursor, then hands the rectangle to the context for
 * interaction. A child scope starts from copies of its parent's state and reports back only
 * through its used rectangle, which finish_child feeds into the parent's advance.
 */
#include "vask/toolkit/ui.hpp"

#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/internal/context_impl.hpp"
#include "vask/toolkit/painter.hpp"

namespace vask_toolkit {

Ui::Ui(Context& ctx, LayerId layer, Id id, const Rect& max_rect)
    : ctx_(&ctx), layer_(layer), id_(id), style_(ctx.style_ptr()), max_rect_(max_rect),
      clip_(max_rect), cursor_(max_rect.min) {
  ctx.register_layer(layer, max_rect);
}

Ui::Ui(const Ui& parent, const Rect& max_rect, Direction dir, Id id)
    : ctx_(parent.ctx_), parent_(&parent), layer_(parent.layer_), id_(id), style_(parent.style_),
      max_rect_(max_rect), clip_(parent.clip_), cursor_(max_rect.min), dir_(dir),
      enabled_(parent.enabled_), a11y_parent_(parent.a11y_parent_) {}

// A child starts with style_owned_ false, so its first change goes through scope_style and leaves
// the shared parent style alone.
Style& Ui::style_mut() {
  if (!style_owned_) {
    style_ = ctx_->impl().scope_style(*style_);
    style_owned_ = true;
  }
  return const_cast<Style&>(*style_);
}

Vec2 Ui::available_size() const {
  return {std::max(0.0f, max_rect_.max.x - cursor_.x), std::max(0.0f, max_rect_.max.y - cursor_.y)};
}

// Moves only the cursor: space after a scope's last widget isn't in min_rect_, so the parent never
// sees it.
void Ui::add_space(float points) {
  if (dir_ == Direction::TopDown) {
    cursor_.y += points;
  } else {
    cursor_.x += points;
  }
}

// The cursor is set from the rectangle's far edge, not stepped: used.max.y 30 with a gap of 4
// gives 34, wherever it stood.
void Ui::advance(const Rect& used) {
  expand_to_include(used);
  const Vec2 gap = style_->spacing.item_spacing;
  if (dir_ == Direction::TopDown) {
    cursor_.y = used.max.y + gap.y;
  } else {
    cursor_.x = used.max.x + gap.x;
    row_height_ = std::max(row_height_, used.height());
  }
}

Rect Ui::allocate_space(Vec2 size) {
  Rect r = Rect::from_min_size(cursor_, size);
  advance(r);
  return r;
}

Response Ui::allocate_response(Vec2 size, Sense sense) {
  Id id = next_auto_id();
  ++auto_id_counter_;
  Rect r = allocate_space(size);
  return interact(r, id, sense);
}

Response Ui::allocate_rect(const Rect& rect, Sense sense) {
  Id id = next_auto_id();
  ++auto_id_counter_;
  advance(rect);
  return interact(rect, id, sense);
}

Response Ui::interact(const Rect& rect, Id id, Sense sense) {
  Response r = ctx_->interact(rect, id, sense, layer_, enabled_, clip_, a11y_parent_);
  if (ctx_->take_scroll_request(id)) scroll_to_rect(*this, rect);
  return r;
}

void Ui::expand_to_include(const Rect& rect) { min_rect_ = min_rect_.union_with(rect); }

void Ui::finish_child(const Ui& child) {
  // An untouched min_rect_ is inverted (infinite min, negative infinite max) and fails both tests,
  // so an empty child adds no gap.
  if (child.min_rect_.is_positive() || child.min_rect_.min.x <= child.min_rect_.max.x) {
    advance(child.min_rect_);
  }
}

Ui::Ui(const Ui& parent, LayerId layer, const Rect& max_rect, Id id) : Ui(parent, max_rect, Direction::TopDown, id) {
  layer_ = layer;
  // Replaces the inherited clip, so the parent's doesn't cut off content in the other layer.
  clip_ = max_rect;
  ctx_->register_layer(layer, max_rect);
}

Ui Ui::child(const Rect& max_rect, Direction dir, std::optional<Id> id) const {
  Id cid = id.value_or(next_auto_id());
  // An explicit id leaves the counter alone, so later siblings keep their automatic ids.
  if (!id) ++auto_id_counter_;
  return Ui(*this, max_rect, dir, cid);
}

Ui Ui::child_in_layer(LayerId layer, const Rect& max_rect, Id id) const { return Ui(*this, layer, max_rect, id); }

void Ui::set_tag(std::string name, std::any value) {
  for (auto& [n, v] : tags_) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  // The vector may reallocate here, invalidating pointers find_tag returned earlier.
  tags_.emplace_back(std::move(name), std::move(value));
}

const std::any* Ui::find_tag(std::string_view name) const {
  for (const Ui* u = this; u; u = u->parent_) {
    for (const auto& [n, v] : u->tags_)
      if (n == name) return &v;
  }
  return nullptr;
}

void Ui::set_a11y_node(const WidgetInfo& info) {
  if (!ctx_->a11y_enabled()) {
    a11y_parent_ = id_;
    return;
  }
  if (Node* n = ctx_->a11y_node(id_, a11y_parent_)) {
    n->role = info.role;
    n->label.assign(info.label.view());
    n->description.assign(info.description.view());
    n->disabled = !info.enabled;
    n->bounds = max_rect_;
  }
  // Set after the node is requested, so the node hangs under the outer parent; scopes opened
  // earlier keep the old one.
  a11y_parent_ = id_;
}

Painter Ui::painter() const { return Painter(*ctx_, layer_, clip_); }

}  // namespace vask_toolkit
