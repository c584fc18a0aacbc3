// vask/ui/commands.hpp: the command framework's menus and chords in the kit.
//
//   menu_items, entries   the resolved command menus as on-screen menu items: one submenu
//                         "menu:" + title per menu; nested submenus are "sub:" + the path of
//                         titles joined by "/"; a reason disables an entry and is its tooltip
//   key_chord             one key event as a chord: none for a release or a key the keymap
//                         doesn't name
//   pressed_chords        this frame's key presses as chords (a key the keymap doesn't name
//                         gives none), in event order
//   consume_chord         takes the presses of a chord that ran a command out of the input,
//                         so no widget of the frame also reacts to them
//   paint_keycap          a shortcut's keys in a small framed cap; returns its width
//   persons_own, paint_persons_own   the "Only you" pill of commands an agent never runs on
//                         its own: a widget with its tooltip, or only the painting
//
// `words` is true where Ctrl is the command key and chords are written in words; the desktop
// program passes false. With it false, Control is the toolkit's ctrl flag (Super on Linux)
// and Command its macOS command key, or the platform command modifier without ctrl.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vask/commands/keys.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/ui/menu.hpp"

namespace vask_commands::menu {
struct Menu;
struct Entry;
}  // namespace vask_commands::menu

namespace vask_ui::commands {

std::vector<menu::Item> menu_items(std::span<const vask_commands::menu::Menu> menus, bool words);
std::vector<menu::Item> entries(std::span<const vask_commands::menu::Entry> entries, std::string_view prefix,
                                bool words);

std::optional<vask_commands::keys::Chord> key_chord(const vask_toolkit::event::Key& key, bool words);
std::vector<vask_commands::keys::Chord> pressed_chords(const vask_toolkit::Context& ctx, bool words);
void consume_chord(vask_toolkit::Context& ctx, bool words, const vask_commands::keys::Chord& chord);

float paint_keycap(vask_toolkit::Ui& ui, std::string_view text, vask_toolkit::Color ink, float right_x,
                   float centre_y);

vask_toolkit::Response persons_own(vask_toolkit::Ui& ui);
void paint_persons_own(vask_toolkit::Rect& out, vask_toolkit::Ui& ui, vask_toolkit::Color ink, float right_x,
                       float centre_y);

}  // namespace vask_ui::commands
