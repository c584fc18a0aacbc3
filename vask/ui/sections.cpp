/*
 * Draws the pieces a dialog is built from: headings, status lines, dividers, empty states, cards
 * and sections that fold. The three public section functions fill a Header and hand over to one
 * section(), which paints its row from left to right; each painter returns the x where the next
 * may begin, and a rule fills what is left. Whether a section is open lives in the context's
 * persisted store, and its body runs only while it is. Sizes and colours come from the tokens
 * current at the call, and rectangles go to the registry by name.
 */
#include "vask/ui/layout.hpp"
#include "vask/ui/sections.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vask/look/fonts.hpp"
#include "vask/look/icons.hpp"
#include "vask/theme/derive.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/context.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/metrics.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/tooltip.hpp"

namespace vask_ui::sections {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Response;
using tk::Ui;
using tk::Vec2;
using vask_theme::to_toolkit;
using vask_theme::Tokens;

namespace {

std::string cat(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string s(a);
  s += b;
  s += c;
  return s;
}

// The scope's available width, never negative nor NaN.
float room(const Ui& ui) {
  // NaN needs its own test because NaN < 0 is false and would pass through; an infinite width is
  // returned as it is.
  const float w = ui.available_width();
  return std::isnan(w) || w < 0 ? 0 : w;
}

// One row of `text` elided with "…" into `width`, painted left at x and centred on `row`.
float one_line_text(Ui& ui, const Rect& row, std::string_view text, const tk::FontId& font, tk::Color color,
                    float width, float x, const std::string& name) {
  tk::TextFormat format;
  format.font = font;
  format.color = color;
  tk::LayoutJob job = tk::LayoutJob::single(std::string(text), format);
  job.wrap_width = width;
  job.max_rows = 1;
  job.break_anywhere = true;
  auto galley = ui.ctx().layout(std::move(job));
  const Vec2 size = galley->size();
  const Vec2 pos{x, (row.min.y + row.max.y) / 2 - size.y / 2};
  if (!galley->text().empty()) ui.painter().galley(pos, galley);
  registry::publish_rect(name, Rect(pos, {pos.x + size.x, pos.y + size.y}));
  return pos.x + size.x;
}


}  // namespace

float paint_name(Ui& ui, const Rect& row, std::string_view text, std::string_view key, float x) {
  const Tokens t = Tokens::current();
  const float a = row.max.x - t.space[3] - x;
  // Too little room, or a NaN, skips the name. The caller, section(), passes x already moved left
  // by space[3], and adding it back here returns the x it had before.
  if (!(a >= t.space[9])) return x + t.space[3];
  const float right = one_line_text(ui, row, text, {t.size[6], vask_look::fonts::kSemibold}, to_toolkit(t.form_ink), a,
                                    x, cat("dialog:section:", key, ":name"));
  return right + t.space[6];
}

float paint_summary(Ui& ui, const Rect& row, std::string_view text, std::string_view key, float x) {
  const Tokens t = Tokens::current();
  const float a = row.max.x - t.space[3] - x;
  // Unlike paint_name, x comes in unshifted and goes back as it was when the summary doesn't fit;
  // the room asked for is larger by space[3].
  if (!(a >= t.space[3] + t.space[9])) return x;
  const float right = one_line_text(ui, row, text, {t.size[3], vask_look::fonts::kProportional},
                                    to_toolkit(t.form_dim), a, x, cat("dialog:section:", key, ":summary"));
  return right + t.space[6];
}

// Paints the caption and then the count, and gives the caption only what the count leaves. Say the
// gap is 6, the count 14 wide, and the caption's rectangle runs from 0 to the row's end at 200: w
// is 20, reserve 26, so a long caption gets 174. The chip then starts at 180 and ends at 200, and
// the returned 206 tells section() that no room is left for a rule.
float paint_caption_with_count(Ui& ui, const Rect& row, const Rect& c, std::string_view caption,
                               std::optional<std::string_view> count, std::string_view key) {
  const Tokens t = Tokens::current();
  const float gap = t.space[6];
  float w = 0, reserve = 0;
  if (count) {
    w = gap + metrics::label_width(ui, *count);
    reserve = gap + w;
  }
  const std::string text = text::upper(caption);
  const tk::FontId font{t.size[4], vask_look::fonts::kSemibold};
  tk::TextFormat format;
  format.font = font;
  format.color = to_toolkit(t.form_dim);
  format.letter_spacing = t.size[4] * t.metric[12];
  const float full = std::ceil(ui.ctx().layout(tk::LayoutJob::single(text, format))->size().x);
  const float width = std::min(full, std::max(c.max.x - c.min.x - reserve, 0.0f));
  const Rect painted({c.min.x, c.min.y}, {c.min.x + width, c.max.y});
  text::paint_text_aligned_elided(ui, painted, text, font, to_toolkit(t.form_dim), true, false);
  const float n = painted.max.x + gap;
  if (!count) return n;
  // In a narrow row the chip may shrink to no width at all, but it never starts beyond the row's
  // right end.
  const float left = std::min(n, row.max.x);
  const float chip_w = std::min(w, std::max(row.max.x - n, 0.0f));
  const float top = (row.min.y + row.max.y) / 2 - t.space[5];
  const Rect chip({left, top}, {left + chip_w, top + 2 * t.space[5]});
  paint_count_chip(ui, chip, *count);
  registry::publish_rect(cat("dialog:section:", key, ":count"), chip);
  return chip.max.x + gap;
}

void paint_count_chip(Ui& ui, const Rect& b, std::string_view text) {
  const Tokens t = Tokens::current();
  tk::Painter p = ui.painter();
  p.rect_filled(b, tk::CornerRadius::same(t.radius_xl), to_toolkit(t.dialog_footer));
  // The text is centred, so in a chip narrower than itself it would spill out on both sides; the
  // clip cuts it at the chip's edge.
  tk::Painter clipped = p.with_clip_rect(b.intersect(p.clip_rect()));
  text::paint_anchored(clipped, {text::Align::Center, text::Align::Center}, text,
                       {t.size[3], vask_look::fonts::kProportional}, to_toolkit(t.form_dim), b.center());
}

Response section_heading(Ui& ui, std::string_view text) {
  const Tokens t = Tokens::current();
  Response r = ui.allocate_response({room(ui), t.space[8]}, tk::Sense::hover());
  text::paint_text_aligned_elided(ui, r.rect, text::upper(text), {t.size[4], vask_look::fonts::kSemibold},
                                  to_toolkit(t.form_dim), true, false);
  r.widget_info(tk::WidgetInfo::labeled(tk::Role::Heading, ui.is_enabled(), text));
  registry::publish_rect(cat("dialog:heading:", text), r.rect);
  return r;
}

Response status_line(Ui& ui, std::string_view text, uint8_t tone) {
  // Numbers above 3 count as 3, so a tone of 200 is drawn like 3 and the cast stays within 0 to 3.
  return status_line(ui, text, static_cast<StatusTone>(std::min<uint8_t>(tone, 3)));
}

Response status_line(Ui& ui, std::string_view text, StatusTone tone) {
  const Tokens t = Tokens::current();
  vask_theme::Color ink = t.text_dim;
  switch (tone) {
    case StatusTone::Plain: break;
    case StatusTone::Warning: ink = actions::tone_ink(t, t.warning); break;
    case StatusTone::Error: ink = actions::tone_ink(t, t.error); break;
    default: ink = actions::tone_ink(t, t.form_success); break;
  }
  // The toolkit's own label, so a long status wraps or is cut as the scope's labels are.
  const Response r = ui.scope([&](Ui& in) {
    in.style_mut().text_styles[tk::TextStyle::body()] = {t.size[6], vask_look::fonts::kProportional};
    // The style changes end with this scope. A text style inherited as an override is dropped, or
    // it would be used in place of the body style just set.
    in.style_mut().override_text_style.reset();
    in.style_mut().visuals.override_text_color = to_toolkit(ink);
    return tk::label(in, text);
  });
  registry::publish_rect(cat("dialog:status:", text), r.rect);
  return r;
}

void divider(Ui& ui, std::string_view key) {
  const Tokens t = Tokens::current();
  const Rect r = ui.allocate_space({room(ui), 1});
  tk::Painter p = ui.painter();
  t.secondary_line(p, r.min, {r.max.x, r.min.y}, t.dialog_rule);
  registry::publish_rect(cat("dialog:divider:", key), r);
}

std::optional<size_t> empty_state(Ui& ui, std::string_view icon, std::string_view title, std::string_view explanation,
                                  std::span<const std::string> labels, bool first_primary) {
  const Tokens t = Tokens::current();
  std::optional<size_t> clicked;
  // Both texts stand for toolkit labels, which fade in a disabled scope.
  auto galley = [&](std::string_view text, const tk::FontId& font, vask_theme::Color color, float wrap,
                    size_t rows = std::numeric_limits<size_t>::max()) {
    tk::TextFormat format;
    format.font = font;
    format.color = ui.is_enabled() ? to_toolkit(color) : to_toolkit(color).gamma_multiply(0.5f);
    tk::LayoutJob job = tk::LayoutJob::single(std::string(text), format);
    job.wrap_width = wrap;
    job.max_rows = rows;
    job.halign = 0.5f;
    return ui.ctx().layout(std::move(job));
  };
  const Rect block = ui.vertical([&](Ui& in) {
    in.spacing_mut().item_spacing.y = t.space[3];
    const float width = room(in);
    const float left = in.cursor().x;
    // Centred pieces: each allocated at the middle of the scope's width.
    auto centred = [&](Vec2 size) {
      // For a piece 100 wide in 300 the cursor moves 100 in. A piece wider than the scope starts
      // at the margin, and not to its left.
      in.set_cursor({left + std::max((width - size.x) / 2, 0.0f), in.cursor().y});
      Rect r = in.allocate_space(size);
      // Allocating has moved the cursor down; only its x goes back to the margin for the next
      // piece.
      in.set_cursor({left, in.cursor().y});
      return r;
    };
    const float side = t.space[9] + t.space[4];
    tk::Painter p = in.painter();
    vask_look::icons::paint_ink(p, centred({side, side}), icon, to_toolkit(t.form_dim));
    // The title wraps, or is cut, within the block as the scope's labels are.
    const bool cut = in.style().truncate_text;
    // At least 1, so that a scope without room still has a width to wrap in; with neither wrapping
    // nor cutting the title has no limit.
    const float title_wrap = in.style().wrap || cut ? std::max(1.0f, width) : std::numeric_limits<float>::infinity();
    auto tg = galley(title, {t.size[9], vask_look::fonts::kSemibold}, t.form_ink, title_wrap,
                     cut ? 1 : std::numeric_limits<size_t>::max());
    const Rect tr = centred(tg->size());
    p.galley(tr.min, tg);
    in.interact(tr, in.id().with("vask_empty_title"), tk::Sense::hover())
        .widget_info(tk::WidgetInfo::labeled(tk::Role::Heading, in.is_enabled(), title));
    auto eg = galley(explanation, {t.size[6], vask_look::fonts::kProportional}, t.form_dim, std::min(380.0f, width));
    const Rect er = centred(eg->size());
    p.galley(er.min, eg);
    in.interact(er, in.id().with("vask_empty_explanation"), tk::Sense::hover())
        .widget_info(tk::WidgetInfo::labeled(tk::Role::Label, in.is_enabled(), explanation));
    if (!labels.empty()) {
      in.add_space(layout::round32(t.space[3]));
      float total = 0;
      // Each button counts as its label, padding on both sides and one gap. With a gap of 8 and a
      // padding of 12, labels 40 and 60 wide make 72 + 92 = 164; in a room of 300 the row then
      // begins 68 in.
      for (const auto& l : labels) total += t.space[3] + metrics::label_width(in, l) + 2 * t.space[8];
      in.horizontal([&](Ui& row) {
        // The padding the row's centring counts on (2 × space[8] in each button's width).
        row.spacing_mut().button_padding.x = t.space[8];
        row.add_space(layout::round32(std::max((room(row) - total) / 2, 0.0f)));
        for (size_t i = 0; i < labels.size(); ++i) {
          const Response r = i == 0 && first_primary ? actions::primary_button(row, labels[i])
                                                     : actions::button(row, labels[i], actions::ButtonKind::Plain);
          if (r.clicked()) clicked = i;
        }
      });
    }
    return in.min_rect();
  });
  registry::publish_rect(cat("empty:", title), block);
  return clicked;
}

// Stored states are found by this text, so a change to the prefix or to how the identifier is made
// starts each section from its default again.
std::string open_state_key(tk::Id section) { return "vask_section_open:" + std::to_string(section.value()); }

float header_height(uint8_t density) {
  const Tokens t = Tokens::current();
  switch (density) {
    case 0: return t.size[15];
    case 1: return t.size[15] - t.space[2];
    default: return t.space[0] + t.size[15];
  }
}

namespace {

enum class Variant : uint8_t { Summary, Named, With };

// Holds views of the caller's strings, so it mustn't outlive the call it was made for. The count
// and density are read for With alone, extra for the other two.
struct Header {
  Variant variant;
  std::string_view caption;
  std::optional<std::string_view> count;
  std::string_view extra;  // summary or name
  uint8_t density = 0;
};

// Draws the header, takes its click and then draws the body if the section is open; returns that
// final state. The header has been painted by the time the click is handled, so in the frame of a
// click it shows the old state while the body and the result follow the new one.
bool section(Ui& ui, Identity identity, const Header& h, bool default_open, const Body& body) {
  const Tokens t = Tokens::current();
  ui.add_space(layout::round32(t.space[0]));
  const tk::Id id = ui.id().with(identity.a, identity.b);
  const std::string key = open_state_key(id);
  bool open = default_open;
  // A stored value beats default_open, which therefore counts only while nothing is stored; any
  // text but 1 reads as closed.
  if (auto stored = ui.ctx().persisted(key)) open = *stored == "1";

  const float height = h.variant == Variant::With ? header_height(h.density) : t.size[15];
  const Rect row = ui.allocate_space({room(ui), height});
  Response r = ui.interact(row, id.with("vask_section_header"), tk::Sense::click_only());
  tk::Painter p = ui.painter();
  if (r.hovered || (r.has_focus && tk::window_focused(ui.ctx())))
    p.rect_filled(Rect({row.min.x, row.min.y + 1}, {row.max.x, row.max.y - 1}), tk::CornerRadius::same(t.radius_sm),
                  to_toolkit(t.hover));
  disclosure::paint_chevron(p, open, to_toolkit(t.form_dim), row.min.x + t.metric[9] / 2, row.center().y,
                            t.metric[9]);
  const float cap_left = std::min(row.min.x + t.metric[9] + t.metric[1], row.max.x);
  float x = paint_caption_with_count(ui, row, Rect({cap_left, row.min.y}, row.max), h.caption,
                                     h.variant == Variant::With ? h.count : std::nullopt, h.caption);
  const bool show_summary = h.variant == Variant::Summary && !open && !h.extra.empty();
  if (show_summary) x = paint_summary(ui, row, h.extra, h.caption, x);
  // The shift by space[3] brings the name closer to its caption; paint_name undoes it when it
  // paints nothing.
  if (h.variant == Variant::Named && !h.extra.empty()) x = paint_name(ui, row, h.extra, h.caption, x - t.space[3]);
  if (x < row.max.x) t.secondary_line(p, {x, row.center().y}, {row.max.x, row.center().y}, t.dialog_rule);

  // A caption Files with the name Work is labelled Files: Work, and with a count of 20 it is
  // Files, 20.
  std::string label(h.caption);
  if (h.variant == Variant::Named && !h.extra.empty()) label = cat(h.caption, ": ", h.extra);
  if (h.variant == Variant::With && h.count) label = cat(h.caption, ", ", *h.count);
  tk::WidgetInfo info = tk::WidgetInfo::labeled(tk::Role::DisclosureTriangle, ui.is_enabled(), label);
  info.selected = open;
  info.expanded = open;
  r.widget_info(info);
  // The painted summary may be cut or left out for lack of room, so the hover text carries it
  // whole.
  if (show_summary) r = container::backing_on_hover_text(r, h.extra);
  registry::publish_both(cat("dialog:section:", h.caption), row);

  // Sections of one identity share their header's identifier, so one click reaches each of
  // them: only the first turns the shared state, the others show it.
  const tk::Id turned = id.with("vask_section_turned");
  const uint64_t pass = ui.ctx().cumulative_pass_nr();
  if (r.clicked() && ui.ctx().temp<uint64_t>(turned) != pass) {
    open = !open;
    ui.ctx().set_persisted(key, open ? "1" : "0");
    ui.ctx().insert_temp(turned, pass);
  }
  if (open) ui.id_scope(id, [&](Ui& inner) { body(inner); });
  return open;
}

}  // namespace

bool section_summary(Ui& ui, Identity identity, std::string_view caption, bool default_open, std::string_view summary,
                     const Body& body) {
  return section(ui, identity, {Variant::Summary, caption, std::nullopt, summary}, default_open, body);
}

bool section_named(Ui& ui, Identity identity, std::string_view caption, bool default_open, std::string_view name,
                   const Body& body) {
  return section(ui, identity, {Variant::Named, caption, std::nullopt, name}, default_open, body);
}

bool section_with(Ui& ui, Identity identity, std::string_view caption, std::optional<std::string_view> count,
                  uint8_t density, bool default_open, const Body& body) {
  // The empty braces fill the place of extra, which density follows in Header.
  return section(ui, identity, {Variant::With, caption, count, {}, density}, default_open, body);
}

void card(Ui& ui, const Body& body) {
  const Tokens t = Tokens::current();
  tk::Frame f;
  f.inner_margin = tk::Margin::same(t.space[5]);
  f.fill = to_toolkit(t.card_fill);
  f.corner_radius = tk::CornerRadius::same(t.radius_lg);
  // A container border in the tokens decides width and colour; without one the card gets a line of
  // 1 in the dialog's border colour.
  if (t.borders.container)
    f.stroke = {t.borders.container->width, to_toolkit(t.borders.container->color)};
  else
    f.stroke = {1, to_toolkit(t.dialog_border)};
  f.show(ui, body);
}

}  // namespace vask_ui::sections

namespace vask_ui::disclosure {

namespace tk = vask_toolkit;
using vask_theme::to_toolkit;
using vask_theme::Tokens;

void paint_chevron(tk::Painter& p, bool open, tk::Color color, float cx, float cy, float s) {
  // With s at 10, a is 3 and b 1.5: open runs 3 to each side and 3 down, a chevron pointing down;
  // closed swaps the two and points right.
  const float a = 0.3f * s, b = 0.15f * s;
  const tk::Stroke stroke{color.a == 0 ? 0.0f : 1.5f, color};
  if (open)
    p.line({{cx - a, cy - b}, {cx, cy + b}, {cx + a, cy - b}}, stroke);
  else
    p.line({{cx - b, cy - a}, {cx + b, cy}, {cx - b, cy + a}}, stroke);
}

// Keeps no open state of its own: it draws what the caller passes, and a click is reported in the
// response for the caller to act on.
tk::Response disclosure_button_with_hover(tk::Ui& ui, const tk::Rect& rect, bool open, std::string_view label,
                                          bool panel_hover) {
  const Tokens t = Tokens::current();
  // The label is part of the identifier, so a label that changes with the state makes a different
  // widget, and focus held under the old one doesn't follow.
  const tk::Id id = ui.id().with("vask_disclosure_button", label);
  tk::Response r = ui.interact(rect, id, tk::Sense::click_only());
  if (r.clicked()) r.request_focus();
  tk::Painter p = ui.painter();
  if (r.hovered) {
    if (panel_hover)
      panel::panel_header_hover(p, rect);
    else
      p.rect_filled(rect, tk::CornerRadius::same(t.control_radius), to_toolkit(t.hover));
  }
  // The keyboard counts only while the window itself has it.
  const bool lit = r.hovered || (tk::window_focused(ui.ctx()) && ui.ctx().has_focus(id));
  paint_chevron(p, open, to_toolkit(lit ? t.form_ink : t.form_dim), rect.center().x, rect.center().y, t.metric[9]);
  tk::WidgetInfo info = tk::WidgetInfo::labeled(tk::Role::DisclosureTriangle, ui.is_enabled(), label);
  info.selected = open;
  info.expanded = open;
  r.widget_info(info);
  const std::string name = "disclosure:" + std::string(label);
  registry::publish_both(name, rect);
  if (r.hovered) ui.ctx().set_cursor(tk::CursorIcon::PointingHand);
  return container::backing_on_hover_text(r, label);
}

}  // namespace vask_ui::disclosure

namespace vask_ui::panel {

void panel_header_hover(vask_toolkit::Painter& p, const vask_toolkit::Rect& rect) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  // With a radius of 8 and space[2] at 2 the corners get 6; a radius smaller than space[2] gives
  // square corners and not a negative radius.
  const float radius = t.radius_lg >= t.space[2] ? t.radius_lg - t.space[2] : 0;
  p.rect_filled(rect, vask_toolkit::CornerRadius::same(radius),
                vask_theme::to_toolkit(vask_theme::TabAccent::current(p.ctx()).soft));
}

}  // namespace vask_ui::panel
