/*
 * Shows a number that can be dragged sideways, stepped with the arrow keys or typed over.
 * DragValue::show does it all in one pass: it lays out the text, applies accessibility input,
 * dragging and keys, then paints and reports the result. What must last between calls sits in the
 * context's temporary storage under keys derived from the control's id: the value at the start of
 * a drag, and an Edit with the typed text. An Edit outlives keyboard focus only when its text
 * could not be read. Changes to the value pass through the `set` lambda, which applies the limits
 * and records that something changed.
 */
#include "vask/toolkit/drag_value.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "vask/base/utf8.hpp"
#include "vask/toolkit/internal/context_impl.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"

namespace vask_toolkit {

namespace {

std::string fixed(double v, size_t decimals) {
  char buf[512];
  // The cap of 17 decimals keeps the longest result within buf: a double has up to 309 digits
  // before the point, so about 328 characters with sign and point.
  std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(std::min<size_t>(decimals, 17)), v);
  std::string s = buf;
  // A small negative number rounded to nothing shows no sign.
  if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// Typing state while the control has the keyboard: the text and the cursor (a byte offset
// on a character boundary); `all` while the whole text is selected.
struct Edit {
  std::string text;
  size_t cursor = 0;
  // Starts true, so the first typed character replaces the old number.
  bool all = true;
  bool wrong = false;  // handed to the parser, which read nothing
};

// Steps over whole UTF-8 characters: in "1€", which is four bytes, going back from 4 skips two
// continuation bytes and lands on 1.
size_t prev_boundary(const std::string& s, size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && vask_base::utf8_continuation(s[i])) --i;
  return i;
}

size_t next_boundary(const std::string& s, size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && vask_base::utf8_continuation(s[i])) ++i;
  return i;
}

void insert(Edit& e, std::string_view typed) {
  std::string clean;
  // Control characters, such as a pasted newline, are dropped. The unsigned cast lets the bytes of
  // multi-byte characters through.
  for (char c : typed)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
  // Returning here keeps the selection and the text when nothing printable arrived.
  if (clean.empty()) return;
  if (e.all) {
    e.text.clear();
    e.cursor = 0;
    e.all = false;
  }
  e.wrong = false;
  e.text.insert(e.cursor, clean);
  e.cursor += clean.size();
}

}  // namespace

// Tries each count of decimals from the minimum up and returns the first text that reads back as
// nearly the same number. With {0, 3}, 0.5 fails as "0" and returns "0.5".
std::string format_number(double value, DecimalRange decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  const size_t hi = std::max(decimals.min, decimals.max);
  for (size_t d = decimals.min; d < hi; ++d) {
    std::string s = fixed(value, d);
    double back = 0;
    std::from_chars(s.data(), s.data() + s.size(), back);
    // The tolerance is relative and float-sized, so a double widened from the float 0.1 shows as
    // "0.1" and not with its trailing noise.
    const double tol = std::numeric_limits<float>::epsilon() * std::max(std::fabs(back), std::fabs(value));
    if (back == value || std::fabs(back - value) <= tol) return s;
  }
  return fixed(value, hi);
}

bool window_focused(const Context& ctx) { return ctx.impl().raw.focused; }

// The decimals a drag at this speed can reach: 1 → 0, 0.1 → 1, 0.25 → 1, 0.01 → 2.
size_t DragValue::speed_decimals() const {
  // Written as a negated test so that NaN also ends here, along with zero and negative speeds.
  if (!(speed_ > 0) || !std::isfinite(speed_)) return 0;
  // A speed of 10 gives -1 before the clamp, hence 0 decimals.
  return static_cast<size_t>(std::clamp(std::ceil(-std::log10(speed_)), 0.0, 15.0));
}

DecimalRange DragValue::decimals() const {
  size_t lo = min_dec_.value_or(0);
  // Without an explicit maximum, two places beyond the drag's precision are allowed: speed 0.1
  // gives {0, 3}. A maximum below the minimum is raised to it.
  size_t hi = std::max(lo, max_dec_.value_or(speed_decimals() + 2));
  return {lo, hi};
}

double DragValue::clamp(double v) const {
  if (std::isnan(v)) return v;
  // std::clamp needs ordered bounds, so a reversed range leaves the value unlimited. NaN passes
  // through for `set` to reject.
  if (lo_ <= hi_) return std::clamp(v, lo_, hi_);
  return v;
}

namespace {
Id edit_key_of(Id id) { return id.with("vask_drag_value_edit"); }
}  // namespace

// Forgets the typed text, so a control that has the keyboard starts again from the current value
// at its next show.
void DragValue::retype(Context& ctx, Id id) { ctx.remove_temp(edit_key_of(id)); }

Response DragValue::show(Ui& ui) {
  Context& ctx = ui.ctx();
  const Id id = ui.next_auto_id();
  const Id edit_key = edit_key_of(id), start_key = id.with("vask_drag_value_start");
  const DecimalRange dec = decimals();
  const NumberFormatter fmt = fmt_ ? fmt_ : ui.style().numbers();
  // The default parser must consume the whole text: "12px", a leading space and empty text all
  // count as unreadable.
  const NumberParser parse = parse_ ? parse_ : NumberParser([](std::string_view t) -> std::optional<double> {
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
  });

  std::string text = fmt(*value_, dec);
  const Edit* editing = ctx.temp_mut<Edit>(edit_key);
  // Measured before this call's keys are handled, so the width follows typing one call later.
  std::string shown = editing ? editing->text : prefix_ + text + suffix_;
  const FontId font = ui.style().font(TextStyle::body());
  const Spacing& sp = ui.style().spacing;
  auto galley = ctx.layout_no_wrap(shown, font, ui.visuals().text_color());
  Vec2 size{std::max(sp.interact_size.x, galley->size().x + 2 * sp.button_padding.x),
            std::max(sp.interact_size.y, ctx.row_height(font) + 2 * sp.button_padding.y)};
  Response r = ui.allocate_response(size, Sense::click_and_drag());

  bool changed = false;
  auto set = [&](double v) {
    v = clamp(v);
    if (keep_ && !std::isnan(v)) v = keep_(v);
    // NaN never reaches the stored value, and setting an equal value does not count as a change.
    if (std::isnan(v) || v == *value_) return;
    *value_ = v;
    changed = true;
  };
  // False when the parser can't read the text.
  auto commit = [&](const Edit& e) {
    if (auto v = parse(e.text)) {
      set(*v);
      return true;
    }
    return false;
  };

  // Read once and not updated when focus is given up below. That is why the keyboard branch also
  // tests drag_stopped: a drag that just ended must not open an Edit.
  const bool has_focus = ctx.has_focus(id);
  if (has_focus && r.enabled) ctx.note_typed_field(id);
  if (auto typed = ctx.a11y_set_value(id)) {
    if (auto v = parse(*typed)) set(*v);
  }

  // Dragging: from the value at the press, by speed per point, rounded to the speed's
  // decimals. A drag never leaves the control typing.
  if (r.drag_started) {
    ctx.insert_temp(start_key, *value_);
    ctx.remove_temp(edit_key);
  }
  if (r.dragged) {
    // Each step is computed from the stored start rather than the last value, so rounding does not
    // pile up.
    double start = ctx.temp<double>(start_key).value_or(*value_);
    double v = start + static_cast<double>(r.drag_delta.x) * speed_;
    // Start 1, speed 0.25 and a delta of 3 give 1.75; one decimal makes k 10, so the value becomes
    // 1.8. dec.max keeps a drag from reaching decimals the text may not show.
    const double k = std::pow(10.0, static_cast<double>(std::min(speed_decimals(), dec.max)));
    const double rounded = std::round(v * k) / k;
    // Scaling by k can overflow for huge values; the unrounded result is used then.
    if (std::isfinite(rounded)) v = rounded;
    set(v);
    ctx.set_cursor(CursorIcon::ResizeHorizontal);
  }
  if (r.drag_stopped) {
    ctx.remove_temp(start_key);
    if (ctx.has_focus(id)) ctx.surrender_focus(id);
  }

  if (!has_focus) {
    if (Edit* e = ctx.temp_mut<Edit>(edit_key); e && !e->wrong) {
      // The keyboard went elsewhere: what was typed is taken, or stays marked when unreadable.
      Edit last = *e;
      // Removed before parsing and put back only if unreadable. Marked text is skipped by the test
      // above, so it isn't parsed again on each call.
      ctx.remove_temp(edit_key);
      if (!commit(last) && !drop_unreadable_) {
        last.wrong = true;
        last.all = true;
        ctx.insert_temp(edit_key, std::move(last));
      }
    }
  } else if (!r.is_pointer_button_down_on() && !r.drag_stopped && r.enabled) {
    // A new Edit holds the bare number without prefix or suffix. An existing one is kept, so
    // marked text can be corrected when focus returns.
    if (!ctx.temp_mut<Edit>(edit_key)) ctx.insert_temp(edit_key, Edit{text, text.size(), true});
    Edit& e = *ctx.temp_mut<Edit>(edit_key);
    bool done = false, cancel = false;
    auto& events = ctx.input_mut().events_mut();
    // Used events are erased and the rest stay in the queue, as does everything after the Enter or
    // Escape that ends the loop.
    for (auto it = events.begin(); it != events.end() && !done && !cancel;) {
      bool used = true;
      if (auto* k = std::get_if<event::Key>(&*it)) {
        if (!k->pressed) {
          used = false;
        } else if (k->key == Key::ArrowUp || k->key == Key::ArrowDown) {
          // Typed text is committed before stepping: "7" with speed 0.5 and ArrowUp gives 7.5.
          // Unreadable text is discarded and the step starts from the stored value.
          double step = speed_ > 0 && std::isfinite(speed_) ? speed_ : 1;
          (void)commit(e);
          set(*value_ + (k->key == Key::ArrowUp ? step : -step));
          text = fmt(*value_, dec);
          e = Edit{text, text.size(), true};
        } else if (k->key == Key::Enter) {
          done = true;
        } else if (k->key == Key::Escape) {
          cancel = true;
        } else if (k->key == Key::Backspace || k->key == Key::Delete) {
          e.wrong = false;
          if (e.all) {
            e = Edit{"", 0, false};
          } else if (k->key == Key::Backspace && e.cursor > 0) {
            size_t p = prev_boundary(e.text, e.cursor);
            e.text.erase(p, e.cursor - p);
            e.cursor = p;
          } else if (k->key == Key::Delete && e.cursor < e.text.size()) {
            e.text.erase(e.cursor, next_boundary(e.text, e.cursor) - e.cursor);
          }
        } else if (k->key == Key::ArrowLeft) {
          // With everything selected, left and right drop the selection and go to the start or end
          // of the text.
          e.cursor = e.all ? 0 : prev_boundary(e.text, e.cursor);
          e.all = false;
        } else if (k->key == Key::ArrowRight) {
          e.cursor = e.all ? e.text.size() : next_boundary(e.text, e.cursor);
          e.all = false;
        } else if (k->key == Key::Home || k->key == Key::End) {
          e.cursor = k->key == Key::Home ? 0 : e.text.size();
          e.all = false;
        } else {
          used = false;
        }
      } else if (auto* t = std::get_if<event::Text>(&*it)) {
        insert(e, t->text);
      } else if (auto* p = std::get_if<event::Paste>(&*it)) {
        insert(e, p->text);
      } else {
        used = false;
      }
      it = used ? events.erase(it) : it + 1;
    }
    // Only Enter commits here. Escape discards the text, though arrow steps already applied stay
    // in the value.
    if (done && !commit(e) && !drop_unreadable_) {
      e.wrong = true;
      e.all = true;
      ctx.surrender_focus(id);
    } else if (done || cancel) {
      ctx.remove_temp(edit_key);
      ctx.surrender_focus(id);
    }
  }
  if (changed) {
    r.mark_changed();
    // The text was formatted before input was handled, so it must be made again for painting and
    // accessibility.
    text = fmt(*value_, dec);
  }

  // Painting
  const Widgets& w = ui.visuals().widgets;
  // Looked up afresh because the branches above may have removed or replaced the Edit.
  const Edit* wrong = ctx.temp_mut<Edit>(edit_key);
  if (wrong && !wrong->wrong) wrong = nullptr;
  // Unreadable text shown while the control doesn't have the keyboard: shown, not edited.
  const Edit* e = ctx.has_focus(id) ? ctx.temp_mut<Edit>(edit_key) : nullptr;
  const WidgetVisuals& v = !r.enabled ? w.noninteractive
                           : (r.dragged || e) ? w.active
                           : r.hovered        ? w.hovered
                                              : w.inactive;
  Painter p = ui.painter();
  Stroke outline = v.bg_stroke;
  if (wrong) outline = Stroke{std::max(outline.width, 1.5f), ui.visuals().error_fg_color};
  p.rect(r.rect, v.corner_radius, e ? ui.visuals().extreme_bg_color : v.bg_fill, outline);
  shown = e ? e->text : wrong ? wrong->text : prefix_ + text + suffix_;
  Color ink = r.enabled ? v.fg_stroke.color : v.fg_stroke.color.gamma_multiply(0.5f);
  auto g = ctx.layout_no_wrap(shown, font, ink);
  // Typed text is anchored at the left so it doesn't shift with each key; otherwise the text is
  // centred.
  Vec2 at{e ? r.rect.min.x + sp.button_padding.x + 1 : r.rect.center().x - g->size().x / 2,
          r.rect.center().y - g->size().y / 2};
  at = {std::round(at.x), std::round(at.y)};
  if (e && e->all && !e->text.empty())
    p.rect_filled(Rect::from_min_size(at, g->size()), CornerRadius{},
                  ui.visuals().text_selection_fill.value_or(ui.visuals().selection.bg_fill));
  p.galley_with_color(at, g, ink);
  if (e && !e->all) {
    // Laying out the text before the cursor gives the caret's position, which relies on the cursor
    // never splitting a character.
    float x = at.x + ctx.layout_no_wrap(e->text.substr(0, e->cursor), font, ink)->size().x;
    p.line_segment({x, at.y}, {x, at.y + g->size().y}, Stroke{ui.visuals().text_cursor_width, ink});
  }
  if (r.hovered && r.enabled) ctx.set_cursor(e ? CursorIcon::Text : CursorIcon::ResizeHorizontal);

  WidgetInfo info = WidgetInfo::labeled(Role::SpinButton, ui.is_enabled(), label_);
  info.number = *value_;
  // Reports the stored value, even while other text is being typed.
  info.value = prefix_ + text + suffix_;
  std::string why;
  if (wrong) {
    // The same explanation serves as hover text and as the accessible description.
    why = "\u201C" + wrong->text + "\u201D can\u2019t be read as a number; the value stays " +
                      prefix_ + text + suffix_ + ".";
    if (!help_.empty()) why += " " + help_;
    r.on_hover_text(why);
    info.description = why;
  }
  r.widget_info(info);
  return r;
}

}  // namespace vask_toolkit
