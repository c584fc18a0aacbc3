// gui/commands/sheet_view.cpp: the Sheet, View, Proof and Inspect PRN commands.

#include <filesystem>
#include <system_error>

#include "gui/app/app.hpp"
#include "gui/commands/groups.hpp"

namespace corvel_gui::commands {

namespace reg = vask_commands::registry;
using vask_base::Node;

void add_sheet(std::vector<Spec>& specs) {
  (void)specs;
}

void add_view(std::vector<Spec>& specs) {
  specs.push_back(Spec{
      .id = "view.appearance",
      .label = "Appearance…",
      .help = "Preferences ▸ Appearance: the theme, light, dark or the system's, the accent, the size.",
      .icon = "prefs_appearance",
      .group = "View",
      .effect = reg::Effect::View,
  }.act([](app::App& a, const reg::Call& call) -> reg::ActResult {
    if (auto refused = window_only(call)) return reg::Failure{*refused};
    a.open_preferences(a.ui(), std::string("appearance"));
    return Node();
  }));
}

void add_proof(std::vector<Spec>& specs) {
  (void)specs;
}

void add_inspect(std::vector<Spec>& specs) {
  (void)specs;
}

}  // namespace corvel_gui::commands
