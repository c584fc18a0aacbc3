/*
 * Turns an icon id into shapes on a painter. An id is looked up in the set installed in the
 * context, or else in the base set, through a map filled on the first lookup and left unchanged
 * afterwards. The result is either a font character, laid out as text at the rectangle's smaller
 * side, or a function that paints in sixteenths of that side. Mirroring is applied to the finished
 * shapes or laid-out text, so paint functions need not know about it. Shortcut labels go through a
 * separate fixed substitution that consults no icon set.
 */
#include "vask/look/icons.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vask/base/utf8.hpp"
#include "vask/look/fonts.hpp"
#include "vask/look/glyphs.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/text.hpp"

namespace vask_look::icons {

using vask_toolkit::Context;
using vask_toolkit::CornerRadius;
using vask_toolkit::Stroke;
using vask_toolkit::Vec2;

// [SECTION] Resolution

const std::unordered_map<std::string_view, Resolved>& IconSet::table() const {
  // Concurrent first callers wait here until one of them has filled the map. Nothing writes to it
  // afterwards, so it can be read without a lock.
  std::call_once(once_, [this] {
    auto& t = table_;
    // Aliases point at entries only, extra entries first.
    auto entry = [this](std::string_view id) -> const Entry* {
      // Extra entries come first so that a master alias follows an entry the application has
      // replaced.
      for (auto list : {extra_, master_})
        for (const Entry& e : list)
          if (e.id == id) return &e;
      return nullptr;
    };
    auto is_extra = [this](std::string_view id) {
      return std::any_of(extra_.begin(), extra_.end(), [&](const Entry& e) { return e.id == id; });
    };
    for (const Entry& e : master_) t.insert_or_assign(e.id, Resolved{e.kind, e.id});
    for (const Alias& a : master_aliases_) {
      if (is_extra(a.alias)) continue;
      // The target is sought among the entries, not in the map, so an alias naming another alias
      // or a missing id finds null and is left out.
      if (const Entry* e = entry(a.target)) t.insert_or_assign(a.alias, Resolved{e->kind, e->id});
    }
    // Runs after the master entries, so an equal id is overwritten.
    for (const Entry& e : extra_) t.insert_or_assign(e.id, Resolved{e.kind, e.id});
    // Extra aliases go in last and are not checked against entries, so one can take over the name
    // of an entry as well as of a master alias.
    for (const Alias& a : extra_aliases_)
      if (const Entry* e = entry(a.target)) t.insert_or_assign(a.alias, Resolved{e->kind, e->id});
  });
  return table_;
}

Resolved IconSet::resolve(std::string_view id) const {
  const auto& t = table();
  if (auto it = t.find(id); it != t.end()) return it->second;
  return {Painted{placeholder}, {}};
}

std::vector<std::string_view> IconSet::master_ids() const {
  std::vector<std::string_view> ids;
  // An entry is stored under its own id, while an alias carries its target's id as source. Extra
  // entries therefore count too, and an entry whose name an extra alias took over drops out.
  for (const auto& [id, r] : table())
    if (r.source == id) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// [SECTION] The installed set

namespace {
vask_toolkit::Id set_key() { return vask_toolkit::Id::from("vask_icon_set"); }
}  // namespace

// Just the address is stored, so the set must outlive its use through this context.
void install(Context& ctx, const IconSet& set) { ctx.insert_temp(set_key(), Installed{&set}); }

const IconSet* installed(const Context& ctx) {
  auto i = ctx.temp<Installed>(set_key());
  return i ? i->set : nullptr;
}

const IconSet& current(const Context& ctx) {
  const IconSet* s = installed(ctx);
  return s ? *s : base::SET;
}

// [SECTION] Drawing

namespace {

// x reflected about the vertical line through `axis`.
float reflect(float x, float axis) { return 2 * axis - x; }

// Each shape from `first` on becomes its own triangles, reflected about x = axis.
void mirror_shapes_since(Painter& p, size_t first, float axis) {
  // Works on a copy of the shapes and hands it back at the end. Only the shape member is replaced
  // below, so the clip stays as it was, unreflected.
  std::vector<vask_toolkit::ClippedShape> shapes = p.shapes_since(first);
  const float ppp = p.ctx().pixels_per_point();
  for (auto& cs : shapes) {
    auto mesh = std::make_shared<vask_toolkit::Mesh>(vask_toolkit::tessellate(cs.shape, ppp));
    for (vask_toolkit::Vertex& v : mesh->vertices) v.pos.x = reflect(v.pos.x, axis);
    cs.shape = vask_toolkit::shape::MeshShape{std::move(mesh)};
  }
  p.replace_since(first, std::move(shapes));
}

// The galley reflected left-right within its own box: the same glyphs, drawn backwards.
std::shared_ptr<const vask_toolkit::Galley> mirrored(const vask_toolkit::Galley& g) {
  // The galley passed in is shared and const, so the reflection is made on a copy and a plain
  // drawing of it is unaffected.
  auto m = std::make_shared<vask_toolkit::Galley>(g);
  const float axis = g.size().x / 2;
  for (vask_toolkit::Row& row : m->rows) {
    row.rect = Rect({reflect(row.rect.max.x, axis), row.rect.min.y}, {reflect(row.rect.min.x, axis), row.rect.max.y});
    for (vask_toolkit::Glyph& gl : row.glyphs) {
      // The new left edge is the reflection of the old right edge. In a box 20 wide, a glyph at 2
      // with advance 6 ends at 8 and moves to 2 * 10 - 8 = 12.
      gl.pos.x = reflect(gl.pos.x + gl.advance, axis);
      if (gl.quad.is_positive()) {
        gl.quad = Rect({reflect(gl.quad.max.x, axis), gl.quad.min.y}, {reflect(gl.quad.min.x, axis), gl.quad.max.y});
        // Moving the quad alone would leave the picture facing the same way; exchanging the
        // horizontal texture edges turns it round.
        std::swap(gl.uv.min.x, gl.uv.max.x);
      }
    }
  }
  return m;
}

// Rounded to whole physical pixels, halves away from zero.
float snap(float v, float ppp) { return std::round(v * ppp) / ppp; }

}  // namespace

void draw(Painter& p, const Rect& rect, const Resolved& icon, Color color, Mirror mirror) {
  // NaN needs its own test below because std::min(5, NaN) returns 5 and would hide it.
  const float w = rect.width(), h = rect.height();
  // The smaller side, NaN when either side is.
  const float m = std::isnan(w) || std::isnan(h) ? std::numeric_limits<float>::quiet_NaN() : std::min(w, h);
  // Written as a negated comparison so that NaN is turned away along with zero and negative sides.
  if (!(m > 0) || !std::isfinite(m)) return;
  const Vec2 c = rect.center();
  if (const auto* painted = std::get_if<Painted>(&icon.kind)) {
    if (!painted->paint) return;
    if (mirror == Mirror::None) {
      painted->paint(p, rect, color);
      return;
    }
    // Taken before painting, so that mirroring touches this icon's shapes and not those already on
    // the painter.
    const size_t first = p.shape_count();
    painted->paint(p, rect, color);
    mirror_shapes_since(p, first, c.x);
    return;
  }
  Context& ctx = p.ctx();
  // Without the icon font's family nothing is drawn, and no layout is attempted.
  if (!ctx.fonts().families.count(fonts::kIcons)) return;
  std::string text;
  vask_base::append_utf8(text, std::get<Glyph>(icon.kind).codepoint);
  auto galley = ctx.layout_no_wrap(std::move(text), vask_toolkit::FontId{m, fonts::kIcons}, color);
  if (std::all_of(galley->rows.begin(), galley->rows.end(), [](const auto& r) { return r.glyphs.empty(); })) return;
  const float ppp = ctx.pixels_per_point();
  const Vec2 top_left = c - galley->size() / 2;
  // At 2 pixels per point a corner at 10.3 becomes round(20.6) / 2 = 10.5. The same corner serves
  // the mirrored galley, which is reflected inside its own box.
  const Vec2 pos{snap(top_left.x, ppp), snap(top_left.y, ppp)};
  p.galley(pos, mirror == Mirror::Horizontal ? mirrored(*galley) : galley);
}

void paint_ink(Painter& p, const Rect& rect, std::string_view id, Color color) {
  draw(p, rect, current(p.ctx()).resolve(id), color, Mirror::None);
}

void paint_ink_mirrored(Painter& p, const Rect& rect, std::string_view id, Color color) {
  draw(p, rect, current(p.ctx()).resolve(id), color, Mirror::Horizontal);
}

Color icon_color(float opacity) {
  const vask_theme::Color c = vask_theme::Tokens::current().icon;
  // std::clamp would pass NaN through, and converting that to an integer is undefined, so NaN
  // counts as fully transparent.
  const float o = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
  // Adding a half before truncation rounds to nearest: 150 at 0.333 gives 50.45, hence 50. Alpha
  // is scaled like the colours, which keeps the result premultiplied.
  auto ch = [o](uint8_t v) { return static_cast<uint8_t>(std::min(255.0f, v * o + 0.5f)); };
  return Color::premultiplied(ch(c.r), ch(c.g), ch(c.b), ch(c.a));
}

void paint_icon(Painter& p, const Rect& rect, std::string_view id, float opacity) {
  draw(p, rect, current(p.ctx()).resolve(id), icon_color(opacity), Mirror::None);
}

void placeholder(Painter& p, const Rect& rect, Color color) {
  // For a smaller side of 32 the stroke is 2 wide and the square reaches 9.6 from the centre.
  const float m = std::min(rect.width(), rect.height()), s = m / 16, h = 0.3f * m;
  const Vec2 c = rect.center();
  const Stroke st{s, color};
  // The painter strokes inside its rectangle: grown by half the width, the stroke is centred
  // on the square's outline.
  p.rect_stroke(Rect({c.x - h, c.y - h}, {c.x + h, c.y + h}).expand(s / 2), CornerRadius::same(glyphs::whole_radius(s)), st);
  p.line_segment({c.x - h, c.y + h}, {c.x + h, c.y - h}, st);
}

// [SECTION] The base set's painted icons

namespace base {
namespace {
// Painted icons measure in this unit, a sixteenth of the smaller side, so they scale with the
// rectangle and stay undistorted in an oblong one.
float unit(const Rect& r) { return std::min(r.width(), r.height()) / 16; }
Stroke unit_stroke(const Rect& r, Color c) { return {unit(r), c}; }
void caption(Painter& p, const Rect& r, Color c, glyphs::CaptionGlyph g, bool restore) {
  glyphs::paint_glyph_scaled(p, g, restore, unit_stroke(r, c), r.center(), unit(r));
}
void badge(Painter& p, const Rect& r, Color c, std::string_view name) {
  const float s = unit(r);
  glyphs::badge_scaled(p, Rect::from_center_size(r.center(), {10 * s, 12 * s}), name, c, s);
}
}  // namespace

void transport_first(Painter& p, const Rect& r, Color c) { glyphs::transport_glyph_scaled(p, "first", c, r.center(), unit(r)); }
void transport_back(Painter& p, const Rect& r, Color c) { glyphs::transport_glyph_scaled(p, "back", c, r.center(), unit(r)); }
void transport_forward(Painter& p, const Rect& r, Color c) { glyphs::transport_glyph_scaled(p, "forward", c, r.center(), unit(r)); }
void transport_last(Painter& p, const Rect& r, Color c) { glyphs::transport_glyph_scaled(p, "last", c, r.center(), unit(r)); }
void transport_play(Painter& p, const Rect& r, Color c) { glyphs::transport_glyph_scaled(p, "play", c, r.center(), unit(r)); }
void transport_pause(Painter& p, const Rect& r, Color c) { glyphs::transport_glyph_scaled(p, "pause", c, r.center(), unit(r)); }
void caption_minimize(Painter& p, const Rect& r, Color c) { caption(p, r, c, glyphs::CaptionGlyph::Minimize, false); }
void caption_maximize(Painter& p, const Rect& r, Color c) { caption(p, r, c, glyphs::CaptionGlyph::Maximize, false); }
void caption_restore(Painter& p, const Rect& r, Color c) { caption(p, r, c, glyphs::CaptionGlyph::Maximize, true); }
void caption_close(Painter& p, const Rect& r, Color c) { caption(p, r, c, glyphs::CaptionGlyph::Close, false); }
void badge_lock(Painter& p, const Rect& r, Color c) { badge(p, r, c, "lock"); }
void badge_pin(Painter& p, const Rect& r, Color c) { badge(p, r, c, "pin"); }
void pin(Painter& p, const Rect& r, Color c) { glyphs::pin_icon_scaled(p, r, true, c, unit(r)); }
void unpin(Painter& p, const Rect& r, Color c) { glyphs::pin_icon_scaled(p, r, false, c, unit(r)); }

void cross(Painter& p, const Rect& r, Color c) {
  const float s = unit(r);
  const Vec2 m = r.center();
  p.line_segment({m.x - 5 * s, m.y - 5 * s}, {m.x + 5 * s, m.y + 5 * s}, unit_stroke(r, c));
  p.line_segment({m.x + 5 * s, m.y - 5 * s}, {m.x - 5 * s, m.y + 5 * s}, unit_stroke(r, c));
}

void breadcrumb(Painter& p, const Rect& r, Color c) {
  const float s = unit(r);
  const Vec2 m = r.center();
  p.line_segment({m.x - 1.5f * s, m.y - 3 * s}, {m.x + 1.5f * s, m.y}, unit_stroke(r, c));
  p.line_segment({m.x + 1.5f * s, m.y}, {m.x - 1.5f * s, m.y + 3 * s}, unit_stroke(r, c));
}

}  // namespace base

// [SECTION] Modifier symbols

KeyText key_glyphs(std::string_view text) {
  // ⌘ U+2318, ⌥ U+2325, ⌃ U+2303 and ⇧ U+21E7 are three bytes each in UTF-8.
  struct Swap {
    std::string_view from, to;
  };
  static constexpr Swap kSwaps[] = {{"\u2318", "\uE1C4"}, {"\u2325", "\uE8A8"}, {"\u2303", "\uECA6"}, {"\u21E7", "\uE52E"}};
  auto match = [&](size_t i) -> const Swap* {
    // Comparing near the end of the text sees a shorter piece, so a cut-off symbol does not match.
    // The index must not exceed the text's size, or compare throws.
    for (const Swap& s : kSwaps)
      if (text.compare(i, s.from.size(), s.from) == 0) return &s;
    return nullptr;
  };
  size_t i = 0;
  while (i < text.size() && !match(i)) ++i;
  // The result refers to the caller's characters, which must outlive it.
  if (i == text.size()) return KeyText(text);
  std::string out(text.substr(0, i));
  while (i < text.size()) {
    if (const Swap* s = match(i)) {
      out += s->to;
      i += s->from.size();
    } else {
      // Copying byte by byte cannot cause a false match inside another character, since the
      // symbols start with a lead byte that valid UTF-8 does not use as a continuation.
      out += text[i++];
    }
  }
  return KeyText(std::move(out));
}

}  // namespace vask_look::icons
