// The Shortcuts page: every command a key can run, its keys as caps, and the buttons that add,
// reset and clear them. Edits go to a keymap built for the frame and leave as the text value.
#include "vask/ui/prefs_pages/shortcuts.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "vask/commands/internal/text.hpp"
#include "vask/commands/registry.hpp"
#include "vask/look/fonts.hpp"
#include "vask/look/icons.hpp"
#include "vask/look/text.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/prefs_pages/pages.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/sections.hpp"
#include "vask/ui/text_fields.hpp"
#include "vask/ui/ui_text.hpp"
#include "vask/ui/white_space.hpp"

namespace vask_ui::prefs_pages {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Ui;
using tk::Vec2;
using vask_commands::keymap::Keymap;
using vask_commands::keys::Chord;
using vask_commands::registry::Row;
using vask_theme::to_toolkit;
using vask_theme::Tokens;

namespace {

// The one setting this page reads and writes; it also decides whether the page is drawn and names
// its rectangle.
constexpr std::string_view kKey = "shortcuts.keys";


// Builds the frame's keymap from the listed rows alone. A chord that only an unlisted command
// holds is therefore free here and is bound without a take-over prompt.
Keymap page_keymap(const std::vector<const Row*>& listed) {
  std::vector<std::vector<std::string>> texts;
  texts.reserve(listed.size());
  for (const Row* r : listed) {
    std::vector<std::string>& own = texts.emplace_back();
    for (const Chord& c : r->defaults) {
      // Defaults past the limit are dropped: with a limit of 4, a row with five default chords
      // starts with its first four.
      if (own.size() == vask_commands::keymap::kMaxChords) break;
      own.push_back(c.text());
    }
  }
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> defaults;
  std::vector<std::pair<std::string_view, std::string_view>> scopes;
  std::vector<std::string_view> locked;
  // The views are made in a second pass, once `texts` is full: a short string can keep its
  // characters inside itself, so a vector that grew later would move them from under a view.
  for (size_t i = 0; i < listed.size(); ++i) {
    const Row& r = *listed[i];
    defaults.emplace_back(r.id, std::vector<std::string_view>(texts[i].begin(), texts[i].end()));
    if (!r.scope.empty()) scopes.emplace_back(r.id, r.scope);
    if (r.locked) locked.push_back(r.id);
  }
  return Keymap(defaults).with_scopes(scopes).with_locked(locked);
}

// Two ids give "Undo and Save", three give "A and B and C", and none gives an empty text.
std::string joined(const std::vector<std::string>& ids, const LabelOf& label_of) {
  std::string out;
  for (const std::string& id : ids) out += (out.empty() ? "" : " and ") + label_of(id);
  return out;
}

bool contains(std::string_view text, std::string_view query) { return text.find(query) != std::string_view::npos; }

// Expects `query` trimmed and in lower case already; labels, groups and chords are lowered here,
// ids are compared as they stand. Each chord is tried both as the cap shows it and as it is
// stored, so on the Mac "⌘o" and "cmd+o" both find Cmd+O.
bool matches(const Row& row, const Keymap& keymap, std::string_view query, bool plain) {
  using vask_commands::internal::lower;
  if (query.empty()) return true;
  if (contains(lower(row.label), query) || contains(row.id, query) || contains(lower(row.group), query)) return true;
  for (const Chord& c : keymap.keys(row.id))
    if (contains(lower(c.display(plain)), query) || contains(lower(c.text()), query)) return true;
  return false;
}

// Puts the cursor so that an item `height` tall sits centred on the row.
void centre_next(Ui& ui, float centre_y, float height) { ui.set_cursor({ui.cursor().x, centre_y - height / 2}); }

// The text is laid out before space is taken, because its height decides where the cursor goes.
// Painting alone tells assistive technology nothing, hence the label at the end.
void plain_label(Ui& ui, std::string_view text, float centre_y) {
  const Tokens t = Tokens::current();
  const auto g = ui.ctx().layout_no_wrap(text, tk::FontId{t.size[6], vask_look::fonts::kProportional},
                                         to_toolkit(t.form_dim));
  const Vec2 size = g->size();
  centre_next(ui, centre_y, size.y);
  const tk::Response r = ui.allocate_response(size, tk::Sense::hover());
  ui.painter().galley(r.rect.min, g);
  r.widget_info(tk::WidgetInfo::labeled(tk::Role::Label, ui.is_enabled(), text));
}

std::string row_text(std::string_view id, std::string_view label) {
  return ui_text::interpolate(ui_text::tr_by_id(id), {{"command", label}});
}

// What was clicked in a row this frame. `shortcut_row` acts on it after the row is laid out, so
// the keymap stays as it is while caps and buttons are drawn from it.
struct RowActions {
  std::optional<RecordTarget> start;
  bool reset = false, clear = false;
};

// `word` is the fixed part of the published name, as in "shortcuts:add:file.open"; `hover` is the
// translated text, so the name doesn't depend on the language.
bool row_button(Ui& ui, std::string_view icon, std::string_view word, std::string_view hover, std::string_view id,
                float centre_y) {
  const float side = Tokens::current().size[14];
  centre_next(ui, centre_y, side);
  const Rect at = ui.allocate_space(Vec2::splat(side));
  const tk::Response r = actions::icon_button_presentation(ui, at, icon, hover, std::nullopt,
                                                           actions::IconPresentation::Inset);
  registry::publish_both("shortcuts:" + std::string(word) + ":" + std::string(id), r.rect);
  return r.clicked();
}

// Draws the caps, then the buttons, then the "Only you" mark, and reports clicks without changing
// anything. A locked row gets its caps and a text in place of the buttons, and its lock is tested
// before a pending Add, so it shows no extra prompt cap.
RowActions row_body(Ui& ui, const Keymap& keymap, const Row& row, std::span<const Chord> keys, bool locked,
                    std::optional<RecordTarget> target, bool plain) {
  const Tokens t = Tokens::current();
  const float cy = ui.max_rect().center().y, start = ui.cursor().x;
  const std::string id(row.id);
  RowActions out;
  for (size_t i = 0; i < keys.size(); ++i) {
    // When key `i` is being replaced, its cap gets no chord text, which makes `key_cap` show the
    // prompt in that place.
    const bool prompt = target && target->is_replace(i);
    const std::string shown = keys[i].display(plain);
    // The same sum is the least cap height in `key_cap`; change both together or the caps leave
    // the row's centre line.
    centre_next(ui, cy, t.space[3] + t.space[8]);
    const tk::Response cap = key_cap(ui, row.label, prompt ? std::nullopt : std::optional<std::string_view>(shown),
                                     locked);
    registry::publish_both("shortcuts:key:" + id + ":" + std::to_string(i), cap.rect);
    if (!locked && cap.clicked()) out.start = RecordTarget::replace(i);
  }
  if (locked) {
    plain_label(ui, ui_text::tr_by_id("shortcuts.locked"), cy);
  } else if (target && target->kind == RecordTarget::Kind::Add) {
    centre_next(ui, cy, t.space[3] + t.space[8]);
    key_cap(ui, row.label, std::nullopt, false);
  } else if (keys.empty()) {
    plain_label(ui, ui_text::tr_by_id("shortcuts.none"), cy);
  }
  if (!locked) {
    // Pads short rows so that their buttons line up. With a least width of 96, caps that moved the
    // cursor 40 get 56 more, while wider caps push their buttons further right.
    const float moved = ui.cursor().x - start, least = 4 * t.space[9];
    if (moved < least) ui.add_space(layout::round32(least - moved));
    // The button is drawn inside the condition, so a row with all its keys has no add button and
    // leaves no gap for one.
    if (keys.size() < vask_commands::keymap::kMaxChords &&
        row_button(ui, "plus", "add", row_text("shortcuts.add", row.label), id, cy))
      out.start = RecordTarget::add();
    if (keymap.changes().contains(row.id) &&
        row_button(ui, "restore", "reset", row_text("shortcuts.reset", row.label), id, cy))
      out.reset = true;
    if (!keys.empty() && row_button(ui, "close", "clear", row_text("shortcuts.clear", row.label), id, cy))
      out.clear = true;
  }
  // Outside the lock test, so a locked row can carry the mark too.
  if (row.effect == vask_commands::registry::Effect::Machine || !row.agents) {
    centre_next(ui, cy, t.size[15]);
    persons_own(ui, row.id);
  }
  return out;
}

void take_over_prompt(Ui& ui, prefs::Cx& cx, Keymap& keymap, bool plain, const LabelOf& label_of) {
  // A copy, because `bind` resets `pending` before it uses the command and chord, which it takes
  // by view and reference; passing the state's own would leave them dangling.
  const TakeOver p = *cx.state.shortcuts.pending;
  const std::string text = ui_text::interpolate(ui_text::tr_by_id("shortcuts.taken"),
                                                {{"key", p.chord.words(plain)}, {"command", joined(p.holders, label_of)}});
  sections::status_line(ui, text, sections::StatusTone::Warning);
  bool use = false, keep = false;
  layout::row(ui, "", [&](Ui& control) {
    control.horizontal([&](Ui& in) {
      in.spacing_mut().item_spacing.x = Tokens::current().space[2];
      const tk::Response r = actions::button(in, ui_text::tr_by_id("shortcuts.take_over"), actions::ButtonKind::Plain);
      registry::publish_both("shortcuts:take_over", r.rect);
      use = r.clicked();
      keep = actions::button(in, ui_text::tr_by_id("shortcuts.cancel"), actions::ButtonKind::Plain).clicked();
    });
  });
  if (use) {
    // `bind` ends the prompt itself. If the keymap still refuses, it puts the keymap back, so the
    // holders keep their keys.
    prefs_pages::bind(cx, keymap, p.command, p.chord, p.target, true, plain);
  } else if (keep) {
    cx.state.shortcuts.pending.reset();
  }
}

// Draws the conflict lines ahead of the filter, so a filter can't hide them. They come from the
// keymap before the rows below are drawn; a conflict made by a click in a row shows on the next
// frame.
void section_body(Ui& ui, prefs::Cx& cx, Keymap& keymap, const std::vector<const Row*>& listed, bool plain,
                  const LabelOf& label_of) {
  ShortcutsState& st = cx.state.shortcuts;
  if (listed.empty()) {
    sections::empty_state(ui, "prefs_shortcuts", "Keyboard shortcuts", ui_text::tr_by_id("shortcuts.empty"), {}, false);
    return;
  }
  for (const auto& c : keymap.conflicts(plain)) {
    const std::string text = ui_text::interpolate(ui_text::tr_by_id("shortcuts.conflict"),
                                                  {{"key", c.chord.words(plain)}, {"commands", joined(c.commands, label_of)}});
    sections::status_line(ui, text, sections::StatusTone::Warning);
  }
  const std::string_view filter_label = ui_text::tr_by_id("shortcuts.filter");
  const tk::Rect filter = layout::named_control(ui, filter_label, [&](Ui& in) {
    return fields::editor_reserving(in, st.filter, filter_label, false, 0).response.rect;
  });
  registry::publish_both("shortcuts:filter", filter);

  // "  CMD+O " becomes "cmd+o", the form `matches` expects; the no-match line shows this form too.
  const std::string query = vask_commands::internal::lower(trim(st.filter));
  std::vector<const Row*> shown;
  for (const Row* r : listed)
    if (matches(*r, keymap, query, plain)) shown.push_back(r);
  if (shown.empty()) {
    sections::status_line(ui, ui_text::interpolate(ui_text::tr_by_id("shortcuts.no_match"), {{"query", query}}),
                          sections::StatusTone::Plain);
    return;
  }
  // Groups stand in the order of their first shown row. Rows of File, File, Edit and File give
  // File then Edit, with the last row under the one File heading.
  std::vector<std::string_view> groups;
  for (const Row* r : shown)
    if (std::find(groups.begin(), groups.end(), r->group) == groups.end()) groups.push_back(r->group);
  for (std::string_view g : groups) {
    sections::section_heading(ui, g);
    for (const Row* r : shown)
      if (r->group == g) shortcut_row(ui, cx, keymap, *r, plain, label_of);
  }
}

}  // namespace

// Draws one cap, or the recording prompt when `chord` is empty. The painted text may use key
// glyphs, while the accessible name keeps the text as given, as in "Open…: ⌘O".
tk::Response key_cap(Ui& ui, std::string_view command_label, std::optional<std::string_view> chord, bool locked) {
  const Tokens t = Tokens::current();
  const bool prompt = !chord;
  const std::string_view shown = prompt ? ui_text::tr_by_id("shortcuts.press") : *chord;
  const std::string painted = prompt ? std::string(shown) : std::string(vask_look::icons::key_glyphs(shown).text());
  const tk::FontId font{t.size[3], prompt ? vask_look::fonts::kProportional : vask_look::fonts::kMonospace};
  const auto g = ui.ctx().layout_no_wrap(painted, font, to_toolkit(prompt ? t.form_primary : t.form_ink));
  const Vec2 text = g->size();
  // The text is centred, so half the added width falls on each side; the least height keeps caps
  // with low text as tall as the others.
  const Vec2 size{text.x + t.space[6], std::fmax(text.y + t.space[3], t.space[3] + t.space[8])};
  // A locked cap senses hovering alone, so it can't be clicked, and below it is announced as a
  // label rather than a button.
  tk::Response r = ui.allocate_response(size, locked ? tk::Sense::hover() : tk::Sense::click_only());
  if (!locked && r.clicked()) r.request_focus();
  // The toolkit keeps its focus record while the window is in the background, so focus lights the
  // cap only if the window has the keyboard.
  const bool lit = !locked && (r.hovered || (tk::window_focused(ui.ctx()) && ui.ctx().has_focus(r.id)));
  tk::Painter p = ui.painter();
  p.rect(r.rect, tk::CornerRadius::same(t.radius_sm), to_toolkit(prompt ? t.accent_soft : t.dialog_footer),
         tk::Stroke{1, to_toolkit(lit ? t.form_primary : t.dialog_rule)});
  const float rise = vask_look::text::galley_cap_ink_rise(p, *g);
  p.galley({r.rect.center().x - text.x / 2, r.rect.center().y - text.y / 2 - rise}, g);
  r.widget_info(tk::WidgetInfo::labeled(locked ? tk::Role::Label : tk::Role::Button, ui.is_enabled(),
                                        std::string(command_label) + ": " + std::string(shown)));
  if (!locked && r.hovered) ui.ctx().set_cursor(tk::CursorIcon::PointingHand);
  return r;
}

// Draws the row first and then applies its clicks, so a change made here shows in this row's caps
// on the next frame. Starting a recording, resetting and clearing each drop the notice and the
// take-over prompt, whichever row they belong to.
void shortcut_row(Ui& ui, prefs::Cx& cx, Keymap& keymap, const Row& row, bool plain, const LabelOf& label_of) {
  ShortcutsState& st = cx.state.shortcuts;
  const auto in_force = keymap.keys(row.id);
  const std::vector<Chord> keys(in_force.begin(), in_force.end());
  const bool locked = keymap.is_locked(row.id);
  std::optional<RecordTarget> target;
  // The state holds one recording for the whole page, so just the row it names shows a prompt.
  if (st.recording && st.recording->command == row.id) target = st.recording->target;

  RowActions did;
  layout::row(ui, row.label, [&](Ui& control) {
    const Rect area = control.horizontal([&](Ui& in) {
      in.spacing_mut().item_spacing.x = Tokens::current().space[2];
      did = row_body(in, keymap, row, keys, locked, target, plain);
      return in.min_rect();
    });
    registry::publish_both("shortcuts:row:" + std::string(row.id), area);
  });

  if (did.start) {
    // Replaces a recording begun in another row, which ends without binding anything.
    st.recording = Recording{std::string(row.id), *did.start};
    st.pending.reset();
    st.notice.reset();
  }
  if (did.reset) {
    const auto d = keymap.defaults(row.id);
    // Setting the defaults makes the command count as unchanged, so the saved text no longer has a
    // member for it.
    keymap.set(row.id, std::vector<Chord>(d.begin(), d.end()));
    st.pending.reset();
    st.notice.reset();
  }
  if (did.clear) {
    // No keys is a choice of its own, not a return to the defaults: the text then holds a member
    // such as "file.open":"".
    keymap.set(row.id, {});
    st.pending.reset();
    st.notice.reset();
  } else if (st.notice && st.notice->command == row.id) {
    sections::status_line(ui, st.notice->text, sections::StatusTone::Error);
  }
  // Comes after the notice line, so a refusal that the prompt's answer brings is shown on the next
  // frame.
  if (st.pending && st.pending->command == row.id) take_over_prompt(ui, cx, keymap, plain, label_of);
}

void shortcuts(Ui& ui, prefs::Cx& cx) {
  // Returns before `record_key`, so while a search hides the setting a recording waits and no key
  // is taken for it.
  if (!cx.shows(kKey)) return;
  const bool mac = cx.host.mac, plain = !mac;
  std::vector<const Row*> listed;
  // The pointers lead into the host's rows, which must stay in place until the frame is done.
  for (const Row& r : cx.host.commands)
    if (r.bare) listed.push_back(&r);
  Keymap keymap = page_keymap(listed);
  keymap.load(prefs::stored_text(cx.values, kKey), plain);  // entries that can't be read are left out, unshown
  // Taken from the loaded keymap and not from the stored text, which may have odd spacing or
  // members that loading drops. Compared with that text, merely viewing the page would rewrite it.
  const std::string baseline = keymap.saved();
  // Runs before anything on the page is drawn, so the filter field can't take the keys, and after
  // the baseline, so the new chord counts as an edit.
  if (cx.state.shortcuts.recording) record_key(ui, cx, keymap, mac);

  const LabelOf label_of = [&listed](std::string_view id) {
    for (const Row* r : listed)
      if (r->id == id) return r->label;
    return std::string(id);
  };
  const std::string count =
      ui_text::interpolate(ui_text::tr_by_id("prefs.count_commands"), {{"count", std::to_string(listed.size())}});
  // The scope gives the section a rectangle of its own, which is then published under the
  // setting's name.
  ui.scope([&](Ui& in) {
    prefs::section(in, cx, "Shortcuts", count,
                   [&](Ui& body) { section_body(body, cx, keymap, listed, plain, label_of); });
    const std::string_view keys[] = {kKey};
    publish_fields(cx, keys, in.min_rect());
  });

  std::string now = keymap.saved();
  // Equal texts write nothing, so edits that cancel out within the frame or a refused chord don't
  // mark the setting as changed.
  if (now != baseline) cx.set(kKey, prefs::Value(std::move(now)));
}

}  // namespace vask_ui::prefs_pages
