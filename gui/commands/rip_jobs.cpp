// gui/commands/rip_jobs.cpp: the RIP, hot-folder and Jobs commands.

#include <filesystem>
#include <system_error>

#include "gui/app/app.hpp"
#include "gui/commands/groups.hpp"

namespace corvel_gui::commands {

namespace reg = vask_commands::registry;
using vask_base::Node;

void add_rip(std::vector<Spec>& specs) {
  specs.push_back(Spec{
      .id = "rip.start",
      .label = "RIP sheet",
      .help = "Write the sheet's PRN for PrintExp to the output folder: it goes to the printer.",
      .icon = "printer",
      .group = "RIP",
      .chords = {"Cmd+R", "Cmd+P"},
      .words = {"print", "rip", "send", "prn", "output"},
      .menu_reason = [](const app::App& a) -> std::optional<std::string> {
        if (a.rip_task) return "A RIP is running";
        if (!a.printer_path) return "Choose a printer first";
        if (a.layout.placements.empty()) return "Add artwork to the sheet first";
        return std::nullopt;
      },
      .agents = false,
      .effect = reg::Effect::Machine,
  }.act([](app::App& a) { a.start_rip(a.ui()); }));
}

void add_jobs(std::vector<Spec>& specs) {
  (void)specs;
}

}  // namespace corvel_gui::commands
