/*
 * Lays out the rows of a form, each a label beside a control, and publishes where the parts
 * landed. A row's space is split into label, gap and control rectangles, the label is painted, and
 * the caller gets back a child scope to draw the control in. Names and tooltips travel down as
 * tags on the scope, so nested contents can find them. Control heights are kept in the context's
 * temporary memory between passes, because a control can be centred only once its height is known.
 */
#include "vask/ui/layout.hpp"

#include <cmath>

#include "vask/theme/contrast.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/tooltip.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/dropdown.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text_fields.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/tooltip.hpp"

namespace vask_ui::layout {

// Works in whole 32nds: 0.1 becomes 3.2, rounds to 3 and comes back as 0.09375.
float round32(float v) { return std::round(v * 32) / 32; }

using vask_theme::to_toolkit;
using vask_theme::Tokens;
using vask_toolkit::Color;
using vask_toolkit::FontId;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Role;
using vask_toolkit::Stroke;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;

namespace {

Stroke role_or(const std::optional<vask_theme::BorderRole>& role, vask_theme::Color fallback) {
  if (role) return {role->width, to_toolkit(role->color)};
  return {1, to_toolkit(fallback)};
}

bool is_text_input(Role role) {
  return role == Role::TextInput || role == Role::SearchInput || role == Role::PasswordInput ||
         role == Role::MultilineTextInput;
}

FontId body_font(const Tokens& t) { return {t.size[6], "Proportional"}; }

}  // namespace

void form_look(Ui& ui, const Tokens& t) {
  vask_toolkit::Style& s = ui.style_mut();
  s.text_styles[vask_toolkit::TextStyle::body()] = body_font(t);
  s.text_styles[vask_toolkit::TextStyle::button()] = body_font(t);
  s.text_styles[vask_toolkit::TextStyle::monospace()] = {t.size[5], "Monospace"};
  s.spacing.button_padding = {t.space[4], t.space[2]};
  s.spacing.interact_size.y = t.size[15];

  // A hint has to be legible against what lies behind it, which is taken to be the field colour in
  // a bevelled theme and the control fill in the others. The typed ink is worked out first, as the
  // hint ink depends on it too.
  const vask_theme::Color surface = t.borders.bevel ? t.field : t.control_fill;
  const vask_theme::Color typed = vask_theme::readability::typed_ink(surface, t.text);
  s.visuals.weak_text_color = to_toolkit(vask_theme::readability::hint_ink(t, surface, typed));

  vask_toolkit::Widgets& w = s.visuals.widgets;
  w.noninteractive.bg_stroke = role_or(t.borders.tertiary, t.dialog_rule);
  // The four interactive states get the same values; a property left out here would keep whatever
  // the scope had for each state.
  for (vask_toolkit::WidgetVisuals* v : {&w.inactive, &w.hovered, &w.active, &w.open}) {
    v->bg_stroke = role_or(t.borders.control, t.control_border);
    v->fg_stroke.color = to_toolkit(t.form_ink);
    v->bg_fill = v->weak_bg_fill = to_toolkit(t.control_fill);
    v->corner_radius = vask_toolkit::CornerRadius::same(t.control_radius);
    v->expansion = 0;
  }
  s.visuals.selection.bg_fill = to_toolkit(t.selected_bg);
  const bool primary_shows = vask_theme::contrast_ratio(t.form_primary, t.selected_bg) >= 1.5;
  s.visuals.selection.stroke = {1, to_toolkit(primary_shows ? t.form_primary : t.selected_ink)};
  // Selected text in a field keeps the field's ink; where that ink is the selection colour
  // itself (a two-colour theme inverts its selection), the mark goes halfway to the field.
  s.visuals.text_selection_fill.reset();
  if (vask_theme::contrast_ratio(t.form_ink, vask_theme::opaque(t.selected_bg)) < 3)
    s.visuals.text_selection_fill = to_toolkit(actions::mix(vask_theme::opaque(t.selected_bg), t.field, 0.5));
}

std::string label(const Ui& ui) {
  const std::string* l = ui.tag<std::string>(kFormLabel);
  return l ? *l : std::string();
}

std::string handle_or(const Ui& ui, std::string_view fallback) {
  const std::string* h = ui.tag<std::string>(kFormHandle);
  return h ? *h : std::string(fallback);
}

// Positive infinity would pass the comparison with 0, so the finite test is needed for it; NaN
// fails both.
float sane_width(float w) { return std::isfinite(w) && w > 0 ? w : 0.0f; }

void prepare_dense(Ui& inner, std::optional<vask_toolkit::Id> grow) {
  metrics::mark_dense_form(inner);
  if (grow) metrics::set_grow_label_column(inner, *grow);
  const Tokens t = Tokens::current();
  inner.spacing_mut().item_spacing = {t.space[2], t.metric[1]};
  form_look(inner, t);
  inner.style_mut().truncate_text = true;
}

float row_width(const Ui& ui) { return sane_width(ui.available_width()); }

Rect allocate_row(Ui& ui, float height) {
  return ui.allocate_response({row_width(ui), height}, vask_toolkit::Sense::hover()).rect;
}

// Splits the row from left to right. In a row 400 wide with a column of 104 and a gap of 10, the
// label spans 0 to 104 and the control 114 to 400.
RowGeometry row_geometry(Ui& ui, std::string_view label, const Rect& row) {
  RowGeometry g;
  g.row = row;
  const float a = row.width();
  g.column = metrics::label_column(ui, label, a);
  g.label = Rect(row.min, {row.min.x + g.column, row.max.y});
  g.gap = g.column > 0 ? metrics::label_gap(ui, a) : 0.0f;
  // The left edge stops at the row's right edge: a column and gap wider than the row leave a
  // control of width 0, not a negative one.
  g.control = Rect({std::fmin(row.min.x + g.column + g.gap, row.max.x), row.min.y}, row.max);
  return g;
}

// Uses two child scopes, a short-lived one for the label and the one returned for the control.
// Without a label column the first is skipped, and nothing is drawn or described for the label.
Ui open_row(Ui& ui, std::string_view label, const RowGeometry& g) {
  const Tokens t = Tokens::current();
  const std::string* row_tip = ui.tag<std::string>(kRowLabelTooltip);
  if (g.column > 0) {
    auto area = ui.child(g.label, vask_toolkit::Direction::TopDown);
    area.set_clip_rect(area.clip_rect().intersect(g.label));
    vask_toolkit::TextFormat f;
    f.font = body_font(t);
    f.color = to_toolkit(t.dialog_label);
    vask_toolkit::LayoutJob job = vask_toolkit::LayoutJob::single(std::string(label), f);
    job.wrap_width = g.label.width();
    job.max_rows = 1;
    const auto galley = ui.ctx().layout(std::move(job));
    // Centred on the row's height, as the control beside it is.
    const Vec2 at{g.label.min.x, std::round(g.label.center().y - galley->size().y / 2)};
    // The hover area is the text itself, not the whole label column, so the tooltip belongs to the
    // words alone.
    Response r = area.allocate_rect(Rect::from_min_size(at, galley->size()), vask_toolkit::Sense::hover());
    area.painter().galley(at, galley);
    r.widget_info(vask_toolkit::WidgetInfo::labeled(Role::Label, ui.is_enabled(), label));
    container::backing_on_hover_text(r, row_tip ? std::string_view(*row_tip) : label);
  }
  auto control = ui.child(g.control, vask_toolkit::Direction::TopDown, ui.make_id(label));
  control.set_tag(std::string(kFormLabel), std::string(label));
  control.set_clip_rect(control.clip_rect().intersect(g.control));
  control.spacing_mut().text_edit_width = g.control.width();
  return control;
}

// Takes the label as an argument because the tag with this row's label sits on the control's
// scope, not on the one around it. A handle tag replaces the label in all four names.
void publish_row(const Ui& ui, std::string_view label, const RowGeometry& g) {
  const std::string h = handle_or(ui, label);
  registry::publish_rect("dialog:row:" + h, g.row);
  registry::publish_rect("dialog:label:" + h, g.label);
  registry::publish_rect("dialog:control:" + h, g.control);
  registry::publish_handle("dialog:row:" + h, g.row.center());
}

std::optional<float> remembered_height(const Ui& ui, vask_toolkit::Id key) { return ui.ctx().temp<float>(key); }

// A change is measured against the stored height, not the last one seen: with 28 stored, 28.4 is
// ignored and 28 stays, while 28.6 is stored and acted on. Without the tolerance, tiny differences
// could keep the form redrawing.
void remember_height(Ui& ui, vask_toolkit::Id key, float height) {
  const std::optional<float> before = ui.ctx().temp<float>(key);
  if (before && std::fabs(*before - height) <= 0.5f) return;
  ui.ctx().insert_temp(key, height);
  // Drawn where last pass's height put it: again, now that the height is known. A first
  // sighting draws at the top and asks for a frame more, so a first pass runs only once.
  // A re-run pass can't be discarded again: the next frame puts it right.
  if (before && ui.ctx().pass_in_frame() == 0) {
    ui.ctx().request_discard("row control height");
  } else {
    ui.ctx().request_repaint();
  }
}

float value_row_height(const Tokens& t, float text_height) { return std::fmax(t.size[15], text_height + t.space[4]); }

// Lays the value out twice: first to learn how high the row must be, then inside the area the row
// opened. The column and gap are worked out as in row_geometry, so that both layouts wrap at the
// same width.
Response value_row(Ui& ui, std::string_view label, std::string_view value) {
  const Tokens t = Tokens::current();
  const float a = row_width(ui);
  const float c = metrics::label_column(ui, label, a);
  const float gap = c > 0 ? metrics::label_gap(ui, a) : 0.0f;
  vask_toolkit::TextFormat f;
  f.font = body_font(t);
  f.color = to_toolkit(t.form_ink);
  vask_toolkit::LayoutJob job = vask_toolkit::LayoutJob::single(std::string(value), f);
  job.wrap_width = std::fmax(a - c - gap, 0.0f);
  const auto galley = ui.ctx().layout(job);
  return sized_row(ui, label, value_row_height(t, galley->size().y), [&](Ui& area) {
    job.wrap_width = std::fmax(area.max_rect().width(), 0.0f);
    const auto shown = area.ctx().layout(job);
    // Centred on the row, as its label is.
    const Rect box = area.max_rect();
    const Vec2 at{box.min.x, std::round(box.center().y - shown->size().y / 2)};
    // Selectable, so that it can be copied: a click selects the whole value while it keeps
    // the keyboard, and the copy chord copies it.
    Response r = area.allocate_rect(Rect::from_min_size(at, shown->size()), vask_toolkit::Sense::click_only());
    // The response is made anew in each pass, so the selection is kept in the context under an id
    // derived from the value's own.
    const vask_toolkit::Id selected_id = r.id.with("vask_value_selected");
    // Focus alone does not select: it takes a click to begin, and the stored state then carries it
    // on while the focus stays.
    bool selected = r.has_focus && (r.clicked() || area.ctx().temp<bool>(selected_id).value_or(false));
    if (selected && vask_toolkit::focused_press(area, r, vask_toolkit::Key::C, vask_toolkit::Modifiers::cmd()))
      area.ctx().output_mut().copied_text = std::string(value);
    if (!r.has_focus) selected = false;
    // Stored also when false, so that a value which lost the focus is not selected again merely by
    // regaining it.
    area.ctx().insert_temp(selected_id, selected);
    if (selected)
      area.painter().rect_filled(r.rect.expand(1), vask_toolkit::CornerRadius::same(2),
                                 area.visuals().text_selection_fill.value_or(area.visuals().selection.bg_fill));
    if (r.hovered) area.ctx().set_cursor(vask_toolkit::CursorIcon::Text);
    area.painter().galley(r.rect.min, shown);
    r.widget_info(vask_toolkit::WidgetInfo::labeled(Role::Label, area.is_enabled(), value));
    return r;
  });
}

// Takes a line of its own and finds the control column by measuring the label again, so it needs
// the same label as the row above it.
void caption_in(Ui& ui, std::string_view label, std::string_view caption, Color colour) {
  const Tokens t = Tokens::current();
  const Rect r = allocate_row(ui, t.metric[5]);
  const float a = r.width();
  const float c = metrics::label_column(ui, label, a);
  const float g = metrics::label_gap(ui, a);
  const Rect at({std::fmin(r.min.x + c + g, r.max.x), r.min.y}, r.max);
  text::paint_text_aligned_elided(ui, at, caption, {t.size[3], "Proportional"}, colour, false, false);
  registry::publish_rect("dialog:caption:" + std::string(label), at);
}

Response choice_row(Ui& ui, std::string_view label, std::string_view salt, size_t& index,
                    const std::vector<std::string>& choices) {
  return row(ui, label, [&](Ui& control) { return fields::dropdown_indexed(control, salt, index, choices); });
}

TextRow text_row(Ui& ui, std::string_view label, std::string& text, std::string_view hint) {
  return row(ui, label, [&](Ui& control) {
    const fields::Reserving e = fields::editor_reserving(control, text, hint, false, 0);
    return TextRow{e.submitted, e.changed};
  });
}

// Call it after the widget is drawn, in the scope that carries the form label: the bevel goes on
// top of the widget, and the name comes from the tag.
void publish(Ui& ui, const Response& response, Role role) {
  const Tokens t = Tokens::current();
  if (is_text_input(role)) {
    paint_sunken_bevel(ui, response);
    if (response.has_focus) settings_search::note_key_sink(ui.ctx());
  } else if (role == Role::Button || role == Role::ComboBox) {
    t.button_bevel_with_radius(ui, response, false, t.control_radius);
  }
  const std::string name = label(ui);
  // The widget may have described itself already: the form's description replaces it.
  if (vask_toolkit::Node* node = vask_toolkit::a11y_node_mut(ui.ctx(), response.id)) {
    node->role = role;
    node->label = name;
    node->disabled = !ui.is_enabled() || !response.enabled;
  } else {
    response.widget_info(vask_toolkit::WidgetInfo::labeled(role, ui.is_enabled(), name));
  }
  publish_geometry(ui, response);
}

void paint_sunken_bevel(const Ui& ui, const Response& response) {
  const Tokens t = Tokens::current();
  if (!t.borders.bevel) return;
  vask_toolkit::Painter p = ui.painter();
  t.borders.bevel->paint(p, response.rect.shrink(1), t.control_radius, true, response.enabled);
}

// The rectangle is the whole widget, but the handle is the centre of its visible part, so that it
// points at something on screen. A widget 20 high with only its top 10 showing gets its handle 5
// below its top edge.
void publish_geometry(const Ui& ui, const Response& response) {
  const std::string n = handle_or(ui, label(ui));
  registry::publish_rect("dialog:widget:" + n, response.rect);
  const Rect visible = response.rect.intersect(ui.clip_rect());
  if (visible.is_positive()) registry::publish_handle("dialog:" + n, visible.center());
}

}  // namespace vask_ui::layout
