/*
 * Lays out and runs one settings row: a draggable label, a number field, a reset button and a
 * slider, all working on the same double. slider_row chooses between one line and two, then draws
 * the parts in that order, so a later part sees what an earlier one did to the value. The value
 * stays in stored units, while display_text and parse_typed convert to and from the shown ones,
 * value × scale. A mixed row shows a word instead of its number, and its label does not scrub. The
 * context's temporary store keeps the field's width, the value an edit began with and the last
 * unreadable text.
 */
#include "vask/ui/slider_row.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "vask/theme/toolkit/pair.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/tooltip.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/expr.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/metrics.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/slider.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/tooltip.hpp"
#include "vask/ui/ui_text.hpp"
#include "vask/ui/value_focus.hpp"
#include "vask/ui/white_space.hpp"

namespace vask_ui::slider_row {

using vask_theme::Tokens;
using vask_theme::to_toolkit;
using vask_toolkit::Context;
using vask_toolkit::FontId;
using vask_toolkit::Id;
using vask_toolkit::Key;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;
namespace event = vask_toolkit::event;

namespace {

// Stands in for the value in a mixed row's field. If the field still holds it after being shown,
// nothing was entered.
constexpr double kLowest = -1.7976931348623157e308;

// NaN is passed on as it is. The range must have start <= end, as std::clamp requires; unlike the
// slider's arrow keys, nothing here sorts the ends.
double clamp_to(const Range& r, double v) { return std::isnan(v) ? v : std::clamp(v, r.start, r.end); }

float reset_size(const Tokens& t) { return t.size[15] - t.space[3]; }
float min_field(const Tokens& t) { return 3 * t.space[9] + t.space[2]; }

// The id comes from the label and the part's name, not from the position, so a part keeps its
// focus and state when the row switches between one line and two. Rows in one Ui therefore need
// different labels.
Ui part(Ui& ui, const Rect& r, std::string_view label, std::string_view name) {
  return ui.child(r, vask_toolkit::Direction::LeftToRight, ui.make_id("vask_slider_row").with(label).with(name));
}

// Takes presses with Shift or, when `shift` is false, those with Alt; plain arrows stay in the
// input. A press with both goes to whichever call runs first, in value_field the Shift one.
int take_presses(Context& ctx, Key key, bool shift) {
  return static_cast<int>(ctx.input_mut().remove_events([&](const vask_toolkit::Event& e) {
    const auto* k = std::get_if<event::Key>(&e);
    if (!k || !k->pressed || k->key != key || k->modifiers.command || k->modifiers.ctrl || k->modifiers.mac_cmd)
      return false;
    return shift ? k->modifiers.shift : k->modifiers.alt;
  }));
}

Id unread_key(Id field) { return field.with("unread"); }

void paint_boxed(vask_toolkit::Painter& p, Vec2 at, const std::shared_ptr<const vask_toolkit::Galley>& g,
                 float pad_x, float pad_y, vask_toolkit::CornerRadius radius, vask_toolkit::Color fill,
                 vask_toolkit::Stroke outline) {
  const Rect box(at - Vec2{pad_x, pad_y}, at + g->size() + Vec2{pad_x, pad_y});
  p.rect(box, radius, fill, outline);
  p.galley(at, g);
}

}  // namespace

std::string number_text(double shown, size_t decimals, std::string_view unit) {
  std::string s = fmt::format("{:.{}f}", shown, std::min<size_t>(decimals, 65535));
  s += unit;
  return s;
}

std::string display_text(const SliderRow& row, double value) {
  if (row.mixed) return std::string(ui_text::tr_by_id("ui.mixed"));
  return number_text(value * row.scale, row.decimals, row.unit);
}

double round_places(double x, size_t decimals) {
  // 1.23456 at 2 places becomes 123.456, then 123, then 1.23. A product too large for a double,
  // such as 1e300 at 12 places, turns infinite, and the number is then returned unrounded.
  const double k = std::pow(10.0, static_cast<double>(std::min<size_t>(decimals, 12)));
  const double r = std::round(x * k) / k;
  return std::isfinite(r) ? r : x;
}

float field_width(const Context& ctx, Id id) { return ctx.temp<float>(id).value_or(0.0f); }

Id field_width_key(const Ui& ui, std::string_view label) {
  return ui.make_id("vask_slider_row_field_width").with(label);
}

namespace {

// A committed text trimmed of white space and of the row's suffixes: the number it holds.
std::string_view number_part(const SliderRow& row, std::string_view text) {
  // With the suffix "mm", "12 mm" becomes "12 " and then "12". The result is a view into the
  // caller's text and must not outlive it.
  std::string_view t = trim(text);
  for (std::string_view suffix : row.suffixes) {
    // An empty suffix matches any text and removes nothing, so the loop below would never end.
    if (suffix.empty()) continue;
    while (t.size() >= suffix.size() && t.substr(t.size() - suffix.size()) == suffix) t.remove_suffix(suffix.size());
    t = trim(t);
  }
  return t;
}

}  // namespace

std::optional<double> parse_typed(const SliderRow& row, std::string_view text, double start) {
  const std::string_view t = number_part(row, text);
  expr::NumberKind kind;
  if (const auto* u = std::get_if<UnitText>(&row.unit_kind)) {
    kind = expr::UnitText{std::string(u->text)};
  } else {
    kind = expr::LengthMm{std::get<Length>(row.unit_kind).inches ? 25.4 : 1.0};
  }
  // What is typed is in shown units (value × scale): relative entries too.
  const bool scaled = std::isfinite(row.scale) && row.scale != 0;
  // With a scale of 100 and a start of 0.25, relative entries work from 25, and a typed "30" comes
  // back as 30 / 100 = 0.3. A scale of 0 or one that is not finite is ignored, since dividing by
  // it gives no usable number. The result is not clamped here; value_field sees to the range.
  const double base = scaled ? start * row.scale : start;
  auto v = expr::read_kind(t, kind, row.value_range.start < 0, base);
  if (!v) return std::nullopt;
  return scaled ? *v / row.scale : *v;
}

// Returns the note whatever its age; value_field compares its time with kNoteSeconds before
// showing it.
std::optional<Unread> unread_note(const Context& ctx, const Response& field) {
  return ctx.temp<Unread>(unread_key(field.id));
}

Response row_label(Ui& ui, std::string_view label, std::string_view help) {
  const Tokens t = Tokens::current();
  const Rect area = ui.max_rect();
  text::paint_text_aligned_elided(ui, area, label, FontId{t.size[6], "Proportional"}, to_toolkit(t.dialog_label),
                                  false, false);
  // Cut to the clip rectangle, so that a part of the label scrolled out of view takes no drags.
  Response r = ui.interact(area.intersect(ui.clip_rect()), ui.id().with("vask_slider_row_scrub"),
                           vask_toolkit::Sense::drag_only());
  registry::publish_rect("dialog:label:" + std::string(label), area);
  return container::backing_on_hover_text(r, help.empty() ? label : help);
}

bool label_scrub(Ui& ui, const Response& label, double& value, const SliderRow& row) {
  Context& ctx = ui.ctx();
  if (!label.hovered && !label.dragged) return false;
  ctx.set_cursor(vask_toolkit::CursorIcon::ResizeHorizontal);
  if (!label.dragged || !ui.is_enabled()) return false;
  const double dx = ctx.input().pointer_delta().x;
  if (dx == 0) return false;
  const auto& m = ctx.input().modifiers();
  double k = 1, s = row.step;
  if (m.shift) {
    k = 0.1;
    s = row.step * 0.1;
  } else if (m.command) {
    k = 10;
  }
  // With a step of 0.5, no scrub_rate and a pointer move of 3, a value of 10 becomes 11.5. With
  // Shift it becomes 10.15, snapped to 0.05, and with Command 25, snapped to 0.5.
  const double rate = row.scrub_rate.value_or(row.step);
  // Clamped again after snapping, since rounding can leave the range: with an end of 1.1 and a
  // step of 0.4, 1.1 / 0.4 rounds to 3, which is 1.2.
  double v = clamp_to(row.value_range, value + rate * k * dx);
  // Snapping needs a step to snap to (a step of 0 would make every scrub NaN).
  if (s != 0 && std::isfinite(s)) v = clamp_to(row.value_range, std::round(v / s) * s);
  if (!std::isfinite(v) || std::fabs(v - value) <= 1e-12) return false;
  value = v;
  return true;
}

Response value_field(Ui& ui, double& value, const SliderRow& row, float fw) {
  Context& ctx = ui.ctx();
  const Tokens t = Tokens::current();
  // A label scrub of this frame is already in the value here, so the comparison with entry cannot
  // see it; draw_field in slider_row marks that change itself.
  const double entry = value;
  const double rate = row.scrub_rate.value_or(row.step);
  const Id field = ui.next_auto_id();

  if (!row.mixed && ctx.has_focus(field)) {
    const int su = take_presses(ctx, Key::ArrowUp, true), sd = take_presses(ctx, Key::ArrowDown, true);
    const int au = take_presses(ctx, Key::ArrowUp, false), ad = take_presses(ctx, Key::ArrowDown, false);
    // With a step of 0.5, Shift+Up adds 5 and Alt+Down takes off 0.05.
    const double n = 10.0 * (su - sd) + 0.1 * (au - ad);
    if (n != 0) {
      value = clamp_to(row.value_range, value + row.step * n);
      vask_toolkit::DragValue::retype(ctx, field);
    }
  }
  // Runs without any input too: a value that arrives outside the range is pulled in and then
  // reported as a change below.
  if (!row.mixed) value = clamp_to(row.value_range, value);

  double proxy = kLowest;
  // The drag value edits whichever variable it is given. For a mixed row that is the proxy, so the
  // real value stays as it was until something is entered, and the speed of 0 keeps a drag from
  // moving the proxy.
  vask_toolkit::DragValue dv(row.mixed ? proxy : value);
  const double speed = row.mixed ? 0.0 : ctx.input().modifiers().command ? rate * 10 : rate;
  dv.speed(speed).a11y_label(std::string(row.label));
  // The proxy must stay untouched until a value is typed, so it is clamped only afterwards.
  if (!row.mixed) dv.range(row.value_range.start, row.value_range.end);

  const Id start_key = field.with("vask_slider_row_start");
  // Relative entries count from the value the edit began with, not from one already changed by
  // typing. It is read before the removal below, so text committed in the frame that loses the
  // focus still has its start value.
  const double start = ctx.temp<double>(start_key).value_or(entry);
  if (ctx.has_focus(field)) {
    ctx.insert_temp(start_key, start);
  } else {
    ctx.remove_temp(start_key);
  }

  ui.spacing_mut().interact_size = {fw, t.size[15]};
  ui.style_mut().text_styles[vask_toolkit::TextStyle::body()] = ui.style().font(vask_toolkit::TextStyle::monospace());

  auto unread = std::make_shared<std::optional<std::string>>();
  // The callbacks hold a pointer to the row, not a copy, so they must not run after this call has
  // returned.
  const SliderRow* rp = &row;
  auto format = [rp](double v, vask_toolkit::DecimalRange) { return display_text(*rp, v); };
  auto parse = [rp, start, unread](std::string_view text) -> std::optional<double> {
    auto v = parse_typed(*rp, text, start);
    // The note quotes the text as it was committed. A field emptied of its number is no
    // mistake to note: it keeps its value.
    if (!v && !number_part(*rp, text).empty() && text != ui_text::tr_by_id("ui.mixed")) *unread = std::string(text);
    return v;
  };
  Response r = row.mixed ? dv.custom_formatter(format).custom_parser(parse).show(ui)
                         : value_focus::add_number(ui, std::move(dv), format, parse);

  const double now = ctx.input().time();
  if (*unread) ctx.insert_temp(unread_key(r.id), Unread{**unread, now});
  if (auto note = unread_note(ctx, r); note && now - note->time <= kNoteSeconds) {
    // Without input no new frame need come, so a repaint is requested to let the note disappear
    // once its time is up.
    ctx.request_repaint_after(0.5);
    const vask_toolkit::LayerId layer{vask_toolkit::Order::Tooltip, r.id.with("unread note")};
    vask_toolkit::Painter p(ctx, layer, ctx.screen_rect());
    vask_toolkit::TextFormat f;
    f.font = FontId{t.size[3], "Proportional"};
    f.color = to_toolkit(actions::tone_ink(t, t.warning));
    vask_toolkit::LayoutJob job = vask_toolkit::LayoutJob::single(
        ui_text::interpolate(ui_text::tr_by_id("ui.unreadable_number"), {{"text", note->text}}), f);
    job.wrap_width = t.metric[4] - t.space[9];
    auto g = ctx.layout(std::move(job));
    const Vec2 at{r.rect.max.x - g->size().x, r.rect.max.y + t.space[0]};
    paint_boxed(p, at, g, t.space[3], t.space[1], vask_toolkit::CornerRadius::same(t.control_radius),
                to_toolkit(t.panel), vask_toolkit::Stroke{1, to_toolkit(t.warning)});
  }

  if (r.hovered && !ctx.has_focus(r.id) && !row.mixed) ctx.set_cursor(vask_toolkit::CursorIcon::ResizeHorizontal);
  if (row.mixed) {
    // The toolkit's own flag is dropped: in a mixed row the sign of an entry is that the proxy has
    // left kLowest.
    r.changed = false;
    if (proxy != kLowest) {
      value = clamp_to(row.value_range, proxy);
      r.mark_changed();
    }
  } else if (value != entry) {
    r.mark_changed();
  }

  layout::paint_sunken_bevel(ui, r);
  if (ctx.has_focus(r.id)) settings_search::note_key_sink(ctx);

  if (vask_toolkit::Node* node = vask_toolkit::a11y_node_mut(ctx, r.id)) {
    node->role = vask_toolkit::Role::SpinButton;
    node->label = std::string(row.label);
    node->disabled = !ui.is_enabled();
    node->value = display_text(row, value);
    // The node carries the number as shown, not as stored: 0.256 with a scale of 100 and 0
    // decimals gives 26.
    node->number = round_places(value * row.scale, row.decimals);
  }
  if (!row.help.empty()) return container::backing_on_hover_text(r, row.help);
  return r;
}

Response reset_button(Ui& ui, double& value, const SliderRow& row) {
  const Rect area = ui.max_rect();
  // The default counts as reached within a hundredth of a step, 0.005 for a step of 0.5. The area
  // is allocated even without a button, and a mixed row that has a default gets the button
  // whatever its value.
  if (!row.default_value || (!row.mixed && std::fabs(*row.default_value - value) <= row.step * 0.01))
    return ui.allocate_response(area.size(), vask_toolkit::Sense::hover());
  SliderRow as_default = row;
  // Otherwise the tooltip of a mixed row would show the word for mixed instead of the default's
  // number.
  as_default.mixed = false;
  const std::string shown = display_text(as_default, *row.default_value);
  const std::string hover = ui_text::interpolate(ui_text::tr_by_id("ui.reset_to_default"), {{"value", shown}});
  Response r = ui.id_scope(ui.make_id("reset"), [&](Ui& inner) {
    return actions::icon_button_presentation(inner, area, "restore", hover, std::nullopt,
                                             actions::IconPresentation::Inset);
  });
  if (r.clicked()) {
    value = *row.default_value;
    r.mark_changed();
  }
  const std::string name = "dialog:reset:" + std::string(row.label);
  registry::publish_handle(name, r.rect.center());
  registry::publish_rect(name, r.rect);
  return r;
}

Response row_slider(Ui& ui, double& value, const SliderRow& row) {
  Context& ctx = ui.ctx();
  const Tokens t = Tokens::current();
  // The slider works on a copy because its range may be narrower than the value's: 150 on a slider
  // from 0 to 100 puts the handle at the end, yet the value stays 150 until the slider is moved.
  double copy = value;
  slider::Slider o;
  // A step of 0 still makes the arrow keys the row's own: they then move nothing.
  o.step = row.step;
  o.clamp_only_edits = true;
  Response r = layout::named_control(ui, row.label, [&](Ui& inner) {
    return slider::slider(inner, copy, row.slider_range.start, row.slider_range.end, o);
  });
  if (!row.help.empty()) r = container::backing_on_hover_text(r, row.help);
  if (copy != value && (row.mixed || r.changed)) {
    value = copy;
    r.mark_changed();
  }
  // Has to follow the slider call, which writes the stored value into the same node; here the
  // scaled and rounded number replaces it.
  if (vask_toolkit::Node* node = vask_toolkit::a11y_node_mut(ctx, r.id)) {
    node->value = display_text(row, value);
    // Mixed: the number stays the one the slider gave its node.
    if (!row.mixed) node->number = round_places(value * row.scale, row.decimals);
  }
  // The keyboard counts only while the window itself has it.
  if (row.ends && (r.dragged || (r.has_focus && vask_toolkit::window_focused(ctx)))) {
    // Drawn in a layer of their own, the two captions sit just below the slider without taking any
    // room in the layout.
    const vask_toolkit::LayerId layer{vask_toolkit::Order::Tooltip, r.id.with("ends")};
    vask_toolkit::Painter p(ctx, layer, ctx.screen_rect());
    const FontId font{t.size[3], "Proportional"};
    auto lo = ctx.layout_no_wrap(row.ends->first, font, to_toolkit(t.text_dim));
    auto hi = ctx.layout_no_wrap(row.ends->second, font, to_toolkit(t.text_dim));
    const auto radius = vask_toolkit::CornerRadius::same(t.radius_sm);
    paint_boxed(p, {r.rect.min.x + t.space[0], r.rect.max.y + 1}, lo, t.space[2], 1, radius, to_toolkit(t.panel), {});
    paint_boxed(p, {r.rect.max.x - t.space[0] - hi->size().x, r.rect.max.y + 1}, hi, t.space[2], 1, radius,
                to_toolkit(t.panel), {});
  }
  return r;
}

void publish_field(const SliderRow& row, const Response& field) {
  registry::publish_rect("dialog:widget:" + std::string(row.label), field.rect);
  registry::publish_handle("dialog:" + std::string(row.label), field.rect.center());
}

Response slider_row(Ui& ui, double& value, const SliderRow& row) {
  Context& ctx = ui.ctx();
  const Tokens t = Tokens::current();
  const std::string label(row.label);

  const float measured = [&] {
    const float w = ctx.layout_no_wrap(display_text(row, value), FontId{t.size[5], "Monospace"}, to_toolkit(t.form_ink))
                        ->size()
                        .x;
    return std::isfinite(w) ? std::ceil(w) : 0.0f;
  }();
  const Id fw_key = field_width_key(ui, row.label);
  const float f0 = min_field(t);
  // The stored width makes the field grow but not shrink: once "100.0" has widened it, "9.5"
  // leaves it wide, so the slider's end does not jump as digits come and go.
  const float fw = std::max({f0, measured + 2 * t.space[4], field_width(ctx, fw_key)});
  if (fw > f0) ctx.insert_temp(fw_key, fw);

  const float a = layout::sane_width(ui.available_width());
  const float lc = metrics::label_column(ui, row.label, a);
  const float r_size = reset_size(t);
  // Two lines are used when the label and a gap overflow the label column, or when the space left
  // between label and field would be too short for a slider.
  const bool stacked = metrics::label_width(ui, row.label) + t.space[2] > lc ||
                       a < lc + fw + 2 * t.space[9] + t.space[8] + r_size + 3 * t.space[3];

  auto draw_field = [&](const Rect& area, bool scrubbed) {
    auto f = part(ui, area, label, "field");
    Response r = value_field(f, value, row, fw);
    if (scrubbed) r.mark_changed();
    return r;
  };
  auto draw_label = [&](const Rect& area) {
    auto l = part(ui, area, label, "label");
    Response lr = row_label(l, row.label, row.help);
    return !row.mixed && label_scrub(l, lr, value, row);
  };
  auto draw_reset = [&](const Rect& area) {
    auto r = part(ui, area, label, "reset");
    return reset_button(r, value, row);
  };
  auto draw_slider = [&](const Rect& area) {
    auto s = part(ui, area, label, "slider");
    return row_slider(s, value, row);
  };

  Response out;
  const float h = t.size[15];
  if (!stacked) {
    // The whole row is allocated once and the parts are placed by rectangles inside it. That lets
    // the field and the reset button be drawn before the slider, which fills the gap to their
    // left.
    const Rect rr = ui.allocate_response({a, h}, vask_toolkit::Sense::hover()).rect;
    const float x0 = rr.min.x, x1 = rr.max.x, y0 = rr.min.y, y1 = rr.max.y;
    const float lc2 = metrics::label_column(ui, row.label, a);
    const bool scrubbed = draw_label(Rect({x0, y0}, {x0 + lc2, y1}));
    // Measured from the right edge: with x1 at 400, r_size 20, a gap of 8 and fw 80, the field
    // spans 292 to 372.
    const Rect fa({x1 - r_size - t.space[2] - fw, y0}, {x1 - r_size - t.space[2], y1});
    Response field = draw_field(fa, scrubbed);
    const float cy = (y0 + y1) / 2;
    Response reset = draw_reset(Rect({x1 - r_size, cy - r_size / 2}, {x1, cy + r_size / 2}));
    Response sl = draw_slider(Rect({x0 + lc2 + t.space[3], y0}, {fa.min.x - t.space[3], y1}));
    registry::publish_rect("dialog:row:" + label, rr);
    publish_field(row, field);
    // The label's response is not merged in; a scrub reaches the caller through the mark that
    // draw_field puts on the field.
    out = field | reset | sl;
  } else {
    out = ui.scope([&](Ui& block) {
      const float total = 2 * h + t.space[0];
      const Rect br = block.allocate_response({a, total}, vask_toolkit::Sense::hover()).rect;
      const float x0 = br.min.x, x1 = br.max.x, y0 = br.min.y;
      const Rect fa({x1 - r_size - t.space[2] - fw, y0}, {x1 - r_size - t.space[2], y0 + h});
      // Here the label may run up to the field instead of ending at its column; std::max keeps its
      // width from turning negative in a very narrow row.
      const bool scrubbed = draw_label(Rect({x0, y0}, {std::max(x0, fa.min.x - t.space[3]), y0 + h}));
      Response field = draw_field(fa, scrubbed);
      const float cy = y0 + h / 2;
      Response reset = draw_reset(Rect({x1 - r_size, cy - r_size / 2}, {x1, cy + r_size / 2}));
      Response sl = draw_slider(Rect({x0, y0 + h + t.space[0]}, {fa.max.x, y0 + total}));
      registry::publish_rect("dialog:row:" + label, Rect({x0, y0}, {x1, y0 + total}));
      publish_field(row, field);
      return field | reset | sl;
    });
  }
  ui.add_space(layout::round32(t.space[0]));
  return out;
}

}  // namespace vask_ui::slider_row
