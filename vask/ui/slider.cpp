/*
 * Lets a toolkit slider handle input and the value box, then paints the themed rail, fill and
 * handle on its track. Both slider overloads end in body, which runs inside a form scope. It
 * applies arrow keys to the value, shows the toolkit widget, compares the value with the one it
 * started from to report a change, and paints last so that the handle shows the result. Two
 * records in the context's temporary store link the frames: the widget's id, needed to find its
 * focus before it is shown, and whether the box's text was edited.
 */
#include "vask/ui/slider.hpp"

#include <charconv>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "vask/base/number.hpp"
#include "vask/theme/derive.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/slider.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/tooltip.hpp"
#include "vask/ui/expr.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/white_space.hpp"

namespace vask_ui::slider {

using vask_theme::Tokens;
using vask_theme::to_toolkit;
using vask_toolkit::Context;
using vask_toolkit::Id;
using vask_toolkit::Key;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;
namespace event = vask_toolkit::event;

std::string Slider::two_decimals(double v) {
  return fmt::format("{:.2f}", v);
}

// Both keys build on the scope's next automatic id, which body reads before it adds a widget. Read
// any later it would be a different id, and last frame's records would not be found.
Id id_key(Id scope_next) { return scope_next.with("vask_slider_id"); }
Id edited_key(Id scope_next) { return scope_next.with("vask_slider_edited"); }

std::optional<double> read_plain(std::string_view text) {
  const std::string raw = without_ws(text);
  std::string s;
  for (size_t i = 0; i < raw.size(); ++i) {
    // U+2212 takes three bytes in UTF-8, so a match skips two more besides the loop's own
    // increment. Near the end compare sees fewer than three bytes and cannot match.
    if (raw.compare(i, 3, "\xE2\x88\x92") == 0) {
      s += '-';
      i += 2;
    } else {
      s += raw[i];
    }
  }
  std::string_view v = s;
  // One sign at most.
  if (v.size() > 1 && v.front() == '+' && v[1] != '-') v.remove_prefix(1);
  // By now "+5" has become "5", while "++5", "+-5" and a lone "+" still begin with a plus and are
  // refused, as is "-+5". Empty text stops here too, so front() below has a character to read.
  if (v.empty() || v.front() == '+' || (v.front() == '-' && v.size() > 1 && v[1] == '+')) return std::nullopt;
  // The words inf, infinity and nan in any case; the slider clamps an infinity to the range's
  // end and leaves the value alone for nan.
  std::string word(v.substr(!v.empty() && v.front() == '-' ? 1 : 0));
  for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (word == "inf" || word == "infinity")
    return v.front() == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (!word.empty() && (word.front() == 'i' || word.front() == 'n')) return std::nullopt;  // nan(…) and the like
  return vask_base::read_decimal(v);
}

namespace {

// Presses of `key` this frame without Command or Control; with `shift`, only shifted ones.
// Alt is ignored. Removed from the input.
int take_presses(Context& ctx, Key key, bool shift) {
  // With `shift` false a shifted press matches too, so the shifted presses have to be taken first
  // or they would count as single steps.
  return static_cast<int>(ctx.input_mut().remove_events([&](const vask_toolkit::Event& e) {
    const auto* k = std::get_if<event::Key>(&e);
    return k && k->pressed && k->key == key && !k->modifiers.command && !k->modifiers.ctrl &&
           !k->modifiers.mac_cmd && (!shift || k->modifiers.shift);
  }));
}

// Typing, cutting, pasting and deleting in this frame's input.
int text_edits(const Context& ctx) {
  int n = 0;
  for (const auto& e : ctx.input().events()) {
    if (std::holds_alternative<event::Text>(e) || std::holds_alternative<event::Paste>(e) ||
        std::holds_alternative<event::Cut>(e)) {
      ++n;
    } else if (const auto* k = std::get_if<event::Key>(&e)) {
      if (k->pressed && (k->key == Key::Backspace || k->key == Key::Delete)) ++n;
    }
  }
  return n;
}

// Rounded up so that the box is not a fraction too narrow; a width that is not finite counts as 0
// and cannot spoil the rail's width.
float text_width(Context& ctx, const std::string& s, const vask_toolkit::FontId& font, vask_toolkit::Color ink) {
  const float w = ctx.layout_no_wrap(s, font, ink)->size().x;
  return std::isfinite(w) ? std::max(0.0f, std::ceil(w)) : 0.0f;
}

Response body(Ui& ui, double& value, double start, double end, const Slider& o) {
  Context& ctx = ui.ctx();
  const Tokens t = Tokens::current();
  const Id next = ui.next_auto_id();
  // Taken before the arrow keys and the toolkit touch the value, so that the comparison after
  // showing catches a change from either.
  const double before = value;
  ui.spacing_mut().item_spacing = {t.space[2], t.metric[1]};
  // The rail's inset keeps to the body text; only the value box writes in monospace.
  const vask_toolkit::FontId body_font = ui.style().font(vask_toolkit::TextStyle::body());
  ui.style_mut().text_styles[vask_toolkit::TextStyle::body()] = ui.style().font(vask_toolkit::TextStyle::monospace());
  const vask_toolkit::Color fill = o.tab_accent ? to_toolkit(vask_theme::TabAccent::current(ctx).ink)
                                                : to_toolkit(t.control_accent.value_or(t.form_primary));
  const vask_toolkit::Spacing& sp = ui.style().spacing;

  float room = t.space[2];
  if (o.show_value) {
    const vask_toolkit::FontId mono = ui.style().font(vask_toolkit::TextStyle::monospace());
    const vask_toolkit::Color ink = to_toolkit(t.form_ink);
    float w = 0;
    for (double v : {start, end, value}) w = std::max(w, text_width(ctx, o.format(v), mono, ink));
    const float box = std::max(w + 2 * sp.button_padding.x, sp.interact_size.x);
    room = std::max(box + sp.item_spacing.x, 2 * t.space[9] + t.space[2]);
  }
  float rail = o.track ? *o.track : ui.available_width() - room;
  // A row narrower than the room kept for the box gives a negative rail, an unbounded row an
  // infinite one; both become 0.
  if (!std::isfinite(rail) || rail < 0) rail = 0;

  // Arrow keys act on the focus the slider had in the last frame.
  bool stepped = false;
  // The toolkit slider's id is known only once it has been shown, further down, so focus is looked
  // up by the id stored last frame. On the first frame there is none and no arrow is taken.
  const auto prev = ctx.temp<Id>(id_key(next));
  if (prev && ui.is_enabled() && ctx.has_focus(*prev) && o.step) {
    const int sr = take_presses(ctx, Key::ArrowRight, true), su = take_presses(ctx, Key::ArrowUp, true);
    const int sl = take_presses(ctx, Key::ArrowLeft, true), sd = take_presses(ctx, Key::ArrowDown, true);
    const int r = take_presses(ctx, Key::ArrowRight, false), u = take_presses(ctx, Key::ArrowUp, false);
    const int l = take_presses(ctx, Key::ArrowLeft, false), d = take_presses(ctx, Key::ArrowDown, false);
    // Opposite presses cancel out. With a step of 0.5, one Shift+Right and one plain Left make 10
    // - 1 = 9 steps, so the value rises by 4.5 before clamping.
    const int steps = 10 * (sr + su - sl - sd) + (r + u - l - d);
    if (steps != 0) {
      // The ends are sorted because a range may run downwards, while std::clamp needs its lower
      // bound first.
      const double lo = std::min(start, end), hi = std::max(start, end);
      const double v = std::clamp(value + *o.step * steps, lo, hi);
      if (v != value && !std::isnan(v)) {
        value = v;
        stepped = true;
      }
    }
  }

  // The formatter and the parser share the last text written this frame.
  auto cell = std::make_shared<std::string>();
  const int edits = text_edits(ctx);
  const Id edited = edited_key(next);
  vask_toolkit::Slider s(value, start, end);
  // A step of 0 is kept from the toolkit, yet it still counts as a step for the arrow keys, which
  // are consumed above and locked below.
  if (o.step && *o.step != 0) s.step(*o.step);
  s.show_value(o.show_value)
      .logarithmic(o.logarithmic)
      .smallest_positive(1e-6)
      .clamping(o.logarithmic || o.zero_means_off || o.clamp_only_edits ? vask_toolkit::SliderClamping::Edits
                                                                        : vask_toolkit::SliderClamping::Always)
      .smart_aim(true)
      .integer(o.integer)
      .width(rail)
      .a11y_label(layout::label(ui));
  if (o.show_value) {
    auto fmt = o.format;
    s.custom_formatter([cell, fmt](double v, vask_toolkit::DecimalRange) {
      *cell = fmt(v);
      return *cell;
    });
    Context* c = &ctx;
    // Say 0.12345 is shown as "0.12". Committing that text with no edit returns nothing and the
    // value keeps its digits; so does a single edit that leaves the text as shown, such as pasting
    // it over itself. Once an earlier edit is on record, an edit that ends at "0.12" is read as
    // 0.12.
    s.custom_parser([cell, c, edits, edited](std::string_view typed) -> std::optional<double> {
      // Focusing the box and leaving it must not round the value to the shown decimals.
      if (typed == *cell) {
        if (edits == 0) return std::nullopt;
        if (edits == 1 && !c->temp<bool>(edited).value_or(false)) return std::nullopt;
      }
      c->insert_temp(edited, true);
      return read_plain(typed);
    });
  }
  const vask_toolkit::Slider::Shown shown = ui.horizontal([&](Ui& row) { return s.show(row); });
  Response r = shown.response;
  if (!r.has_focus || !vask_toolkit::window_focused(ctx)) ctx.remove_temp(edited);
  ctx.insert_temp(id_key(next), r.id);
  // Forcing the value into the range changes it as much as a drag does.
  const bool same = value == before || (std::isnan(value) && std::isnan(before));
  if (stepped || !same) r.mark_changed();
  if (o.step && r.has_focus) ctx.lock_focus_arrows(r.id);

  // The response's rectangle can include the value box, so the track is cut from its left end at
  // the rail's width.
  const Rect track(r.rect.min, {r.rect.min.x + rail, r.rect.max.y});
  const Vec2 c = track.center();

  // A window in the background keeps its focus record, but nothing in it takes keys.
  if (auto f = ctx.focused(); f && vask_toolkit::window_focused(ctx)) {
    const auto seen = ctx.read_response(*f);
    // Edges included: the toolkit's containment leaves out the right and bottom ones.
    const Vec2 at = seen ? seen->rect.center() : Vec2{};
    const bool inside = seen && at.x >= r.rect.min.x && at.x <= r.rect.max.x && at.y >= r.rect.min.y &&
                        at.y <= r.rect.max.y;
    if (inside || ctx.text_field_has_keyboard()) settings_search::note_key_sink(ctx);
  }

  // The kit's rail, fill and handle.
  const float h = std::max(ctx.row_height(body_font), sp.interact_size.y);
  // The handle's centre travels from x0 to x1, which leaves 0.4 h free at both ends of the track.
  // A track 200 wide with h at 20 gives half = (200 - 16) / 2 = 92; one narrower than 0.8 h gives
  // 0, and both ends meet in the middle.
  const float half = std::max(track.width() - 0.8f * h, 0.0f) / 2;
  const float x0 = c.x - half, x1 = c.x + half;
  float x;
  if (o.logarithmic) {
    // Where the toolkit's mapping puts the handle.
    x = shown.handle_x;
  } else {
    // Equal ends would divide by 0. A downward range works: start 10, end 0 and value 2.5 give
    // -7.5 / -10 = 0.75. std::clamp lets NaN through, so the next line sends it to the start.
    double k = start == end ? 0.0 : std::clamp((value - start) / (end - start), 0.0, 1.0);
    if (std::isnan(k)) k = 0;
    x = static_cast<float>(x0 * (1 - k) + x1 * k);
  }
  vask_toolkit::Painter p = ui.painter();
  const vask_toolkit::CornerRadius rr = vask_toolkit::CornerRadius::same(t.control_radius);
  p.rect_filled(Rect({x0, c.y - t.space[2] / 2}, {x1, c.y + t.space[2] / 2}), rr, to_toolkit(t.dialog_rule));
  p.rect_filled(Rect({x0, c.y - t.space[2] / 2}, {x, c.y + t.space[2] / 2}), rr, fill);
  const bool off = o.zero_means_off && value == 0;
  // A theme with its own rail colour rings the handle in the primary colour while it is in use.
  const bool in_use =
      (r.has_focus && vask_toolkit::window_focused(ctx)) || r.dragged || r.is_pointer_button_down_on();
  const vask_toolkit::Color ring = off                                         ? to_toolkit(t.form_dim)
                                   : t.control_accent && !o.tab_accent && in_use ? to_toolkit(t.form_primary)
                                                                                 : fill;
  const vask_toolkit::Color inner = off ? vask_toolkit::Color::transparent()
                                    : o.zero_means_off ? fill
                                                       : to_toolkit(t.control_fill);
  p.add(vask_toolkit::shape::Circle{{x, c.y}, t.space[4], inner, vask_toolkit::Stroke{t.space[0], ring}});

  layout::publish(ui, r, vask_toolkit::Role::Slider);
  const std::string label = layout::label(ui);
  if (vask_toolkit::Node* node = vask_toolkit::a11y_node_mut(ctx, r.id)) {
    node->number = value;
    node->disabled = !ui.is_enabled();
    node->orientation = vask_toolkit::Orientation::Horizontal;
  }
  registry::publish_rect("dialog:slider_track:" + label, track);
  registry::publish_handle("dialog:slider:" + label, r.rect.center());
  registry::publish_rect("dialog:slider:" + label, r.rect);
  return r;
}

}  // namespace

Response slider(Ui& ui, double& value, double start, double end, Slider options) {
  return layout::scope_inner(ui, std::nullopt, [&](Ui& inner) { return body(inner, value, start, end, options); });
}

Response slider(Ui& ui, float& value, float start, float end, Slider options) {
  double v = value;
  Response r = slider(ui, v, static_cast<double>(start), static_cast<double>(end), options);
  // Widening a float to double is exact, so an untouched value compares equal and is not written
  // back.
  if (v != static_cast<double>(value)) value = static_cast<float>(v);
  return r;
}

}  // namespace vask_ui::slider
