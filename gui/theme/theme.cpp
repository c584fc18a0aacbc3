// The product widget kit: the look installed and followed, the palette, and the widgets.
#include "gui/theme/theme.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "gui/kit/icons.hpp"
#include "gui/kit/themes.hpp"
#include "vask/look/icons.hpp"
#include "vask/look/install.hpp"
#include "vask/mac/window.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/checks.hpp"
#include "vask/ui/choice.hpp"
#include "vask/ui/color.hpp"
#include "vask/ui/dropdown.hpp"
#include "vask/ui/expr.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/sections.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/tooltip.hpp"
#include "vask/ui/white_space.hpp"

namespace corvel_gui::theme {

namespace tk = vask_toolkit;
using vask_theme::Tokens;
using vask_theme::to_toolkit;

// Night tokens first, day tokens second, one pair per thread. It stays empty until apply_look
// fills it, and pair_now then falls back to the built-in pair. Both halves have the same type, so
// swapping them would compile and give each mode the other's colours.
thread_local std::optional<std::pair<Tokens, Tokens>> PAIR;

namespace {

// Only the alpha is replaced and the channels stay as they are, so a see-through colour comes out
// as it would look over black: a white at half alpha, held as (128, 128, 128, 128), becomes the
// solid grey (128, 128, 128, 255).
Color opaque(Color c) { return Color::premultiplied(c.r, c.g, c.b, 255); }
Color rgb(uint8_t r, uint8_t g, uint8_t b) { return Color::premultiplied(r, g, b, 255); }
Color tk_of(vask_theme::Color c) { return opaque(to_toolkit(c)); }

// Whole-point margins, as a frame description holds them: an endless step is the largest
// margin, not none.
float whole(float v) {
  // NaN has to be caught first, because clamp compares and every comparison with NaN is false, so
  // it would pass through. Other values lose their fraction and are held in range: 12.7 gives 12,
  // infinity gives 127, -200.5 gives -128.
  if (std::isnan(v)) return 0;
  return std::clamp(std::trunc(v), -128.0f, 127.0f);
}

std::pair<Tokens, Tokens> pair_now() {
  if (PAIR) return *PAIR;
  const auto& themes = kit::themes();
  return {themes.night_tokens, themes.day_tokens};
}

// Each theme's style is copied out, changed and set back, so whatever style() doesn't touch is
// kept. Both modes are written at once, so a later switch between night and day finds its own
// sizes in place. Both callers run this after apply_pair, so these sizes have the last word over
// that call.
void write_styles(tk::Context& ctx, const Tokens& night, const Tokens& day) {
  tk::Style d = ctx.style_of(tk::Theme::Dark);
  style(d, night);
  ctx.set_style_of(tk::Theme::Dark, std::move(d));
  tk::Style l = ctx.style_of(tk::Theme::Light);
  style(l, day);
  ctx.set_style_of(tk::Theme::Light, std::move(l));
}

// Whatever the callback returns is handed on, so one helper serves the buttons, which give a
// Response, and the dropdowns, which give an optional index.
template <typename F>
auto form(Ui& ui, std::string_view label, F&& fn) {
  return vask_ui::layout::form_styled(ui, label, std::forward<F>(fn));
}

}  // namespace

// The theme's own ink is kept when it reaches 4.5:1, the contrast WCAG asks of normal text.
// Otherwise the best of three candidates is taken, a tie going to the earlier one: ratios of 3.0,
// 4.2 and 3.9 pick form_ink. The winner can still be below 4.5.
vask_theme::Color on_accent_ink(const Tokens& t) {
  using vask_theme::contrast_ratio;
  if (contrast_ratio(t.on_accent, t.accent) >= 4.5) return t.on_accent;
  vask_theme::Color best = t.on_accent;
  double best_ratio = contrast_ratio(t.on_accent, t.accent);
  if (const double r = contrast_ratio(t.form_ink, t.accent); r > best_ratio) {
    best = t.form_ink;
    best_ratio = r;
  }
  if (contrast_ratio(t.tab_on_fill_dark, t.accent) > best_ratio) best = t.tab_on_fill_dark;
  return best;
}

// The dark flag picks the three fixed colours and is stored in the palette; every other colour
// comes from the tokens. The caller must therefore pass a flag that matches t, or the fixed
// colours would belong to the other mode.
Palette palette_of(const Tokens& t, bool dark) {
  Palette p;
  p.viewport = tk_of(t.viewport_top);
  p.panel = tk_of(t.panel);
  p.field = tk_of(t.field);
  p.hover = tk_of(t.hover);
  p.border = tk_of(t.border);
  p.text = tk_of(t.text);
  p.muted = tk_of(t.form_dim);
  p.faint = tk_of(t.nav_dim);
  p.accent = tk_of(t.accent);
  p.on_accent = tk_of(on_accent_ink(t));
  p.accent_soft = tk_of(t.accent_soft);
  p.success = tk_of(t.form_success);
  p.warning = tk_of(t.warning);
  p.error = tk_of(t.error);
  // The success, warning, error and accent tones are each held twice: the plain tone above, and
  // here the same tone passed through tone_ink for use as ink.
  p.success_ink = tk_of(vask_ui::actions::tone_ink(t, t.form_success));
  p.warning_ink = tk_of(vask_ui::actions::tone_ink(t, t.warning));
  p.error_ink = tk_of(vask_ui::actions::tone_ink(t, t.error));
  p.accent_ink = tk_of(vask_ui::actions::tone_ink(t, t.accent));
  // These three are constants per mode, not tokens, so they stay the same when one night theme is
  // changed for another.
  p.fixed_fill = dark ? rgb(0xEE, 0xF0, 0xF2) : rgb(0xFB, 0xFC, 0xFD);
  p.fixed_shade = dark ? rgb(0xE2, 0xE5, 0xE9) : rgb(0xEC, 0xEF, 0xF2);
  p.fixed_edge = dark ? rgb(0x3A, 0x3F, 0x46) : rgb(0xC4, 0xC9, 0xCF);
  p.dark = dark;
  return p;
}

Palette current() {
  // Asked for by nearly every widget: the contrast searches behind the inks run once per set
  // of tokens (a theme, appearance or panel change), not once per call.
  struct Last {
    // The whole token set is kept as the key, together with the dark flag. The flag is needed
    // because palette_of chooses the fixed colours by it, so equal tokens under another mode still
    // make a different palette.
    Tokens tokens;
    bool dark = false;
    Palette palette;
  };
  thread_local std::optional<Last> last;
  const Tokens t = Tokens::current();
  const bool dark = vask_theme::DARK;
  // The empty test comes first, so the cache is read only once it holds something. The palette is
  // returned by value, and a caller's copy doesn't change when a later call rebuilds the cache.
  if (!last || last->dark != dark || !(last->tokens == t)) last = Last{t, dark, palette_of(t, dark)};
  return last->palette;
}

void style(tk::Style& s, const Tokens& t) {
  s.text_styles[tk::TextStyle::small()] = tk::FontId{t.size[3], "Proportional"};
  s.text_styles[tk::TextStyle::body()] = tk::FontId{t.size[6], "Proportional"};
  s.text_styles[tk::TextStyle::button()] = tk::FontId{t.size[6], "Proportional"};
  s.text_styles[tk::TextStyle::heading()] = tk::FontId{t.size[9], "ui-semibold"};
  s.text_styles[tk::TextStyle::monospace()] = tk::FontId{t.size[5], "Monospace"};
  tk::Spacing& sp = s.spacing;
  sp.item_spacing = {t.space[4], t.space[3]};
  sp.button_padding = {t.space[5], t.space[2]};
  // This height is the least a row takes: row_label without a height, row_height and spinner all
  // read it back from the style, so a change here moves them together.
  sp.interact_size = {36, t.size[15]};
  sp.window_margin = tk::Margin::same(whole(t.space[6]));
  sp.menu_margin = tk::Margin::same(whole(t.space[3]));
  sp.indent = 14;
  sp.combo_width = 180;
  sp.icon_width = 15;
  sp.scroll_bar_width = t.space[3];
}

// The context is first set up from the built-in pair, for tokens and styles alike. The later
// sync_pair takes pair_now instead, which is that same pair unless apply_look has already set PAIR
// on this thread.
void install(tk::Context& ctx) {
  vask_look::install_product(ctx, vask_product::tavelon());
  vask_look::icons::install(ctx, kit::ICONS);
  vask_ui::fields::install_expressions(ctx, std::make_shared<const vask_ui::expr::Language>());
  const auto& themes = kit::themes();
  vask_theme::apply_pair(ctx, themes.night_tokens, themes.day_tokens);
  write_styles(ctx, themes.night_tokens, themes.day_tokens);
  const auto [night, day] = pair_now();
  vask_theme::sync_pair(ctx, night, day);
  vask_ui::registry::clear_handles();
}

void apply_look(tk::Context& ctx, const vask_ui::look::Look& look) {
  vask_theme::VISION = look.color_vision;
  const auto& themes = kit::themes();
  const vask_ui::look::Pair pair = themes.pair(look);
  vask_theme::apply_pair(ctx, pair.night, pair.day);
  write_styles(ctx, pair.night, pair.day);
  // Kept for sync, which takes no look of its own. Without this line the next sync would put the
  // built-in pair back over the chosen one.
  PAIR = std::pair{pair.night, pair.day};
  ctx.set_theme(pair.mode);
  using vask_mac::mac::Appearance;
  // A look that follows the system leaves the application's appearance to macOS. A fixed look sets
  // it from the theme, so the native parts match the chosen theme even when the system is in the
  // other mode.
  if (look.follow_system) {
    vask_mac::mac::set_appearance(Appearance::System);
  } else {
    const auto* file = themes.file(look.theme);
    // The lookup may give null for a theme it doesn't know; that case is tested before the light
    // flag is read, and it ends as Dark.
    vask_mac::mac::set_appearance(file && file->light ? Appearance::Light : Appearance::Dark);
  }
}

// The pair comes from pair_now, not from an argument, so this repeats the last apply_look of the
// thread, or the built-in pair when there was none.
void sync(tk::Context& ctx) {
  const auto [night, day] = pair_now();
  vask_theme::sync_pair(ctx, night, day);
  vask_ui::registry::clear_handles();
}

// Takes the first candidate, in the order listed, that makes the swatch visible at 3:1, the
// contrast WCAG asks of graphics. With the fill at 1.1 to its surface, nav_dim at 2.4 and form_dim
// at 3.6, the answer is form_dim. A fill that already reaches 3 by itself gets nav_dim at once. If
// none reaches 3, the strongest one seen is returned.
vask_theme::Color swatch_outline(const Tokens& t, vask_theme::Color fill, vask_theme::Color surface) {
  vask_theme::Color best = t.nav_dim;
  double best_seen = 0;
  for (const vask_theme::Color c : {t.nav_dim, t.form_dim, t.text_dim, t.text}) {
    // A swatch that melts into its surface shows by its outline.
    const double seen = std::max(vask_theme::contrast_ratio(fill, surface), vask_theme::contrast_ratio(c, surface));
    if (seen >= 3) return c;
    if (seen > best_seen) best = c, best_seen = seen;
  }
  return best;
}

// The sum of the three channels, 0 to 765, stands for brightness. Very light colours are outlined
// in both modes and very dark ones only in dark mode: 235 in each channel sums to 705 and is
// outlined, 230 sums to 690 and is not, and 30 sums to 90 and is outlined only in dark.
bool swatch_outlined(Color c, bool dark) {
  const int sum = int{c.r} + c.g + c.b;
  return sum > 690 || (dark && sum < 120);
}

// Lists only the cells of the second colour, since paint_checker lays the first one under the
// whole rect. Cells outside the clip are left out, but rows and columns are counted from the
// rect's own corner, so the pattern doesn't slide when the clip moves.
std::vector<Rect> checker_cells(const Rect& rect, const Rect& clip, float cell) {
  std::vector<Rect> out;
  const float x0 = std::max(rect.min.x, clip.min.x), x1 = std::min(rect.max.x, clip.max.x);
  const float y0 = std::max(rect.min.y, clip.min.y), y1 = std::min(rect.max.y, clip.max.y);
  // Written as a negated comparison so that an edge that came out as NaN ends here too, along with
  // an empty or inverted overlap.
  if (!(x1 > x0) || !(y1 > y0)) return out;
  // An endless cell is one cell of colour A; only a cell that isn't a number counts as 2.
  const double c = std::isnan(cell) ? 2.0 : std::max(cell, 2.0f);
  // The first column is rounded down and the end column up, so partly visible cells count: with
  // the rect at 0, cells of 8 and a clip from 20 to 40, the columns are 2, 3 and 4. An endless
  // cell makes every quotient 0, so the range is empty and the next test returns no cells.
  const double c0 = std::floor((x0 - rect.min.x) / c), c1 = std::ceil((x1 - rect.min.x) / c);
  const double r0 = std::floor((y0 - rect.min.y) / c), r1 = std::ceil((y1 - rect.min.y) / c);
  // The count is checked before a single cell is listed. A grid above kCheckerCells gives an empty
  // list, and paint_checker then shows plain colour A instead of spending time and memory on it.
  if (!(c1 > c0) || !(r1 > r0) || (c1 - c0) * (r1 - r0) > static_cast<double>(kCheckerCells)) return out;
  for (auto row = static_cast<int64_t>(r0); row < static_cast<int64_t>(r1); ++row) {
    for (auto col = static_cast<int64_t>(c0); col < static_cast<int64_t>(c1); ++col) {
      // Even sums are colour A and are already painted: the corner cell (0, 0) is skipped and its
      // neighbours (0, 1) and (1, 0) are listed.
      if (((col + row) & 1) == 0) continue;
      const float l = rect.min.x + static_cast<float>(col * c), t = rect.min.y + static_cast<float>(row * c);
      // Cells are cut to the rect, not to the clip: with a width of 20 and cells of 8, the last
      // column runs from 16 to 20. Overhang past the clip is left to the painter.
      const Rect r({std::max(l, rect.min.x), std::max(t, rect.min.y)},
                   {std::min(l + static_cast<float>(c), rect.max.x), std::min(t + static_cast<float>(c), rect.max.y)});
      if (r.max.x > r.min.x && r.max.y > r.min.y) out.push_back(r);
    }
  }
  return out;
}

// Cuts a label at two spaces and an opening bracket, so "Play  (Space)" becomes "Play", while
// "Size (mm)" with its single space stays whole. The result is a view into label and is good only
// as long as that text lives.
std::string_view icon_button_name(std::string_view label) {
  const size_t at = label.find("  (");
  return at == std::string_view::npos ? label : label.substr(0, at);
}

// Skips the width of a row_label and the gap after it, so that what follows starts where the
// fields of the other rows start.
void to_field_column(Ui& line) { line.add_space(kRowLabelWidth + line.style().spacing.item_spacing.x); }

Response row_label(Ui& ui, std::string_view text) { return row_label(ui, text, ui.style().spacing.interact_size.y); }

// The height comes from what was remembered under key. Until something is remembered the style's
// control height is used, and that is also the floor: with a least height of 24, a remembered 40
// gives 40 and a remembered 18 gives 24.
float row_height(const Ui& line, tk::Id key) {
  const float least = line.style().spacing.interact_size.y;
  return std::max(least, vask_ui::layout::remembered_height(line, key).value_or(least));
}

// The cell takes the full label width however short the text is, which keeps the fields of all
// rows in one column. Text that doesn't fit is cut to one line, but the cell is still named with
// the full text, which is also shown on hover.
Response row_label(Ui& ui, std::string_view text, float h) {
  const Tokens t = Tokens::current();
  Response cell = ui.allocate_response({kRowLabelWidth, h}, tk::Sense::hover());
  cell.widget_info(tk::WidgetInfo::labeled(tk::Role::Label, true, text));
  tk::LayoutJob job = tk::LayoutJob::single(std::string(text), {tk::FontId{t.size[6], "Proportional"},
                                                                  to_toolkit(t.form_dim)});
  job.wrap_width = kRowLabelWidth;
  job.max_rows = 1;
  job.overflow_character = "\u2026";
  const auto galley = ui.ctx().layout(std::move(job));
  if (!galley->rows.empty()) {
    const Rect r = cell.rect;
    ui.painter().galley({r.min.x, std::round(r.center().y - galley->size().y / 2)}, galley);
  }
  if (galley->elided) return vask_ui::container::backing_on_hover_text(cell, text);
  return cell;
}

Response job_label(Ui& ui, tk::LayoutJob job) {
  job.wrap_width = ui.available_width();
  // Named by the text given: the galley's drops the space where a line wraps.
  std::string text;
  // This must run before the job is moved into layout, as its sections can't be relied on
  // afterwards.
  for (const tk::LayoutSection& s : job.sections) text += s.text;
  const auto galley = ui.ctx().layout(std::move(job));
  Response r = ui.allocate_response(galley->size(), tk::Sense::hover());
  r.widget_info(tk::WidgetInfo::labeled(tk::Role::Label, true, std::move(text)));
  ui.painter().galley(r.rect.min, galley);
  return r;
}

void value_row_with_hint(Ui& ui, std::string_view label, std::string_view value, std::string_view hint_text) {
  const Tokens t = Tokens::current();
  const tk::FontId body{t.size[6], "Proportional"}, small{t.size[3], "Proportional"};
  const float gap = ui.style().spacing.item_spacing.x;
  const float column = ui.available_width() - kRowLabelWidth - gap;
  // Both texts are measured in the fonts they are drawn with, the value in body and the hint in
  // the small size that hint() uses. If hint() changes its font, this line has to follow, or the
  // choice below is made on the wrong width.
  const float needed = ui.ctx().layout_no_wrap(value, body, {})->size().x + gap +
                       ui.ctx().layout_no_wrap(hint_text, small, {})->size().x;
  // In a column of 150, a value of 60, a gap of 8 and a hint of 90 need 158, so the hint goes on a
  // line of its own under the value. The key holds the label, so rows with different labels are
  // judged apart.
  const bool beside = vask_ui::fits_steadily(ui, std::string("hint beside ").append(label), needed, column);
  row(ui, label, [&](Ui& c) {
    return c.horizontal([&](Ui& line) {
      const Response r = tk::label(line, std::string(value));
      if (beside) on_centre(line, r.rect.center().y, [&](Ui& area) { hint(area, hint_text); });
      return r;
    });
  });
  if (beside) return;
  ui.horizontal([&](Ui& line) {
    to_field_column(line);
    hint(line, hint_text);
  });
}

void hint(Ui& ui, std::string_view text) {
  const Tokens t = Tokens::current();
  job_label(ui, tk::LayoutJob::single(std::string(text), {tk::FontId{t.size[3], "Proportional"}, to_toolkit(t.form_dim)}));
}

void caption(Ui& ui, std::string_view text) { hint(ui, text); }

namespace {
// Where a text's base line lies below the top of its row, in this font: the foot of a capital.
float base_line(tk::Context& ctx, const tk::FontId& font) {
  // A capital H has no part below the base line, so the bottom of its quad is the base line. A
  // font that yields no glyph for it falls back to the height of the whole text.
  const auto g = ctx.layout_no_wrap("H", font, Color::white());
  if (g->rows.empty() || g->rows.front().glyphs.empty()) return g->size().y;
  return g->rows.front().glyphs.front().quad.max.y;
}
// The base line of the first text of letters or figures among `shapes` (icons are glyphs of
// the private use area), on screen.
std::optional<float> first_base_line(tk::Context& ctx, const std::vector<tk::ClippedShape>& shapes) {
  for (const tk::ClippedShape& s : shapes) {
    const auto* t = std::get_if<tk::shape::Text>(&s.shape);
    // Turned text is skipped because its base line isn't level. The tests for rows and sections
    // guard the front() calls that follow.
    if (!t || t->angle != 0 || t->galley->rows.empty() || t->galley->job.sections.empty()) continue;
    const tk::Row& first = t->galley->rows.front();
    // One character above the space and below 0xE000, where the private use area begins, is
    // enough: an icon alone or a row of blanks is passed over, while an icon with a word beside it
    // counts.
    const bool words = std::any_of(first.glyphs.begin(), first.glyphs.end(),
                                   [](const tk::Glyph& g) { return g.codepoint > ' ' && g.codepoint < 0xE000; });
    if (words) return t->pos.y + first.rect.min.y + base_line(ctx, t->galley->job.sections.front().format.font);
  }
  return std::nullopt;
}
}  // namespace

namespace {
// A caption's galley (in `font`) and where it goes: at `x`, on the base line of the first
// text among `shapes`, else on the middle of `box`.
Response place_caption(Ui& row, std::string_view text, const std::shared_ptr<const tk::Galley>& galley, float x,
                       const std::vector<tk::ClippedShape>& shapes, const Rect& box, const tk::FontId& font) {
  tk::Context& ctx = row.ctx();
  const std::optional<float> base = first_base_line(ctx, shapes);
  // The caption's top is placed so that its own base line meets the control's: with the control's
  // at 111 and the caption's 9 below its top, the top goes to 102. This lines up texts of
  // different sizes, which centring would not.
  const float wanted = base ? *base - base_line(ctx, font) : box.center().y - galley->size().y / 2;
  // The position is rounded to a physical pixel, not a whole point: at 2 pixels per point, 102.3
  // becomes 102.5. The floor of 0.5 keeps a scale of 0 from causing a division by zero.
  const float p = std::max(ctx.pixels_per_point(), 0.5f);
  const Rect at = Rect::from_min_size({x, std::round(wanted * p) / p}, galley->size());
  // The rect is only made interactive, not allocated, because the callers have already taken the
  // room for the galley. Allocating here would take it twice.
  Response r = row.interact(at, row.make_id(std::string("caption ").append(text)), tk::Sense::hover());
  r.widget_info(tk::WidgetInfo::labeled(tk::Role::Label, true, text));
  row.painter().galley(at.min, galley);
  if (galley->elided) return vask_ui::container::backing_on_hover_text(r, text);
  return r;
}
// One row in the room left, ending in "…" where it runs out.
std::shared_ptr<const tk::Galley> caption_galley(Ui& row, std::string_view text, const tk::FontId& font) {
  const Tokens t = Tokens::current();
  tk::LayoutJob job = tk::LayoutJob::single(std::string(text), {font, to_toolkit(t.form_dim)});
  // A row that is already full still gives a width of 1, so the wrap width is never zero or
  // negative.
  job.wrap_width = std::max(row.available_width(), 1.0f);
  job.max_rows = 1;
  return row.ctx().layout(std::move(job));
}
// What `draw` painted and the room it took, in a scope of the row.
std::pair<std::vector<tk::ClippedShape>, Rect> drawn(Ui& row, const std::function<void(Ui&)>& draw) {
  // The count is taken before draw runs, so that only the shapes added by it are returned and not
  // what the row painted earlier. The box is read inside the scope, after draw, when it covers the
  // control.
  const tk::Painter painter = row.painter();
  const size_t before = painter.shape_count();
  Rect box = Rect::nothing();
  row.scope([&](Ui& c) {
    draw(c);
    box = c.min_rect();
  });
  return {painter.shapes_since(before), box};
}
}  // namespace

// The caption's room is taken first, so it stands left of the control, but its text is painted
// last, because the base line to follow is known only once the control has been drawn. A control
// that took no room leaves the caption centred in its own.
Response caption_before(Ui& row, std::string_view text, const std::function<void(Ui&)>& control) {
  const tk::FontId small{Tokens::current().size[3], "Proportional"};
  const auto galley = caption_galley(row, text, small);
  const Rect room = row.allocate_space(galley->size());
  auto [shapes, box] = drawn(row, control);
  return place_caption(row, text, galley, room.min.x, shapes, box.is_positive() ? box : room, small);
}

namespace {
// The control is drawn before the caption is laid out, the reverse of caption_before, so the
// caption is cut to the width the control has left over.
Response text_after(Ui& row, std::string_view text, const std::function<void(Ui&)>& before, const tk::FontId& font) {
  auto [shapes, box] = drawn(row, before);
  const auto galley = caption_galley(row, text, font);
  const Rect room = row.allocate_space(galley->size());
  return place_caption(row, text, galley, room.min.x, shapes, box.is_positive() ? box : room, font);
}
}  // namespace

Response caption_after(Ui& row, std::string_view text, const std::function<void(Ui&)>& before) {
  return text_after(row, text, before, tk::FontId{Tokens::current().size[3], "Proportional"});
}

Response muted_after(Ui& row, std::string_view text, const std::function<void(Ui&)>& before) {
  return text_after(row, text, before, row.style().font(tk::TextStyle::body()));
}

tk::LayoutJob strong(std::string_view text) {
  const Tokens t = Tokens::current();
  return tk::LayoutJob::single(std::string(text), {tk::FontId{t.size[6], "ui-semibold"}, to_toolkit(t.text)});
}

Response strong_label(Ui& ui, std::string_view text) { return job_label(ui, strong(text)); }

Response spinner(Ui& ui, Color ink, float side, std::string_view name) {
  // As tall as the row's controls, the ring on their centre line.
  Response r = ui.allocate_response({side, std::max(side, ui.style().spacing.interact_size.y)}, tk::Sense::hover());
  // One turn a second. The time is reduced to its fraction while still a double, so the angle
  // stays exact enough after hours of running, when a float of the full time would make the ring
  // jerk.
  const float start = static_cast<float>(std::fmod(ui.ctx().input().time(), 1.0) * 2 * std::numbers::pi);
  std::vector<tk::Vec2> arc;
  // Nineteen points 15 degrees apart make an arc of 270 degrees. The radius is 1.5 less than half
  // the side, which keeps the 2 point stroke inside the cell.
  for (int i = 0; i <= 18; ++i) {
    const float t = start + i * 1.5f * std::numbers::pi_v<float> / 18;
    arc.push_back(r.rect.center() + tk::Vec2{std::cos(t), std::sin(t)} * (side / 2 - 1.5f));
  }
  ui.painter().line(std::move(arc), tk::Stroke{2, ink});
  // Asks for the next step of the turn; without it the ring would stand still whenever nothing
  // else caused a frame.
  ui.ctx().request_repaint_after(1.0 / 30);
  r.widget_info(tk::WidgetInfo::labeled(tk::Role::ProgressIndicator, true, name));
  return r;
}

Response mark(Ui& ui, float size) {
  Response r = ui.allocate_response({size, size}, tk::Sense::hover());
  tk::Painter p = ui.painter();
  vask_look::icons::paint_ink(p, r.rect, "tavelon", tk_of(Tokens::current().text));
  return r;
}

Response swatch(Ui& ui, Color colour, float width, float height) {
  Response r = ui.allocate_response({width, height}, tk::Sense::hover());
  tk::Painter p = ui.painter();
  paint_swatch(p, r.rect, colour);
  return r;
}

void paint_swatch(tk::Painter& p, const Rect& rect, Color colour) {
  const Color c = opaque(colour);
  p.rect_filled(rect, tk::CornerRadius::same(2), c);
  // The test sees the opaque colour that was just painted, not the one passed in, so a see-through
  // colour is judged by what is on screen. The outline is then chosen against the panel colour, as
  // for a swatch lying on a panel.
  if (swatch_outlined(c, vask_theme::DARK)) {
    const Tokens t = Tokens::current();
    p.rect_stroke(rect, tk::CornerRadius::same(2),
                  tk::Stroke{1, tk_of(swatch_outline(t, vask_theme::Color{c.r, c.g, c.b, 255}, t.panel))});
  }
}

void paint_checker(tk::Painter& painter, const Rect& rect, Color a, Color b, float cell) {
  painter.rect_filled(rect, {}, a);
  for (const Rect& r : checker_cells(rect, painter.clip_rect(), cell)) painter.rect_filled(r, {}, b);
}

Response kit_icon_button(Ui& ui, std::string_view icon, std::string_view label, std::string_view hover,
                         std::optional<bool> selected, float side) {
  // The cell's own identity, not the label's: a button whose label flips on a press (light or
  // dark, play or pause) keeps the keyboard.
  const tk::Id id = ui.take_auto_id().with("icon button");
  const Rect at = ui.allocate_space({side, side});
  vask_ui::actions::IconButtonSpec spec;
  spec.icon = std::string(icon);
  spec.label = std::string(icon_button_name(label));
  // A tooltip is set only when it says more than the name: for the label "Play", the hover text
  // "Play" gives none and "Play  (Space)" is shown.
  if (!hover.empty() && hover != spec.label) spec.tooltip = std::string(hover);
  spec.selected = selected.value_or(false);
  return vask_ui::actions::icon_button_with_id(ui, at, id, spec);
}

Response button(Ui& ui, std::string_view label, std::string_view icon) {
  return form(ui, label, [&](Ui& in) {
    // An empty icon name means no icon and is passed on as nullopt; primary_button, main_action
    // and main_action_width follow the same rule.
    return vask_ui::actions::icon_label_action(in, label, icon.empty() ? std::nullopt : std::optional(icon), true, false);
  });
}

Response primary_button(Ui& ui, std::string_view label, std::string_view icon, bool enabled) {
  return form(ui, label, [&](Ui& in) {
    return vask_ui::actions::icon_label_action(in, label, icon.empty() ? std::nullopt : std::optional(icon), enabled,
                                               true);
  });
}

Response main_action(Ui& ui, std::string_view label, std::string_view icon, bool enabled) {
  return form(ui, label, [&](Ui& in) {
    return vask_ui::actions::icon_label_action_sized(in, label, icon.empty() ? std::nullopt : std::optional(icon),
                                                     enabled, true, true);
  });
}

// Must agree with what main_action draws. With an icon, the difference between two spacing steps
// is added to the measured width, so steps of 20 and 16 add 4; a button of text alone adds
// nothing.
float main_action_width(Ui& ui, std::string_view label, std::string_view icon) {
  const Tokens t = Tokens::current();
  const auto m = vask_ui::actions::icon_label_width(ui, label, icon.empty() ? std::nullopt : std::optional(icon), true);
  return m.total + (icon.empty() ? 0.0f : t.space[8] - t.space[7]);
}

Response ghost_button(Ui& ui, std::string_view label) {
  return form(ui, label, [&](Ui& in) { return vask_ui::actions::button(in, label, vask_ui::actions::ButtonKind::Frameless); });
}

Response ghost_button_in(Ui& ui, const Rect& box, std::string_view label) {
  Ui in = ui.child(box, tk::Direction::LeftToRight, ui.make_id("ghost in box"));
  // Cut to both the box and the parent's clip, so a label too wide for the box doesn't run over
  // its neighbours and a scrolled parent still hides it.
  in.set_clip_rect(box.intersect(ui.clip_rect()));
  // Centred by the size it took last pass: its text's width isn't known before it's drawn.
  const tk::Id w_key = in.make_id("ghost width"), h_key = in.make_id("ghost height");
  // With nothing remembered yet, the box's own size is used and the button starts at the box's
  // corner. In a box 100 wide, a button of 60 is drawn at 0 the first time and at 20 from then on.
  // The width is stored through the height helpers under a key of its own.
  const float w = vask_ui::layout::remembered_height(in, w_key).value_or(box.width());
  const float h = vask_ui::layout::remembered_height(in, h_key).value_or(box.height());
  in.set_cursor({std::round(box.center().x - w / 2), std::round(box.center().y - h / 2)});
  const Response r = ghost_button(in, label);
  vask_ui::layout::remember_height(in, w_key, r.rect.width());
  vask_ui::layout::remember_height(in, h_key, r.rect.height());
  return r;
}

Response toggle_button(Ui& ui, std::string_view label, bool on) {
  Response r = form(ui, label, [&](Ui& in) {
    return vask_ui::actions::button(in, label,
                                    on ? vask_ui::actions::ButtonKind::Selected : vask_ui::actions::ButtonKind::Plain);
  });
  // The button is described again with its on state, so assistive tools can tell a pressed toggle
  // from a plain button. The state itself isn't changed here; the caller flips it on a click.
  return name(r, tk::Role::Button, label, on);
}

Response checkbox(Ui& ui, std::string_view label, bool& flag) {
  return form(ui, label, [&](Ui& in) { return vask_ui::checks::check_row(in, label, "", flag, false); });
}

Response checkbox_icon(Ui& ui, std::string_view label, std::string_view icon, bool& flag) {
  return form(ui, label, [&](Ui& in) { return vask_ui::checks::check_row(in, label, icon, flag, false); });
}

Response colour_well(Ui& ui, std::string_view name, std::array<uint8_t, 3>& colour) {
  return form(ui, name, [&](Ui& in) { return vask_ui::color::well(in, colour, name, false); });
}

namespace {
template <typename T>
Response number_in(Ui& ui, std::string_view name, T& value, vask_ui::fields::Range<T> range,
                   const vask_ui::fields::NumberFieldOptions& options) {
  // Typed text is an expression; a millimetre field also takes lengths in other units.
  const std::string_view unit = vask_ui::trim(options.suffix);
  const bool mm = unit == "mm";
  const vask_ui::expr::NumberKind kind = mm ? vask_ui::expr::NumberKind{vask_ui::expr::LengthMm{1}}
                                            : vask_ui::expr::NumberKind{vask_ui::expr::UnitText{std::string(unit)}};
  // A minus result is allowed only when the range begins below zero: yes for -10 to 10, no for 0
  // to 100.
  const bool negatives = static_cast<double>(range.start) < 0;
  vask_ui::fields::TypedReader reader;
  // The captures are copies, so the stored function doesn't depend on this call's local variables.
  reader.read = [kind, negatives](std::string_view text, double current) {
    return vask_ui::expr::read_kind(text, kind, negatives, current);
  };
  reader.help = mm ? "Type a number, a sum such as 10+5 or a length such as 1in or 2.5cm."
                   : "Type a number or a sum such as 10+5.";
  return form(ui, name, [&](Ui& in) {
    in.set_tag("vask_form_label", std::string(name));
    return vask_ui::fields::bounded_number_field(in, value, range, options, reader);
  });
}
}  // namespace

Response number(Ui& ui, std::string_view name, double& value, vask_ui::fields::Range<double> range,
                const vask_ui::fields::NumberFieldOptions& options) {
  return number_in(ui, name, value, range, options);
}
Response number(Ui& ui, std::string_view name, float& value, vask_ui::fields::Range<float> range,
                const vask_ui::fields::NumberFieldOptions& options) {
  return number_in(ui, name, value, range, options);
}
Response number(Ui& ui, std::string_view name, uint32_t& value, vask_ui::fields::Range<uint32_t> range,
                const vask_ui::fields::NumberFieldOptions& options) {
  return number_in(ui, name, value, range, options);
}

Response slider(Ui& ui, std::string_view name, float& value, float start, float end,
                const vask_ui::slider::Slider& options) {
  return vask_ui::layout::named_control(ui, name, [&](Ui& in) {
    return vask_ui::slider::slider(in, value, start, end, options);
  });
}

Response text_box(Ui& ui, std::string_view name, std::string& text, std::string_view hint_text,
                  std::optional<float> width) {
  return form(ui, name, [&](Ui& in) {
    in.set_tag("vask_form_label", std::string(name));
    vask_ui::fields::TextBox o;
    o.font = tk::FontId{12.5f, "Proportional"};
    o.width = width;
    o.hint = std::string(hint_text);
    return vask_ui::fields::text_box(in, text, o);
  });
}

std::optional<size_t> dropdown(Ui& ui, tk::Id id, std::string_view name, std::string_view shown,
                               const std::vector<std::string>& items, float width, std::optional<size_t> selected) {
  return form(ui, name, [&](Ui& in) {
    return vask_ui::fields::dropdown_list(in, id, shown, items, selected, width).first;
  });
}

std::optional<size_t> dropdown(Ui& ui, tk::Id id, std::string_view name, std::string_view shown,
                               const std::vector<std::pair<std::string, int64_t>>& items, float width,
                               std::optional<size_t> selected) {
  // The numbers paired with the texts play no part in the drawing. The labels are copied in the
  // same order, so the index returned fits items too, and the caller can read the number from it.
  std::vector<std::string> labels;
  labels.reserve(items.size());
  for (const auto& [text, _] : items) labels.push_back(text);
  return dropdown(ui, id, name, shown, labels, width, selected);
}

bool segmented(Ui& ui, std::string_view name, int& tab, const std::vector<Segment>& items) {
  std::vector<std::string> labels;
  vask_ui::choice::SegmentedOptions options;
  // Icons are used only if every segment has one, since they are matched to the labels by position
  // and a gap would shift the rest. The empty list is tested apart because all_of is true for it.
  const bool icons = !items.empty() && std::all_of(items.begin(), items.end(), [](const Segment& s) { return !s.icon.empty(); });
  std::optional<size_t> now;
  for (size_t i = 0; i < items.size(); ++i) {
    labels.push_back(items[i].label);
    if (icons) options.icons.push_back(items[i].icon);
    if (!now && items[i].tab == tab) now = i;
  }
  // No segment chosen reads as an index past the list.
  size_t index = now.value_or(items.size());
  return vask_ui::layout::scope_inner(ui, std::nullopt, [&](Ui& in) {
    const Tokens t = Tokens::current();
    in.spacing_mut().item_spacing = {t.space[2], t.size[1] / 2};
    in.set_tag("vask_form_label", std::string(name));
    if (!vask_ui::choice::segmented(in, index, labels, options)) return false;
    // True is returned only when the tab really changes. With tabs 5, 7 and 9 and 7 chosen,
    // pressing the third sets tab to 9; pressing the second again, or an index still past the
    // list, leaves it alone and gives false.
    if (index >= items.size() || items[index].tab == tab) return false;
    tab = items[index].tab;
    return true;
  });
}

Response name(const Response& r, tk::Role role, std::string_view label, std::optional<bool> selected) {
  tk::WidgetInfo info = tk::WidgetInfo::labeled(role, r.enabled, label);
  info.selected = selected;
  r.describe_again(info);  // over what a toolkit widget said of itself
  return r;
}

Rect card_frame(Ui& ui, bool selected, const std::function<void(Ui&)>& content) {
  // Read before the scope, which moves the cursor below the card.
  const float top = ui.cursor().y;
  ui.scope([&](Ui& in) {
    vask_ui::sections::card(in, [&](Ui& c) {
      c.expand_to_include(Rect(c.cursor(), {c.max_rect().max.x, c.cursor().y}));  // at full width
      content(c);
    });
  });
  // The bottom and right edges come from everything drawn in ui so far, so this must directly
  // follow the card's scope. The max keeps the width from going negative.
  const Rect area({ui.max_rect().min.x, top}, {std::max(ui.max_rect().min.x, ui.min_rect().max.x), ui.min_rect().max.y});
  if (selected) {
    const Tokens t = Tokens::current();
    // Inside the card, over its own border: the list's clip ends at the card's edge.
    ui.painter().rect_stroke(area.shrink(0.75f), tk::CornerRadius::same(t.radius_lg),
                             tk::Stroke{1.5f, to_toolkit(t.form_primary)});
  }
  return area;
}

namespace {
// The body's child is as tall as what it allocated: space added after its last row would be
// lost, so the 6 points below the rows are left in the section's parent.
template <typename F>
bool padded(Ui& ui, const std::function<void(Ui&)>& rows, F&& frame) {
  const bool open = frame([&rows](Ui& in) {
    in.add_space(2);
    rows(in);
  });
  // A closed section adds nothing, so closed headers stay close together.
  if (open) ui.add_space(6);
  return open;
}
}  // namespace

bool section(Ui& ui, std::string_view key, std::string_view title, bool open, std::string_view summary,
             const std::function<void(Ui&)>& rows) {
  return padded(ui, rows, [&](const vask_ui::sections::Body& body) {
    return vask_ui::sections::section_summary(ui, {"section", key}, title, open, summary, body);
  });
}

bool section_named(Ui& ui, std::string_view key, std::string_view title, bool open, std::string_view name,
                   const std::function<void(Ui&)>& rows) {
  return padded(ui, rows, [&](const vask_ui::sections::Body& body) {
    return vask_ui::sections::section_named(ui, {"section", key}, title, open, name, body);
  });
}

Response card(Ui& ui, bool selected, const std::function<void(Ui&)>& content) {
  const float top = ui.cursor().y;
  const Rect area = card_frame(ui, selected, content);
  // The id holds the card's top edge, so cards stacked in one Ui differ, such as those at 40 and
  // 120. It is tied to the card's place, not to its content.
  return ui.interact(area, ui.make_id("card").with(top), tk::Sense::click_only());
}

}  // namespace corvel_gui::theme
