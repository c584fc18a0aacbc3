// vask/ui/prefs_pages/shortcuts.hpp: the Shortcuts page's parts.
//
//   LabelOf       a command id's label among the listed rows, or the id itself
//   shortcut_row  one command row ("shortcuts:row:" + id): its key caps ("shortcuts:key:" +
//                 id + ":" + index), its add, reset and clear buttons ("shortcuts:add:" + id …)
//                 and, under it, its notice or take-over prompt ("shortcuts:take_over")
//   key_cap       one key cap; with no chord text it shows the recording prompt
//   record_key    while recording: takes this frame's first usable key press and binds it
//   bind          binds one chord in the page keymap; a refusal becomes the row's notice,
//                 a chord others hold becomes the take-over prompt
//
// The page keymap is built afresh every frame from the host's rows and "shortcuts.keys";
// the page only ever writes that text, never the application's keymap. `plain` is true
// where Control is the command key and chords are written in words (not on the Mac).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vask/commands/keymap.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/ui/prefs/prefs.hpp"

namespace vask_commands::registry {
struct Row;
}

namespace vask_ui::prefs_pages {

using LabelOf = std::function<std::string(std::string_view)>;

void shortcut_row(vask_toolkit::Ui& ui, prefs::Cx& cx, vask_commands::keymap::Keymap& keymap,
                  const vask_commands::registry::Row& row, bool plain, const LabelOf& label_of);
vask_toolkit::Response key_cap(vask_toolkit::Ui& ui, std::string_view command_label,
                               std::optional<std::string_view> chord, bool locked);

void record_key(vask_toolkit::Ui& ui, prefs::Cx& cx, vask_commands::keymap::Keymap& keymap, bool mac);
void bind(prefs::Cx& cx, vask_commands::keymap::Keymap& keymap, std::string_view command,
          const vask_commands::keys::Chord& chord, RecordTarget target, bool force, bool plain);

// What recording makes of one key press: a chord, a stop (Escape alone), or nothing for a
// release or a key without a canonical name.
struct Pressed {
  std::optional<vask_commands::keys::Chord> chord{};
  bool stop = false;
};
Pressed recorded(const vask_toolkit::event::Key& key, bool mac);

}  // namespace vask_ui::prefs_pages
