/*
 * Draws number fields that keep the exact value behind rounded text, and notes which field has the
 * keyboard and whether a unit is being typed. In add_number the wrapped formatter and parser share
 * a Shown record: the formatter writes it while the field has focus, the parser compares typed
 * text with it, and the code after the drawing renews or drops it. Wheel steps are queued before
 * the control is shown, so that it can take them as key presses in the same pass.
 */
#include "vask/ui/value_focus.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "vask/ui/fields.hpp"
#include "vask/ui/white_space.hpp"

namespace vask_ui::value_focus {

using vask_toolkit::Context;
using vask_toolkit::DecimalRange;
using vask_toolkit::DragValue;
using vask_toolkit::Id;
using vask_toolkit::Response;
using vask_toolkit::Ui;

Id shown_key(Id field) { return field.with("vask_number_shown"); }
Id value_focus_key() { return Id::from("vask_value_focus"); }
Id numeric_edit_key() { return Id::from("vask_numeric_edit"); }

namespace {

// Steps from the installed expressions become the control's own Up and Down presses.
void inject_wheel_steps(Ui& ui, Id field) {
  Context& ctx = ui.ctx();
  auto ex = fields::expressions(ctx);
  if (!ex) return;
  bool hovered = false;
  // The field is not drawn yet in this pass, so the pointer is tested against the rectangle of its
  // recorded response; without one, hovered stays false.
  if (auto prev = ctx.read_response(field); prev && ctx.input().pointer()) {
    const vask_toolkit::Rect& r = prev->rect;
    const vask_toolkit::Vec2 p = *ctx.input().pointer();
    hovered = p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
  }
  // The limit keeps one pass from flooding the event queue: 250 steps become 100 Up presses, -250
  // become 100 Down presses.
  const int64_t n = std::clamp<int64_t>(ex->wheel_steps(ui, field, hovered), -100, 100);
  auto& events = ctx.input_mut().events_mut();
  for (int64_t i = 0; i < std::abs(n); ++i)
    events.push_back(vask_toolkit::event::Key{n > 0 ? vask_toolkit::Key::ArrowUp : vask_toolkit::Key::ArrowDown,
                                              true, false, {}});
}

}  // namespace

Response add_number(Ui& ui, DragValue control, vask_toolkit::NumberFormatter format,
                    vask_toolkit::NumberParser parse) {
  Context& ctx = ui.ctx();
  // Taken before the control is shown, because the record, the wheel steps and the focus tests all
  // need the id the control is about to use.
  const Id field = ui.next_auto_id();
  const Id key = shown_key(field);
  Context* c = &ctx;
  auto wrapped_format = [c, field, key, f = std::move(format)](double value, DecimalRange dec) {
    std::string text = f(value, dec);
    const uint64_t now = c->cumulative_pass_nr();
    auto rec = c->temp<Shown>(key);
    // The record still holds if it was touched in this pass or the last and the value is either
    // its exact one or the one last parsed. Typing 1.29 over the 1.23 shown for 1.23456 makes the
    // value 1.29, which equals parsed, so the record stays and typing 1.23 again brings back
    // 1.23456. A value set from elsewhere matches neither and gets a new record.
    const bool fresh = rec && rec->pass + 1 >= now && (rec->value == value || rec->parsed == value);
    if (!fresh && c->has_focus(field)) c->insert_temp(key, Shown{std::nullopt, text, value, now});
    return text;
  };
  auto wrapped_parse = [c, key, p = std::move(parse)](std::string_view typed) -> std::optional<double> {
    Shown* rec = c->temp_mut<Shown>(key);
    if (!rec) return p(typed);
    // Parsing the unchanged text would cut 1.23456 down to the 1.23 on show, so the stored value
    // is returned instead.
    if (trim(typed) == trim(rec->text)) return rec->value;
    auto v = p(typed);
    // The record may have gone while the parser ran; look it up again.
    if (Shown* again = c->temp_mut<Shown>(key)) again->parsed = v;
    return v;
  };
  control.custom_formatter(std::move(wrapped_format)).custom_parser(std::move(wrapped_parse));
  inject_wheel_steps(ui, field);
  Response r = control.show(ui);
  note_value_focus(ctx, r);
  if (Shown* rec = ctx.temp_mut<Shown>(key)) {
    const uint64_t now = ctx.cumulative_pass_nr();
    // Focus renews the record in each pass. Last renewed in pass 10, it survives 11 and 12 and
    // goes in 13, as 10 + 2 < 13.
    if (ctx.has_focus(field)) {
      rec->pass = now;
    } else if (rec->pass + 2 < now) {
      ctx.remove_temp(key);
    }
  }
  return r;
}

Response add_plain_number(Ui& ui, DragValue control) {
  return add_number(ui, std::move(control), ui.style().numbers(), fields::parse_number);
}

void note_value_focus(Context& ctx, const Response& response) {
  // Nothing is cleared when the focus leaves, so the note goes on naming the last field that had
  // it.
  if (ctx.has_focus(response.id)) ctx.insert_temp(value_focus_key(), response.id);
}

std::optional<Id> value_focus(const Context& ctx) { return ctx.temp<Id>(value_focus_key()); }

std::optional<NumericEdit> numeric_edit(const Context& ctx) { return ctx.temp<NumericEdit>(numeric_edit_key()); }

namespace {

// Code points of a UTF-8 text with their byte offsets; a bad byte is U+FFFD.
struct Cp {
  UChar32 c;
  size_t at;
};
std::vector<Cp> code_points(std::string_view s) {
  std::vector<Cp> out;
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  // U8_NEXT works with 32-bit indexes, so a longer text is read only up to INT32_MAX bytes.
  const auto n = static_cast<int32_t>(std::min<size_t>(s.size(), INT32_MAX));
  for (int32_t i = 0; i < n;) {
    size_t at = static_cast<size_t>(i);
    UChar32 c;
    U8_NEXT(b, i, n, c);
    out.push_back({c < 0 ? 0xFFFD : c, at});
  }
  return out;
}

// Letters by general category: the Alphabetic property also takes in combining marks.
bool is_letter(UChar32 c) { return u_isalpha(c); }
bool is_word(UChar32 c) {
  if (c == '_' || is_letter(c)) return true;
  const int8_t t = u_charType(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// Whether the text ends in a unit being typed after a number ("12 m", "12m", "(1+2)c").
bool typing_unit(const fields::Expressions& ex, std::string_view text) {
  const std::vector<Cp> cps = code_points(text);
  size_t w = cps.size();
  while (w > 0 && is_word(cps[w - 1].c)) --w;
  // Now w is the start of the last word and u the start of its closing letters. In "12m" that
  // leaves "12" between them to be parsed; in "12 m" both stand at the m.
  size_t u = cps.size();
  while (u > w && is_letter(cps[u - 1].c)) --u;
  // Without a closing word or letter there is no unit, and the indexing below would run past the
  // end.
  if (w == cps.size() || u == cps.size()) return false;
  const size_t w_at = cps[w].at, u_at = cps[u].at;
  const std::string_view unit = text.substr(u_at);
  if (!ex.unit_is_prefix(unit)) return false;
  if (u == w) {
    if (ex.is_unit(unit)) return true;
    // A bracket is no word character, so "(1+2)c" arrives here with "(1+2)" before the unit.
    const std::string_view before = trim(text.substr(0, w_at));
    return !before.empty() && (before.back() == ')' || is_digit(before.back()));
  }
  return fields::parse_number(text.substr(w_at, u_at - w_at)).has_value();
}

}  // namespace

void note_numeric_edit(Ui& ui, const Response& editor, std::optional<std::string_view> text, bool changed,
                       bool stop) {
  Context& ctx = ui.ctx();
  const Id key = numeric_edit_key();
  std::optional<NumericEdit> note = ctx.temp<NumericEdit>(key);
  const bool own = note && note->editor == editor.id;
  if (stop || !vask_toolkit::window_focused(ctx) || !ctx.has_focus(editor.id) || editor.lost_focus ||
      ctx.input().key_pressed(vask_toolkit::Key::Enter)) {
    // An editor without the keyboard may remove only its own note, or it would wipe the one of the
    // focused editor drawn in the same pass.
    if (own) ctx.remove_temp(key);
    return;
  }
  if (!own) note.reset();
  std::string current;
  if (text) {
    current = *text;
  } else if (note) {
    current = note->text;
  } else {
    return;
  }
  auto ex = fields::expressions(ctx);
  if (!ex || !typing_unit(*ex, current)) {
    ctx.remove_temp(key);
    return;
  }
  const uint64_t now = ctx.cumulative_pass_nr();
  // A change restarts the time. An unchanged text keeps it and renews only the pass, and a text
  // that differs without the changed bit drops the note as stale.
  if (changed) {
    ctx.insert_temp(key, NumericEdit{current, editor.id, ctx.input().time(), now});
  } else if (note && note->text == current) {
    ctx.insert_temp(key, NumericEdit{current, editor.id, note->time, now});
  } else {
    ctx.remove_temp(key);
  }
}

}  // namespace vask_ui::value_focus
