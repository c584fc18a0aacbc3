/*
 * Builds one-line edits in steps: a TextEdit value gets its font, margins and least size from
 * text_input and its colours from themed, show adds it inside a scope, and finish adds what
 * surrounds it. text_box and editor_reserving take the whole path, while hinted calls show alone
 * and leaves the menu, bevel and description to its caller. Each step returns or edits a plain
 * value, so a later step may overwrite an earlier one. After finish the string may already differ
 * from what the edit left, because the text menu works on the same string.
 */
#include "vask/ui/text_fields.hpp"

#include <algorithm>
#include <cmath>

#include "vask/base/utf8.hpp"
#include "vask/look/text.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/tooltip.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/fields.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/text_menu.hpp"
#include "vask/ui/value_focus.hpp"

namespace vask_ui::fields {

using vask_theme::Tokens;
using vask_theme::to_toolkit;
using vask_toolkit::FontId;
using vask_toolkit::Margin;
using vask_toolkit::Response;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;

namespace {

float control_height(const Tokens& t) { return t.size[15]; }
float field_margin(const Tokens& t) { return t.metric[7]; }

// Not finite or negative widths become 0.
float room(float w) { return std::isfinite(w) ? std::max(w, 0.0f) : 0.0f; }

float whole_i8(float v) { return std::clamp(std::round(v), -128.0f, 127.0f); }

// The field's look in the theme: `field` under a bevel, else `control_fill`; readable ink.
TextEdit themed(TextEdit edit, const Tokens& t) {
  const vask_theme::Color fill = t.borders.bevel ? t.field : t.control_fill;
  edit.fill = to_toolkit(fill);
  // The ink is worked out against the fill chosen above, so a change of fill has to reach this
  // call too.
  edit.ink = to_toolkit(vask_theme::readability::typed_ink(fill, t.text));
  return edit;
}

// Everything after the edit is added: the text menu, the key sink, the bevel, the description.
void finish(Ui& ui, Response& r, std::string& text) {
  // The menu runs first because a cut shortens the text and marks the response changed; the node's
  // value below then holds the text after the cut.
  text_menu::StringBuffer buffer(text, true);
  text_menu::menu(ui, r, buffer, false);
  // Focus alone is not enough: a field keeps it when its window goes to the background.
  if (r.has_focus && vask_toolkit::window_focused(ui.ctx())) settings_search::note_key_sink(ui.ctx());
  layout::paint_sunken_bevel(ui, r);
  const std::string label = layout::label(ui);
  if (vask_toolkit::Node* node = vask_toolkit::a11y_node_mut(ui.ctx(), r.id)) {
    node->role = vask_toolkit::Role::TextInput;
    node->label = label;
    node->value = text;
    node->disabled = !ui.is_enabled();
  }
  layout::publish_geometry(ui, r);
}

}  // namespace

Response TextEdit::show(Ui& ui, Vec2 size) const {
  return ui.scope([&](Ui& box) {
    vask_toolkit::Style& style = box.style_mut();
    if (fill) style.visuals.extreme_bg_color = *fill;
    if (ink) style.visuals.override_text_color = *ink;
    style.text_styles[vask_toolkit::TextStyle::body()] = font;
    // The larger value wins on each axis: a size of 300 by 20 with a minimum of 0 by 28 gives 300
    // by 28.
    const Vec2 s{std::max(size.x, min_size.x), std::max(size.y, min_size.y)};
    style.spacing.text_edit_width = s.x;
    style.spacing.interact_size = s;
    style.spacing.text_edit_margin = margin;
    // Return lets go of the keyboard inside the edit: count that as losing it this frame.
    const bool had = box.ctx().has_focus(id.value_or(box.next_auto_id()));
    // The focus was read before this call, by the id the edit is about to take; another widget
    // added to the box in between would shift the automatic id and break that match.
    Response r = vask_toolkit::text_edit_singleline(box, *text, hint, id, label, max_chars);
    // editor_reserving needs this flag to report a submit on Return.
    if (had && !r.has_focus) r.lost_focus = true;
    return r;
  });
}

Response hinted(Ui& ui, const vask_toolkit::Rect& rect, vask_toolkit::Color hint_ink, const TextEdit& edit) {
  // Kept as an optional, so a weak-text colour that was unset becomes unset again rather than a
  // fixed colour.
  const std::optional<vask_toolkit::Color> before = ui.style().visuals.weak_text_color;
  ui.style_mut().visuals.weak_text_color = hint_ink;
  Response r = [&] {
    auto box = ui.child(rect, vask_toolkit::Direction::TopDown);
    return edit.show(box, rect.size());
  }();
  ui.style_mut().visuals.weak_text_color = before;
  ui.expand_to_include(rect);
  return r;
}

Margin text_margins(float margin, float cap_rise) {
  const float side = whole_i8(margin);
  // Extra margin on one side moves a centred row by half of it, hence twice the rise. A rise of
  // 4.3 gives 8.6, rounded to 9: bottom margin 9, top 0, and the row moves up 4.5 points. A
  // negative rise fills the top margin instead.
  const float r = std::clamp(std::round(2 * cap_rise), -24.0f, 24.0f);
  return {side, side, std::max(-r, 0.0f), std::max(r, 0.0f)};
}

// Overwrites the edit's font, margins and minimum size, so a caller's own values for these must be
// set afterwards.
TextEdit text_input(Ui& ui, TextEdit edit, const FontId& font) {
  const Tokens t = Tokens::current();
  vask_toolkit::Painter p = ui.painter();
  edit.font = font;
  edit.margin = text_margins(field_margin(t), vask_look::text::cap_ink_rise(p, font));
  edit.min_size = {0, control_height(t)};
  return edit;
}

float reserved_right_margin(float margin, float reserve) {
  // Written as a negation so that a reserve that is not a number also counts as none.
  if (!(reserve > 0)) return whole_i8(margin);
  return std::clamp(std::round(margin) + std::round(reserve), -128.0f, 127.0f);
}

Response text_box(Ui& ui, std::string& text, const TextBox& options) {
  const Tokens t = Tokens::current();
  // No width given counts as infinite, so the available width wins. If that is infinite as well,
  // room turns it into 0.
  const float width = room(std::min(options.width.value_or(std::numeric_limits<float>::infinity()),
                                    ui.available_width()));
  TextEdit edit;
  edit.text = &text;
  edit.hint = options.hint;
  edit = themed(text_input(ui, edit, options.font), t);
  Response r = edit.show(ui, {width, control_height(t)});
  finish(ui, r, text);
  return r;
}

Reserving editor_reserving(Ui& ui, std::string& text, std::string_view hint, bool numeric, float reserve) {
  const Tokens t = Tokens::current();
  TextEdit edit;
  edit.text = &text;
  edit.hint = std::string(hint);
  edit = themed(text_input(ui, edit, FontId{t.size[6], "Monospace"}), t);
  // Set after text_input, which replaces the whole margin.
  edit.margin.right = reserved_right_margin(field_margin(t), reserve);
  Response r = edit.show(ui, {room(ui.available_width()), control_height(t)});
  finish(ui, r, text);
  if (r.has_focus)
    keyboard_focus::note_focused_text(ui.ctx(), r.id, ui.ctx().cumulative_pass_nr(), vask_base::utf8_chars(text));
  // Set when an installed reader holds the Return back for itself; it stays false for a plain
  // editor or without a reader.
  bool stop = false;
  if (numeric) {
    if (auto e = expressions(ui.ctx())) stop = e->complete(ui, r, text);
    value_focus::note_numeric_edit(ui, r, text, r.changed, stop);
    value_focus::note_value_focus(ui.ctx(), r);
  }
  Reserving out;
  // Losing focus by Tab or a click lacks the Enter press, and Enter without losing focus is no
  // submit either.
  out.submitted = !stop && r.lost_focus && ui.ctx().input().key_pressed(vask_toolkit::Key::Enter);
  out.changed = r.changed;
  out.response = r;
  return out;
}

}  // namespace vask_ui::fields
