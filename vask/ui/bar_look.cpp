/*
 * Does colour arithmetic on 8-bit channels and turns a hover flag into an eased amount. The colour
 * functions are pure; the hover one keeps its progress in the context, under an id derived from
 * the caller's.
 */
#include "vask/ui/bar_look.hpp"

#include <algorithm>
#include <cmath>

#include "vask/theme/contrast.hpp"
#include "vask/theme/toolkit/pair.hpp"

namespace vask_ui::bar_look {

using vask_theme::Color;

namespace {
// The clamp comes before the cast, since converting an out-of-range double to uint8_t is
// undefined: 127.5 gives 128, 300 gives 255.
uint8_t channel(double v) { return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); }
}  // namespace

Color scaled(Color c, double s) {
  return {channel(c.r * s), channel(c.g * s), channel(c.b * s), channel(c.a * s)};
}

Color mixed(double a, Color p, double b, Color q) {
  return {channel(a * p.r + b * q.r), channel(a * p.g + b * q.g), channel(a * p.b + b * q.b),
          channel(a * p.a + b * q.a)};
}

Color readable_ink(const vask_theme::Tokens& t, Color fill) {
  if (vask_theme::contrast_ratio(t.on_accent, fill) >= 4.5) return t.on_accent;
  Color best = t.on_accent;
  double best_ratio = vask_theme::contrast_ratio(t.on_accent, fill);
  for (Color c : {t.form_ink, t.tab_on_fill_dark}) {
    const double r = vask_theme::contrast_ratio(c, fill);
    if (r > best_ratio) best = c, best_ratio = r;
  }
  return best;
}

float hover_amount(vask_toolkit::Context& ctx, vask_toolkit::Id id, bool on) {
  const float d = std::min(vask_theme::panel_motion_duration(ctx), 0.12f);
  const vask_toolkit::Id hover = id.with("hover");
  if (d <= 0) {
    ctx.animate_value_with_time(hover, on ? 1.0f : 0.0f, 0);
    return on ? 1.0f : 0.0f;
  }
  const float u = ctx.animate_bool_with_time(hover, on, d);
  // Cubic ease-out: u = 0.5 gives v = -0.5 and a result of 0.875, while 0 and 1 stay put.
  const float v = u - 1;
  return v * v * v + 1;
}

}  // namespace vask_ui::bar_look
