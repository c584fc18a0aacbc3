// vask/mac/testing/shop.hpp: a small application, catalogue and menu layout for the native
// menu bar and window glue tests (test binaries only), and a fresh start for each test.
#pragma once

#include <string>
#include <vector>

#include "vask/base/json.hpp"
#include "vask/commands/registry.hpp"
#include "vask/mac/menu_bar.hpp"
#include "vask/mac/window.hpp"
#include "vask/product/tavelon.hpp"

namespace vask_mac::testing {

using vask_commands::menu::Def;
using vask_commands::menu::MenuDef;
using vask_commands::registry::CommandSpec;
using vask_commands::registry::Registry;
using vask_base::Node;

// The state the test commands read and change. The catalogue's callbacks take it as an argument,
// so a test can alter a field and look at labels, ticks and greying again without building a new
// catalogue.
struct Shop {
  bool has_selection = false;
  bool grid = false;
  int zoom = 100;
  std::string document = "Untitled";
  // Affects the layout only; the catalogue has app.about either way.
  bool own_about = false;  // the product menu lists app.about
};

inline Registry<Shop> catalogue() {
  std::vector<CommandSpec<Shop>> specs;
  // Adds a command that does nothing when run, for tests that need only its label, chords and
  // text-editing flag. Ids and labels are kept as views, so pass literals or other text that
  // outlives the registry.
  auto plain = [&](std::string_view id, std::string_view label, std::vector<std::string_view> chords, bool edits = false) {
    specs.push_back(CommandSpec<Shop>{.id = id, .label = label, .chords = std::move(chords), .edits_text = edits}.act([](Shop&) {}));
  };
  plain("app.about", "About Tavelon", {});
  plain("app.check_updates", "Check for Updates\u2026", {});
  plain("app.settings", "Settings\u2026", {"Cmd+Comma"});
  // The one command with a label that follows the state: with the default document it reads Save
  // “Untitled”, while the fixed label stays Save.
  specs.push_back(CommandSpec<Shop>{.id = "file.save",
                                    .label = "Save",
                                    .chords = {"Cmd+S"},
                                    .label_now = [](const Shop& s) { return "Save \u201c" + s.document + "\u201d"; }}
                      .act([](Shop&) {}));
  plain("edit.undo", "Undo", {"Cmd+Z"}, true);
  plain("edit.redo", "Redo", {"Cmd+Shift+Z"}, true);
  plain("edit.cut", "Cut", {"Cmd+X"}, true);
  plain("edit.copy", "Copy", {"Cmd+C"}, true);
  plain("edit.paste", "Paste", {"Cmd+V"}, true);
  plain("edit.select_all", "Select All", {"Cmd+A"}, true);
  specs.push_back(CommandSpec<Shop>{.id = "edit.delete",
                                    .label = "Delete",
                                    .chords = {"Delete"},
                                    .enabled = [](const Shop& s) -> std::optional<std::string> {
                                      // A returned text is the reason the command is unavailable;
                                      // nothing returned means that it can run. Running it clears
                                      // the selection, so it disables itself until a test selects
                                      // again.
                                      if (!s.has_selection) return "Select something first";
                                      return std::nullopt;
                                    },
                                    .edits_text = true}
                      .act([](Shop& s) { s.has_selection = false; }));
  // Running it flips the same field that its tick reads, so each run changes the tick.
  specs.push_back(CommandSpec<Shop>{.id = "view.grid",
                                    .label = "Show Grid",
                                    .chords = {"Cmd+Ctrl+Alt+G"},
                                    .checked = [](const Shop& s, const Node&) { return s.grid; }}
                      .act([](Shop& s) { s.grid = !s.grid; }));
  specs.push_back(CommandSpec<Shop>{.id = "view.zoom",
                                    .label = "Zoom",
                                    .params = vask_commands::schema::Schema::object()
                                                  .prop("percent", vask_commands::schema::Schema::whole(10, 800), "")
                                                  .require({"percent"}),
                                    .checked = [](const Shop& s, const Node& p) {
                                      // The tick depends on the item's own parameters: at the
                                      // default zoom of 100 the 100% item is ticked and the 200%
                                      // item is not. Missing parameters give no tick. The action
                                      // leaves zoom alone, so only a test moves the tick by
                                      // setting the field.
                                      const Node* v = p.find("percent");
                                      return v && v->as_double() == s.zoom;
                                    }}
                      .act([](Shop&) {}));
  plain("view.up", "Scroll Up", {"Cmd+Up"});
  plain("view.one", "Actual Size", {"Cmd+Shift+1"});
  plain("window.front", "Bring All to Front", {});
  plain("help.guide", "User Guide", {"Cmd+Shift+G"});
  return Registry<Shop>(std::move(specs));
}

// Tags in order: app.check_updates 0, app.settings 1, file.save 2, edit.undo 3 … help.guide 16.
inline std::vector<MenuDef> layout(const Shop& shop) {
  // Built apart from the other menus because its first entry is conditional. The separator stays
  // between the update check and the settings in both cases.
  std::vector<Def> product_items;
  if (shop.own_about) product_items.push_back(Def::command("app.about"));
  product_items.push_back(Def::command("app.check_updates"));
  product_items.push_back(Def::separator());
  product_items.push_back(Def::command("app.settings"));
  // Separators, the note and the Zoom submenu's holder take no tag in the numbering above: Show
  // Grid is 10, the two zoom levels 11 and 12, and Scroll Up 13.
  return {
      MenuDef{"Tavelon", std::move(product_items)},
      MenuDef{"File", {Def::command("file.save")}},
      MenuDef{"Edit",
              {Def::command("edit.undo"), Def::command("edit.redo"), Def::separator(), Def::command("edit.cut"),
               Def::command("edit.copy"), Def::command("edit.paste"), Def::command("edit.select_all"),
               Def::command("edit.delete")}},
      MenuDef{"View",
              {Def::command("view.grid"),
               Def::submenu(MenuDef{"Zoom",
                                    {Def::command_with("view.zoom", vask_base::parse_json(R"({"percent":100})"), "100%"),
                                     Def::command_with("view.zoom", vask_base::parse_json(R"({"percent":200})"), "200%")}}),
               Def::note("Zoom with the wheel"), Def::command("view.up"), Def::command("view.one")}},
      MenuDef{"Window", {Def::command("window.front")}},
      MenuDef{"Help", {Def::command("help.guide")}},
  };
}

// A fresh process as far as the glue can tell: the application holds only the windowing
// layer's application menu, and the product is Tavelon.
inline void fresh_start() {
  // Goes first, while the application still holds the window and the glue still knows its context.
  // It also removes the pasteboard source, which would otherwise hide the text cleared below.
  mac::detach_window();
  // An activation replaced by an earlier test survives this, as reset leaves that slot alone.
  native::Application::shared().reset();
  native::Pasteboard::general().set_string(std::nullopt);
  native::UserDefaults::standard().clear();
  mac::forget_bar();
  // Must come before the menu is installed, since the next line reads the product's name.
  set_product(vask_product::tavelon());
  mac::install_app_menu(product()->name);
}

}  // namespace vask_mac::testing
