// vask/toolkit/ui.hpp: a Ui is one layout scope.
//
// It places widgets from a cursor, top-down or left-to-right, within its max rectangle, and
// carries the scope's state: clip rectangle, enabled, style (copied on first change), scope
// tags (looked up outward), and the accessibility parent of the widgets in it. Child scopes
// (scope, horizontal, vertical, child) inherit all of it; what they change stays in them.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vask/toolkit/context.hpp"

namespace vask_toolkit {

class Painter;

enum class Direction : uint8_t { TopDown, LeftToRight };

class Ui {
 public:
  // A root Ui; Context::show_layer and the containers make these.
  Ui(Context& ctx, LayerId layer, Id id, const Rect& max_rect);
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;
  // Moved only while no child scope of it is open: a child points at its parent.
  Ui(Ui&&) noexcept = default;

  Context& ctx() const { return *ctx_; }
  Id id() const { return id_; }
  Id make_id(std::string_view salt) const { return id_.with(salt); }
  template <typename T>
  Id make_id(const T& salt) const { return id_.with(salt); }
  Id next_auto_id() const { return id_.with(auto_id_counter_); }
  // The next automatic id, used up: the widget after gets another.
  Id take_auto_id() { return id_.with(auto_id_counter_++); }
  LayerId layer() const { return layer_; }

  const Style& style() const { return *style_; }
  Style& style_mut();
  const Visuals& visuals() const { return style_->visuals; }
  Spacing& spacing_mut() { return style_mut().spacing; }

  Rect max_rect() const { return max_rect_; }
  Rect min_rect() const { return min_rect_; }  // what the widgets used so far
  Rect clip_rect() const { return clip_; }
  void set_clip_rect(const Rect& r) { clip_ = r; }
  Vec2 cursor() const { return cursor_; }
  void set_cursor(Vec2 c) { cursor_ = c; }
  Direction direction() const { return dir_; }
  Vec2 available_size() const;
  float available_width() const { return available_size().x; }
  bool is_enabled() const { return enabled_; }
  void disable() { enabled_ = false; }
  void set_enabled(bool on) { enabled_ = enabled_ && on; }
  bool is_visible() const { return clip_.is_positive(); }

  // Layout
  void add_space(float points);
  Rect allocate_space(Vec2 size);  // the next rectangle of at least `size`
  Response allocate_response(Vec2 size, Sense sense);
  Response allocate_rect(const Rect& rect, Sense sense);  // also advances the cursor past it
  Response interact(const Rect& rect, Id id, Sense sense);  // does not move the cursor
  // Marks `rect` as used (so the scope's min rectangle covers it) without a widget.
  void expand_to_include(const Rect& rect);

  // Child scopes. Each returns what fn returns; the parent advances past what it used.
  template <typename F>
  auto scope(F&& fn) { return child_scope(dir_, std::forward<F>(fn)); }
  template <typename F>
  auto horizontal(F&& fn) { return child_scope(Direction::LeftToRight, std::forward<F>(fn)); }
  template <typename F>
  auto vertical(F&& fn) { return child_scope(Direction::TopDown, std::forward<F>(fn)); }
  // A child scope whose id is `id` (so its widgets keep their ids when others come and go).
  template <typename F>
  auto id_scope(Id id, F&& fn) { return child_scope(dir_, std::forward<F>(fn), id); }
  // A child Ui at a given rectangle; does not move this Ui's cursor. It lives where the
  // caller keeps it (a local), and must not outlive this Ui.
  Ui child(const Rect& max_rect, Direction dir, std::optional<Id> id = {}) const;
  // A child Ui in another layer (areas, popups, tooltips).
  Ui child_in_layer(LayerId layer, const Rect& max_rect, Id id) const;

  // Scope tags: named values visible to this scope and every scope inside it.
  void set_tag(std::string name, std::any value);
  const std::any* find_tag(std::string_view name) const;
  template <typename T>
  const T* tag(std::string_view name) const {
    const std::any* a = find_tag(name);
    return a ? std::any_cast<T>(a) : nullptr;
  }

  // Accessibility: this scope becomes a node (a dialog, a group); its widgets its children.
  void set_a11y_node(const WidgetInfo& info);
  Id a11y_parent() const { return a11y_parent_; }

  // Painting in this scope's layer, clipped to its clip rectangle.
  Painter painter() const;

 private:
  Ui(const Ui& parent, const Rect& max_rect, Direction dir, Id id);
  Ui(const Ui& parent, LayerId layer, const Rect& max_rect, Id id);
  template <typename F>
  auto child_scope(Direction dir, F&& fn, std::optional<Id> id = {}) {
    Rect r(cursor_, max_rect_.max);
    Ui child(*this, r, dir, id.value_or(next_auto_id()));
    if (!id) ++auto_id_counter_;
    if constexpr (std::is_void_v<std::invoke_result_t<F, Ui&>>) {
      fn(child);
      finish_child(child);
    } else {
      auto result = fn(child);
      finish_child(child);
      return result;
    }
  }
  void finish_child(const Ui& child);
  void advance(const Rect& used);

  Context* ctx_;
  const Ui* parent_ = nullptr;
  LayerId layer_;
  Id id_;
  std::shared_ptr<const Style> style_;
  bool style_owned_ = false;
  Rect max_rect_, min_rect_ = Rect::nothing(), clip_;
  Vec2 cursor_;
  float row_height_ = 0;
  Direction dir_ = Direction::TopDown;
  bool enabled_ = true;
  mutable uint64_t auto_id_counter_ = 0;
  std::vector<std::pair<std::string, std::any>> tags_;
  Id a11y_parent_;
};

}  // namespace vask_toolkit
