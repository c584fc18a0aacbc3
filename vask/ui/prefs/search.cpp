// The preferences search: typing that no editor takes goes into the search field, the
// keyboard walks the matching fields, and the results list draws each matching page filtered
// down to its matches.
#include <algorithm>
#include <utility>
#include <cmath>

#include "vask/base/utf8.hpp"
#include "vask/look/fonts.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/ui/prefs/text.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/ui_text.hpp"
#include "vask/ui/white_space.hpp"

namespace vask_ui::prefs {

namespace tk = vask_toolkit;
using tk::Ui;
using vask_product::prefs::PageHits;
using vask_theme::to_toolkit;
using vask_theme::Tokens;

namespace {

// The title bar gives its editor the same identity.
tk::Id search_field_id() { return tk::Id::from("vask_preferences").with("search"); }

// The pass in which the search asked for the keyboard for its field. The field takes it in
// the next pass and its editor only starts reading typing in the one after, dropping what
// was typed in that pass; until then the search keeps taking the typing itself.
tk::Id handover_key() { return search_field_id().with("vask_handover"); }

void focus_field(tk::Context& ctx, tk::Id field) {
  if (!ctx.has_focus(field)) ctx.insert_temp(handover_key(), ctx.cumulative_pass_nr());
  ctx.request_focus(field);
}

bool handing_over(const tk::Context& ctx) {
  const std::optional<uint64_t> asked = ctx.temp<uint64_t>(handover_key());
  return asked && ctx.cumulative_pass_nr() <= *asked + 2 && ctx.has_focus(search_field_id());
}

// Return or Escape that ends the search while its field has the keyboard. The field's
// editor writes its own copy of the text back while it holds the keyboard, so the field is
// let go first and the search ends in the pass that follows, before the field is drawn.
struct Deferred {
  std::optional<ResultRow> open;  // none: only empty the search
  uint64_t frame = 0;
};
tk::Id deferred_key() { return search_field_id().with("vask_deferred"); }

void end_search(PrefsState& s, const std::optional<ResultRow>& open, double now) {
  if (open)
    open_result(s, open->page, open->key, now);
  else
    s.search.clear();
}

bool printable(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080 … U+009F are C2 80 … C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return false;
    }
    ++i;
  }
  return true;
}

bool command_held(const tk::Modifiers& m) { return m.command || m.mac_cmd; }

// Takes every press of Command+F, whatever else is held.
bool take_find(tk::InputState& input) {
  bool any = false;
  for (size_t i = input.events().size(); i-- > 0;) {
    const auto* k = std::get_if<tk::event::Key>(&input.events()[i]);
    if (k && k->pressed && k->key == tk::Key::F && command_held(k->modifiers)) any |= input.consume_key_at(i);
  }
  return any;
}

// Takes every press of `key` made without Command and without Control.
bool take_plain(tk::InputState& input, tk::Key key) {
  bool any = false;
  for (size_t i = input.events().size(); i-- > 0;) {
    const auto* k = std::get_if<tk::event::Key>(&input.events()[i]);
    if (k && k->pressed && k->key == key && !command_held(k->modifiers) && !k->modifiers.ctrl)
      any |= input.consume_key_at(i);
  }
  return any;
}

// Printable text events, in order; the others stay for whoever reads them. With a control
// focused (a switch, a sidebar row, a button), Space and the blank it types are the control's.
std::string take_typing(tk::InputState& input, bool control_focused) {
  std::string taken;
  bool after_space = false;
  input.remove_events([&](const tk::Event& e) {
    if (const auto* k = std::get_if<tk::event::Key>(&e)) {
      after_space = control_focused && k->pressed && k->key == tk::Key::Space;
      return false;
    }
    const auto* t = std::get_if<tk::event::Text>(&e);
    if (!t || t->text.empty() || !printable(t->text)) return false;
    if (std::exchange(after_space, false) && t->text == " ") return false;
    taken += t->text;
    return true;
  });
  return taken;
}

const Page* page_of(std::span<const Page* const> pages, std::string_view id) {
  const auto it = std::find_if(pages.begin(), pages.end(), [&](const Page* p) { return p->id == id; });
  return it == pages.end() ? nullptr : *it;
}

}  // namespace

std::vector<PageHits> search_hits(std::string_view query, const PrefsHost& host, std::span<const Page* const> pages) {
  std::vector<PageHits> out;
  for (PageHits& hit : host.schema.search(query)) {
    if (!page_of(pages, hit.page)) continue;
    std::erase_if(hit.keys, [&](const std::string& key) {
      const Field* f = host.schema.field(key);
      return !f || !visible(*f, host);
    });
    if (hit.keys.empty() && !hit.page_matched) continue;
    out.push_back(std::move(hit));
  }
  return out;
}

std::vector<ResultRow> result_rows(std::span<const PageHits> hits) {
  std::vector<ResultRow> rows;
  for (const PageHits& hit : hits)
    for (const std::string& key : hit.keys) rows.push_back({hit.page, key});
  return rows;
}

void open_result(PrefsState& state, std::string_view page, std::optional<std::string_view> field, double now) {
  state.page = page;
  state.search.clear();
  state.page_before_search.reset();
  if (field) {
    state.reveal_field = std::string(*field);
    state.reveal_until = now + 1.2;
    state.revealed = false;
  } else {
    state.reveal_field.reset();
  }
}

void drive_search(Ui& ui, Cx& cx, std::span<const Page* const> pages) {
  PrefsState& s = cx.state;
  tk::Context& ctx = ui.ctx();
  const tk::Id field = search_field_id();
  // A chord being recorded owns every key, also after a click into the field.
  if (s.shortcuts.recording) {
    ctx.surrender_focus(field);
    return;
  }
  tk::InputState& input = ctx.input_mut();

  if (const std::optional<Deferred> d = ctx.temp<Deferred>(deferred_key())) {
    ctx.remove_temp(deferred_key());
    if (ctx.frame_nr() <= d->frame + 1) end_search(s, d->open, cx.now);
  }

  if (take_find(input)) focus_field(ctx, field);

  const tk::Modifiers held = input.modifiers();
  const bool free = settings_search::typing_free(ctx) || handing_over(ctx);
  if (free && !held.alt && !held.ctrl && !command_held(held)) {
    const std::string typed = take_typing(input, ctx.focused() && *ctx.focused() != field);
    if (!typed.empty()) {
      s.search += typed;
      focus_field(ctx, field);
      // Also for a field never used: taking the keyboard would otherwise select its text,
      // and the next letter would replace it.
      const size_t end = vask_base::utf8_chars(s.search);
      tk::set_text_edit_selection(ctx, field, {end, end});
    }
  }

  if (trim(s.search).empty()) {
    if (s.page_before_search) {
      std::optional<std::string> before = std::move(s.page_before_search);
      s.page_before_search.reset();
      // An opened field result keeps its page.
      if (!s.reveal_field) s.page = std::move(*before);
    }
    return;
  }

  if (!s.page_before_search) {
    s.page_before_search = s.page;
    s.selected_result = 0;
  }
  const std::vector<ResultRow> rows = result_rows(search_hits(s.search, cx.host, pages));
  const size_t last = rows.empty() ? 0 : rows.size() - 1;
  s.selected_result = std::min(s.selected_result, last);

  if (take_plain(input, tk::Key::ArrowDown)) {
    s.selected_result = std::min(s.selected_result + 1, last);
  } else if (take_plain(input, tk::Key::ArrowUp)) {
    if (s.selected_result > 0) --s.selected_result;
  } else {
    const bool enter = take_plain(input, tk::Key::Enter);
    const bool escape = !enter && take_plain(input, tk::Key::Escape);
    std::optional<ResultRow> open;
    if (enter && s.selected_result < rows.size()) open = rows[s.selected_result];
    // Return with no row to open is only taken: the field keeps the keyboard for more typing.
    if (escape || open) {
      const bool had = ctx.has_focus(field);
      ctx.surrender_focus(field);
      if (had) {
        ctx.insert_temp(deferred_key(), Deferred{open, ctx.frame_nr()});
        ctx.request_discard("the preferences search lets go of its field");
        ctx.request_repaint();
      } else {
        end_search(s, open, cx.now);
      }
    }
  }

  // Only the results list rings the chosen row; a search just ended draws a page.
  if (!trim(s.search).empty() && s.selected_result < rows.size()) cx.highlight = rows[s.selected_result].key;
}

void results(Ui& ui, Cx& cx, std::span<const Page* const> pages) {
  const Tokens t = Tokens::current();
  PrefsState& s = cx.state;
  const std::vector<PageHits> hits = search_hits(s.search, cx.host, pages);
  if (hits.empty()) {
    const std::string text = ui_text::interpolate(ui_text::tr_by_id("prefs.no_match"), {{"query", std::string(trim(s.search))}});
    text_label(ui, text, {t.size[5], vask_look::fonts::kProportional}, to_toolkit(t.form_dim), true);
    return;
  }
  bool first = true;
  for (const PageHits& hit : hits) {
    const Page* page = page_of(pages, hit.page);
    if (!page) continue;
    if (!first) ui.add_space(layout::round32(t.space[7]));
    first = false;
    const std::string header = static_cast<uint8_t>(page->group) == 0
                                   ? page->title
                                   : std::string(heading_of(page->group)) + " \u203A " + page->title;
    const tk::Response r = actions::text_button(ui, header, true);
    registry::publish_both("prefs:result:" + page->id, r.rect);
    if (r.clicked()) open_result(s, page->id, std::nullopt, cx.now);

    cx.page = hit.page;
    cx.first_section = true;
    cx.hits = hit.keys;
    cx.page_matched = hit.page_matched;
    draw_page(ui, cx, *page);
  }
  cx.hits.reset();
  cx.page_matched = false;
}

}  // namespace vask_ui::prefs
