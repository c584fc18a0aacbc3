// The working context, sections, and the pages drawn from the schema's fields.
#include <algorithm>
#include <cmath>

#include "vask/base/error.hpp"
#include "vask/base/utf8.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/checks.hpp"
#include "vask/ui/choice.hpp"
#include "vask/ui/fields.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/ui/prefs_pages/pages.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/sections.hpp"
#include "vask/ui/slider_row.hpp"
#include "vask/ui/tooltip.hpp"
#include "vask/ui/white_space.hpp"

namespace vask_ui::prefs {

namespace tk = vask_toolkit;
namespace kind = vask_product::prefs::kind;
using tk::Rect;
using tk::Ui;
using vask_product::prefs::Control;
using vask_theme::to_toolkit;
using vask_theme::Tokens;

namespace {


std::string unit_of(const std::optional<std::string>& unit) { return unit.value_or(std::string()); }

// The ring is drawn outside the row by a small space, so it does not touch the control, and being
// paint alone it takes no room in the layout.
void ring(Ui& ui, const Rect& row, float width) {
  const Tokens t = Tokens::current();
  ui.painter().rect_stroke(row.expand(t.space[1]), tk::CornerRadius::same(t.control_radius),
                           tk::Stroke{width, to_toolkit(t.form_primary)});
}

}  // namespace

// Reads a whole number leniently: a float is converted, so a stored 3.7 shows as 3, and a missing
// value or another kind reads as 0. Nothing is written back here.
int64_t stored_int(const Values& v, std::string_view key) {
  const Value* s = v.get(key);
  if (!s) return 0;
  if (const auto* i = std::get_if<int64_t>(s)) return *i;
  if (const auto* d = std::get_if<double>(s)) return fields::to_i64(*d);
  return 0;
}

// The counterpart for float fields, which also accepts a stored whole number. Whole numbers beyond
// 2^53 may lose their last digits in the conversion.
double stored_float(const Values& v, std::string_view key) {
  const Value* s = v.get(key);
  if (!s) return 0;
  if (const auto* d = std::get_if<double>(s)) return *d;
  if (const auto* i = std::get_if<int64_t>(s)) return static_cast<double>(*i);
  return 0;
}

std::string stored_text(const Values& v, std::string_view key) {
  const Value* s = v.get(key);
  const std::string* t = s ? std::get_if<std::string>(s) : nullptr;
  return t ? *t : std::string();
}

// Decides from the field and the host alone, before any search filter. A visibility value without
// a case of its own hides the field.
bool visible(const Field& field, const PrefsHost& host) {
  switch (static_cast<uint8_t>(field.visibility)) {
    case 0: return true;
    case 1: return host.show_opt_in;
    case 2: return !host.mac && host.frame_choice;
    default: return false;
  }
}

Cx::Cx(PrefsState& s, Values& v, const PrefsHost& h, double n) : state(s), values(v), host(h), now(n) {}

// The schema has the say over each write: it may refuse the value, or adjust it, as when 99 is
// stored as the limit 10. The key is recorded only if the stored value really changed, and once
// for each such change, so two different writes to one key list it twice.
void Cx::set(std::string_view key, const Value& value) {
  try {
    if (values.set(host.schema, key, value)) changed.emplace_back(key);
  } catch (const vask_base::Error&) {
    // Refused values are dropped; the control shows the stored value again next frame.
  }
}

// Visibility is tested first, so neither a search hit nor a matched page can bring up a hidden
// field. The hits are read only when whole() is false, which must therefore be true while there
// are none set.
bool Cx::shows(std::string_view key) const {
  const Field* f = host.schema.field(key);
  if (!f || !visible(*f, host)) return false;
  if (whole()) return true;
  return std::find(hits->begin(), hits->end(), key) != hits->end();
}

// Has to run before each page drawn with the same context. Otherwise the page's top section would
// get the gap of a later one, and the filter of the page before would still apply. Hits for the
// new page are set after this call, since it clears them.
void Cx::begin_page(std::string_view id) {
  page = id;
  first_section = true;
  hits.reset();
  page_matched = false;
}

void section(Ui& ui, Cx& cx, std::string_view title, std::optional<std::string_view> summary,
             const SectionBody& body) {
  const Tokens t = Tokens::current();
  // Every section but the page's first is set off by a gap, 26 points with the tokens the tests
  // use.
  if (!cx.first_section) ui.add_space(layout::round32(t.space[9] + t.space[0]));
  cx.first_section = false;
  ui.id_scope(ui.make_id("vask_prefs_section"), [&](Ui& scope) {
    // The page is part of the section's key, so sections with the same title on two pages stay
    // distinct.
    sections::section_with(scope, {cx.page, title}, title, summary, 2, true, body);
  });
}

// Draws the page in two rounds: first the schema's sections, each with its fields and then its
// facts, and after them the sections that are named by facts alone.
void generated(Ui& ui, Cx& cx, std::string_view page) {
  const Schema& schema = cx.host.schema;
  const std::vector<std::string> names = schema.sections_on(page);
  // Facts are shown only with the whole page. When a search narrows it to single fields, they are
  // left out, and so is a section that has nothing else.
  const bool facts_allowed = cx.whole();
  const std::vector<const Field*> on_page = schema.fields_on(page);
  auto facts_of = [&](std::string_view name) {
    std::vector<const PageFacts*> out;
    if (!facts_allowed) return out;
    for (const PageFacts& f : cx.host.facts)
      if (f.page == page && f.section == name) out.push_back(&f);
    return out;
  };
  for (const std::string& name : names) {
    std::vector<const Field*> shown;
    for (const Field* f : on_page)
      if (f->section == name && cx.shows(f->key)) shown.push_back(f);
    const std::vector<const PageFacts*> facts = facts_of(name);
    // Skipping here, before section() is called, avoids a bare heading and also leaves
    // first_section untouched, so the next section drawn still starts without a gap.
    if (shown.empty() && facts.empty()) continue;
    section(ui, cx, name, std::nullopt, [&](Ui& in) {
      for (const Field* f : shown) field_row(in, cx, *f);
      for (const PageFacts* f : facts) page_facts(in, cx, *f);
    });
  }
  if (!facts_allowed) return;
  std::vector<std::string_view> extra;
  for (const PageFacts& f : cx.host.facts) {
    if (f.page != page) continue;
    if (std::find(names.begin(), names.end(), f.section) != names.end()) continue;
    // Each extra section is listed once, in the order in which the facts first name it, however
    // many blocks share it.
    if (std::find(extra.begin(), extra.end(), f.section) == extra.end()) extra.push_back(f.section);
  }
  for (std::string_view name : extra) {
    const std::vector<const PageFacts*> facts = facts_of(name);
    section(ui, cx, name, std::nullopt, [&](Ui& in) {
      for (const PageFacts* f : facts) page_facts(in, cx, *f);
    });
  }
}

void field_row(Ui& ui, Cx& cx, const Field& field) {
  const Rect row = ui.id_scope(ui.id().with("vask_prefs_field", field.key), [&](Ui& in) {
    layout::with_row_label_tooltip(in, field.help, [&](Ui& inner) { control(inner, cx, field); });
    return in.min_rect();
  });
  // A control that drew nothing, such as a custom field without a callback, leaves an empty rect.
  // It is neither published nor ringed.
  if (!row.is_positive()) return;
  registry::publish_both("prefs:field:" + field.key, row);
  const Tokens t = Tokens::current();
  PrefsState& s = cx.state;
  if (s.reveal_field == field.key && cx.now < s.reveal_until) {
    // The scroll is asked for once per reveal; repeated in each frame, it would pull the view back
    // whenever the user scrolls away.
    if (!s.revealed) {
      s.revealed = true;
      // Grown to the view's height about its centre, the row comes to rest centred.
      const float view = ui.clip_rect().height();
      // In a view of 200 points a row of 40 grows by 80 at each side and fills it. The lower bound
      // of zero keeps a row taller than the view from shrinking.
      const float grow = std::max((view - row.height()) / 2, 0.0f);
      tk::scroll_to_rect(ui, Rect({row.min.x, row.min.y - grow}, {row.max.x, row.max.y + grow}));
    }
    // Another frame while ringed, so the ring goes at its time even in an idle window.
    ui.ctx().request_repaint();
    ring(ui, row, t.space[0]);
  } else if (cx.highlight == field.key) {
    ring(ui, row, 1);
  }
}

// Most kinds follow one pattern: the control edits a copy of the stored value, and the copy is
// written through cx.set only if it differs. Drawing a page thus changes nothing by itself, apart
// from a choice whose stored value is not offered.
void control(Ui& ui, Cx& cx, const Field& field) {
  const uint8_t widget = static_cast<uint8_t>(field.control);
  const std::string& key = field.key;
  if (widget == static_cast<uint8_t>(Control::Custom)) {
    if (!cx.host.custom_field) return;
    // The callback writes to the values directly and not through cx.set, so the changed keys are
    // found by comparing with a copy taken before. If it answers false, no keys are reported.
    const Values before = cx.values;
    if (!cx.host.custom_field(ui, field, cx.values)) return;
    for (const std::string& k : cx.values.changed_from(before)) cx.changed.push_back(k);
    return;
  }
  if (std::holds_alternative<kind::Bool>(field.kind)) {
    const bool stored = cx.values.boolean(key);
    bool on = stored;
    tk::Response r = widget == static_cast<uint8_t>(Control::Check) ? checks::check_row(ui, field.label, "", on, false)
                                                                     : checks::switch_(ui, field.label, on);
    if (!field.help.empty()) container::backing_on_hover_text(r, field.help);
    if (on != stored) cx.set(key, on);
    return;
  }
  if (const auto* k = std::get_if<kind::Int>(&field.kind)) {
    if (widget == static_cast<uint8_t>(Control::Slider)) {
      const std::string unit = unit_of(k->unit);
      slider(ui, cx, field,
             {static_cast<double>(k->min), static_cast<double>(k->max), 1, 0, unit});
      return;
    }
    // The comparison below is with the number as read, not as stored. A stored 3.7 reads as 3 on
    // both sides and stays as it is until the user edits it.
    const int64_t stored = stored_int(cx.values, key);
    int64_t n = stored;
    layout::row(ui, field.label, [&](Ui& area) {
      return fields::bounded_number_field(area, n, {k->min, k->max}, {std::nullopt, "", unit_of(k->unit), 1, std::nullopt});
    });
    if (n != stored) cx.set(key, n);
    return;
  }
  if (const auto* k = std::get_if<kind::Number>(&field.kind)) {
    const std::string unit = unit_of(k->unit);
    if (widget == static_cast<uint8_t>(Control::Slider)) {
      slider(ui, cx, field, {k->min, k->max, k->step, k->decimals, unit});
      return;
    }
    const double stored = stored_float(cx.values, key);
    double x = stored;
    layout::row(ui, field.label, [&](Ui& area) {
      return fields::bounded_number_field(area, x, {k->min, k->max}, {std::nullopt, "", unit, k->step, std::nullopt});
    });
    // A NaN never equals, so it is written (and refused or clamped by the schema).
    if (!(x == stored)) cx.set(key, x);
    return;
  }
  if (const auto* k = std::get_if<kind::Choice>(&field.kind)) {
    std::vector<std::string> labels;
    labels.reserve(k->options.size());
    for (const auto& o : k->options) labels.push_back(o.label);
    const std::string stored = stored_text(cx.values, key);
    // Index 0 stays in force when the stored value matches no option. The first option is then
    // shown, and being different from the stored value it is also written at the end of this
    // branch.
    size_t index = 0;
    for (size_t i = 0; i < k->options.size(); ++i)
      if (k->options[i].value == stored) {
        index = i;
        break;
      }
    if (widget == static_cast<uint8_t>(Control::Segmented))
      layout::row(ui, field.label, [&](Ui& area) { return choice::segmented(area, index, labels, {}); });
    else
      layout::choice_row(ui, field.label, key, index, labels);
    // The bounds check matters for a choice without options, where index 0 points at nothing.
    if (index < k->options.size() && k->options[index].value != stored) cx.set(key, k->options[index].value);
    return;
  }
  if (const auto* k = std::get_if<kind::Text>(&field.kind)) {
    const std::string stored = stored_text(cx.values, key);
    std::string text = stored;
    layout::text_row(ui, field.label, text, "");
    if (text != stored) {
      // The limit counts characters, while resize needs bytes. Cutting "héllö wörld" to five
      // characters keeps the seven bytes of "héllö", so no character is split.
      text.resize(vask_base::utf8_byte_of_char(text, k->max_chars));
      cx.set(key, text);
    }
  }
}

// Handles both ways of applying a slider. With on_release set, a dragged value waits in the state
// and is stored when the button goes up; otherwise each movement is stored at once.
void slider(Ui& ui, Cx& cx, const Field& field, const SliderLimits& limits) {
  PrefsState& s = cx.state;
  const bool pending_here = s.pending_slider && s.pending_slider->first == field.key;
  // A waiting value is shown in place of the stored one, or the thumb would jump back in every
  // frame of the drag.
  const double shown = pending_here ? s.pending_slider->second : stored_float(cx.values, field.key);
  std::optional<double> reset;
  if (const auto* d = std::get_if<double>(&field.default_value)) reset = *d;
  if (const auto* i = std::get_if<int64_t>(&field.default_value)) reset = static_cast<double>(*i);
  slider_row::SliderRow row;
  row.label = field.label;
  row.help = field.help;
  row.slider_range = row.value_range = {limits.min, limits.max};
  row.step = limits.step;
  row.decimals = limits.decimals;
  row.unit = limits.unit;
  row.unit_kind = slider_row::UnitText{trim(limits.unit)};
  row.default_value = reset;
  double value = shown;
  slider_row::slider_row(ui, value, row);
  const bool held = ui.ctx().input().any_button_down();
  auto write = [&](double v) {
    if (std::holds_alternative<kind::Int>(field.kind))
      cx.set(field.key, fields::to_i64(v));
    else
      cx.set(field.key, v);
  };
  // The slider did not move in this frame. If a value of this field is waiting and no button is
  // down, the drag is over: dragging from 50 to 90 keeps 50 stored until this point, and then 90
  // is written.
  if (value == shown) {
    if (pending_here && !held) {
      s.pending_slider.reset();
      write(shown);
    }
    return;
  }
  // A change without a button held, such as one from the keyboard, has no release to wait for and
  // goes on to the direct write.
  if (held && field.on_release) {
    s.pending_slider = std::pair{field.key, value};
    return;
  }
  s.pending_slider.reset();
  write(value);
}

}  // namespace vask_ui::prefs
