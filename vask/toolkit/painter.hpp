// vask/toolkit/painter.hpp: shapes and painting into a layer.
//
//   Shape     one thing to draw: rectangle (per-corner radii, fill, stroke), circle, path
//             (open or closed), dotted and dashed lines, mesh (a colour per vertex, an
//             optional texture), text (a Galley, also rotated), shadow, or nothing (a slot)
//   Mesh      triangles: vertices (position, uv, premultiplied colour) and indices
//   Painter   adds shapes to its layer, clipped to its clip rectangle, at its opacity; the
//             layer reports its shape count and a shape can be replaced in place (slots
//             reserved early are filled later in the pass)
//   tessellate  turns a shape into a Mesh at a pixel density
//
// Shapes are kept per layer and tessellated once at the end of the pass.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "vask/toolkit/context.hpp"
#include "vask/toolkit/style.hpp"
#include "vask/toolkit/types.hpp"

namespace vask_toolkit {

class Galley;

using TextureId = uint64_t;
inline constexpr TextureId kNoTexture = 0;  // plain colours: the vertices' uv are ignored
inline constexpr TextureId kFontTexture = 1;

struct Vertex {
  Vec2 pos;
  Vec2 uv;
  Color color;
};

struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  TextureId texture = kFontTexture;  // the font atlas has a white texel for untextured fills
  void add_triangle(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
  Rect bounds() const;
};

namespace shape {
struct Noop {};
struct RectShape {
  Rect rect;
  CornerRadius radius;
  Color fill;
  Stroke stroke;
};
struct Circle {
  Vec2 center;
  float radius = 0;
  Color fill;
  Stroke stroke;
};
struct Path {
  std::vector<Vec2> points;
  bool closed = false;
  Color fill;  // closed convex paths only
  Stroke stroke;
};
struct Dotted {
  std::vector<Vec2> points;
  Color color;
  float spacing = 4;
  float radius = 1;
};
struct Dashed {
  std::vector<Vec2> points;
  Stroke stroke;
  float dash = 4, gap = 4;
};
struct MeshShape {
  std::shared_ptr<const Mesh> mesh;
};
struct Text {
  Vec2 pos;  // the galley's top-left corner before rotation
  std::shared_ptr<const Galley> galley;
  float angle = 0;  // radians, clockwise on screen, about pos
  std::optional<Color> override_color;
  float opacity = 1;
};
struct ShadowShape {
  Rect rect;
  CornerRadius radius;
  Shadow shadow;
};
}  // namespace shape

using Shape = std::variant<shape::Noop, shape::RectShape, shape::Circle, shape::Path,
                           shape::Dotted, shape::Dashed, shape::MeshShape, shape::Text,
                           shape::ShadowShape>;

struct ClippedShape {
  Rect clip;
  Shape shape;
};

// The triangles of `shape` at `pixels_per_point` (anti-aliased edges included).
Mesh tessellate(const Shape& shape, float pixels_per_point);

// Where a shape went: its layer and its index there.
struct ShapeIdx {
  LayerId layer;
  size_t index = 0;
};

class Painter {
 public:
  Painter(Context& ctx, LayerId layer, const Rect& clip);

  Context& ctx() const { return *ctx_; }
  LayerId layer() const { return layer_; }
  Rect clip_rect() const { return clip_; }
  void set_clip_rect(const Rect& r) { clip_ = r; }
  Painter with_clip_rect(const Rect& r) const;
  float opacity() const { return opacity_; }
  void set_opacity(float o) { opacity_ = std::clamp(o, 0.0f, 1.0f); }
  void multiply_opacity(float o) { set_opacity(opacity_ * o); }

  ShapeIdx add(Shape shape);
  ShapeIdx add_empty() { return add(shape::Noop{}); }  // a slot to fill later
  void set(ShapeIdx idx, Shape shape);
  size_t shape_count() const;  // of this painter's layer
  // The shapes from `first` on (so a caller can replace them, mirrored, say).
  std::vector<ClippedShape> shapes_since(size_t first) const;
  void replace_since(size_t first, std::vector<ClippedShape> shapes);

  void rect_filled(const Rect& r, CornerRadius radius, Color fill);
  void rect_stroke(const Rect& r, CornerRadius radius, Stroke stroke);
  void rect(const Rect& r, CornerRadius radius, Color fill, Stroke stroke);
  void circle_filled(Vec2 c, float radius, Color fill);
  void circle_stroke(Vec2 c, float radius, Stroke stroke);
  void line_segment(Vec2 a, Vec2 b, Stroke stroke);
  void line(std::vector<Vec2> points, Stroke stroke);  // open path
  void closed_path(std::vector<Vec2> points, Color fill, Stroke stroke);
  void dotted_line(std::vector<Vec2> points, Color color, float spacing, float radius);
  void dashed_line(std::vector<Vec2> points, Stroke stroke, float dash, float gap);
  void mesh(Mesh mesh);
  void galley(Vec2 pos, std::shared_ptr<const Galley> galley, float angle = 0);
  void galley_with_color(Vec2 pos, std::shared_ptr<const Galley> galley, Color color);
  void shadow(const Rect& r, CornerRadius radius, const Shadow& s);
  void image(TextureId texture, const Rect& r, const Rect& uv, Color tint);
  // Lays out and paints one row of text; `anchor` is in 0..1 of the text's box (0.5, 0.5 is
  // centred on pos). Returns the text's rectangle.
  Rect text(Vec2 pos, Vec2 anchor, std::string_view text, const FontId& font, Color color);

 private:
  void fade(Shape& s) const;  // at the painter's opacity
  Context* ctx_;
  LayerId layer_;
  Rect clip_;
  float opacity_ = 1;
};

}  // namespace vask_toolkit
