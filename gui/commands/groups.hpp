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
// The job commands on a job's cut, registered right after the Cut group (by add_cut).
void add_job_cuts(std::vector<Spec>& specs);
void add_cut(std::vector<Spec>& specs);
void add_printer(std::vector<Spec>& specs);
void add_help(std::vector<Spec>& specs);

// Closes the Preferences window, for the commands that open a sheet in its place.
void close_preferences(app::App& a);

}  // namespace corvel_gui::commands
