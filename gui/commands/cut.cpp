// gui/commands/cut.cpp: the Cut commands.

#include <filesystem>
#include <system_error>

#include "gui/app/app.hpp"
#include "gui/commands/groups.hpp"

namespace corvel_gui::commands {

namespace reg = vask_commands::registry;
using vask_base::Node;

void add_cut(std::vector<Spec>& specs) {
  (void)specs;
}

}  // namespace corvel_gui::commands
