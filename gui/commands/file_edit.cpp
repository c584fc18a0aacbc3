// gui/commands/file_edit.cpp: the File, Edit and Artwork commands.

#include <filesystem>
#include <system_error>

#include "gui/app/app.hpp"
#include "gui/commands/groups.hpp"

namespace corvel_gui::commands {

namespace reg = vask_commands::registry;
using vask_base::Node;

void add_file(std::vector<Spec>& specs) {
  specs.push_back(Spec{
      .id = "app.quit",
      .label = "Quit Tavelon",
      .help = "Close the window and quit.",
      .group = "File",
      .chords = {"Cmd+Q"},
      .locked = true,
      .effect = reg::Effect::View,
  }.act([](app::App& a, const reg::Call& call) -> reg::ActResult {
    if (auto refused = window_only(call)) return reg::Failure{*refused};
    a.quit();
    return Node();
  }));
  specs.push_back(Spec{
      .id = "file.show_output",
      .label = "Show the output folder",
      .help = "Open the output folder in the file browser.",
      .icon = "folder",
      .group = "File",
      .effect = reg::Effect::View,
  }.act([](app::App& a) {
    std::error_code ec;
    std::filesystem::create_directories(a.out_dir, ec);  // shown even when it can't be made
    app::show_in_folder(a.out_dir);
  }));
}

void add_edit(std::vector<Spec>& specs) {
  (void)specs;
}

void add_artwork(std::vector<Spec>& specs) {
  (void)specs;
}

}  // namespace corvel_gui::commands
