/*
 * Shows a row of cards that scrolls sideways, or a grid that scrolls down, inside a bordered
 * frame; the caller's draw_card fills each card. theme_browser derives the base id and paints the
 * frame, browser_frame decides whether the selected card has to be scrolled into view, and grid or
 * carousel then places the cards. What the carousel and the reveal remember between frames is kept
 * as temporary values in the context under ids made from that base id. The geometry structs do the
 * arithmetic apart from any painting.
 */
#include "vask/ui/theme_browser.hpp"

#include <algorithm>
#include <cmath>

#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/container.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/theme_picker.hpp"
#include "vask/ui/tooltip.hpp"

namespace vask_ui::theme_picker {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Vec2;
using vask_theme::Tokens;
using vask_theme::to_toolkit;

namespace {

// What the selected card was brought into view for; a change brings it into view again.
struct Seen {
  // All three fields are compared, so a new number of cards or a switch of view reveals the
  // selected card again even when the selection stays the same.
  std::optional<size_t> selected;
  size_t count = 0;
  BrowserView view = BrowserView::Carousel;
  friend bool operator==(const Seen&, const Seen&) = default;
};

tk::Id seen_id(tk::Id base) { return base.with("seen"); }
tk::Id offset_id(tk::Id base) { return base.with("offset"); }

// True once per change of what is selected (and on the first frame).
bool take_reveal(tk::Context& ctx, tk::Id base, const Seen& now) {
  const auto before = ctx.temp<Seen>(seen_id(base));
  ctx.insert_temp(seen_id(base), now);
  return !before || !(*before == now);
}

// NaN, infinite, zero and negative widths all become 0, so the geometry starts from a finite
// number.
float finite_width(float w) { return std::isfinite(w) && w > 0 ? w : 0.0f; }

// From `edge` at the outer side to clear at the inner side.
void fade(tk::Painter& p, const Rect& r, bool outer_is_left, vask_theme::Color edge) {
  tk::Mesh m;
  m.texture = tk::kNoTexture;
  const tk::Color solid = to_toolkit(edge), clear = tk::Color::premultiplied(0, 0, 0, 0);
  const tk::Color left = outer_is_left ? solid : clear, right = outer_is_left ? clear : solid;
  // Corners in the order top left, top right, bottom left, bottom right; the triangles share the
  // diagonal from 1 to 2. Colour differs only between left and right, which makes the blend purely
  // horizontal.
  m.vertices = {{r.min, {}, left}, {{r.max.x, r.min.y}, {}, right}, {{r.min.x, r.max.y}, {}, left}, {r.max, {}, right}};
  m.add_triangle(0, 1, 2);
  m.add_triangle(1, 3, 2);
  p.mesh(std::move(m));
}

// One round arrow button over the carousel; true when clicked.
bool arrow(tk::Ui& ui, const Tokens& t, tk::Id id, Vec2 centre, bool forward, std::string_view label) {
  const auto& s = t.space;
  // carousel() works out the same radius to inset the arrows from its edges; change both together.
  const float r = (s[9] + s[2]) / 2;
  const Rect square = Rect::from_center_size(centre, Vec2::splat(2 * r));
  const tk::Response resp = ui.interact(square, id, tk::Sense::click_only());
  tk::Painter p = ui.painter();
  p.circle_filled(centre, r, to_toolkit(resp.hovered ? t.hover : t.control_fill));
  p.circle_stroke(centre, r, {1, to_toolkit(t.dialog_border)});
  glyph(p, Rect::from_center_size(centre, Vec2::splat(s[7])), forward ? PickerGlyph::Next : PickerGlyph::Previous,
        to_toolkit(t.form_ink));
  // The ring is drawn outside the button, and only while the window itself has focus.
  if (resp.has_focus && tk::window_focused(ui.ctx())) p.circle_stroke(centre, r + s[0], {s[0], to_toolkit(t.form_primary)});
  if (resp.hovered) ui.ctx().set_cursor(tk::CursorIcon::PointingHand);
  container::backing_on_hover_text(resp, label);
  resp.widget_info(tk::WidgetInfo::labeled(tk::Role::Button, ui.is_enabled(), label));
  const std::string_view name = forward ? "prefs:theme_next" : "prefs:theme_previous";
  registry::publish_handle(name, centre);
  registry::publish_rect(name, square);
  return resp.clicked();
}

// The index in the id keeps the widgets of one card apart from those of the next. The clip cuts a
// card that is only partly scrolled into view.
void draw_cell(tk::Ui& ui, const Rect& cell, const Rect& clip, size_t i, float width, const DrawCard& draw_card) {
  auto child = ui.child(cell, tk::Direction::TopDown, ui.id().with("card", i));
  child.set_clip_rect(clip);
  draw_card(child, i, width);
}

void grid(tk::Ui& ui, tk::Id base, size_t count, std::optional<size_t> selected, bool reveal,
          const DrawCard& draw_card) {
  const Tokens t = Tokens::current();
  const float width = ui.available_width();
  const GridGeometry g = GridGeometry::of(t, count, width);
  // The area is no taller than its content nor than two and a half rows; an enclosing
  // scroll area's room does not limit it.
  auto holder = ui.child(Rect::from_min_size(ui.cursor(), {width, g.max_height}), tk::Direction::TopDown);
  tk::ScrollArea(base.with("grid")).max_height(g.max_height).shrink_to_content(true).show(holder, [&](tk::Ui& content) {
    const Vec2 origin = content.cursor();
    for (size_t i = 0; i < count; ++i) {
      const Rect cell = Rect::from_min_size(origin + g.cell(t, i), {g.card_width, g.card_height});
      draw_cell(content, cell, content.clip_rect(), i, g.card_width, draw_card);
      // An empty selection equals no index, so nothing scrolls then.
      if (reveal && selected == i) tk::scroll_to_rect(content, cell);
    }
    // The cells are placed by hand, so the full content height is claimed here for the scroll area
    // to know how far it can go.
    content.allocate_space({content.available_width(), g.content_height});
  });
  ui.allocate_space({width, holder.min_rect().is_positive() ? holder.min_rect().height() : 0});
}

// The order matters: the stored offset, the reveal, a horizontal wheel and the thumb are settled
// before the cards are placed. A vertical wheel and the arrows come after the cards and show in
// the next frame.
void carousel(tk::Ui& ui, tk::Id base, size_t count, std::optional<size_t> selected, bool reveal,
              const BrowserLabels& labels, const DrawCard& draw_card) {
  tk::Context& ctx = ui.ctx();
  const Tokens t = Tokens::current();
  const auto& s = t.space;
  const CarouselGeometry g = CarouselGeometry::of(t, count, ui.available_width());
  // The stored offset may be too large by now, if the view grew wider or cards went away.
  float offset = g.clamp(ctx.temp<float>(offset_id(base)).value_or(0));
  if (reveal && selected && *selected < count) offset = g.reveal(t, offset, *selected);

  const Rect area = ui.allocate_space({g.visible, g.card_height + 2 * s[5]});
  const Rect visible = area.intersect(ui.clip_rect());
  const tk::Response over = ui.interact(area, base.with("carousel"), tk::Sense::hover());
  const bool wheel_here = over.contains_pointer && tk::takes_wheel(ctx, base.with("carousel"));
  const Vec2 wheel = wheel_here ? ctx.input().scroll_delta() : Vec2{};
  // The area's own sideways scrolling: a horizontal wheel and the bar below the cards.
  if (wheel.x != 0) offset = g.clamp(offset - wheel.x);
  // Without overflow there is no bar, which also keeps the division by max_offset below from
  // meeting zero.
  if (g.max_offset > 0) {
    const float bar = ui.style().spacing.scroll_bar_width;
    // The thumb takes the share of the view that the view takes of the content, but at least s[8].
    // With 400 visible of 1000 it is 160 wide, and at offset 300 of 600 it starts 240 * 0.5 = 120
    // from the left.
    const float tw = std::max(s[8], g.visible * g.visible / g.content_width);
    const float tx = area.min.x + (g.visible - tw) * (offset / g.max_offset);
    const Rect thumb({tx, area.max.y - bar}, {tx + tw, area.max.y});
    const tk::Response tr = ui.interact(thumb, base.with("carousel", "thumb"), tk::Sense::drag_only());
    const tk::Id last_id = base.with("carousel", "thumb_last");
    if (tr.dragged) {
      // drag_delta counts from the start of the drag, so the last value is subtracted to get this
      // frame's movement. In the example above the thumb has 240 points to travel for 600 of
      // content, so each point dragged scrolls 2.5.
      const Vec2 last = ctx.temp<Vec2>(last_id).value_or(Vec2{});
      offset = g.clamp(offset + (tr.drag_delta.x - last.x) * g.max_offset / std::max(1.0f, g.visible - tw));
      ctx.insert_temp(last_id, tr.drag_delta);
    } else {
      // A leftover value would be subtracted from the first movement of the next drag and make the
      // cards jump.
      ctx.remove_temp(last_id);
    }
    ui.painter().rect_filled(thumb.shrink(2), tk::CornerRadius::same(bar / 2),
                             to_toolkit(tr.hovered || tr.dragged ? t.form_dim : t.control_border));
  }
  for (size_t i = 0; i < count; ++i) {
    const Rect cell = Rect::from_min_size({area.min.x + s[5] + i * g.pitch - offset, area.min.y + s[5]},
                                          {g.card_width, g.card_height});
    // Cards wholly outside the visible part are skipped, so draw_card isn't called for each index
    // on each frame.
    if (cell.intersects(visible)) draw_cell(ui, cell, visible, i, g.card_width, draw_card);
  }

  // Keeps the offset the cards were drawn at, to tell at the end whether a later change needs
  // another frame.
  const float shown = g.clamp(offset);
  offset = shown;
  // A vertical wheel over the carousel scrolls it sideways.
  if (wheel.y != 0) offset = g.clamp(offset - wheel.y);

  tk::Painter p = ui.painter().with_clip_rect(visible);
  // At most half the view, so the two fades never overlap.
  const float fw = std::min(s[6] + 3 * s[9], g.visible / 2);
  const float r = (s[9] + s[2]) / 2;
  const float cy = area.center().y;
  // Half a point of tolerance hides the arrow and fade when rounding leaves the offset just short
  // of an end.
  if (offset > 0.5f) {
    fade(p, Rect(area.min, {area.min.x + fw, area.max.y}), true, t.dialog_footer);
    if (arrow(ui, t, base.with("previous"), {area.min.x + s[4] + r, cy}, false, labels.previous))
      offset = g.clamp(offset - g.page());
  }
  if (offset < g.max_offset - 0.5f) {
    fade(p, Rect({area.max.x - fw, area.min.y}, area.max), false, t.dialog_footer);
    if (arrow(ui, t, base.with("next"), {area.max.x - s[4] - r, cy}, true, labels.next))
      offset = g.clamp(offset + g.page());
  }
  if (std::abs(offset - shown) > 0.1f) ctx.request_repaint();
  ctx.insert_temp(offset_id(base), offset);
  registry::publish_rect("prefs:theme_viewport", visible);
}

}  // namespace

CarouselGeometry CarouselGeometry::of(const Tokens& t, size_t count, float visible) {
  const auto& s = t.space;
  CarouselGeometry g;
  g.card_width = 5 * s[9] - s[0];
  g.card_height = theme_picker::card_height(g.card_width);
  g.pitch = g.card_width + s[4];
  // Two margins, the cards, and a gap between neighbours: each pitch includes a gap, and the one
  // after the last card is taken off again.
  g.content_width = 2 * s[5] + g.pitch * static_cast<float>(count) - s[4];
  g.visible = finite_width(visible);
  // Never below zero, which std::clamp needs of its upper bound in clamp().
  g.max_offset = std::max(g.content_width - g.visible, 0.0f);
  return g;
}

float CarouselGeometry::clamp(float offset) const {
  // std::clamp would let NaN through, and the carousel would then store it for the next frame.
  if (std::isnan(offset)) return 0;
  return std::clamp(offset, 0.0f, max_offset);
}

// Moves no further than needed to show card `k` with its margin. With pitch 100, cards 90 wide,
// margin 10, view 250 and offset 0, card 3 starts at 310 and ends at 410 with its margin, so the
// offset becomes 160. A card already in view leaves it alone.
float CarouselGeometry::reveal(const Tokens& t, float offset, size_t k) const {
  const float margin = t.space[5];
  const float left = margin + static_cast<float>(k) * pitch;
  if (left < offset + margin) {
    offset = left - margin;
  } else if (left + card_width + margin > offset + visible) {
    offset = left + card_width + margin - visible;
  }
  return clamp(offset);
}

float CarouselGeometry::page() const {
  if (!(pitch > 0)) return 0;
  // Whole cards only, and at least one: a pitch of 100 pages by 200 in a view of 250, and by 100
  // in a view of 60.
  return pitch * std::max(std::floor(visible / pitch), 1.0f);
}

GridGeometry GridGeometry::of(const Tokens& t, size_t count, float width) {
  const auto& s = t.space;
  GridGeometry g;
  // Never narrower than one point, however little room is left after margins and gaps.
  g.card_width = std::max((finite_width(width) - 2 * s[5] - 4 * s[4]) / kColumns, 1.0f);
  g.card_height = theme_picker::card_height(g.card_width);
  g.max_height = (s[4] + g.card_height) * 2.5f + s[5];
  // Rounded up, so a partly filled last row counts; no cards give no rows.
  g.rows = (count + kColumns - 1) / kColumns;
  g.content_height = s[5] + static_cast<float>(g.rows) * (g.card_height + s[4]);
  return g;
}

Vec2 GridGeometry::cell(const Tokens& t, size_t i) const {
  const auto& s = t.space;
  const auto row = static_cast<float>(i / kColumns), col = static_cast<float>(i % kColumns);
  return {s[5] + col * (card_width + s[4]), s[5] + row * (card_height + s[4])};
}

// The id depends on the enclosing Ui, so reveal_selected() must be called with a Ui of the same id
// as the one theme_browser() gets.
tk::Id browser_id(const tk::Ui& ui, std::string_view id) { return ui.id().with(id); }

// With the remembered state gone, take_reveal() answers true on the next frame although nothing
// has changed.
void reveal_selected(const tk::Ui& ui, std::string_view id) { ui.ctx().remove_temp(seen_id(browser_id(ui, id))); }

float carousel_offset(const tk::Context& ctx, tk::Id base) { return ctx.temp<float>(offset_id(base)).value_or(0); }

void browser_frame(tk::Ui& ui, tk::Id base, size_t count, BrowserView view, std::optional<size_t> selected,
                   const BrowserLabels& labels, const DrawCard& draw_card) {
  // Asked once per frame for both views, since asking also stores the new state; a second call
  // would get false.
  const bool reveal = take_reveal(ui.ctx(), base, {selected, count, view});
  if (view == BrowserView::Grid) {
    grid(ui, base, count, selected, reveal, draw_card);
  } else {
    carousel(ui, base, count, selected, reveal, labels, draw_card);
  }
}

void theme_browser(tk::Ui& ui, std::string_view id, size_t count, BrowserView view, std::optional<size_t> selected,
                   const BrowserLabels& labels, const DrawCard& draw_card) {
  const Tokens t = Tokens::current();
  const tk::Id base = browser_id(ui, id);
  const float width = finite_width(ui.available_width());
  tk::Painter p = ui.painter();
  // Holds a place beneath the cards for the frame's fill, whose height is known only once they are
  // laid out.
  const tk::ShapeIdx fill = p.add_empty();
  const Vec2 origin = ui.cursor();
  // The stroke sits on the frame's edge: the content is a point in on every side.
  auto inner = ui.child(Rect({origin.x + 1, origin.y + 1}, {origin.x + 1 + std::max(width - 2, 0.0f), ui.max_rect().max.y}),
                        tk::Direction::TopDown, base.with("frame"));
  browser_frame(inner, base, count, view, selected, labels, draw_card);
  // Measured from the content's top, one point below the origin; the 2 added below covers both
  // edges. Content ending 201 points below the origin is 200 high, and the frame 202.
  const float inner_h = inner.min_rect().is_positive() ? inner.min_rect().max.y - origin.y - 1 : 0;
  const Rect frame = Rect::from_min_size(origin, {width, inner_h + 2});
  p.set(fill, tk::shape::RectShape{frame, tk::CornerRadius::same(t.radius_md), to_toolkit(t.dialog_footer),
                                   container::one_point(t, t.border)});
  ui.allocate_space(frame.size());
}

}  // namespace vask_ui::theme_picker
