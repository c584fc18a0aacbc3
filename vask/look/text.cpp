/*
 * Lays out an "H" and works out how far the middle of its ink lies below the row's middle, keeping
 * the result in the context's temporary data. The stored Cache supplies the generation for each
 * key and the pass of the last font change, which decides whether stored values may be used.
 * fonts_changed must run when the fonts change, or values measured with the old ones are still
 * returned.
 */
#include "vask/look/text.hpp"

#include <cmath>

namespace vask_look::text {

using vask_toolkit::Context;
using vask_toolkit::Id;

namespace {
Id cache_key() { return Id::from("vask_cap_ink_rise_cache"); }

float measure(Context& ctx, const vask_toolkit::FontId& font) {
  auto g = ctx.layout_no_wrap("H", font, vask_toolkit::Color::white());
  if (g->rows.empty()) return 0;
  const vask_toolkit::Row& row = g->rows.front();
  const vask_toolkit::Rect ink = row.ink();
  const bool finite = std::isfinite(ink.min.x) && std::isfinite(ink.min.y) && std::isfinite(ink.max.x) &&
                      std::isfinite(ink.max.y);
  if (!finite || !ink.is_positive()) return 0;
  // Both edges are taken from the row's top: ink from 6 to 18 in a row 20 high gives 12 - 10 = 2.
  const float top = ink.min.y - row.rect.min.y, bottom = ink.max.y - row.rect.min.y;
  return (top + bottom) / 2 - row.rect.height() / 2;
}
}  // namespace

Id rise_key(uint64_t generation, const vask_toolkit::FontId& font, float pixels_per_point) {
  return Id::from("vask_cap_ink_rise").with(generation, font.family, font.size, pixels_per_point);
}

float cap_ink_rise(vask_toolkit::Painter& p, const vask_toolkit::FontId& font) {
  Context& ctx = p.ctx();
  const auto cache = ctx.temp<Cache>(cache_key());
  const uint64_t g = cache ? cache->generation : 0;
  // With a change in pass 7, pass 7 neither reads nor stores; pass 8 can do both.
  const bool memoise = !cache || !cache->changed_at || ctx.cumulative_pass_nr() > *cache->changed_at;
  const Id key = rise_key(g, font, ctx.pixels_per_point());
  if (memoise)
    if (auto v = ctx.temp<float>(key)) return *v;
  const float rise = measure(ctx, font);
  // A size or glyph the atlas doesn't hold yet is laid out with a stand-in until the next
  // pass; that is not the font's rise, so it is used for this pass only.
  if (memoise && !ctx.font_glyphs_pending()) ctx.insert_temp(key, rise);
  return rise;
}

float galley_cap_ink_rise(vask_toolkit::Painter& p, const vask_toolkit::Galley& galley) {
  if (galley.rows.size() != 1) return 0;
  const vask_toolkit::FontId font = galley.job.sections.empty()
                                        ? p.ctx().style().font(vask_toolkit::TextStyle::body())
                                        : galley.job.sections.front().format.font;
  return cap_ink_rise(p, font);
}

void fonts_changed(Context& ctx, uint64_t pass) {
  Cache c = ctx.temp<Cache>(cache_key()).value_or(Cache{});
  c.changed_at = pass;
  // Values of older generations stay stored, but keys built from now on no longer match them.
  ++c.generation;
  ctx.insert_temp(cache_key(), c);
}

}  // namespace vask_look::text
