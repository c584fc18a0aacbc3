/*
 * Moves a field's caret by where characters are drawn, not by their order in the text, so Left and
 * Right keep their meaning where directions mix. Glyph edges become a sorted list of stops, each
 * an x and a text boundary. A step walks that list, and key presses are turned into steps one
 * after another, each starting from the last one's selection. Scrolling is worked out separately
 * from plain widths.
 */
#include "vask/toolkit/internal/field_galley.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "vask/toolkit/input.hpp"

namespace vask_toolkit::field_galley {

namespace {

struct Stop {
  float x;
  size_t at;
};

// Every glyph edge with the boundary it stands for, left to right as drawn.
std::vector<Stop> stops(const Galley& g) {
  std::vector<Stop> out;
  for (const Row& row : g.rows)
    for (const Glyph& gl : row.glyphs) {
      if (gl.continues) continue;
      const size_t before = gl.index, after = gl.index + 1;
      // Character 3 has boundary 3 on its left and 4 on its right; drawn right to left, 4 is on
      // its left and 3 on its right.
      out.push_back({gl.pos.x, gl.rtl ? after : before});
      out.push_back({gl.pos.x + gl.advance, gl.rtl ? before : after});
    }
  std::stable_sort(out.begin(), out.end(), [](const Stop& a, const Stop& b) { return a.x < b.x; });
  return out;
}

}  // namespace

// Where directions meet, a boundary has two places: the character after it wins, and the one
// before it serves only when there is none. An empty galley gives 0.
float caret_x(const Galley& g, size_t at) {
  const Glyph* last = nullptr;
  for (const Row& row : g.rows)
    for (const Glyph& gl : row.glyphs) {
      if (gl.continues) continue;
      if (gl.index == at) return gl.rtl ? gl.pos.x + gl.advance : gl.pos.x;
      if (gl.index + 1 == at) last = &gl;
    }
  if (last) return last->rtl ? last->pos.x : last->pos.x + last->advance;
  return 0;
}

size_t visual_step(const Galley& g, size_t at, int dir) {
  const std::vector<Stop> s = stops(g);
  if (s.empty() || dir == 0) return at;
  // The caret's own stop: the boundary where it is drawn.
  const float x = caret_x(g, at);
  size_t i = 0;
  float best = INFINITY;
  for (size_t k = 0; k < s.size(); ++k)
    if (s[k].at == at && std::abs(s[k].x - x) < best) {
      best = std::abs(s[k].x - x);
      i = k;
    }
  if (best == INFINITY) return at;
  // The next stop on that side standing further away, for another boundary.
  for (size_t k = i;;) {
    if (dir < 0 ? k == 0 : k + 1 == s.size()) return at;
    k = dir < 0 ? k - 1 : k + 1;
    // Neighbouring glyphs share an edge, so stops within 0.01 of the caret are passed over, as are
    // other stops for the same boundary.
    if (s[k].at != at && (dir < 0 ? s[k].x < x - 0.01f : s[k].x > x + 0.01f)) return s[k].at;
  }
}

TextSelection arrow(const Galley& g, std::optional<TextSelection> now, int dir, bool extend) {
  const TextSelection sel = now.value_or(TextSelection{0, 0});
  if (extend) return TextSelection{visual_step(g, sel.primary, dir), sel.secondary};
  if (!sel.collapsed()) {
    const float p = caret_x(g, sel.primary), q = caret_x(g, sel.secondary);
    // Picks by drawn place, not text order: with primary at x 30 and secondary at 10, Right gives
    // primary and Left secondary.
    const size_t end = (dir < 0) == (p <= q) ? sel.primary : sel.secondary;
    return TextSelection{end, end};
  }
  const size_t to = visual_step(g, sel.primary, dir);
  return TextSelection{to, to};
}

std::optional<TextSelection> take_arrows(Context& ctx, const Galley& g, std::optional<TextSelection> now) {
  InputState& in = ctx.input_mut();
  bool any = false;
  for (size_t i = 0; i < in.events().size();) {
    const auto* k = std::get_if<event::Key>(&in.events()[i]);
    const bool arrow_key = k && k->pressed && (k->key == Key::ArrowLeft || k->key == Key::ArrowRight);
    const bool extend = arrow_key && k->modifiers.matches(Modifiers::shift_only());
    if (!arrow_key || !(extend || k->modifiers.matches(Modifiers::none()))) {
      ++i;
      continue;
    }
    now = arrow(g, now, k->key == Key::ArrowLeft ? -1 : 1, extend);
    any = true;
    // `i` stays put: the loop relies on the consumed event leaving the list.
    in.consume_key_at(i);
  }
  return any ? now : std::nullopt;
}

float keep_caret_visible(float scroll, float caret, float text_width, float view) {
  view = std::max(view, 1.0f);
  if (caret - scroll > view - 1) scroll = caret - view + 1;  // the caret is a pixel wide
  if (caret < scroll) scroll = caret;
  // With a view of 100 and the caret at the end of text 150 wide, scroll becomes 51, which is also
  // the limit here: one pixel past the text, for the caret.
  return std::clamp(scroll, 0.0f, std::max(0.0f, text_width + 1 - view));
}

}  // namespace vask_toolkit::field_galley
