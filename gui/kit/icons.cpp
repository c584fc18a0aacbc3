/*
 * Joins the framework's glyph entries and aliases with three painted drawings into one icon set,
 * and draws those three. Each drawing turns its rectangle into a centred square with frame_of and
 * places points as fractions of the side, so it scales with the rectangle. The outline icons pass
 * their polylines through line_around, which leaves a gap for the symbol drawn on top. icon_name
 * goes the other way, from a text's first character back to an id, through a map filled from ICONS
 * on the first call.
 */
#include "gui/kit/icons.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vask/look/glyphs.hpp"

namespace corvel_gui::kit {
namespace {

using vask_look::icons::Alias;
using vask_look::icons::Entry;
using vask_look::icons::Painted;
using vask_toolkit::CornerRadius;
using vask_toolkit::Stroke;

// Stands above ICONS, which is built from it: objects in one source file are initialised from top
// to bottom.
const Entry kPainted[] = {
    {"tavelon", Painted{mark}},
    {"hot_folder", Painted{hot_folder}},
    {"add_image", Painted{add_image}},
};

constexpr float kDegree = std::numbers::pi_v<float> / 180;

// The largest square centred in the rectangle: its corner, side and stroke width.
struct Frame {
  Vec2 origin;
  float e = 0;
  float w = 1;
  // Takes fractions of the side from the top left corner, so (0.5, 0.5) is the centre.
  Vec2 at(float a, float b) const { return {origin.x + a * e, origin.y + b * e}; }
};
Frame frame_of(const Rect& r) {
  Frame f;
  // A 10 × 40 rectangle at 0,0 gives side 10 and origin 0,15. Its stroke would be 0.625 and is
  // raised to 1; at side 160 it is 10.
  f.e = std::min(r.width(), r.height());
  f.origin = r.center() - Vec2{f.e / 2, f.e / 2};
  f.w = std::max(f.e / 16, 1.0f);
  return f;
}

// The first code point of UTF-8 text; none when the text is empty or does not begin with a
// well-formed character.
std::optional<char32_t> first_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return c;
  size_t n;
  char32_t cp;
  // n counts the bytes still to come and cp starts with the lead byte's payload. EE 8C 8C starts
  // at 0xE with n = 2, then grows to 0x38C and 0xE30C.
  if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
  else return std::nullopt;
  // Keeps the loop below from reading past the end of a cut-off character.
  if (s.size() <= n) return std::nullopt;
  for (size_t k = 1; k <= n; ++k) {
    const auto d = static_cast<unsigned char>(s[k]);
    if ((d & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (d & 0x3F);
  }
  // A longer form than the character needs, a surrogate or a value past U+10FFFF is no character.
  constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  // F0 8E 8C 8C decodes to 0xE30C, below the 0x10000 that four bytes must reach, so it is refused.
  if (cp < kLeast[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::nullopt;
  return cp;
}

}  // namespace

const vask_look::icons::IconSet ICONS(vask_look::icons::base::entries(), vask_look::icons::base::aliases(), kPainted);

void arrow_arc(Painter& p, Vec2 c, float r, float stroke, Color ink, float a0, float a1) {
  const Stroke st{stroke, ink};
  std::vector<Vec2> arc;
  arc.reserve(13);
  for (int k = 0; k <= 12; ++k) {
    const float a = a0 + (a1 - a0) * static_cast<float>(k) / 12;
    arc.push_back(c + Vec2{std::cos(a), std::sin(a)} * r);
  }
  // Copied before the points are moved into the painter.
  const Vec2 tip = arc.back();
  p.line(std::move(arc), st);
  // The direction of travel at the end of the arc, a quarter turn from the radius. Ending at 90°
  // with radius 10, it points left, so the head's base lies 7.5 to the right of the tip.
  const float d = a1 >= a0 ? a1 + 90 * kDegree : a1 - 90 * kDegree;
  const Vec2 base = tip - Vec2{std::cos(d), std::sin(d)} * (0.75f * r);
  const Vec2 side = Vec2{std::sin(d), -std::cos(d)} * (0.45f * r);
  p.line({base + side, tip, base - side}, st);
}

void line_around(Painter& p, std::span<const Vec2> points, bool closed, float stroke, Color ink, Vec2 clear_centre,
                 float clear_radius) {
  std::vector<Vec2> pts(points.begin(), points.end());
  if (closed && !pts.empty()) pts.push_back(pts.front());
  const Stroke st{stroke, ink};
  std::vector<Vec2> run;
  // A run of one point makes no line and is dropped; flushing an empty run does nothing.
  auto flush = [&] {
    if (run.size() >= 2) p.line(run, st);
    run.clear();
  };
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const Vec2 a = pts[i], b = pts[i + 1];
    // Samples lie at most half a unit apart: a side of 10 gets 20 steps. The minimum of 1 keeps a
    // segment of no length from dividing by zero.
    const int n = std::max(static_cast<int>(std::ceil(2 * (b - a).length())), 1);
    for (int k = 0; k <= n; ++k) {
      const Vec2 s = a + (b - a) * (static_cast<float>(k) / static_cast<float>(n));
      // A sample exactly on the circle counts as inside and ends the run.
      if ((s - clear_centre).length() > clear_radius) {
        run.push_back(s);
      } else {
        flush();
      }
    }
    flush();  // never across a corner
  }
}

void mark(Painter& p, const Rect& rect, Color) {
  const Frame f = frame_of(rect);
  auto box = [&](float x0, float y0, float x1, float y1) { return Rect(f.at(x0 / 100, y0 / 100), f.at(x1 / 100, y1 / 100)); };
  p.rect_filled(box(0, 0, 100, 100), CornerRadius::same(vask_look::glyphs::whole_radius(0.22f * f.e)),
                Color::rgb(0x1A, 0x1D, 0x21));
  p.rect_filled(box(24, 24, 76, 35), CornerRadius{}, Color::rgb(0x1F, 0xA8, 0xD6));
  const Color step = Color::rgb(0xE6, 0x00, 0x7E);
  // Each bar lies 8 left of and 5 below the one before, from 58,39 to 26,59.
  for (int i = 0; i < 5; ++i) {
    const float x = 58 - 8.0f * static_cast<float>(i), y = 39 + 5.0f * static_cast<float>(i);
    p.rect_filled(box(x, y, x + 16, y + 4), CornerRadius{}, step);
  }
  p.rect_filled(box(24, 65, 76, 76), CornerRadius{}, Color::rgb(0xC5, 0xF2, 0x00));
}

void hot_folder(Painter& p, const Rect& rect, Color ink) {
  const Frame f = frame_of(rect);
  const Vec2 centre = f.at(0.70f, 0.68f);
  const float r = 0.2f * f.e;
  const Vec2 outline[] = {f.at(0.08f, 0.80f), f.at(0.08f, 0.20f), f.at(0.38f, 0.20f),
                          f.at(0.47f, 0.30f), f.at(0.92f, 0.30f), f.at(0.92f, 0.80f)};
  // At side 160 the gap's radius is 32 + 20 = 52.
  line_around(p, outline, true, f.w, ink, centre, r + 2 * f.w);
  // Both arcs sweep 144° and start half a turn apart, which leaves 36° between one's tip and the
  // other's tail.
  arrow_arc(p, centre, r, f.w, ink, 189 * kDegree, 333 * kDegree);
  arrow_arc(p, centre, r, f.w, ink, 9 * kDegree, 153 * kDegree);
}

void add_image(Painter& p, const Rect& rect, Color ink) {
  const Frame f = frame_of(rect);
  const Vec2 plus = f.at(0.80f, 0.20f);
  // The arms of the plus reach 0.14 of the side from its centre; the rest is space around them.
  const float clear = 0.14f * f.e + 2.5f * f.w;
  const Vec2 picture[] = {f.at(0.10f, 0.18f), f.at(0.12f, 0.12f), f.at(0.18f, 0.10f), f.at(0.82f, 0.10f),
                          f.at(0.88f, 0.12f), f.at(0.90f, 0.18f), f.at(0.90f, 0.82f), f.at(0.88f, 0.88f),
                          f.at(0.82f, 0.90f), f.at(0.18f, 0.90f), f.at(0.12f, 0.88f), f.at(0.10f, 0.82f)};
  const Vec2 mountains[] = {f.at(0.10f, 0.76f), f.at(0.36f, 0.52f), f.at(0.56f, 0.70f), f.at(0.68f, 0.60f),
                            f.at(0.90f, 0.80f)};
  line_around(p, picture, true, f.w, ink, plus, clear);
  line_around(p, mountains, false, f.w, ink, plus, clear);
  const Stroke st{f.w, ink};
  p.circle_stroke(f.at(0.34f, 0.36f), 0.07f * f.e, st);
  p.line_segment(f.at(0.66f, 0.20f), f.at(0.94f, 0.20f), st);
  p.line_segment(f.at(0.80f, 0.06f), f.at(0.80f, 0.34f), st);
}

std::string_view icon_name(std::string_view text) {
  // Filled once even when threads race here, then only read, so lookups need no lock.
  static std::once_flag once;
  static std::unordered_map<char32_t, std::string_view> NAMES;
  std::call_once(once, [] {
    for (std::string_view id : ICONS.master_ids()) {
      const auto r = ICONS.resolve(id);
      // Painted icons have no character and stay out. The first id keeps a code point if another
      // id has it too.
      if (const auto* g = std::get_if<vask_look::icons::Glyph>(&r.kind)) NAMES.try_emplace(g->codepoint, id);
    }
  });
  if (const auto c = first_char(text)) {
    if (auto it = NAMES.find(*c); it != NAMES.end()) return it->second;
  }
  return "placeholder";
}

}  // namespace corvel_gui::kit
