// Fuzz target: saved shortcut changes (a text a user can edit) and chord texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vask/commands/keymap.hpp"

namespace {

using vask_commands::keymap::Keymap;

// Built on the first call and then shared by all inputs, so callers must copy it before changing
// it. The commands cover a scoped one, a locked one, one with two chords and one with none.
const Keymap& sample() {
  static const Keymap keys = [] {
    const std::pair<std::string_view, std::vector<std::string_view>> defaults[] = {
        {"app.command_search", {"Cmd+K"}}, {"app.quit", {"Cmd+Q"}}, {"canvas.nudge", {"Left", "Shift+Left"}},
        {"edit.redo", {"Cmd+Shift+Z", "Cmd+Y"}}, {"edit.undo", {"Cmd+Z"}}, {"rip.start", {"Cmd+R"}},
        {"view.fit", {}},
    };
    const std::pair<std::string_view, std::string_view> scopes[] = {{"canvas.nudge", "canvas"}};
    const std::string_view locked[] = {"rip.start"};
    return Keymap(defaults).with_scopes(scopes).with_locked(locked);
  }();
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // A fresh copy keeps the changes made by load and bind from leaking into the next input, so a
  // crash repeats from its input alone.
  Keymap keys = sample();
  for (const auto& problem : keys.load(text, false))
    if (problem.empty()) __builtin_trap();
  // What was kept saves and loads again without a problem, and then stays the same.
  const std::string saved = keys.saved();
  if (!keys.load(saved, false).empty()) __builtin_trap();
  const std::string again = keys.saved();
  // The second save is compared with a third, after another load. The first two aren't compared
  // with each other.
  if (!keys.load(again, false).empty() || keys.saved() != again) __builtin_trap();

  const auto parsed = vask_commands::keys::Chord::parse(text);
  if (const auto* chord = std::get_if<vask_commands::keys::Chord>(&parsed)) {
    // The stored form must parse back to an equal chord: "cmd + z" becomes Cmd+Z, whose text gives
    // Cmd+Z again. The results of the later calls are dropped, as those calls only have to return
    // without crashing.
    const auto back = vask_commands::keys::parse_chord(chord->text());
    if (!back || *back != *chord) __builtin_trap();
    (void)chord->display(false);
    (void)chord->words(true);
    (void)chord->mac_problem();
    (void)chord->reaches_field();
    (void)keys.bind("edit.undo", *chord, std::nullopt, true, size % 2 == 0);
    (void)keys.command_in(*chord, size % 2 == 1, "", {});
  } else if (std::get<std::string>(parsed).empty()) {
    __builtin_trap();
  }
  return 0;
}
