// gui/commands/catalogue.hpp: the application's commands and their menus.
//
//   build         the command table in registration order (only REGISTRY calls it)
//   REGISTRY      the process-wide registry, built once on first use
//   window_only   nothing for the window's own calls, else "{id} opens a dialog: it runs
//                 from the window"
//   loose_for     which extra modifiers a command's chords tolerate when matched loosely
//   piece         the piece commands' condition: a copy selected on the Layout workspace
//   on_layout     the sheet zoom commands' condition: the Layout workspace shows
//   layout        the menus of the native bar or of the in-window menu
//
// Each group's commands live in their own file (groups.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/commands/registry.hpp"

namespace corvel_gui::app {
class App;
}

namespace corvel_gui::commands {

using Registry = vask_commands::registry::Registry<app::App>;
using Spec = vask_commands::registry::CommandSpec<app::App>;

std::vector<Spec> build();
const Registry& REGISTRY();

std::optional<std::string> window_only(const vask_commands::registry::Call& call);

// In chord modifier order: Command, Control, Option, Shift.
using LooseMods = vask_commands::keys::Modifiers;
LooseMods loose_for(std::string_view id);

std::optional<std::string> piece(const app::App& app);
std::optional<std::string> on_layout(const app::App& app);

std::vector<vask_commands::menu::MenuDef> layout(const app::App& app, bool native);

}  // namespace corvel_gui::commands
