// vask/toolkit/containers.hpp: frames, areas, popups, modals, windows, panels, scroll areas.
//
//   Frame        fill, stroke, per-corner radii, inner and outer margins, shadow around a scope
//   Area         a floating layer at an order and position
//   popup_below  a popup anchored under a widget, open while its id is the open popup
//   Modal        a layer above everything with a backdrop; a backdrop click or Escape asks
//                it to close, and nothing behind it is hovered
//   Window       a titled, framed area (a dialog in the accessibility tree)
//   SidePanel, TopBottomPanel, CentralPanel   edge panels with sizes, resizable, and separator
//                lines; the central area takes what is left. Each paints its whole frame over
//                its rectangle (a negative outer margin reaching over the neighbour); the
//                content keeps to the panel's rectangle inside the inner margin. Side panels
//                are whole points wide; separator lines lie on the row or column just before
//                the edge, over the panels
//   ScrollArea   a clipped scope with its offset kept by id; show_rows lays out only the rows
//                in view; scroll_to_rect brings a rectangle into view
//
// Each runs the contents it is given before it returns (a FunctionRef: it is not kept).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_toolkit {

struct Frame {
  Margin inner_margin;
  Margin outer_margin;
  CornerRadius corner_radius;
  Shadow shadow;
  Color fill;
  Stroke stroke;

  static Frame none() { return {}; }
  static Frame group(const Style& s);
  static Frame window(const Style& s);
  static Frame popup(const Style& s);
  static Frame side_top_panel(const Style& s);
  static Frame central_panel(const Style& s);
  // Paints the frame behind what fn adds; returns the frame's outer rectangle.
  Rect show(Ui& ui, FunctionRef<void(Ui&)> fn) const;
  // The frame's own rectangle in `space`: the outer margin taken off, so a negative one
  // reaches past `space` (over a neighbour).
  Rect within(const Rect& space) const;
  // Shadow, fill, stroke and corners of the frame's rectangle `rect`: now, or into two slots
  // reserved before the content so that they lie under it.
  void paint(Painter& p, const Rect& rect) const;
  void paint(Painter& p, ShapeIdx shadow_slot, ShapeIdx fill_slot, const Rect& rect) const;
};

// How far a shadow reaches past its shape, in whole points.
float reach(const Shadow& s);

class Area {
 public:
  explicit Area(Id id) : id_(id) {}
  Area& order(Order o) { order_ = o; return *this; }
  Area& fixed_pos(Vec2 p) { pos_ = p; return *this; }
  Area& default_size(Vec2 s) { size_ = s; return *this; }
  // A pop-up below an anchor whose top is `bottom`: kept inside the window at the size it
  // took last pass (shifted left off the right edge, flipped above the anchor at the bottom).
  Area& flip_above(float bottom) { flip_ = bottom; return *this; }
  // The shadow of the frame the area holds, when not the window's: its clip keeps room for it.
  Area& frame_shadow(const Shadow& s) { shadow_ = s; return *this; }
  // Shows the area; returns the rectangle its content used.
  Rect show(Context& ctx, FunctionRef<void(Ui&)> fn) const;
  LayerId layer() const { return {order_, id_}; }

 private:
  Id id_;
  Order order_ = Order::Middle;
  Vec2 pos_;
  Vec2 size_{300, 200};
  std::optional<float> flip_;
  std::optional<Shadow> shadow_;
};

// The place of a box of `size` wanted at `at` inside `screen`: shifted left off the right
// edge, above `flip` (its bottom there) or else up off the bottom edge, never past the top
// or left edge.
Vec2 inside(const Rect& screen, Vec2 at, Vec2 size, std::optional<float> flip = std::nullopt);

// Popups: one open at a time, remembered by id in the context's temp data.
void open_popup(Context& ctx, Id id);
void close_popup(Context& ctx);
bool is_popup_open(const Context& ctx, Id id);
// Whether an open popup was shown in the last pass.
bool any_popup_open(const Context& ctx);
// Shows the popup under `anchor` when it is open; closes on a click outside or Escape.
// Returns true when it showed.
bool popup_below(const Response& anchor, Id popup_id, FunctionRef<void(Ui&)> fn,
                 float min_width = 0);

struct ModalResponse {
  bool should_close = false;  // backdrop clicked or Escape pressed
  Rect rect;
};

class Modal {
 public:
  explicit Modal(Id id) : id_(id) {}
  Modal& backdrop(Color c) { backdrop_ = c; return *this; }
  Modal& size(Vec2 s) { size_ = s; return *this; }
  Modal& title(std::string t) { title_ = std::move(t); return *this; }
  ModalResponse show(Context& ctx, FunctionRef<void(Ui&)> fn) const;

 private:
  Id id_;
  Color backdrop_ = Color::premultiplied(0, 0, 0, 100);
  Vec2 size_{320, 160};
  std::string title_;
};

class Window {
 public:
  explicit Window(std::string title) : title_(std::move(title)) {}
  Window& default_pos(Vec2 p) { pos_ = p; return *this; }
  Window& default_size(Vec2 s) { size_ = s; return *this; }
  Window& id(Id id) { id_ = id; return *this; }
  // In place of the style's window frame.
  Window& frame(const Frame& f) { frame_ = f; return *this; }
  Rect show(Context& ctx, FunctionRef<void(Ui&)> fn) const;

 private:
  std::string title_;
  std::optional<Id> id_;
  std::optional<Frame> frame_;
  Vec2 pos_{40, 40};
  Vec2 size_{300, 200};
};

enum class Side : uint8_t { Left, Right };
enum class TopBottom : uint8_t { Top, Bottom };

class SidePanel {
 public:
  SidePanel(Side side, Id id) : side_(side), id_(id) {}
  SidePanel& default_width(float w) { width_ = w; return *this; }
  SidePanel& width_range(float lo, float hi) { min_ = lo; max_ = hi; return *this; }
  SidePanel& resizable(bool r) { resizable_ = r; return *this; }
  SidePanel& show_separator_line(bool s) { separator_ = s; return *this; }
  SidePanel& frame(Frame f) { frame_ = std::move(f); return *this; }
  // Takes its width from the context's remaining central rectangle.
  Rect show(Context& ctx, FunctionRef<void(Ui&)> fn) const;

 private:
  Side side_;
  Id id_;
  float width_ = 200, min_ = 60, max_ = 600;
  bool resizable_ = true, separator_ = true;
  std::optional<Frame> frame_;
};

class TopBottomPanel {
 public:
  TopBottomPanel(TopBottom side, Id id) : side_(side), id_(id) {}
  TopBottomPanel& exact_height(float h) { height_ = h; return *this; }
  // A band never gets thinner than this, whatever height it is given.
  TopBottomPanel& min_height(float h) { min_ = h; return *this; }
  TopBottomPanel& show_separator_line(bool s) { separator_ = s; return *this; }
  TopBottomPanel& frame(Frame f) { frame_ = std::move(f); return *this; }
  Rect show(Context& ctx, FunctionRef<void(Ui&)> fn) const;

 private:
  TopBottom side_;
  Id id_;
  float height_ = 32, min_ = 0;
  bool separator_ = true;
  std::optional<Frame> frame_;
};

class CentralPanel {
 public:
  CentralPanel& frame(Frame f) { frame_ = std::move(f); return *this; }
  Rect show(Context& ctx, FunctionRef<void(Ui&)> fn) const;

 private:
  std::optional<Frame> frame_;
};

// What is left of the screen once the edge panels of this pass took their part.
Rect available_central_rect(Context& ctx);

class ScrollArea {
 public:
  explicit ScrollArea(Id id) : id_(id) {}
  ScrollArea& max_height(float h) { max_height_ = h; return *this; }
  // On: no taller than the content (a short list), else as tall as the room allows.
  ScrollArea& shrink_to_content(bool on) { shrink_ = on; return *this; }
  // Asks the area to bring `rect` (in content coordinates from the top) into view.
  ScrollArea& scroll_to_offset(float y) { scroll_to_ = y; return *this; }
  // On: the content keeps the enclosing scope's clip (an area inset in a panel shows its rows
  // up to the panel's edges) instead of being cut at the view.
  ScrollArea& clip_to_scope(bool on) { clip_to_scope_ = on; return *this; }
  void show(Ui& ui, FunctionRef<void(Ui&)> fn) const;
  // Lays out only rows in view: fn(ui, first, last) with row indices [first, last).
  void show_rows(Ui& ui, float row_height, size_t total_rows,
                 FunctionRef<void(Ui&, size_t, size_t)> fn) const;
  float offset(const Context& ctx) const;

 private:
  Id id_;
  float max_height_ = std::numeric_limits<float>::infinity();
  std::optional<float> scroll_to_;
  bool shrink_ = false;
  bool clip_to_scope_ = false;
};

// Asks the enclosing scroll area (the innermost one) to bring `rect` into view next pass.
void scroll_to_rect(Ui& ui, const Rect& rect);

// Whether the wheel is for the scrolling area `area`, whose rectangle holds the pointer: only
// the one under the pointer that was laid out last in the previous pass (the innermost, or the
// topmost) takes it, so nested areas never scroll together. Areas call it before their content.
bool takes_wheel(Context& ctx, Id area);

}  // namespace vask_toolkit
