#include "gui/commands/catalogue.hpp"

#include "gui/app/app.hpp"
#include "gui/commands/groups.hpp"
#include "vask/toolkit/output.hpp"

namespace corvel_gui::commands {

namespace reg = vask_commands::registry;
using vask_base::Node;
using vask_commands::menu::Def;
using vask_commands::menu::MenuDef;

std::optional<std::string> window_only(const reg::Call& call) {
  if (call.caller == reg::Caller::Window) return std::nullopt;
  return std::string(call.id) + " opens a dialog: it runs from the window";
}

std::vector<Spec> build() {
  std::vector<Spec> specs;
  // Registration order is the order of the groups in the menus and in the command search.
  add_file(specs);
  add_edit(specs);
  add_artwork(specs);
  add_sheet(specs);
  add_view(specs);
  add_proof(specs);
  add_inspect(specs);
  add_rip(specs);
  add_jobs(specs);
  add_cut(specs);
  add_printer(specs);
  add_help(specs);
  return specs;
}

const Registry& REGISTRY() {
  static const Registry registry(build());  // thread-safe one-time initialisation
  return registry;
}

vask_commands::keys::Modifiers loose_for(std::string_view id) {
  static constexpr std::string_view kZoom[] = {"view.zoom_in", "view.zoom_out", "view.fit", "view.actual_size"};
  static constexpr std::string_view kEdit[] = {"file.add_artwork", "file.save_layout", "edit.undo", "edit.redo",
                                               "rip.start",        "piece.rotate",      "piece.duplicate"};
  for (std::string_view z : kZoom)
    if (id == z) return {false, true, false, true};
  for (std::string_view e : kEdit)
    if (id == e) return {false, true, true, true};
  if (id == "piece.delete" || id.starts_with("piece.nudge.")) return {true, true, true, true};
  return {};
}

std::vector<MenuDef> layout(const app::App&, bool native) {
  std::vector<MenuDef> menus;
  if (native) {
    menus.push_back(MenuDef{"Tavelon", {Def::command("app.check_updates", "Check for Updates…")}});
    menus.push_back(MenuDef{"RIP", {Def::command("rip.start")}});
  } else {
    menus.push_back(MenuDef{"File", {Def::command("app.quit")}});
    menus.push_back(MenuDef{"RIP", {Def::command("rip.start")}});
    menus.push_back(MenuDef{"Help", {Def::command("app.check_updates")}});
  }
  return menus;
}

}  // namespace corvel_gui::commands
