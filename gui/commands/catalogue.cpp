#include "gui/commands/catalogue.hpp"

#include "gui/app/app.hpp"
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
