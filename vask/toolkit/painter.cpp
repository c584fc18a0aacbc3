// [SECTION] Index: painter, tessellation (rectangles, circles, paths, dots, dashes, meshes,
// text, shadows), layer draw lists.
#include "vask/toolkit/painter.hpp"

#include <imgui_internal.h>

#include <cmath>
#include <numbers>

#include "vask/toolkit/internal/context_impl.hpp"
#include "vask/toolkit/text.hpp"

namespace vask_toolkit {

Rect Mesh::bounds() const {
  Rect r = Rect::nothing();
  for (const Vertex& v : vertices) r = r.union_with(Rect(v.pos, v.pos));
  return r;
}

// [SECTION] Painter

Painter::Painter(Context& ctx, LayerId layer, const Rect& clip) : ctx_(&ctx), layer_(layer), clip_(clip) {}

Painter Painter::with_clip_rect(const Rect& r) const {
  Painter p = *this;
  p.clip_ = clip_.intersect(r);
  return p;
}

Context::Impl::LayerShapes& Context::Impl::layer_shapes(const LayerId& layer) {
  for (LayerShapes& l : painted)
    if (l.layer == layer) return l;
  layer_key(layer);
  painted.push_back({layer, {}});
  if (!spare_shapes.empty()) {
    painted.back().shapes = std::move(spare_shapes.back());
    spare_shapes.pop_back();
  }
  return painted.back();
}

void Painter::fade(Shape& s) const {
  if (opacity_ >= 1) return;
  float o = opacity_;
  std::visit(
      [o](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, shape::RectShape> || std::is_same_v<T, shape::Circle> ||
                      std::is_same_v<T, shape::Path>) {
          v.fill = v.fill.gamma_multiply(o);
          v.stroke.color = v.stroke.color.gamma_multiply(o);
        } else if constexpr (std::is_same_v<T, shape::Dotted>) {
          v.color = v.color.gamma_multiply(o);
        } else if constexpr (std::is_same_v<T, shape::Dashed>) {
          v.stroke.color = v.stroke.color.gamma_multiply(o);
        } else if constexpr (std::is_same_v<T, shape::Text>) {
          v.opacity *= o;
        } else if constexpr (std::is_same_v<T, shape::ShadowShape>) {
          v.shadow.color = v.shadow.color.gamma_multiply(o);
        } else if constexpr (std::is_same_v<T, shape::MeshShape>) {
          auto m = std::make_shared<Mesh>(*v.mesh);
          for (Vertex& vx : m->vertices) vx.color = vx.color.gamma_multiply(o);
          v.mesh = std::move(m);
        }
      },
      s);
}

ShapeIdx Painter::add(Shape s) {
  auto& l = ctx_->impl().layer_shapes(layer_);
  // Moved once: a frame adds thousands. (Built in place, not from parentheses, which clang
  // doesn't take for an aggregate.)
  ClippedShape& added = l.shapes.emplace_back();
  added.clip = clip_;
  added.shape = std::move(s);
  fade(added.shape);
  return {layer_, l.shapes.size() - 1};
}

void Painter::set(ShapeIdx idx, Shape s) {
  auto& l = ctx_->impl().layer_shapes(idx.layer);
  if (idx.index >= l.shapes.size()) return;
  fade(s);
  l.shapes[idx.index].shape = std::move(s);
}

size_t Painter::shape_count() const { return ctx_->impl().layer_shapes(layer_).shapes.size(); }

std::vector<ClippedShape> Painter::shapes_since(size_t first) const {
  auto& v = ctx_->impl().layer_shapes(layer_).shapes;
  if (first >= v.size()) return {};
  return {v.begin() + static_cast<long>(first), v.end()};
}

void Painter::replace_since(size_t first, std::vector<ClippedShape> shapes) {
  auto& v = ctx_->impl().layer_shapes(layer_).shapes;
  v.resize(std::min(first, v.size()));
  for (auto& s : shapes) v.push_back(std::move(s));
}

void Painter::rect_filled(const Rect& r, CornerRadius radius, Color fill) { add(shape::RectShape{r, radius, fill, {}}); }
void Painter::rect_stroke(const Rect& r, CornerRadius radius, Stroke stroke) { add(shape::RectShape{r, radius, {}, stroke}); }
void Painter::rect(const Rect& r, CornerRadius radius, Color fill, Stroke stroke) { add(shape::RectShape{r, radius, fill, stroke}); }
void Painter::circle_filled(Vec2 c, float radius, Color fill) { add(shape::Circle{c, radius, fill, {}}); }
void Painter::circle_stroke(Vec2 c, float radius, Stroke stroke) { add(shape::Circle{c, radius, {}, stroke}); }
void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) { add(shape::Path{{a, b}, false, {}, stroke}); }
void Painter::line(std::vector<Vec2> points, Stroke stroke) { add(shape::Path{std::move(points), false, {}, stroke}); }
void Painter::closed_path(std::vector<Vec2> points, Color fill, Stroke stroke) {
  add(shape::Path{std::move(points), true, fill, stroke});
}
void Painter::dotted_line(std::vector<Vec2> points, Color color, float spacing, float radius) {
  add(shape::Dotted{std::move(points), color, spacing, radius});
}
void Painter::dashed_line(std::vector<Vec2> points, Stroke stroke, float dash, float gap) {
  add(shape::Dashed{std::move(points), stroke, dash, gap});
}
void Painter::mesh(Mesh m) { add(shape::MeshShape{std::make_shared<const Mesh>(std::move(m))}); }
void Painter::galley(Vec2 pos, std::shared_ptr<const Galley> g, float angle) {
  add(shape::Text{pos, std::move(g), angle, std::nullopt, 1});
}
void Painter::galley_with_color(Vec2 pos, std::shared_ptr<const Galley> g, Color color) {
  add(shape::Text{pos, std::move(g), 0, color, 1});
}
void Painter::shadow(const Rect& r, CornerRadius radius, const Shadow& s) { add(shape::ShadowShape{r, radius, s}); }

void Painter::image(TextureId texture, const Rect& r, const Rect& uv, Color tint) {
  Mesh m;
  m.texture = texture;
  m.vertices = {{r.min, uv.min, tint},
                {{r.max.x, r.min.y}, {uv.max.x, uv.min.y}, tint},
                {r.max, uv.max, tint},
                {{r.min.x, r.max.y}, {uv.min.x, uv.max.y}, tint}};
  m.indices = {0, 1, 2, 0, 2, 3};
  mesh(std::move(m));
}

Rect Painter::text(Vec2 pos, Vec2 anchor, std::string_view text, const FontId& font, Color color) {
  auto g = ctx_->layout_no_wrap(text, font, color);
  Vec2 size = g->size();
  Vec2 tl{pos.x - size.x * anchor.x, pos.y - size.y * anchor.y};
  tl = {std::round(tl.x), std::round(tl.y)};
  galley(tl, g);
  return Rect::from_min_size(tl, size);
}

// [SECTION] Tessellation

namespace {

ImVec2 iv(Vec2 v) { return ImVec2(v.x, v.y); }

// ImGui divides by a segment count of 0 for an arc of a radius under 1e-6 (and indexes its
// table with a NaN one); an arc this small covers nothing anyway.
bool drawable_arc(float radius) { return radius >= 0.01f; }

// A rounded rectangle as a path with one arc per corner, each with its own radius.
void rect_path(ImDrawList* dl, const Rect& r, CornerRadius c) {
  float lim = std::min(r.width(), r.height()) / 2;
  auto cl = [lim](float v) { return std::clamp(v, 0.0f, lim); };
  const float pi = std::numbers::pi_v<float>;
  auto corner = [&](Vec2 p, float rad, float a0, float a1, Vec2 center_off) {
    if (!drawable_arc(rad)) {
      dl->PathLineTo(iv(p));
    } else {
      dl->PathArcTo(iv(p + center_off * rad), rad, a0, a1);
    }
  };
  corner(r.min, cl(c.nw), pi, 1.5f * pi, {1, 1});
  corner({r.max.x, r.min.y}, cl(c.ne), 1.5f * pi, 2 * pi, {-1, 1});
  corner(r.max, cl(c.se), 0, 0.5f * pi, {-1, -1});
  corner({r.min.x, r.max.y}, cl(c.sw), 0.5f * pi, pi, {1, -1});
  // Corners as round as the rectangle is high (or wide) meet: one arc ends where the next
  // begins, and a stroke's join at a point given twice has no direction (a spike).
  ImVector<ImVec2>& path = dl->_Path;
  int kept = 0;
  for (int i = 0; i < path.Size; ++i) {
    if (kept > 0 && std::abs(path[i].x - path[kept - 1].x) < 1e-4f && std::abs(path[i].y - path[kept - 1].y) < 1e-4f) continue;
    path[kept++] = path[i];
  }
  while (kept > 1 && std::abs(path[kept - 1].x - path[0].x) < 1e-4f && std::abs(path[kept - 1].y - path[0].y) < 1e-4f) --kept;
  path.resize(kept);
}

// Whether a rectangle's corners are all square, so its path is its four corners.
bool square_corners(CornerRadius c) { return c.nw <= 0 && c.ne <= 0 && c.sw <= 0 && c.se <= 0; }

// The anti-aliased fill of a rectangle's four corners as ImGui's AddConvexPolyFilled makes it
// (the same arithmetic in the same order, so the same vertices and indices), without the path
// and the temporary normals: a frame fills thousands of plain rectangles (checkerboards).
// Each corner's fringe offset, from the edges' directions as AddConvexPolyFilled works them out.
struct CornerOffsets {
  ImVec2 dm[4];
};

CornerOffsets corner_offsets(const ImVec2 (&edge)[4], float half_fringe) {
  ImVec2 normal[4];
  for (unsigned i0 = 3, i1 = 0; i1 < 4; i0 = i1++) {
    float dx = edge[i0].x, dy = edge[i0].y;
    const float d2 = dx * dx + dy * dy;
    if (d2 > 0.0f) {
      const float inv_len = ImRsqrt(d2);
      dx *= inv_len;
      dy *= inv_len;
    }
    normal[i0].x = dy;
    normal[i0].y = -dx;
  }
  CornerOffsets out;
  for (unsigned i0 = 3, i1 = 0; i1 < 4; i0 = i1++) {
    float dm_x = (normal[i0].x + normal[i1].x) * 0.5f, dm_y = (normal[i0].y + normal[i1].y) * 0.5f;
    const float d2 = dm_x * dm_x + dm_y * dm_y;
    if (d2 > 0.000001f) {
      float inv_len2 = 1.0f / d2;
      if (inv_len2 > 100.0f) inv_len2 = 100.0f;
      dm_x *= inv_len2;
      dm_y *= inv_len2;
    }
    dm_x *= half_fringe;
    dm_y *= half_fringe;
    out.dm[i1] = ImVec2(dm_x, dm_y);
  }
  return out;
}

// The anti-aliased fill of a rectangle's four corners as ImGui's AddConvexPolyFilled makes it
// (the same arithmetic in the same order, so the same vertices and indices), without the path
// and the temporary normals: a frame fills thousands of plain rectangles (checkerboards),
// most of one size, whose offsets are worked out once.
void fill_square_rect(ImDrawList* dl, const Rect& r, ImU32 col) {
  const ImVec2 pts[4] = {{r.min.x, r.min.y}, {r.max.x, r.min.y}, {r.max.x, r.max.y}, {r.min.x, r.max.y}};
  const float half_fringe = dl->_FringeScale * 0.5f;
  // Edge i runs from corner i to the next.
  const ImVec2 edge[4] = {{pts[1].x - pts[0].x, pts[1].y - pts[0].y},
                          {pts[2].x - pts[1].x, pts[2].y - pts[1].y},
                          {pts[3].x - pts[2].x, pts[3].y - pts[2].y},
                          {pts[0].x - pts[3].x, pts[0].y - pts[3].y}};
  // A rectangle of positive finite size has edges (w, 0), (0, h), (-w, 0), (0, -h) exactly,
  // so its offsets depend on w, h and the fringe alone.
  thread_local float last_w = -1, last_h = -1, last_fringe = -1;
  thread_local CornerOffsets last{};
  const float w = edge[0].x, h = edge[1].y;
  const bool plain = std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && std::isfinite(r.min.x) &&
                     std::isfinite(r.min.y);
  CornerOffsets off;
  if (plain && w == last_w && h == last_h && half_fringe == last_fringe) {
    off = last;
  } else {
    off = corner_offsets(edge, half_fringe);
    if (plain) {
      last_w = w;
      last_h = h;
      last_fringe = half_fringe;
      last = off;
    }
  }
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  const ImU32 col_trans = col & ~IM_COL32_A_MASK;
  dl->PrimReserve(2 * 3 + 4 * 6, 8);
  const unsigned inner = dl->_VtxCurrentIdx, outer = inner + 1;
  ImDrawIdx* idx = dl->_IdxWritePtr;
  for (unsigned i = 2; i < 4; ++i) {
    idx[0] = static_cast<ImDrawIdx>(inner);
    idx[1] = static_cast<ImDrawIdx>(inner + ((i - 1) << 1));
    idx[2] = static_cast<ImDrawIdx>(inner + (i << 1));
    idx += 3;
  }
  ImDrawVert* v = dl->_VtxWritePtr;
  for (unsigned i0 = 3, i1 = 0; i1 < 4; i0 = i1++) {
    const ImVec2 dm = off.dm[i1];
    v[0].pos = ImVec2(pts[i1].x - dm.x, pts[i1].y - dm.y);
    v[0].uv = uv;
    v[0].col = col;
    v[1].pos = ImVec2(pts[i1].x + dm.x, pts[i1].y + dm.y);
    v[1].uv = uv;
    v[1].col = col_trans;
    v += 2;
    idx[0] = static_cast<ImDrawIdx>(inner + (i1 << 1));
    idx[1] = static_cast<ImDrawIdx>(inner + (i0 << 1));
    idx[2] = static_cast<ImDrawIdx>(outer + (i0 << 1));
    idx[3] = static_cast<ImDrawIdx>(outer + (i0 << 1));
    idx[4] = static_cast<ImDrawIdx>(outer + (i1 << 1));
    idx[5] = static_cast<ImDrawIdx>(inner + (i1 << 1));
    idx += 6;
  }
  dl->_VtxWritePtr = v;
  dl->_IdxWritePtr = idx;
  dl->_VtxCurrentIdx += 8;
}

void draw_mesh(ImDrawList* dl, const Mesh& m) {
  if (m.indices.empty()) return;
  // An index past the vertices would make the renderer read beyond its buffer.
  for (uint32_t i : m.indices)
    if (i >= m.vertices.size()) return;
  // Untextured meshes sample the atlas's white texel.
  bool plain = m.texture == kNoTexture;
  ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
  dl->PushTextureID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(plain ? kFontTexture : m.texture)));
  dl->PrimReserve(static_cast<int>(m.indices.size()), static_cast<int>(m.vertices.size()));
  auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  for (const Vertex& v : m.vertices) {
    dl->_VtxWritePtr->pos = iv(v.pos);
    dl->_VtxWritePtr->uv = plain ? white : iv(v.uv);
    dl->_VtxWritePtr->col = to_imgui_color(v.color);
    ++dl->_VtxWritePtr;
  }
  for (uint32_t i : m.indices) *dl->_IdxWritePtr++ = static_cast<ImDrawIdx>(base + i);
  dl->_VtxCurrentIdx += static_cast<unsigned>(m.vertices.size());
  dl->PopTextureID();
}

// Glyph quads go straight into the draw list (no mesh in between: text is most of a frame).
void draw_text(ImDrawList* dl, const shape::Text& t) {
  if (!t.galley) return;
  int quads = 0;
  for (const Row& row : t.galley->rows)
    for (const Glyph& g : row.glyphs) quads += g.quad.is_positive();
  if (quads == 0) return;
  const float c = std::cos(t.angle), s = std::sin(t.angle);
  auto place = [&](Vec2 p) { return ImVec2(t.pos.x + p.x * c - p.y * s, t.pos.y + p.x * s + p.y * c); };
  dl->PrimReserve(quads * 6, quads * 4);
  std::optional<Color> last;
  ImU32 col = 0;
  for (const Row& row : t.galley->rows) {
    for (const Glyph& g : row.glyphs) {
      if (!g.quad.is_positive()) continue;
      Color want = t.override_color ? *t.override_color : g.color;
      if (last != want) {
        last = want;
        col = to_imgui_color(want.gamma_multiply(t.opacity));
      }
      dl->PrimQuadUV(place(g.quad.min), place({g.quad.max.x, g.quad.min.y}), place(g.quad.max),
                     place({g.quad.min.x, g.quad.max.y}), iv(g.uv.min), {g.uv.max.x, g.uv.min.y}, iv(g.uv.max),
                     {g.uv.min.x, g.uv.max.y}, col);
    }
  }
}

// Walks a polyline, calling fn(from, to) for each piece of `on` length every `on + off`.
// Distances are counted along the whole line in double precision, and every step moves on
// by at least a little, so rounding can never stall the walk.
template <typename F>
void walk_dashes(const std::vector<Vec2>& pts, float on, float off, F&& fn) {
  const double period = std::max(0.01, static_cast<double>(on) + off);
  double start = 0;  // distance of this segment's start along the line
  for (size_t i = 1; i < pts.size(); ++i) {
    Vec2 a = pts[i - 1], b = pts[i];
    double len = (b - a).length();
    if (len <= 0) continue;
    Vec2 dir = (b - a) / static_cast<float>(len);
    // The first dash that ends after this segment's start.
    double k = std::floor(start / period);
    for (double d0 = k * period; d0 < start + len; d0 += period) {
      double from = std::max(d0, start), to = std::min(d0 + on, start + len);
      if (to >= from && (to > from || on < 0.01f)) {
        fn(a + dir * static_cast<float>(from - start), a + dir * static_cast<float>(to - start));
      }
    }
    start += len;
  }
}

void draw_shape(ImDrawList* dl, const Shape& shape) {
  std::visit(
      [dl](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, shape::RectShape>) {
          if (v.fill.a) {
            if (square_corners(v.radius) && (dl->Flags & ImDrawListFlags_AntiAliasedFill)) {
              fill_square_rect(dl, v.rect, to_imgui_color(v.fill));
            } else {
              rect_path(dl, v.rect, v.radius);
              dl->PathFillConvex(to_imgui_color(v.fill));
            }
          }
          if (!v.stroke.is_empty()) {
            rect_path(dl, v.rect.shrink(v.stroke.width / 2), v.radius);
            dl->PathStroke(to_imgui_color(v.stroke.color), ImDrawFlags_Closed, v.stroke.width);
          }
        } else if constexpr (std::is_same_v<T, shape::Circle>) {
          if (!drawable_arc(v.radius)) return;
          if (v.fill.a) dl->AddCircleFilled(iv(v.center), v.radius, to_imgui_color(v.fill), 0);
          if (!v.stroke.is_empty())
            dl->AddCircle(iv(v.center), v.radius, to_imgui_color(v.stroke.color), 0, v.stroke.width);
        } else if constexpr (std::is_same_v<T, shape::Path>) {
          if (v.points.size() < 2) return;
          if (v.closed && v.fill.a) {
            for (Vec2 p : v.points) dl->PathLineTo(iv(p));
            dl->PathFillConvex(to_imgui_color(v.fill));
          }
          if (!v.stroke.is_empty()) {
            for (Vec2 p : v.points) dl->PathLineTo(iv(p));
            dl->PathStroke(to_imgui_color(v.stroke.color), v.closed ? ImDrawFlags_Closed : 0, v.stroke.width);
          }
        } else if constexpr (std::is_same_v<T, shape::Dotted>) {
          ImU32 col = to_imgui_color(v.color);
          float step = std::max(0.5f, v.spacing);
          walk_dashes(v.points, 0.001f, step - 0.001f,
                      [&](Vec2 a, Vec2) { dl->AddCircleFilled(iv(a), v.radius, col, 8); });
        } else if constexpr (std::is_same_v<T, shape::Dashed>) {
          ImU32 col = to_imgui_color(v.stroke.color);
          walk_dashes(v.points, v.dash, v.gap,
                      [&](Vec2 a, Vec2 b) { dl->AddLine(iv(a), iv(b), col, v.stroke.width); });
        } else if constexpr (std::is_same_v<T, shape::MeshShape>) {
          if (v.mesh) draw_mesh(dl, *v.mesh);
        } else if constexpr (std::is_same_v<T, shape::Text>) {
          draw_text(dl, v);
        } else if constexpr (std::is_same_v<T, shape::ShadowShape>) {
          // A blur as rings a point apart, from the spread edge out to the blur's end (rings
          // further apart show as bands): the colour's own depth over the shape, easing out
          // to nothing with no step where it starts or ends.
          const Shadow& s = v.shadow;
          const Rect base = v.rect.translate(s.offset).expand(s.spread);
          const int steps = std::max(1, static_cast<int>(std::ceil(s.blur)));
          const float depth = s.color.a / 255.0f;
          // How dark the band of ring i (1 innermost) is, the rings outside it laid over it.
          auto dark = [&](int i) {
            const float t = std::clamp((i - 0.5f) / steps, 0.0f, 1.0f);
            return depth * (1 - t * t * (3 - 2 * t));
          };
          if (!(s.blur > 0)) {
            rect_path(dl, base, v.radius);
            dl->PathFillConvex(to_imgui_color(s.color));
          }
          for (int i = steps; i >= 1 && s.blur > 0; --i) {
            const float outside = i == steps ? 0.0f : dark(i + 1);
            const float alpha = 1 - (1 - dark(i)) / (1 - outside);
            const float grow = s.blur * static_cast<float>(i) / steps;
            const CornerRadius r{v.radius.nw + grow, v.radius.ne + grow, v.radius.sw + grow, v.radius.se + grow};
            rect_path(dl, base.expand(grow), r);
            dl->PathFillConvex(to_imgui_color(s.color.gamma_multiply(depth > 0 ? alpha / depth : 0.0f)));
          }
        }
      },
      shape);
}

Color from_imgui(ImU32 c) {
  auto r = static_cast<uint8_t>(c >> IM_COL32_R_SHIFT), g = static_cast<uint8_t>(c >> IM_COL32_G_SHIFT),
       b = static_cast<uint8_t>(c >> IM_COL32_B_SHIFT), a = static_cast<uint8_t>(c >> IM_COL32_A_SHIFT);
  return Color::from_rgba_unmultiplied(r, g, b, a);
}

}  // namespace

Mesh tessellate(const Shape& shape, float pixels_per_point) {
  ImDrawList dl(ImGui::GetDrawListSharedData());
  dl._ResetForNewFrame();
  dl.PushClipRectFullScreen();
  dl.PushTextureID(reinterpret_cast<ImTextureID>(intptr_t{kFontTexture}));
  (void)pixels_per_point;  // ImGui's arcs and fringes follow the shared data's settings
  draw_shape(&dl, shape);
  Mesh m;
  if (auto* ms = std::get_if<shape::MeshShape>(&shape); ms && ms->mesh) m.texture = ms->mesh->texture;
  m.vertices.reserve(static_cast<size_t>(dl.VtxBuffer.Size));
  for (const ImDrawVert& v : dl.VtxBuffer) m.vertices.push_back({{v.pos.x, v.pos.y}, {v.uv.x, v.uv.y}, from_imgui(v.col)});
  for (ImDrawIdx i : dl.IdxBuffer) m.indices.push_back(i);
  return m;
}

// [SECTION] Layer draw lists

void Context::Impl::note_imgui_list(const ImDrawList* list, const LayerId& layer) {
  for (auto& [l, at] : imgui_list_layer)
    if (l == list) {
      at = layer;
      return;
    }
  imgui_list_layer.emplace_back(list, layer);
}

const LayerId* Context::Impl::imgui_list_layer_of(const ImDrawList* list) const {
  for (const auto& [l, at] : imgui_list_layer)
    if (l == list) return &at;
  return nullptr;
}

void Context::Impl::tessellate_layers() {
  // In layer order, layers of one rank as they came: an insertion sort (a frame has a few
  // layers; std::stable_sort would take a buffer from the heap every pass).
  for (size_t i = 1; i < painted.size(); ++i)
    for (size_t j = i; j > 0 && layer_rank(painted[j].layer) < layer_rank(painted[j - 1].layer); --j)
      std::swap(painted[j], painted[j - 1]);
  final_lists.resize(0);
  ImDrawData* imgui_dd = ImGui::GetDrawData();
  imgui_lists.clear();
  if (imgui_dd)
    for (int i = 0; i < imgui_dd->CmdListsCount; ++i) imgui_lists.push_back(imgui_dd->CmdLists[i]);
  std::vector<char>& used = imgui_list_used;
  used.assign(imgui_lists.size(), 0);
  if (record_texts) painted_texts.clear();
  while (own_lists.size() < painted.size())
    own_lists.push_back(std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData()));
  for (size_t li = 0; li < painted.size(); ++li) {
    ImDrawList* dl = own_lists[li].get();
    dl->_ResetForNewFrame();
    dl->PushTextureID(reinterpret_cast<ImTextureID>(intptr_t{kFontTexture}));
    // A run of shapes under one clip shares one clip push: each push ends a draw command.
    std::optional<Rect> pushed;
    for (const ClippedShape& cs : painted[li].shapes) {
      Rect c = cs.clip.intersect(input.screen_rect());
      if (!c.is_positive()) continue;
      if (!pushed || !(*pushed == c)) {
        if (pushed) dl->PopClipRect();
        dl->PushClipRect(iv(c.min), iv(c.max));
        pushed = c;
      }
      draw_shape(dl, cs.shape);
      if (record_texts)
        if (const auto* t = std::get_if<shape::Text>(&cs.shape); t && t->galley) {
          Rect box = t->galley->rect.translate(t->pos);
          if (t->angle != 0) {
            const float c = std::cos(t->angle), s = std::sin(t->angle);
            Rect turned = Rect::nothing();
            for (const Vec2 corner : {box.min, Vec2{box.max.x, box.min.y}, box.max, Vec2{box.min.x, box.max.y}}) {
              const Vec2 d = corner - t->pos;
              const Vec2 p = t->pos + Vec2{d.x * c - d.y * s, d.x * s + d.y * c};
              turned = turned.union_with(Rect{p, p});
            }
            box = turned;
          }
          bool scrolled = false;
          for (const Rect& v : scrolled_views)
            if (v.expand(0.5f).contains(c.min) && v.expand(0.5f).contains(c.max) &&
                (box.min.y < v.min.y || box.max.y > v.max.y))
              scrolled = true;
          painted_texts.push_back({painted[li].layer, box, c, t->galley->elided, scrolled, t->galley->text()});
        }
    }
    if (pushed) dl->PopClipRect();
    if (dl->CmdBuffer.Size > 0 && dl->CmdBuffer.back().ElemCount == 0) dl->CmdBuffer.pop_back();
    final_lists.push_back(dl);
    // ImGui's own items drawn in this layer follow its shapes.
    for (size_t k = 0; k < imgui_lists.size(); ++k) {
      const LayerId* layer = imgui_list_layer_of(imgui_lists[k]);
      if (!used[k] && layer && *layer == painted[li].layer) {
        final_lists.push_back(imgui_lists[k]);
        used[k] = 1;
      }
    }
  }
  for (size_t k = 0; k < imgui_lists.size(); ++k)  // ImGui's popups: on top
    if (!used[k]) final_lists.push_back(imgui_lists[k]);
  final_draw_data = ImDrawData();
  drawn_atlas = atlas_pixels;
  final_draw_data.Valid = true;
  final_draw_data.CmdLists = final_lists.Data;
  final_draw_data.CmdListsCount = final_lists.Size;
  for (ImDrawList* l : final_lists) {
    final_draw_data.TotalVtxCount += l->VtxBuffer.Size;
    final_draw_data.TotalIdxCount += l->IdxBuffer.Size;
  }
  final_draw_data.DisplayPos = ImVec2(0, 0);
  final_draw_data.DisplaySize = ImVec2(raw.screen_size.x, raw.screen_size.y);
  final_draw_data.FramebufferScale = ImVec2(raw.pixels_per_point, raw.pixels_per_point);
}

}  // namespace vask_toolkit
