// The sheet canvas: the view's rules, the drawing and the pointer editing.
#include "gui/canvas/canvas.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "core/cutter/registration/lay_out.hpp"
#include "gui/app/app.hpp"
#include "gui/theme/theme.hpp"
#include "vask/canvas/ui/navigate.hpp"
#include "vask/canvas/ui/rulers.hpp"
#include "vask/look/fonts.hpp"
#include "vask/look/icons.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/ui.hpp"

namespace corvel_gui::canvas {

namespace tk = vask_toolkit;
namespace reg = corvel_core::cutter::registration;
using corvel_core::layout::Layout;
using corvel_core::layout::Placement;
using vask_canvas::Rect2d;
using vask_canvas::Vec2d;

namespace {
// view_center() returns this when there is no usable viewport, so a caller has to test for NaN
// before using the point.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The four floats are left, top, right and bottom, in screen pixels.
Rect2d view_of(const std::array<float, 4>& v) { return {{v[0], v[1]}, {v[2], v[3]}}; }

tk::Color strength(tk::Color c, double k) {
  auto ch = [k](uint8_t v) { return static_cast<uint8_t>(std::min(255.0, std::round(v * k))); };
  return tk::Color::premultiplied(ch(c.r), ch(c.g), ch(c.b), ch(c.a));
}

tk::Color rgb(uint8_t r, uint8_t g, uint8_t b) { return tk::Color::premultiplied(r, g, b, 255); }

// Halves away from zero, as std::round.
double whole(double v) { return std::round(v); }
}  // namespace

// NaN edges fail the comparisons, so a viewport of NaNs is unusable. The near edges must be
// finite, but an infinite right or bottom edge still passes, which is why show() tests all four
// again before it reads an anchor.
bool CanvasState::usable() const {
  return viewport[0] < viewport[2] && viewport[1] < viewport[3] && std::isfinite(viewport[0]) &&
         std::isfinite(viewport[1]);
}

// The middle of the area left free by the rulers, which take kRuler off the left and top only. If
// kRuler were 20, a viewport from 0 to 820 would have its centre at 420, not 410.
std::array<float, 2> CanvasState::view_center() const {
  if (!usable()) return {kNaN, kNaN};
  return {(viewport[0] + kRuler + viewport[2]) / 2, (viewport[1] + kRuler + viewport[3]) / 2};
}

// A zoom asked for by the user ends the fitted state, or the next change of width in show() would
// overwrite the new scale. With a usable viewport the point at view_center() is the zoom's centre.
void CanvasState::zoom_by(float factor) {
  fitted = false;
  if (usable()) {
    const auto c = view_center();
    camera.zoom_at(view_of(viewport), {c[0], c[1]}, factor);
  } else {
    // Without a viewport there is no point to zoom about, so only the scale changes, held within
    // the camera's own limits.
    camera.scale = std::clamp(camera.scale * factor, camera.min_scale, camera.max_scale);
  }
}

// Turns the target scale into a factor: at scale 2, a target of 4 asks for a zoom by 2.
void CanvasState::zoom_actual() { zoom_by(kActualScale / static_cast<float>(camera.scale)); }

// The scale at which the film fills the width, less 64 pixels of air, 32 on each side. A free
// width of 664 pixels and a 600 mm film give 1.0 pixel per mm. The fit step in show() uses the
// same numbers, so change both together. The film counts as at least 1 mm wide, which avoids a
// division by zero, and the result never drops below 0.05.
float CanvasState::fit_zoom(double film_width_mm) const {
  if (!usable()) return 0.05f;
  const float s = static_cast<float>((viewport[2] - (viewport[0] + kRuler) - 64) / std::max(film_width_mm, 1.0));
  return std::max(s, 0.05f);
}

// The stored index can outlive its placement when the list shrinks. Such an index reads as no
// selection here but stays stored, so index placements with this result and not with the raw
// field.
std::optional<size_t> CanvasState::selected(const Layout& layout) const {
  if (selection && *selection < layout.placements.size()) return selection;
  return std::nullopt;
}

// Width and height as the piece lies on the sheet: a 100 × 50 item turned by a quarter covers 50 ×
// 100. The item index is not checked, so it must be valid for this layout.
std::pair<double, double> on_sheet(const Layout& layout, const Placement& p) {
  const auto& item = layout.items[p.item];
  if (p.rotation.swaps_sides()) return {item.height_mm, item.width_mm};
  return {item.width_mm, item.height_mm};
}

// Returns the indices of placements whose boxes overlap another, in ascending order; show() relies
// on that order for its binary search.
std::vector<size_t> overlapping(const Layout& layout) {
  std::vector<size_t> out;
  // Only bounding boxes are compared below, so a shape-nested layout reports no overlaps at all.
  if (layout.shape_nested) return out;
  struct Box {
    double l, t, r, b;
  };
  // Boxes stay in placement order, so one index serves both lists; only the separate order list is
  // sorted.
  std::vector<Box> boxes;
  boxes.reserve(layout.placements.size());
  for (const auto& p : layout.placements) {
    const auto [w, h] = on_sheet(layout, p);
    boxes.push_back({p.x_mm, p.y_mm, p.x_mm + w, p.y_mm + h});
  }
  // Pieces that touch, or overlap by no more than 0.01 mm, do not count. With a right edge at 100,
  // a neighbour starting at 99.995 passes as touching, while one starting at 99.9 overlaps.
  constexpr double eps = 0.01;
  // By left edge: a box meets only those starting before its right edge, so a sheet at rest
  // costs a sort, not every pair. A box with a NaN edge meets none (each edge is in one test).
  std::vector<size_t> order;
  order.reserve(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    // A NaN left edge would also break the strict ordering that std::sort requires.
    if (!std::isnan(b.l) && !std::isnan(b.t) && !std::isnan(b.r) && !std::isnan(b.b)) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return boxes[x].l < boxes[y].l; });
  std::vector<char> met(boxes.size(), 0);
  for (size_t oi = 0; oi < order.size(); ++oi) {
    const Box& a = boxes[order[oi]];
    for (size_t oj = oi + 1; oj < order.size(); ++oj) {
      const Box& b = boxes[order[oj]];
      if (!(a.r - eps > b.l)) break;  // this one and all after start at or past a's right edge
      // The sort already gives b.l >= a.l, so the first test matters only for a box about as
      // narrow as eps; the other two compare the vertical spans. Both pieces of a pair are marked.
      if (b.r - eps > a.l && a.b - eps > b.t && b.b - eps > a.t) met[order[oi]] = met[order[oj]] = 1;
    }
  }
  for (size_t i = 0; i < met.size(); ++i)
    if (met[i]) out.push_back(i);
  return out;
}

// Derives each item's copy count and the sheet length from the placements, so it has to run after
// placements are added, removed, moved or resized. With a top margin of 5, one piece at y = 10
// that is 50 high and a bottom margin of 5, the length is 65.
void sync_copies(Layout& layout) {
  std::vector<uint32_t> counts(layout.items.size(), 0);
  // Starting at the top margin gives an empty sheet a length of the two margins together.
  double bottom = layout.margin_top_mm;
  for (const auto& p : layout.placements) {
    ++counts[p.item];
    bottom = std::max(bottom, p.y_mm + on_sheet(layout, p).second);
  }
  for (size_t i = 0; i < layout.items.size(); ++i) layout.items[i].copies = counts[i];
  layout.sheet_length_mm = bottom + layout.margin_bottom_mm;
}

// Puts the copy straight below the original: a piece at y = 10, 50 high, with a gap of 3, is
// repeated at y = 63. Nothing checks whether that spot is taken. The index must be valid, and the
// caller still has to run sync_copies(), as counts and sheet length are not touched here.
size_t duplicate(Layout& layout, size_t index) {
  Placement copy = layout.placements[index];
  copy.y_mm += on_sheet(layout, copy).second + layout.gap_mm;
  // Appended last, the copy is drawn over the others and is the first that hit() finds.
  layout.placements.push_back(copy);
  return layout.placements.size() - 1;
}

double grid_step(double scale) { return 10 * scale >= 8 ? 10 : 50; }

// The size is the one on the sheet, after rotation, so a 120 × 80 item on its side reads 80 × 120.
std::string tag_text(const Layout& layout, const Placement& p) {
  const auto [w, h] = on_sheet(layout, p);
  // No decimals, as the window prints every length: a half goes to the even neighbour.
  std::string out = fmt::format("{}   {:.0f} × {:.0f} mm", layout.items[p.item].id, w, h);
  if (p.rotation.quarter_turns() != 0) out += fmt::format("   {}°", p.rotation.degrees());
  return out;
}

// The align fractions choose which point of the box sits on the anchor: {0, 1} is its bottom-left
// corner, {1, 0} its top-right.
void tag(tk::Painter& painter, tk::Vec2 anchor, Align align, std::string_view text, tk::Color fill, tk::Color ink) {
  auto galley = painter.ctx().layout_no_wrap(text, tk::FontId{11.5f, vask_look::fonts::kSemibold}, ink);
  // The padding is 6 pixels at each side and 2 above and below, matching the offset at which the
  // text is drawn.
  const tk::Vec2 size = galley->size() + tk::Vec2{12, 4};
  const tk::Vec2 min{anchor.x - align.x * size.x, anchor.y - align.y * size.y};
  painter.rect_filled(tk::Rect::from_min_size(min, size), tk::CornerRadius::same(4), fill);
  if (!text.empty()) painter.galley(min + tk::Vec2{6, 2}, galley);
}

namespace {

// Keeps the theme's own ink if it reaches 4.5:1 on the accent, the usual minimum for small text.
// Otherwise the candidate with the highest contrast wins, even if it also stays below 4.5; a tie
// keeps the earlier one.
tk::Color tag_ink(const vask_theme::Tokens& t) {
  if (vask_theme::contrast_ratio(t.on_accent, t.accent) >= 4.5) return vask_theme::to_toolkit(t.on_accent);
  vask_theme::Color best = t.on_accent;
  double best_ratio = vask_theme::contrast_ratio(t.on_accent, t.accent);
  for (vask_theme::Color c : {t.form_ink, t.tab_on_fill_dark}) {
    const double r = vask_theme::contrast_ratio(c, t.accent);
    if (r > best_ratio) {
      best = c;
      best_ratio = r;
    }
  }
  return vask_theme::to_toolkit(best);
}

// The marks of the last layout drawn, kept while their inputs hold.
struct MarkCache {
  // Empty until the first call, which therefore always computes.
  std::optional<Layout> layout;
  reg::Registration registration;
  corvel_core::cutter::marking::PageWindow window;
  bool mirror = false;
  // Holds the marks or the error text. Errors are cached too, so a layout that fails is not laid
  // out again on every frame.
  std::variant<corvel_core::cutter::marking::Marking, std::string> result;
};

// Remembers one result per thread and compares every input that varies; anything new passed to
// lay_out() must join the comparison or stale marks would be shown. The returned reference points
// into the cache, so a later call with other inputs changes what it refers to.
const std::variant<corvel_core::cutter::marking::Marking, std::string>& laid_out_marks(const Layout& layout,
                                                                                         const MarkContext& m) {
  static thread_local MarkCache cache;
  corvel_core::cutter::marking::PageWindow window;
  // A bed length of 0 falls back to the tile length from the filters.
  window.length_mm = m.cutter.caps.bed.length_mm ? m.cutter.caps.bed.length_mm : m.cutter.filters.tile_mm;
  window.gap_mm = m.cutter.filters.page_gap_mm;
  window.blade_mm = m.cutter.caps.blade_outset_mm();
  const reg::Registration& r = m.cutter.caps.registration;
  if (cache.layout && *cache.layout == layout && cache.registration == r && cache.mirror == m.mirror &&
      cache.window == window)
    return cache.result;
  // The inputs are stored before the attempt, so an error caught below is kept as the answer for
  // exactly these inputs.
  cache.layout = layout;
  cache.registration = r;
  cache.window = window;
  cache.mirror = m.mirror;
  try {
    cache.result = reg::lay_out(r, layout, window, m.mirror, std::nullopt);
  } catch (const std::exception& e) {
    cache.result = app::chain(e);
  }
  return cache.result;
}

// The mapping between sheet millimetres and screen pixels for one frame. The camera is borrowed,
// not copied: a pan during editing shifts later conversions at once, and a Frame must not outlive
// the CanvasState it points into.
struct Frame {
  tk::Rect canvas, inner;
  Rect2d view;
  const vask_canvas::Camera2d* camera;
  tk::Vec2 at(double x, double y) const {
    const Vec2d s = camera->to_screen(view, {x, y});
    return {static_cast<float>(s.x), static_cast<float>(s.y)};
  }
  Vec2d world(tk::Vec2 p) const { return camera->to_world(view, {p.x, p.y}); }
  // The corners are sorted, so the rectangle has min before max even when a length is negative.
  tk::Rect rect(double x0, double y0, double x1, double y1) const {
    const tk::Vec2 a = at(x0, y0), b = at(x1, y1);
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
  }
};

// Drawing and hit testing share this rectangle, so what is seen and what can be grabbed agree.
tk::Rect piece_rect(const Frame& f, const Layout& layout, const Placement& p) {
  const auto [w, h] = on_sheet(layout, p);
  return f.rect(p.x_mm, p.y_mm, p.x_mm + w, p.y_mm + h);
}

// Searches from the last placement to the first, because later ones are drawn on top. The whole
// box counts, including any transparent part of the artwork.
std::optional<size_t> hit(const Frame& f, const Layout& layout, tk::Vec2 point) {
  for (size_t i = layout.placements.size(); i-- > 0;)
    if (vask_canvas_ui::inside_with_edges(piece_rect(f, layout, layout.placements[i]), point)) return i;
  return std::nullopt;
}

float distance(tk::Vec2 a, tk::Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The resize handle sits on the corner at the largest x and y, the one that moves while the
// placement's own x and y stay fixed.
tk::Vec2 handle(const Frame& f, const Layout& layout, const Placement& p) {
  const auto [w, h] = on_sheet(layout, p);
  return f.at(p.x_mm + w, p.y_mm + h);
}

// Without a texture the piece is a plain block, so it can still be seen and moved.
void draw_piece(tk::Painter& painter, const tk::Rect& r, unsigned turns, std::optional<uint64_t> texture) {
  if (!texture) {
    painter.rect_filled(r, {}, rgb(0xB4, 0xBE, 0xD2));
    return;
  }
  // Texture corners clockwise from the top-left; a quarter turn starts one corner back.
  static constexpr std::array<tk::Vec2, 4> uv{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  const std::array<tk::Vec2, 4> corners{r.min, {r.max.x, r.min.y}, r.max, {r.min.x, r.max.y}};
  tk::Mesh mesh;
  mesh.texture = *texture;
  for (unsigned i = 0; i < 4; ++i)
    mesh.vertices.push_back({corners[i], uv[(i + 4 - turns % 4) % 4], tk::Color::premultiplied(255, 255, 255, 255)});
  mesh.add_triangle(0, 1, 2);
  mesh.add_triangle(0, 2, 3);
  painter.mesh(std::move(mesh));
}

// A piece whose file can't be read: a pale block ringed in a deep red, the warning sign and
// the words where they fit (the block is the same in both looks, so is its ink).
void draw_unreadable(tk::Painter& painter, const tk::Rect& r) {
  const tk::Color error = rgb(0xB0, 0x24, 0x1C);
  painter.rect_filled(r, {}, rgb(0xF4, 0xE4, 0xE2));
  painter.rect_stroke(r.shrink(1), {}, tk::Stroke{2, error});
  // The sign takes 40% of the shorter side, up to 32 pixels; below 20 pixels of side only the
  // block and ring remain. A 200 × 60 block gets a 24 pixel sign and, being higher than 54, the
  // words as well.
  const float side = std::min(r.width(), r.height()) * 0.4f;
  if (side < 8) return;
  const float icon = std::min(side, 32.0f);
  const bool words = r.width() > 110 && r.height() > icon + 30;
  const tk::Vec2 c = r.center();
  vask_look::icons::paint_ink(painter, tk::Rect::from_center_size({c.x, words ? c.y - 10 : c.y}, {icon, icon}),
                              "warning", error);
  if (words)
    painter.text({c.x, c.y + icon / 2 + 2}, {0.5f, 0}, "Can't be read", tk::FontId{12, "Proportional"}, error);
}

}  // namespace

// Runs one frame: the camera is settled first (viewport, fit, navigation), then the sheet is
// drawn, then the pointer edits the layout, so a drag shows on the next frame. Returns true when a
// move or resize was applied, with copies and sheet length already brought up to date. Changes of
// selection, pan or zoom are not reported.
bool show(tk::Ui& ui, CanvasState& state, Layout& layout, const std::map<std::string, uint64_t>& thumbs,
          const std::optional<MarkContext>& marks, const vask_canvas::nav::Navigation& navigation,
          double label_height_mm, const std::map<std::string, std::string>* unreadable) {
  tk::Context& ctx = ui.ctx();
  const tk::InputState& input = ctx.input();
  // 1. Theme.
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  const bool dark = vask_theme::DARK;
  auto c = [](vask_theme::Color x) { return vask_theme::to_toolkit(x); };
  const tk::Color ink = tag_ink(t);

  // 2. Area.
  const tk::Rect canvas(ui.cursor(), ui.cursor() + ui.available_size());
  tk::Response response = ui.allocate_rect(canvas, tk::Sense::click_and_drag());
  theme::name(response, tk::Role::Canvas, "Gang sheet", std::nullopt);
  const tk::Rect inner({canvas.min.x + kRuler, canvas.min.y + kRuler}, canvas.max);

  // The press origin: where the primary button last went down. The press event's own
  // position, as the pointer may have moved on within the same frame.
  const tk::Id press_id = response.id.with("press");
  for (const tk::Event& e : input.events())
    if (const auto* b = std::get_if<tk::event::PointerButton>(&e);
        b && b->button == tk::PointerButton::Primary && b->pressed)
      ctx.insert_temp(press_id, b->pos);
  // Kept between frames because a drag may be recognised some frames after the press, when the
  // pointer has already left that spot.
  const std::optional<tk::Vec2> press_origin = ctx.temp<tk::Vec2>(press_id);

  // 3. Viewport tracking.
  const double W = layout.sheet_width_mm, L = layout.sheet_length_mm;
  Rect2d view{{canvas.min.x, canvas.min.y}, {canvas.max.x, canvas.max.y}};
  // Where the sheet's origin goes, measured from the rulers' inner corner, when there is no
  // earlier viewport to read it from.
  tk::Vec2 anchor{24, 24};
  // A first viewport counts as a new width, so a canvas already marked as fitted gets its scale on
  // that frame.
  bool width_changed = !state.usable();
  // An infinite far edge puts the old middle at infinity: no anchor can be read from it.
  if (state.usable() && std::all_of(state.viewport.begin(), state.viewport.end(), [](float v) { return std::isfinite(v); })) {
    const Vec2d o = state.camera.to_screen(view_of(state.viewport), {0, 0});
    // The origin's old distance from the rulers' inner corner. It must be read before the viewport
    // is replaced below.
    anchor = {static_cast<float>(o.x) - (state.viewport[0] + kRuler), static_cast<float>(o.y) - (state.viewport[1] + kRuler)};
  }
  if (state.usable()) {
    const float old_w = state.viewport[2] - (state.viewport[0] + kRuler);
    width_changed = std::abs(old_w - inner.width()) > 0.5f;
  }
  const std::array<float, 4> next{canvas.min.x, canvas.min.y, canvas.max.x, canvas.max.y};
  // Moves the pan by the gap between where the origin is and where it should be. It reads the
  // current scale, so set the scale first.
  auto put_origin = [&](tk::Vec2 at) {
    const Vec2d now = state.camera.to_screen(view, {0, 0});
    state.camera.pan.x += at.x - now.x;
    state.camera.pan.y += at.y - now.y;
  };
  // When the canvas moves or is resized, the sheet keeps its place relative to the rulers: an
  // origin 40 pixels right of the corner stays 40 pixels right of it.
  if (next != state.viewport) put_origin(inner.min + anchor);
  state.viewport = next;

  // 4. Fit.
  const bool dragging = state.drag.kind != CanvasDrag::None;
  // An automatic refit waits while a piece is dragged, as a new scale would shift the sheet under
  // the pointer; an explicit request does not wait.
  if (state.fit_requested || (state.fitted && width_changed && !dragging)) {
    state.fitted = true;
    // While the canvas is 50 pixels wide or less the request stays pending, since it is cleared
    // only inside this block.
    if (inner.width() > 50) {
      state.camera.scale = std::max((inner.width() - 64.0) / std::max(W, 1.0), 0.05);
      if (state.fit_requested) {
        put_origin({inner.min.x + 32, inner.min.y + 24});
      } else {
        // A refit after a width change keeps the sheet's top where it was on screen, while a
        // requested fit brings it back to the start.
        put_origin({inner.min.x + 32, inner.min.y + anchor.y});
      }
      state.fit_requested = false;
    }
  }

  // 5. Navigation.
  const double scale_before = state.camera.scale, pan_x_before = state.camera.pan.x;
  const vask_canvas_ui::Navigated nav =
      vask_canvas_ui::navigate(ui, response, state.camera, vask_canvas::nav::NavOptions::layout(navigation));
  // Only a zoom or a sideways pan ends the fitted state; scrolling down a long sheet keeps it.
  if (nav.changed && (state.camera.scale != scale_before || std::abs(state.camera.pan.x - pan_x_before) > 0.5))
    state.fitted = false;

  Frame f{canvas, inner, view, &state.camera};
  tk::Painter painter = ui.painter().with_clip_rect(inner);

  // 7. Hover, before the pieces are drawn.
  std::optional<size_t> hovered;
  const std::optional<tk::Vec2> pointer = input.pointer();
  if (pointer && vask_canvas_ui::inside_with_edges(inner, *pointer)) hovered = hit(f, layout, *pointer);

  // 6. Drawing.
  const bool placed = !layout.placements.empty();
  painter.rect_filled(inner, {}, c(t.viewport_top));
  const double visible = f.world(canvas.max).y;  // from the film's top edge to the canvas bottom
  // The film is drawn down to the canvas bottom even when the job is shorter.
  const double film_h = std::max(L, visible);
  const tk::Rect roll = f.rect(0, 0, W, film_h);
  painter.rect_filled(roll, {}, dark ? rgb(0x3A, 0x3F, 0x46) : rgb(0xC4, 0xC9, 0xCF));
  // With nothing placed there is no end of job, so the whole visible roll gets the job's
  // background.
  const tk::Rect job = placed ? f.rect(0, 0, W, std::max(L, 1.0)) : roll;
  if (state.backdrop) {
    const auto [r, g, b] = *state.backdrop;
    painter.rect_filled(job, {}, rgb(r, g, b));
    // A garment close to the canvas or the roll around it would hide the sheet's edge: a
    // hairline in the canvas's text ink draws it.
    const vask_theme::Color garment{r, g, b, 255};
    const vask_theme::Color film = dark ? vask_theme::Color{0x3A, 0x3F, 0x46, 255} : vask_theme::Color{0xC4, 0xC9, 0xCF, 255};
    constexpr double kApart = 1.5;
    if (vask_theme::contrast_ratio(garment, t.viewport_top) < kApart || vask_theme::contrast_ratio(garment, film) < kApart)
      painter.rect_stroke(job, {}, tk::Stroke{1, c(t.text).gamma_multiply(0.55f)});
  } else if (dark) {
    theme::paint_checker(painter, job, rgb(0xEE, 0xF0, 0xF2), rgb(0xE2, 0xE5, 0xE9), 8);
  } else {
    theme::paint_checker(painter, job, rgb(0xFB, 0xFC, 0xFD), rgb(0xEC, 0xEF, 0xF2), 8);
  }
  if (placed) {
    const tk::Color band = tk::Color::premultiplied(0, 0, 0, dark ? 26 : 14);
    painter.rect_filled(f.rect(0, 0, W, layout.margin_top_mm), {}, band);
    painter.rect_filled(f.rect(0, L - layout.margin_bottom_mm, W, L), {}, band);
  }
  if (state.grid) {
    const double step = grid_step(state.camera.scale);
    const double bottom = placed ? std::max(L, 1.0) : film_h;
    const tk::Stroke line{1, tk::Color::premultiplied(6, 19, 25, 40)};
    for (double x = step; x < W; x += step) painter.line_segment(f.at(x, 0), f.at(x, bottom), line);
    for (double y = step; y < L; y += step) painter.line_segment(f.at(0, y), f.at(W, y), line);
  }
  if (label_height_mm > 0) {
    const tk::Rect band = f.rect(0, layout.margin_top_mm, W, layout.margin_top_mm + label_height_mm);
    painter.rect_filled(band, {}, tk::Color::premultiplied(70, 59, 28, 70));
    painter.text({band.min.x + 6, band.center().y}, {0, 0.5f}, "Job label", tk::FontId{11, "Proportional"},
                 rgb(0x50, 0x50, 0x50));
  }
  if (marks && layout.marks.cut && placed) {
    const auto& laid = laid_out_marks(layout, *marks);
    if (const auto* error = std::get_if<std::string>(&laid)) {
      painter.text(f.at(2, 2), {0, 0}, *error, tk::FontId{12, "Proportional"}, c(t.warning));
    } else {
      // White marks get a dark outline, as they would hardly show on the pale checker.
      const bool white = marks->ink.channel == reg::MarkChannel::White;
      const tk::Color fill = white ? rgb(255, 255, 255) : rgb(0x19, 0x19, 0x19);
      const tk::Stroke outline{1, rgb(0x19, 0x19, 0x19)};
      for (const auto& m : std::get<corvel_core::cutter::marking::Marking>(laid).marks) {
        // at_mm is the mark's top-left corner; size_mm is the side of a square or the diameter of
        // a circle.
        const tk::Rect sq = f.rect(m.at_mm.x, m.at_mm.y, m.at_mm.x + m.size_mm, m.at_mm.y + m.size_mm);
        if (m.shape == reg::MarkShape::Circle) {
          painter.circle_filled(sq.center(), sq.width() / 2, fill);
          if (white) painter.circle_stroke(sq.center(), sq.width() / 2, outline);
        } else {
          painter.rect_filled(sq, {}, fill);
          if (white) painter.rect_stroke(sq, {}, outline);
        }
      }
    }
  }
  painter.rect_stroke(roll, {}, tk::Stroke{1, tk::Color::premultiplied(0, 0, 0, 60)});

  const std::vector<size_t> overlaps = overlapping(layout);
  const std::optional<size_t> sel = state.selected(layout);
  for (size_t i = 0; i < layout.placements.size(); ++i) {
    const Placement& p = layout.placements[i];
    const tk::Rect r = piece_rect(f, layout, p);
    // Only wholly outside: a piece touching the view's edge still shows its outline there.
    if (r.max.x < inner.min.x || r.min.x > inner.max.x || r.max.y < inner.min.y || r.min.y > inner.max.y) continue;
    const auto& item = layout.items[p.item];
    const std::string key = app::thumb_key(item, layout.marks.cut);
    // The unreadable notice wins over a thumbnail stored under the same key.
    if (unreadable && unreadable->contains(key)) {
      draw_unreadable(painter, r);
    } else {
      std::optional<uint64_t> texture;
      if (auto it = thumbs.find(key); it != thumbs.end()) texture = it->second;
      draw_piece(painter, r, p.rotation.quarter_turns(), texture);
    }
    // Hover lights a single placement, while highlight names an item and so lights all its copies.
    const bool emphasised = hovered == i || state.highlight == p.item;
    // The toolkit strokes inside a rectangle's edge: grown by the width, the outline lies
    // just outside the piece and leaves its edge pixels alone.
    auto outside = [&](float w) { return r.expand(w); };
    // The warning outline comes before hover, but the selected piece keeps its accent outline even
    // when it overlaps.
    if (std::binary_search(overlaps.begin(), overlaps.end(), i) && sel != i) {
      if (emphasised) painter.rect_filled(r, {}, strength(c(t.accent_soft), 0.5));
      painter.rect_stroke(outside(2), {}, tk::Stroke{2, c(t.warning)});
    } else if (sel == i) {
      painter.rect_stroke(outside(1.5f), {}, tk::Stroke{1.5f, c(t.accent)});
    } else if (emphasised) {
      painter.rect_filled(r, {}, strength(c(t.accent_soft), 0.5));
      painter.rect_stroke(outside(1), {}, tk::Stroke{1, strength(c(t.accent), 0.7)});
    } else {
      painter.rect_stroke(outside(1), {}, tk::Stroke{1, tk::Color::premultiplied(0, 0, 0, 40)});
    }
  }
  // Drawn after the loop, so that no later piece covers the handle or the tag.
  if (sel) {
    const Placement& p = layout.placements[*sel];
    const tk::Rect r = piece_rect(f, layout, p);
    const tk::Vec2 h = handle(f, layout, p);
    painter.circle_filled(h, 5, rgb(255, 255, 255));
    painter.circle_stroke(h, 5, tk::Stroke{1.5f, c(t.accent)});
    tag(painter, {r.min.x + 1, r.min.y - 4}, {0, 1}, tag_text(layout, p), c(t.accent), ink);
  }
  if (placed) {
    const tk::Vec2 a = f.at(0, L), b = f.at(W, L);
    painter.dashed_line({a, b}, tk::Stroke{1.5f, c(t.accent)}, 6, 4);
    tag(painter, {roll.max.x - 4, a.y + 4}, {1, 0}, fmt::format("End of job  {:.0f} mm", L), c(t.accent), ink);
  }
  // Depends on items, not placements: artwork that is loaded but not placed already hides this
  // hint.
  if (layout.items.empty()) {
    const float mid = f.at(W / 2, 0).x;
    const float y0 = 0.4f * (inner.min.y + canvas.max.y);
    vask_look::icons::paint_ink(painter, tk::Rect::from_center_size({mid, y0 - 44}, {40, 40}), "add_image",
                                rgb(0x78, 0x78, 0x78));
    painter.text({mid, y0}, {0.5f, 0.5f}, "Drop artwork here", tk::FontId{18, vask_look::fonts::kSemibold},
                 rgb(0x46, 0x46, 0x46));
    painter.text({mid, y0 + 26}, {0.5f, 0.5f}, "PNG, JPEG, WebP, TIFF, SVG or PDF. Or press Add artwork.",
                 tk::FontId{13, "Proportional"}, rgb(0x64, 0x64, 0x64));
    painter.text({mid, y0 + 46}, {0.5f, 0.5f}, "Name a file logo@120x5.png to bring it in 120 mm wide, 5 copies.",
                 tk::FontId{12, "Proportional"}, rgb(0x73, 0x73, 0x73));
  }

  // 14. Rulers, then the film's edges across the top band.
  vask_canvas_ui::RulerOptions rulers;
  rulers.unit.steps = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
  rulers.unit.name = "mm";
  rulers.unit.per_unit = 1.0;
  rulers.minor_colour = t.nav_dim;
  rulers.thickness = kRuler;
  vask_canvas_ui::rulers(ui, state.camera, canvas, rulers);
  {
    // The main painter is clipped to the area inside the rulers, so the top band needs its own.
    tk::Painter top = ui.painter().with_clip_rect(tk::Rect({inner.min.x, canvas.min.y}, {canvas.max.x, inner.min.y}));
    for (double x : {0.0, W}) {
      const float sx = f.at(x, 0).x;
      top.line_segment({sx, canvas.min.y}, {sx, inner.min.y}, tk::Stroke{1, c(t.form_dim)});
    }
  }

  // Editing.
  const std::optional<tk::Vec2> point = pointer;
  const std::optional<tk::Vec2> press = press_origin ? press_origin : point;
  bool changed = false;
  if (response.drag_started && input.button_down(tk::PointerButton::Primary) && !nav.owns_pointer && press) {
    const std::optional<size_t> s = state.selected(layout);
    // The handle is tested before the pieces, because its reach extends past the corner and may
    // lie over a neighbour.
    if (s && distance(*press, handle(f, layout, layout.placements[*s])) <= kHandleReach) {
      const auto& item = layout.items[layout.placements[*s].item];
      // For a resize, the first number is the item's height over width, fixed at the start so that
      // rounding cannot creep in; a zero width counts as square.
      state.drag = {CanvasDrag::Resize, *s, item.width_mm != 0 ? item.height_mm / item.width_mm : 1.0, 0};
    } else if (auto under = hit(f, layout, *press)) {
      state.selection = *under;
      const Vec2d w = f.world(*press);
      const Placement& p = layout.placements[*under];
      // For a move, the two numbers are where inside the piece it was grabbed, so it doesn't jump
      // to the pointer. A press at x = 35 on a piece at 30 stores 5; with the pointer at 62.4 the
      // piece goes to 57.
      state.drag = {CanvasDrag::Move, *under, w.x - p.x_mm, w.y - p.y_mm};
    } else {
      state.drag = {CanvasDrag::Pan, 0, 0, 0};
    }
  }
  if (response.dragged && point) {
    const Drag d = state.drag;
    // The layout belongs to the caller and may have shrunk since the drag began, so the index is
    // checked on each frame.
    const bool valid = d.index < layout.placements.size();
    if (d.kind == CanvasDrag::Move && valid) {
      Placement& p = layout.placements[d.index];
      const Vec2d w = f.world(*point);
      const double width = on_sheet(layout, p).first;
      // Whole millimetres, then held on the sheet; a piece wider than the sheet stays at 0.
      // Downwards there is no limit, because sync_copies() lengthens the sheet to follow.
      p.x_mm = std::clamp(whole(w.x - d.a), 0.0, std::max(W - width, 0.0));
      p.y_mm = std::max(whole(w.y - d.b), 0.0);
      changed = true;
    } else if (d.kind == CanvasDrag::Resize && valid) {
      Placement& p = layout.placements[d.index];
      // The size belongs to the item, so a resize changes all its copies.
      auto& item = layout.items[p.item];
      const Vec2d w = f.world(*point);
      // Only the pointer's x counts. The right edge of the sheet is applied last and so wins over
      // kMinSide.
      const double side = std::min(std::max(w.x - p.x_mm, kMinSide), W - p.x_mm);
      // The dragged side is horizontal on the sheet, which is the item's height when it lies on
      // its side. With a ratio of 0.5, a side of 80 gives 160 × 80 here and 80 × 40 in the other
      // branch.
      if (p.rotation.swaps_sides()) {
        item.height_mm = side;
        item.width_mm = side / d.a;
      } else {
        item.width_mm = side;
        item.height_mm = d.a * side;
      }
      changed = true;
    } else if (d.kind == CanvasDrag::Pan) {
      const tk::Vec2 m = input.pointer_delta();
      state.camera.pan.x += m.x;
      state.camera.pan.y += m.y;
      state.fitted = false;
    }
  }
  // Cleared only after the movement above, so the last step of the drag still counts.
  if (response.drag_stopped) state.drag = {};
  // A click on empty film finds nothing and so clears the selection.
  if (response.clicked() && point) state.selection = hit(f, layout, *point);
  if (pointer && vask_canvas_ui::inside_with_edges(inner, *pointer)) {
    const std::optional<size_t> s = state.selected(layout);
    const bool near = s && distance(*pointer, handle(f, layout, layout.placements[*s])) <= kHandleReach;
    // A resize in progress keeps its cursor even when the size limits hold the handle away from
    // the pointer.
    if (near || state.drag.kind == CanvasDrag::Resize) {
      ctx.set_cursor(tk::CursorIcon::ResizeNwSe);
    } else if (state.drag.kind == CanvasDrag::Move) {
      ctx.set_cursor(tk::CursorIcon::Grabbing);
    } else if (hovered) {
      ctx.set_cursor(tk::CursorIcon::Grab);
    }
  }
  if (changed) sync_copies(layout);
  return changed;
}

}  // namespace corvel_gui::canvas
