// gui/commands/groups.hpp: each menu group adds its commands to the table, in its order.
#pragma once

#include <vector>

#include "gui/commands/catalogue.hpp"

namespace corvel_gui::commands {

void add_file(std::vector<Spec>& specs);
void add_edit(std::vector<Spec>& specs);
void add_artwork(std::vector<Spec>& specs);
void add_sheet(std::vector<Spec>& specs);
void add_view(std::vector<Spec>& specs);
void add_proof(std::vector<Spec>& specs);
void add_inspect(std::vector<Spec>& specs);
void add_rip(std::vector<Spec>& specs);
void add_jobs(std::vector<Spec>& specs);
void add_cut(std::vector<Spec>& specs);
void add_printer(std::vector<Spec>& specs);
void add_help(std::vector<Spec>& specs);

}  // namespace corvel_gui::commands
