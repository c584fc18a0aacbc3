// gui/commands/printer_help.cpp: the Printer and Help commands.

#include <filesystem>
#include <system_error>

#include "gui/app/app.hpp"
#include "gui/commands/groups.hpp"

namespace corvel_gui::commands {

namespace reg = vask_commands::registry;
using vask_base::Node;

void add_printer(std::vector<Spec>& specs) {
  (void)specs;
}

void add_help(std::vector<Spec>& specs) {
  specs.push_back(Spec{
      .id = "app.preferences",
      .label = "Preferences…",
      .help = "Tavelon's settings: the look, the printer and media, the keys, hot folders and updates.",
      .icon = "settings",
      .group = "Help",
      .chords = {"Cmd+Comma"},
      .words = {"settings", "options"},
      .effect = reg::Effect::View,
  }.act([](app::App& a, const reg::Call& call) -> reg::ActResult {
    if (auto refused = window_only(call)) return reg::Failure{*refused};
    a.open_preferences(a.ui(), std::nullopt);
    return Node();
  }));
  specs.push_back(Spec{
      .id = "app.check_updates",
      .label = "Check for updates…",
      .help = "Look for a newer version now, whether or not automatic checks are on.",
      .icon = "update",
      .group = "Help",
      .effect = reg::Effect::View,
  }.act([](app::App& a, const reg::Call& call) -> reg::ActResult {
    if (auto refused = window_only(call)) return reg::Failure{*refused};
    a.check_updates();
    return Node();
  }));
}

}  // namespace corvel_gui::commands
