// [SECTION] Index: frames, areas, popups, modals, windows, panels, scroll areas.
#include "vask/toolkit/containers.hpp"

#include <algorithm>
#include <cmath>

#include "vask/toolkit/text.hpp"
#include "vask/toolkit/widgets.hpp"

namespace vask_toolkit {

namespace {
// Surfaces that catch clicks (backdrops, popup and dialog bodies) but are no Tab stop.
constexpr Sense kSurface{true, false, false};
}  // namespace

// [SECTION] Frames

Frame Frame::group(const Style& s) {
  Frame f;
  f.inner_margin = Margin::same(6);
  f.corner_radius = s.visuals.widgets.noninteractive.corner_radius;
  f.stroke = s.visuals.widgets.noninteractive.bg_stroke;
  return f;
}
Frame Frame::window(const Style& s) {
  Frame f;
  f.inner_margin = s.spacing.window_margin;
  f.corner_radius = s.visuals.window_corner_radius;
  f.shadow = s.visuals.window_shadow;
  f.fill = s.visuals.window_fill;
  f.stroke = s.visuals.window_stroke;
  return f;
}
Frame Frame::popup(const Style& s) {
  Frame f = window(s);
  f.inner_margin = s.spacing.menu_margin;
  f.corner_radius = s.visuals.menu_corner_radius;
  f.shadow = s.visuals.popup_shadow;
  return f;
}
Frame Frame::side_top_panel(const Style& s) {
  Frame f;
  f.inner_margin = Margin{8, 8, 2, 2};
  f.fill = s.visuals.panel_fill;
  return f;
}
Frame Frame::central_panel(const Style& s) {
  Frame f;
  f.inner_margin = Margin::same(8);
  f.fill = s.visuals.panel_fill;
  return f;
}

Rect Frame::show(Ui& ui, FunctionRef<void(Ui&)> fn) const {
  Painter p = ui.painter();
  ShapeIdx shadow_slot = p.add_empty();
  ShapeIdx fill_slot = p.add_empty();
  Vec2 origin = ui.cursor() + Vec2{outer_margin.left, outer_margin.top};
  Rect content_max({origin.x + inner_margin.left, origin.y + inner_margin.top},
                   {ui.max_rect().max.x - outer_margin.right - inner_margin.right,
                    ui.max_rect().max.y - outer_margin.bottom - inner_margin.bottom});
  auto inner = ui.child(content_max, Direction::TopDown);
  fn(inner);
  Rect used = inner.min_rect();
  if (!(used.min.x <= used.max.x)) used = Rect(content_max.min, content_max.min);
  Rect frame({origin.x, origin.y}, {used.max.x + inner_margin.right, used.max.y + inner_margin.bottom});
  paint(p, shadow_slot, fill_slot, frame);
  Rect outer({frame.min.x - outer_margin.left, frame.min.y - outer_margin.top},
             {frame.max.x + outer_margin.right, frame.max.y + outer_margin.bottom});
  ui.allocate_space(outer.size());
  return frame;
}

Rect Frame::within(const Rect& space) const {
  return Rect({space.min.x + outer_margin.left, space.min.y + outer_margin.top},
              {space.max.x - outer_margin.right, space.max.y - outer_margin.bottom});
}

void Frame::paint(Painter& p, const Rect& rect) const {
  const ShapeIdx shadow_slot = p.add_empty();
  paint(p, shadow_slot, p.add_empty(), rect);
}

void Frame::paint(Painter& p, ShapeIdx shadow_slot, ShapeIdx fill_slot, const Rect& rect) const {
  if (shadow.color.a) p.set(shadow_slot, shape::ShadowShape{rect, corner_radius, shadow});
  p.set(fill_slot, shape::RectShape{rect, corner_radius, fill, stroke});
}

float reach(const Shadow& s) {
  return std::ceil(s.blur + s.spread + std::max(std::fabs(s.offset.x), std::fabs(s.offset.y)));
}

// [SECTION] Areas

namespace {
struct AreaState {
  Vec2 pos;
  Vec2 size;
};
}  // namespace

Vec2 inside(const Rect& screen, Vec2 at, Vec2 size, std::optional<float> flip) {
  if (at.x + size.x > screen.max.x) at.x = screen.max.x - size.x;
  if (at.y + size.y > screen.max.y) {
    if (flip && *flip - size.y >= screen.min.y) at.y = *flip - size.y;
    else at.y = screen.max.y - size.y;
  }
  return {std::max(at.x, screen.min.x), std::max(at.y, screen.min.y)};
}

Rect Area::show(Context& ctx, FunctionRef<void(Ui&)> fn) const {
  Id sid = id_.with("vask_area");
  AreaState st = ctx.temp<AreaState>(sid).value_or(AreaState{pos_, {0, 0}});
  st.pos = flip_ ? inside(ctx.screen_rect(), pos_, st.size, flip_) : pos_;
  Rect max = Rect::from_min_size(st.pos, {std::max(size_.x, 1.0f), ctx.screen_rect().max.y - st.pos.y});
  Rect used;
  // The layer's hit area is what the content used in the previous pass.
  ctx.register_layer(layer(), Rect::from_min_size(st.pos, st.size));
  {
    const Context::BuildingLayer building(ctx, layer());
    Ui ui(ctx, layer(), id_, max);
    // Room round the area for its frame's shadow, which a clip at its edge would cut square.
    ui.set_clip_rect(max.expand(reach(shadow_ ? *shadow_ : ui.visuals().window_shadow)).intersect(ctx.screen_rect()));
    fn(ui);
    used = ui.min_rect();
  }
  if (!(used.min.x <= used.max.x)) used = Rect(st.pos, st.pos);
  Vec2 size = used.max - st.pos;
  if (!(size == st.size)) ctx.request_discard("area size changed");
  ctx.insert_temp(sid, AreaState{st.pos, size});
  return Rect(st.pos, used.max);
}

// [SECTION] Popups

namespace {
Id popup_key() { return Id::from("vask_open_popup"); }
}  // namespace

void open_popup(Context& ctx, Id id) { ctx.insert_temp(popup_key(), id); }
void close_popup(Context& ctx) { ctx.remove_temp(popup_key()); }
bool is_popup_open(const Context& ctx, Id id) { return ctx.temp<Id>(popup_key()) == id; }
bool any_popup_open(const Context& ctx) {
  // One whose owner is no longer drawn stays remembered but isn't shown: it doesn't count.
  const std::optional<Id> open = ctx.temp<Id>(popup_key());
  return open && ctx.layer_shown({Order::Foreground, *open});
}

bool popup_below(const Response& anchor, Id popup_id, FunctionRef<void(Ui&)> fn, float min_width) {
  Context& ctx = anchor.ctx();
  if (!is_popup_open(ctx, popup_id)) return false;
  Area area = Area(popup_id)
                  .order(Order::Foreground)
                  .fixed_pos({anchor.rect.min.x, anchor.rect.max.y + 2})
                  .flip_above(anchor.rect.min.y - 2);
  area.default_size({std::max(min_width, anchor.rect.width()), 100});
  Rect shown = area.show(ctx, [&](Ui& ui) {
    Frame f = Frame::popup(ui.style());
    f.show(ui, [&](Ui& body) {
      // The body is under the items (submitted first): clicks between items stay here.
      body.interact(ui.max_rect().intersect(Rect::from_min_size(ui.max_rect().min, {ui.max_rect().width(), 4000})),
                    popup_id.with("body"), kSurface);
      fn(body);
    });
  });
  // A press outside the popup and its anchor, or Escape, closes it.
  for (const Event& e : ctx.input().events()) {
    auto* b = std::get_if<event::PointerButton>(&e);
    if (b && b->pressed && !shown.contains(b->pos) && !anchor.rect.contains(b->pos)) close_popup(ctx);
  }
  if (ctx.input_mut().consume_key({}, Key::Escape)) close_popup(ctx);
  return true;
}

// [SECTION] Modals

ModalResponse Modal::show(Context& ctx, FunctionRef<void(Ui&)> fn) const {
  ModalResponse out;
  LayerId layer{Order::Modal, id_};
  Rect screen = ctx.screen_rect();
  ctx.show_layer(layer, screen, [&](Ui& ui) {
    Painter p = ui.painter();
    p.rect_filled(screen, {}, backdrop_);
    // The backdrop is submitted first, so the dialog's widgets on it win.
    Response back = ui.interact(screen, id_.with("backdrop"), kSurface);
    Rect dialog = Rect::from_min_size(inside(screen, screen.center() - size_ / 2, size_), size_);
    auto inner = ui.child(dialog, Direction::TopDown, id_.with("dialog"));
    inner.set_a11y_node(WidgetInfo::labeled(Role::Dialog, true, title_));
    Frame f = Frame::window(ui.style());
    out.rect = f.show(inner, [&](Ui& body) {
      body.interact(dialog, id_.with("dialog body"), kSurface);
      if (!title_.empty()) heading(body, title_);
      fn(body);
    });
    out.should_close = back.clicked() || ctx.input_mut().consume_key({}, Key::Escape);
  });
  return out;
}

// [SECTION] Windows

Rect Window::show(Context& ctx, FunctionRef<void(Ui&)> fn) const {
  Id id = id_.value_or(Id::from(title_));
  Id pos_id = id.with("vask_window_pos");
  // Inside the window at the size it took last pass, where it was put or dragged.
  Id size_id = id.with("vask_window_size");
  const Vec2 size = ctx.temp<Vec2>(size_id).value_or(Vec2{});
  Vec2 pos = inside(ctx.screen_rect(), ctx.temp<Vec2>(pos_id).value_or(pos_), size);
  Rect out;
  Area(id).order(Order::Middle).fixed_pos(pos).default_size(size_).show(ctx, [&](Ui& ui) {
    ui.set_a11y_node(WidgetInfo::labeled(Role::Dialog, true, title_));
    const Frame f = frame_.value_or(Frame::window(ui.style()));
    out = f.show(ui, [&](Ui& body) {
      // The title bar moves the window; what comes later (the content) wins over it.
      Response bar = body.allocate_response({size_.x - 12, 20}, Sense{true, true, false});  // no Tab stop
      body.painter().text(bar.rect.min + Vec2{2, 2}, {0, 0}, title_, body.style().font(TextStyle::heading()),
                          body.visuals().text_color());
      if (bar.drag_started || bar.dragged) {
        Vec2 delta = bar.drag_delta - ctx.temp<Vec2>(id.with("vask_drag_last")).value_or(Vec2{});
        ctx.insert_temp(id.with("vask_drag_last"), bar.drag_delta);
        ctx.insert_temp(pos_id, inside(ctx.screen_rect(), pos + delta, size));
      } else {
        ctx.remove_temp(id.with("vask_drag_last"));
      }
      if (bar.is_pointer_button_down_on()) ctx.move_to_top(ui.layer());
      fn(body);
    });
  });
  ctx.insert_temp(size_id, out.size());
  return out;
}

// [SECTION] Panels

namespace {
struct CentralRect {
  uint64_t pass = 0;
  Rect rect;
};
Id central_key() { return Id::from("vask_central_rect"); }

void take_from_central(Context& ctx, const Rect& remaining) {
  ctx.insert_temp(central_key(), CentralRect{ctx.cumulative_pass_nr(), remaining});
}

// A panel's frame over its rectangle, then its content inside the frame's inner margin,
// clipped to the panel. A frame reaching out (a negative outer margin: its stroke lies on
// the neighbour's) or casting a shadow paints past the panel; a frame set in (a positive
// one) takes the content in with it.
void panel_body(Ui& ui, const Rect& rect, const Frame& f, Direction dir, Id content,
                FunctionRef<void(Ui&)> fn) {
  const Rect frame = f.within(rect);
  const Rect painted = frame.expand(f.shadow.color.a ? reach(f.shadow) : 0).union_with(rect);
  const Rect clip = ui.clip_rect();
  ui.set_clip_rect(painted.intersect(ui.ctx().screen_rect()));
  Painter p = ui.painter();
  ui.set_clip_rect(clip);  // the panel's widgets and lines keep to it
  f.paint(p, frame);
  const Rect body = frame.intersect(rect);
  auto inner = ui.child(Rect({body.min.x + f.inner_margin.left, body.min.y + f.inner_margin.top},
                             {body.max.x - f.inner_margin.right, body.max.y - f.inner_margin.bottom}),
                        dir, content);
  inner.set_clip_rect(body);
  fn(inner);
}
// A panel's separator line lies on the row (column) just above (left of) the edge it draws,
// where an outlined neighbour joined to the panel lays its stroke, so the two make one line.
// It goes on a layer above the panels, which catches no pointer: a panel drawn later beside
// it (the central area under a bottom band) would cover it otherwise.
void separator_line(Context& ctx, Vec2 a, Vec2 b, const Stroke& s) {
  const Vec2 back = a.x == b.x ? Vec2{s.width / 2, 0} : Vec2{0, s.width / 2};
  ctx.show_layer({Order::Background, Id::from("vask_panel_lines")}, Rect::nothing(), [&](Ui& ui) {
    ui.set_clip_rect(ctx.screen_rect());
    ui.painter().line_segment(a - back, b - back, s);
  });
}
}  // namespace

Rect available_central_rect(Context& ctx) {
  auto c = ctx.temp<CentralRect>(central_key());
  if (c && c->pass == ctx.cumulative_pass_nr()) return c->rect;
  return ctx.screen_rect();
}

Rect SidePanel::show(Context& ctx, FunctionRef<void(Ui&)> fn) const {
  Rect central = available_central_rect(ctx);
  Id wid = id_.with("vask_panel_width");
  float w = std::clamp(ctx.temp<float>(wid).value_or(width_), min_, max_);
  // Edges on whole points: a stroke or line along one stays crisp, and a clip ending at a
  // fraction cuts no stroke at the window's edge.
  if (std::ceil(min_) <= std::floor(max_)) w = std::clamp(std::round(w), std::ceil(min_), std::floor(max_));
  Rect rect = side_ == Side::Left ? Rect(central.min, {central.min.x + w, central.max.y})
                                  : Rect({central.max.x - w, central.min.y}, central.max);
  LayerId bg = LayerId::background();
  Ui ui(ctx, bg, id_, rect);
  Frame f = frame_.value_or(Frame::side_top_panel(ui.style()));
  panel_body(ui, rect, f, Direction::TopDown, id_.with("content"), fn);
  float edge = side_ == Side::Left ? rect.max.x : rect.min.x;
  if (separator_) separator_line(ctx, {edge, rect.min.y}, {edge, rect.max.y}, ui.visuals().widgets.noninteractive.bg_stroke);
  if (resizable_) {
    Rect handle({edge - 3, rect.min.y}, {edge + 3, rect.max.y});
    Response h = ui.interact(handle, id_.with("resize"), Sense::drag_only());
    if (h.hovered || h.dragged) ctx.set_cursor(CursorIcon::ResizeHorizontal);
    if (h.dragged) {
      if (auto ptr = ctx.input().pointer()) {
        float nw = side_ == Side::Left ? ptr->x - rect.min.x : rect.max.x - ptr->x;
        ctx.insert_temp(wid, std::clamp(nw, min_, max_));
      }
    }
  }
  Rect remaining = side_ == Side::Left ? Rect({rect.max.x, central.min.y}, central.max)
                                       : Rect(central.min, {rect.min.x, central.max.y});
  take_from_central(ctx, remaining);
  return rect;
}

Rect TopBottomPanel::show(Context& ctx, FunctionRef<void(Ui&)> fn) const {
  Rect central = available_central_rect(ctx);
  const float height = std::max(height_, min_);
  Rect rect = side_ == TopBottom::Top ? Rect(central.min, {central.max.x, central.min.y + height})
                                      : Rect({central.min.x, central.max.y - height}, central.max);
  Ui ui(ctx, LayerId::background(), id_, rect);
  Frame f = frame_.value_or(Frame::side_top_panel(ui.style()));
  panel_body(ui, rect, f, Direction::LeftToRight, id_.with("content"), fn);
  float edge = side_ == TopBottom::Top ? rect.max.y : rect.min.y;
  if (separator_) separator_line(ctx, {rect.min.x, edge}, {rect.max.x, edge}, ui.visuals().widgets.noninteractive.bg_stroke);
  take_from_central(ctx, side_ == TopBottom::Top ? Rect({central.min.x, rect.max.y}, central.max)
                                                 : Rect(central.min, {central.max.x, rect.min.y}));
  return rect;
}

Rect CentralPanel::show(Context& ctx, FunctionRef<void(Ui&)> fn) const {
  Rect rect = available_central_rect(ctx);
  Ui ui(ctx, LayerId::background(), Id::from("vask_central_panel"), rect);
  Frame f = frame_.value_or(Frame::central_panel(ui.style()));
  panel_body(ui, rect, f, Direction::TopDown, Id::from("vask_central_panel").with("content"), fn);
  return rect;
}

// [SECTION] Scroll areas

namespace {
struct ScrollTag {
  Id area;
  float content_top;  // screen y of the content's top this pass
};
struct ScrollState {
  float offset = 0;
  float content_height = 0;
  float view_height = 0;
  std::optional<Rect> bring_into_view;  // content coordinates
};
}  // namespace

namespace {
// The last area under the pointer in this pass and in the pass before.
struct WheelOwner {
  uint64_t pass = 0;
  Id current, previous;
};
}  // namespace

bool takes_wheel(Context& ctx, Id area) {
  const Id key = Id::from("vask_wheel_owner");
  const uint64_t pass = ctx.cumulative_pass_nr();
  WheelOwner w = ctx.temp<WheelOwner>(key).value_or(WheelOwner{});
  if (w.pass != pass) {
    // The first area of this pass: what the last one was becomes the previous pass's owner,
    // when there was an area under the pointer in that pass at all.
    w.previous = w.pass + 1 == pass ? w.current : Id{};
    w.pass = pass;
  }
  w.current = area;
  ctx.insert_temp(key, w);
  return w.previous == Id{} || w.previous == area;
}

void scroll_to_rect(Ui& ui, const Rect& rect) {
  const ScrollTag* tag = ui.tag<ScrollTag>("vask_scroll_area");
  if (!tag) return;
  Id sid = tag->area.with("vask_scroll");
  ScrollState st = ui.ctx().temp<ScrollState>(sid).value_or(ScrollState{});
  st.bring_into_view = rect.translate({0, -tag->content_top});
  ui.ctx().insert_temp(sid, st);
  ui.ctx().request_repaint();
}

float ScrollArea::offset(const Context& ctx) const {
  return ctx.temp<ScrollState>(id_.with("vask_scroll")).value_or(ScrollState{}).offset;
}

void ScrollArea::show_rows(Ui& ui, float row_height, size_t total_rows,
                           FunctionRef<void(Ui&, size_t, size_t)> fn) const {
  Context& ctx = ui.ctx();
  Id sid = id_.with("vask_scroll");
  ScrollState st = ctx.temp<ScrollState>(sid).value_or(ScrollState{});
  float content_h = total_rows * row_height;
  float view_h = std::min(max_height_, ui.available_size().y);
  if (shrink_) view_h = std::min(view_h, content_h);
  Rect view = Rect::from_min_size(ui.cursor(), {ui.available_width(), view_h});
  if (scroll_to_) st.offset = *scroll_to_;
  if (st.bring_into_view) {
    const Rect& r = *st.bring_into_view;
    if (r.min.y < st.offset) st.offset = r.min.y;
    else if (r.max.y > st.offset + view_h) st.offset = r.max.y - view_h;
    st.bring_into_view.reset();
    // Consumed: a request the rows make below is a new one.
    ctx.insert_temp(sid, st);
  }
  Response hover = ui.interact(view, id_.with("viewport"), Sense::hover());
  if (hover.contains_pointer && takes_wheel(ctx, id_)) {
    float dy = ctx.input().scroll_delta().y;
    if (dy != 0) {
      st.offset -= dy;
      ctx.input_mut().remove_events([](const Event& e) { return std::holds_alternative<event::Scroll>(e); });
    }
  }
  st.offset = std::clamp(st.offset, 0.0f, std::max(0.0f, content_h - view_h));
  float top = view.min.y - st.offset;
  size_t first = row_height > 0 ? static_cast<size_t>(std::floor(st.offset / row_height)) : 0;
  size_t last = row_height > 0 ? static_cast<size_t>(std::ceil((st.offset + view_h) / row_height)) : total_rows;
  first = std::min(first, total_rows);
  last = std::min(last, total_rows);
  auto content = ui.child(Rect({view.min.x, top + first * row_height}, {view.max.x - ui.style().spacing.scroll_bar_width, top + content_h}),
                          Direction::TopDown, id_.with("content"));
  content.set_clip_rect(clip_to_scope_ ? ui.clip_rect() : view.intersect(ui.clip_rect()));
  content.spacing_mut().item_spacing.y = 0;  // rows sit at multiples of row_height
  content.set_tag("vask_scroll_area", ScrollTag{id_, top});
  fn(content, first, last);
  // A scroll_to_rect from inside the rows is for the next pass: keep it.
  if (auto asked = ctx.temp<ScrollState>(sid); asked && asked->bring_into_view)
    st.bring_into_view = asked->bring_into_view;
  // The bar: a thumb in proportion to the view, dragged to scroll.
  if (content_h > view_h) {
    ctx.note_scrolled_view(view.intersect(ui.clip_rect()));
    float bw = ui.style().spacing.scroll_bar_width;
    float th = std::max(16.0f, view_h * view_h / content_h);
    float ty = view.min.y + (view_h - th) * (st.offset / (content_h - view_h));
    Rect thumb({view.max.x - bw, ty}, {view.max.x, ty + th});
    Response tr = ui.interact(thumb, id_.with("thumb"), Sense::drag_only());
    if (tr.dragged) {
      Vec2 last_d = ctx.temp<Vec2>(id_.with("thumb_last")).value_or(Vec2{});
      st.offset += (tr.drag_delta.y - last_d.y) * (content_h - view_h) / std::max(1.0f, view_h - th);
      ctx.insert_temp(id_.with("thumb_last"), tr.drag_delta);
    } else {
      ctx.remove_temp(id_.with("thumb_last"));
    }
    // In the text's ink, faded: it shows on any surface, also where the widget fills melt
    // into the panel.
    const Color ink = ui.visuals().text_color().gamma_multiply(tr.hovered || tr.dragged ? 0.6f : 0.35f);
    ui.painter().rect_filled(Rect({thumb.min.x + 1, thumb.min.y + 2}, {thumb.max.x - 1, thumb.max.y - 2}), CornerRadius::same(bw / 2), ink);
  }
  st.content_height = content_h;
  st.view_height = view_h;
  ctx.insert_temp(sid, st);
  ui.allocate_space(view.size());
}

void ScrollArea::show(Ui& ui, FunctionRef<void(Ui&)> fn) const {
  // One row as tall as the content measured in the previous pass.
  Context& ctx = ui.ctx();
  Id mid = id_.with("vask_measured");
  float measured = ctx.temp<float>(mid).value_or(1);
  float now = measured;
  show_rows(ui, std::max(measured, 1.0f), 1, [&](Ui& content, size_t, size_t) {
    fn(content);
    now = content.min_rect().height();
  });
  if (std::abs(now - measured) > 0.5f) {
    ctx.insert_temp(mid, now);
    ctx.request_repaint();
  }
}

}  // namespace vask_toolkit
