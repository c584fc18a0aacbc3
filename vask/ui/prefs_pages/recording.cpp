// Recording a key for a command on the Shortcuts page, and binding what was recorded.
#include <string>
#include <utility>
#include <variant>

#include "vask/commands/registry.hpp"
#include "vask/ui/commands.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/prefs_pages/shortcuts.hpp"
#include "vask/ui/ui_text.hpp"

namespace vask_ui::prefs_pages {

namespace tk = vask_toolkit;
using vask_commands::keymap::BindError;
using vask_commands::keymap::Keymap;
using vask_commands::keys::Chord;

namespace {

// The label of any host row with that id, listed or not; else the id.
std::string host_label(const prefs::Cx& cx, std::string_view id) {
  for (const auto& r : cx.host.commands)
    if (r.id == id) return r.label;
  return std::string(id);
}

}  // namespace

Pressed recorded(const tk::event::Key& key, bool mac) {
  if (!key.pressed) return {};
  if (key.key == tk::Key::Escape && !key.modifiers.any()) return {.stop = true};
  return {.chord = commands::key_chord(key, !mac)};
}

void record_key(tk::Ui& ui, prefs::Cx& cx, Keymap& keymap, bool mac) {
  ShortcutsState& st = cx.state.shortcuts;
  tk::Context& ctx = ui.ctx();
  settings_search::note_key_sink(ctx);
  ctx.request_repaint();
  std::optional<Pressed> got;
  for (const tk::Event& e : ctx.input().events()) {
    const auto* k = std::get_if<tk::event::Key>(&e);
    if (!k) continue;
    Pressed p = recorded(*k, mac);
    if (p.stop || p.chord) {
      got = std::move(p);
      break;
    }
  }
  if (!got) return;
  // No control drawn later this frame may see any of the keys, nor what they typed, pasted
  // or cut: a command-key press brings its clipboard event with it.
  tk::InputState& input = ctx.input_mut();
  for (size_t i = 0; i < input.events().size();)
    if (!input.consume_key_at(i)) ++i;
  input.remove_events([](const tk::Event& e) {
    return std::holds_alternative<tk::event::Key>(e) || std::holds_alternative<tk::event::Text>(e) ||
           std::holds_alternative<tk::event::Paste>(e) || std::holds_alternative<tk::event::Cut>(e) ||
           std::holds_alternative<tk::event::Copy>(e);
  });
  const Recording rec = std::move(*st.recording);
  st.recording.reset();
  if (got->chord) prefs_pages::bind(cx, keymap, rec.command, *got->chord, rec.target, false, !mac);
}

void bind(prefs::Cx& cx, Keymap& keymap, std::string_view command, const Chord& chord, RecordTarget target,
          bool force, bool plain) {
  ShortcutsState& st = cx.state.shortcuts;
  st.pending.reset();
  st.notice.reset();
  const std::optional<size_t> slot =
      target.kind == RecordTarget::Kind::Replace ? std::optional<size_t>(target.index) : std::nullopt;
  // With force the keymap takes the chord from its holders before it counts the command's
  // keys; a take-over refused then must leave the holders their keys.
  const std::optional<Keymap> before = force ? std::optional<Keymap>(keymap) : std::nullopt;
  const std::optional<BindError> refused = keymap.bind(command, chord, slot, force, plain);
  if (!refused) return;
  if (before) keymap = *before;
  switch (refused->kind()) {
    case BindError::Kind::Taken:
      st.pending = TakeOver{target, std::string(command), chord, refused->commands()};
      return;
    case BindError::Kind::Kept:
      st.notice = RowNotice{std::string(command),
                            ui_text::interpolate(ui_text::tr_by_id("shortcuts.kept"),
                                                 {{"key", chord.words(plain)},
                                                  {"command", host_label(cx, refused->commands().at(0))}})};
      return;
    case BindError::Kind::NoCommand: return;
    default: st.notice = RowNotice{std::string(command), refused->text()};
  }
}

}  // namespace vask_ui::prefs_pages
