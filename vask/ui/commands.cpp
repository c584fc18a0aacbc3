/*
 * Turns resolved command menus into on-screen menu items, reads key events as chords, and paints
 * two kinds of small framed cap. Menus go through entries, which recurses into submenus and hands
 * single commands to command_item. Both pressed_chords and consume_chord rely on key_chord, so a
 * chord read by one is found again by the other only if both get the same `words`. The caps share
 * one path: lay_cap measures the text and fixes the rectangle, then paint_cap draws it.
 */
#include "vask/ui/commands.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <variant>

#include "vask/commands/menu.hpp"
#include "vask/look/icons.hpp"
#include "vask/look/text.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/tooltip.hpp"
#include "vask/ui/ui_text.hpp"

namespace vask_ui::commands {

using vask_commands::keys::Chord;
using vask_theme::Tokens;
using vask_theme::to_toolkit;
using vask_toolkit::Color;
using vask_toolkit::FontId;
using vask_toolkit::Rect;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;
namespace cm = vask_commands::menu;
namespace event = vask_toolkit::event;

namespace {

// Any reason that is present disables the item, even an empty string, because the optional is
// tested and not its text. `checked` counts only when check is 1 or 2; with another value the
// item's check keeps its default.
menu::Item command_item(const cm::MenuItem& e, bool words) {
  menu::Item it = menu::Item::action(std::string(e.command), e.label, std::string(e.icon));
  if (e.chord) it.shortcut = e.chord->display(words);
  if (e.reason) {
    it.enabled = false;
    it.help = *e.reason;
  }
  const menu::Check state = e.checked ? menu::Check::Checked : menu::Check::Unchecked;
  // 1 is a toggle whose menu stays open after a choice. 2 is a radio entry, which leaves keep_open
  // alone so that choosing it closes the menu.
  if (e.check == 1) {
    it.keep_open = true;
    it.check = state;
  } else if (e.check == 2) {
    it.radio = true;
    it.check = state;
  }
  return it;
}

// A one-row text and the framed cap around it, right edge at `right_x`, centred on `centre_y`.
struct Cap {
  std::shared_ptr<const vask_toolkit::Galley> text;
  Rect rect;
};

// The pads are totals for both sides, and the cap grows leftwards from right_x. Text of 20 by 14
// with pads 10 and 4, right_x 300 and centre_y 50 gives x from 270 to 300 and y from 41 to 59.
Cap lay_cap(Ui& ui, std::string text, const FontId& font, Color ink, float pad_x, float pad_y, float right_x,
            float centre_y) {
  Cap cap;
  cap.text = ui.ctx().layout_no_wrap(std::move(text), font, ink);
  const Vec2 size = cap.text->size();
  const float w = size.x + pad_x, h = size.y + pad_y;
  cap.rect = Rect({right_x - w, centre_y - h / 2}, {right_x, centre_y + h / 2});
  return cap;
}

// centre_y must be the value lay_cap was given, since the text is placed by it while the frame
// uses the stored rect.
void paint_cap(Ui& ui, const Cap& cap, float radius, float centre_y) {
  const Tokens t = Tokens::current();
  vask_toolkit::Painter p = ui.painter();
  p.rect(cap.rect, vask_toolkit::CornerRadius::same(radius), to_toolkit(t.dialog_footer),
         vask_toolkit::Stroke{1, to_toolkit(t.dialog_rule)});
  const Vec2 size = cap.text->size();
  // The text box is centred first and then moved up by the rise, so the ink of the capitals is
  // what sits on the centre line.
  const float rise = vask_look::text::galley_cap_ink_rise(p, *cap.text);
  p.galley({cap.rect.center().x - size.x / 2, centre_y - size.y / 2 - rise}, cap.text);
}

std::string_view mark_text() { return ui_text::tr_by_id("commands.persons_own"); }

}  // namespace

std::vector<menu::Item> menu_items(std::span<const cm::Menu> menus, bool words) {
  std::vector<menu::Item> out;
  out.reserve(menus.size());
  for (const cm::Menu& m : menus)
    out.push_back(menu::Item::submenu("menu:" + m.title, m.title, {}, entries(m.entries, m.title, words)));
  return out;
}

std::vector<menu::Item> entries(std::span<const cm::Entry> list, std::string_view prefix, bool words) {
  std::vector<menu::Item> out;
  out.reserve(list.size());
  for (const cm::Entry& e : list) {
    if (const auto* item = std::get_if<cm::MenuItem>(&e.item)) {
      out.push_back(command_item(*item, words));
    } else if (const auto* sub = std::get_if<cm::Menu>(&e.item)) {
      // The path grows by one title per level: File, Export, PDF gives "sub:File/Export/PDF".
      // Equal titles in different menus thus keep distinct commands, while siblings need distinct
      // titles.
      std::string path = std::string(prefix) + "/" + sub->title;
      std::vector<menu::Item> children = entries(sub->entries, path, words);
      out.push_back(menu::Item::submenu("sub:" + path, sub->title, {}, std::move(children)));
    } else if (std::holds_alternative<cm::Entry::Separator>(e.item)) {
      menu::Item sep;
      sep.command = "-";
      sep.enabled = false;
      out.push_back(std::move(sep));
    } else if (const auto* note = std::get_if<cm::Entry::Note>(&e.item)) {
      out.push_back(menu::Item::note(note->text));
    }
  }
  return out;
}

std::optional<Chord> key_chord(const event::Key& e, bool words) {
  if (!e.pressed) return std::nullopt;
  const vask_commands::keys::Key* key = vask_commands::keys::key_named(vask_toolkit::key_name(e.key));
  if (!key) return std::nullopt;
  const vask_toolkit::Modifiers& m = e.modifiers;
  vask_commands::keys::Modifiers flags;
  // In words, command and ctrl both fold into cmd, and flags.ctrl is left unset.
  if (words) {
    flags.cmd = m.command || m.ctrl;
  } else {
    // The command flag counts only without ctrl, so Z with both flags and no mac_cmd reads as
    // Ctrl+Z and not as both modifiers.
    flags.cmd = m.mac_cmd || (m.command && !m.ctrl);
    flags.ctrl = m.ctrl;
  }
  flags.alt = m.alt;
  flags.shift = m.shift;
  return Chord::of(*key, flags);
}

namespace {
bool is_arrow(vask_toolkit::Key k) {
  using vask_toolkit::Key;
  return k == Key::ArrowLeft || k == Key::ArrowRight || k == Key::ArrowUp || k == Key::ArrowDown;
}
}  // namespace

std::vector<Chord> pressed_chords(const vask_toolkit::Context& ctx, bool words) {
  std::vector<Chord> out;
  const bool arrows_kept = ctx.focus_keeps_arrows();
  for (const auto& e : ctx.input().events())
    if (const auto* k = std::get_if<event::Key>(&e)) {
      if (arrows_kept && is_arrow(k->key)) continue;  // the focused widget's
      if (auto c = key_chord(*k, words)) out.push_back(*c);
    }
  return out;
}

// Releases and keys the keymap doesn't name give no chord here, so they stay in the input. The
// size is read again on each pass because a consumed press shortens the list, and the index moves
// on if consume_key_at refuses, so the loop ends.
void consume_chord(vask_toolkit::Context& ctx, bool words, const Chord& chord) {
  vask_toolkit::InputState& input = ctx.input_mut();
  // consume_key_at also takes the text the press typed, so the index only moves on a keep.
  for (size_t i = 0; i < input.events().size();) {
    const auto* k = std::get_if<event::Key>(&input.events()[i]);
    const std::optional<Chord> c = k ? key_chord(*k, words) : std::nullopt;
    if (c && *c == chord && input.consume_key_at(i)) continue;
    ++i;
  }
}

float paint_keycap(Ui& ui, std::string_view text, Color ink, float right_x, float centre_y) {
  const Tokens t = Tokens::current();
  const vask_look::icons::KeyText keys = vask_look::icons::key_glyphs(text);
  const Cap cap = lay_cap(ui, std::string(keys.text()), FontId{t.size[3], "Monospace"}, ink, t.space[5], t.space[2],
                          right_x, centre_y);
  paint_cap(ui, cap, t.radius_sm, centre_y);
  return cap.rect.width();
}

void paint_persons_own(Rect& out, Ui& ui, Color ink, float right_x, float centre_y) {
  const Tokens t = Tokens::current();
  const Cap cap = lay_cap(ui, std::string(mark_text()), FontId{t.size[3], "Proportional"}, ink, t.space[6],
                          t.space[2], right_x, centre_y);
  // Half the height rounds the ends fully: a height of 17 gives 8.5, which rounds to 9.
  paint_cap(ui, cap, std::min(std::round(cap.rect.height() / 2), 255.0f), centre_y);
  out = cap.rect;
}

vask_toolkit::Response persons_own(Ui& ui) {
  const Tokens t = Tokens::current();
  const Color dim = to_toolkit(t.form_dim);
  const auto text = ui.ctx().layout_no_wrap(mark_text(), FontId{t.size[3], "Proportional"}, dim);
  // The width is the same sum that paint_persons_own uses for its cap, so a pill painted from the
  // right edge fills the widget exactly. Text, font and padding have to change in both places
  // together.
  vask_toolkit::Response r = ui.allocate_response({text->size().x + t.space[6], t.size[15]}, vask_toolkit::Sense::hover());
  Rect badge;
  paint_persons_own(badge, ui, dim, r.rect.max.x, r.rect.center().y);
  r.widget_info(vask_toolkit::WidgetInfo::labeled(vask_toolkit::Role::Label, true, std::string(mark_text())));
  return container::backing_on_hover_text(r, ui_text::tr_by_id("commands.persons_own_help"));
}

}  // namespace vask_ui::commands
