/*
 * Serves a text field's context menu in the frame after the field itself is drawn: keep_selection
 * settles which selection counts, the menu shows its rows, apply carries out the chosen edit, and
 * the result goes back to the field. Two records per field in the context's temporary memory link
 * the frames. keep_selection has to run in frames without a menu too, since a secondary press is
 * judged against the selection recorded the frame before. apply touches just the buffer and
 * reports the rest, leaving clipboard, focus and selection to menu.
 */
#include "vask/ui/text_menu.hpp"

#include <algorithm>
#include <array>

#include "vask/base/utf8.hpp"
#include "vask/ui/menu.hpp"
#include "vask/ui/ui_text.hpp"

namespace vask_ui::text_menu {

using vask_toolkit::Context;
using vask_toolkit::Id;
using vask_toolkit::Key;
using vask_toolkit::PointerButton;
namespace event = vask_toolkit::event;

using vask_base::utf8_byte_of_char;
using vask_base::utf8_chars;

namespace {

// Both keys derive from the field's id, so two fields do not share a record.
Id last_key(Id field) { return field.with("vask_text_menu_last"); }
Id kept_key(Id field) { return field.with("vask_text_menu_kept"); }

std::optional<Selection> read(const Context& ctx, Id key, size_t count) {
  auto s = ctx.temp<Selection>(key);
  if (!s) return std::nullopt;
  // The text may have become shorter since the record was written.
  return clamp(*s, count);
}

void write(Context& ctx, Id key, std::optional<Selection> s) {
  if (s) {
    ctx.insert_temp(key, *s);
  } else {
    ctx.remove_temp(key);
  }
}

// Needs lo ≤ hi, as the byte difference is unsigned. In "ärmel" characters 1 to 3 are bytes 2 to
// 4, which gives "rm".
std::string chars_between(std::string_view text, size_t lo, size_t hi) {
  const size_t a = utf8_byte_of_char(text, lo);
  return std::string(text.substr(a, utf8_byte_of_char(text, hi) - a));
}

// These names must match the commands of the rows built in menu; with another name the chosen row
// does nothing.
std::optional<Edit> edit_of(std::string_view command) {
  if (command == "text_cut") return Edit::Cut;
  if (command == "text_copy") return Edit::Copy;
  if (command == "text_paste") return Edit::Paste;
  if (command == "text_select_all") return Edit::SelectAll;
  return std::nullopt;
}
}  // namespace

// Each end is cut on its own and the direction stays: {7, 2} in five characters becomes {5, 2}.
Selection clamp(Selection s, size_t count) { return {std::min(s.primary, count), std::min(s.secondary, count)}; }

size_t StringBuffer::delete_char_range(size_t lo, size_t hi) {
  if (!editable_) return lo;
  const size_t a = utf8_byte_of_char(s_, lo), b = utf8_byte_of_char(s_, hi);
  s_.erase(a, b - a);
  // A start beyond the text ends up at its last position.
  return std::min(lo, utf8_chars(s_));
}

EditOutcome apply(TextBuffer& buffer, std::optional<Selection> selection, Edit edit, bool hidden) {
  const std::string_view text = buffer.text();
  const size_t count = utf8_chars(text);
  EditOutcome out;
  // Without a selection the edit acts at the end of the text, where cut and copy find nothing to
  // take.
  out.selection = selection ? clamp(*selection, count) : Selection{count, count};
  const size_t lo = std::min(out.selection.primary, out.selection.secondary);
  const size_t hi = std::max(out.selection.primary, out.selection.secondary);
  switch (edit) {
    case Edit::Copy:
      if (lo < hi && !hidden) out.copy = chars_between(text, lo, hi);
      break;
    case Edit::Cut:
      if (lo < hi && !hidden && buffer.is_mutable()) {
        // Copied before the deletion, because text is a view into the buffer that the deletion
        // changes.
        out.copy = chars_between(text, lo, hi);
        const size_t cursor = buffer.delete_char_range(lo, hi);
        out.selection = {cursor, cursor};
        out.changed = true;
      }
      break;
    case Edit::Paste:
      // Just a request: the clipboard's text is not here yet, so nothing is inserted or marked
      // changed.
      out.paste = buffer.is_mutable();
      break;
    case Edit::SelectAll:
      out.selection = {count, 0};
      break;
  }
  return out;
}

bool shift_f10(const Context& ctx) {
  for (const auto& e : ctx.input().events()) {
    const auto* k = std::get_if<event::Key>(&e);
    // Shift is read from the key event itself, so it counts as it was at the moment of the press.
    if (k && k->key == Key::F10 && k->pressed && k->modifiers.shift) return true;
  }
  return false;
}

Kept keep_selection(vask_toolkit::Ui& ui, const vask_toolkit::Response& field, size_t count) {
  Context& ctx = ui.ctx();
  const auto state = vask_toolkit::text_edit_selection(ctx, field.id);
  // The field has no edit state yet, so there is no selection to act on.
  if (!state) return {};
  const Selection current = clamp(*state, count);
  const bool pressed = ctx.input().button_pressed(PointerButton::Secondary);
  const bool held = ctx.input().button_down(PointerButton::Secondary);
  const std::optional<Selection> last = read(ctx, last_key(field.id), count);
  std::optional<Selection> kept = read(ctx, kept_key(field.id), count);
  if (pressed && field.contains_pointer) {
    kept.reset();
    // last still holds the selection from before this press. With characters 2 to 6 selected, a
    // press at 4 or at either end keeps them; a press at 8 lets the new cursor stand.
    if (last && !last->collapsed()) {
      const size_t lo = std::min(last->primary, last->secondary), hi = std::max(last->primary, last->secondary);
      if (current.primary >= lo && current.primary <= hi) kept = last;
    }
  }
  // Kept while the button is held; a press released within the same frame keeps it too.
  if (!held && !pressed) kept.reset();
  const bool focused = ctx.has_focus(field.id);
  Selection act;
  if (kept) {
    // The press moved the cursor: give the field its selection back.
    vask_toolkit::set_text_edit_selection(ctx, field.id, *kept);
    act = *kept;
  } else if (focused) {
    act = current;
  } else if (last) {
    // An open menu can leave the field without focus; menu writes the record back for that time,
    // so the rows go on acting on the same selection.
    act = *last;
  } else {
    act = current;
  }
  write(ctx, kept_key(field.id), kept);
  // Dropped without focus, so that an old selection does not return later; menu restores it while
  // it is open.
  write(ctx, last_key(field.id), focused ? std::optional<Selection>(act) : std::nullopt);
  return {act};
}

void menu(vask_toolkit::Ui& ui, vask_toolkit::Response& field, TextBuffer& buffer, bool hidden) {
  Context& ctx = ui.ctx();
  const size_t count = utf8_chars(buffer.text());
  const Kept kept = keep_selection(ui, field, count);
  const Id menu_id = menu::menu_id(field.id);
  // Read before the menu is drawn, since that call may open or close it.
  const bool was_open = menu::Menu::is_open(ctx, menu_id);
  if (!was_open && !field.long_touch && !field.secondary_clicked() && !(field.has_focus && shift_f10(ctx))) return;

  const bool selected = kept.act_on && !kept.act_on->collapsed();
  // apply checks the buffer but not whether the ui is enabled, so a disabled field relies on these
  // rows being off.
  const bool editable = buffer.is_mutable() && ui.is_enabled();
  auto row = [](const char* command, const char* text_id, const char* icon, const char* chord, bool enabled) {
    menu::Item it = menu::Item::action(command, std::string(ui_text::tr_by_id(text_id)), icon);
    it.shortcut = menu::kPlainChords ? std::string(chord) : menu::chord_label(chord);
    it.enabled = enabled;
    return it;
  };
  const std::array<menu::Item, 4> rows{
      row("text_cut", "ui.cut", "cut", "Ctrl+X", editable && selected && !hidden),
      row("text_copy", "ui.copy", "copy", "Ctrl+C", selected && !hidden),
      row("text_paste", "ui.paste", "paste", "Ctrl+V", editable),
      row("text_select_all", "ui.select_all", "", "Ctrl+A", count > 0),
  };
  // Counts an Escape that met an open menu; the field then gets the keyboard back below.
  const bool escape = was_open && ctx.input().key_pressed(Key::Escape);
  const menu::MenuOutput result = menu::Menu::context_items_output(field, rows);
  if (escape) field.request_focus();
  // keep_selection has just erased this record if the field is without focus; the next frame needs
  // it.
  if (kept.act_on && result.open) write(ctx, last_key(field.id), kept.act_on);
  if (result.open) ctx.keep_menu_keys_from_text_fields();
  if (!result.chosen) return;
  const auto edit = edit_of(result.chosen->command);
  if (!edit) return;
  const EditOutcome outcome = apply(buffer, kept.act_on, *edit, hidden);
  if (outcome.copy) ctx.copy_text(*outcome.copy);
  // After a cut the old selection would reach past the removed text, so field and record both take
  // the new one.
  vask_toolkit::set_text_edit_selection(ctx, field.id, outcome.selection);
  write(ctx, last_key(field.id), outcome.selection);
  // The keyboard must be back at the field before the pasted text arrives in a later frame.
  field.request_focus();
  if (outcome.paste) ctx.send_command(vask_toolkit::command::RequestPaste{});
  // Lets the field's caller see a cut as an edit, just like typing.
  if (outcome.changed) field.mark_changed();
}

}  // namespace vask_ui::text_menu
