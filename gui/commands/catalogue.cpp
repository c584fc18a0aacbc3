/*
 * Gathers the command specs of all the groups into one registry and lays the same commands out as
 * menus. The registry is filled on first use and is read-only from then on, so a command has to be
 * added by its group's function inside build. The conditions here share one convention: an empty
 * result lets the command go ahead, and a string is the sentence given as the refusal. Menu
 * entries name commands by id, so an id renamed in a group has to be renamed here and in the lists
 * of loose_for too.
 */
#include "gui/commands/catalogue.hpp"

#include "gui/app/app.hpp"
#include "gui/commands/groups.hpp"

namespace corvel_gui::commands {

namespace reg = vask_commands::registry;
using vask_base::Node;
using vask_commands::menu::Def;
using vask_commands::menu::MenuDef;

// Tests for the one caller that is allowed, so Agent, Headless and any caller added later are
// refused without a change here.
std::optional<std::string> window_only(const reg::Call& call) {
  if (call.caller == reg::Caller::Window) return std::nullopt;
  return std::string(call.id) + " opens a dialog: it runs from the window";
}

std::vector<Spec> build() {
  std::vector<Spec> specs;
  // Registration order is the order of the groups in the menus and in the command search.
  add_file(specs);
  // The catalogue test compares specs by position: File holds indexes 0 to 6, Edit 7 to 24 and
  // Artwork 25 to 29, so moving one of these calls breaks it.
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

// An id in neither list and outside the last rule tolerates no extra modifier. For view.fit the
// braces read Control and Shift, without Command or Option.
LooseMods loose_for(std::string_view id) {
  static constexpr std::string_view kZoom[] = {"view.zoom_in", "view.zoom_out", "view.fit", "view.actual_size"};
  static constexpr std::string_view kEdit[] = {"file.add_artwork", "file.save_layout", "edit.undo", "edit.redo",
                                               "rip.start",        "piece.rotate",      "piece.duplicate"};
  for (std::string_view z : kZoom)
    if (id == z) return {false, true, false, true};
  for (std::string_view e : kEdit)
    if (id == e) return {false, true, true, true};
  // Only these commands tolerate Command, so Cmd+Left still nudges left. The prefix keeps its
  // final dot: piece.nudge.left matches, a bare piece.nudge does not.
  if (id == "piece.delete" || id.starts_with("piece.nudge.")) return {true, true, true, true};
  return {};
}

std::optional<std::string> piece(const app::App& app) {
  // The canvas is asked together with the layout because a selection index can outlive its copy:
  // index 1 with one copy left counts as no selection.
  if (app.tab == app::Tab::Layout && app.canvas.selected(app.layout)) return std::nullopt;
  return "Select a piece on the sheet first";
}

std::optional<std::string> on_layout(const app::App& app) {
  if (app.tab == app::Tab::Layout) return std::nullopt;
  return "Only on the Layout workspace";
}

namespace {

Def cmd(std::string_view id) { return Def::command(id); }
Def sep() { return Def::separator(); }

}  // namespace

// The App goes unread, so the order of the entries depends on the native flag alone. What greys an
// entry, checks it or changes its label is worked out when the bar is built from this.
std::vector<MenuDef> layout(const app::App&, bool native) {
  std::vector<MenuDef> menus;
  if (native)
    menus.push_back(MenuDef{"Tavelon", {Def::command("app.check_updates", "Check for Updates…"), cmd("app.preferences")}});

  MenuDef file{"File",
               {cmd("file.add_artwork"), cmd("file.open_layout"), cmd("file.save_layout"), sep(), cmd("file.open_prn"),
                sep(), cmd("file.output_folder"), cmd("file.show_output")}};
  // The native bar carries Preferences in its first menu and has no Quit entry from here, so only
  // the in-window File menu gets these.
  if (!native) {
    file.items.push_back(sep());
    file.items.push_back(cmd("app.preferences"));
    file.items.push_back(cmd("app.quit"));
  }
  menus.push_back(std::move(file));

  menus.push_back(MenuDef{"Edit",
                          {cmd("edit.undo"), cmd("edit.redo"), sep(), cmd("piece.rotate"), cmd("piece.duplicate"),
                           cmd("piece.delete"), sep(), cmd("piece.align.left"), cmd("piece.align.centre"),
                           cmd("piece.align.right"), cmd("piece.fit_width"), sep(), cmd("piece.lock_aspect")}});
  menus.push_back(MenuDef{"Sheet",
                          {cmd("sheet.nest"), cmd("sheet.auto_nest"), cmd("sheet.allow_rotate"), cmd("sheet.shapes"),
                           sep(), cmd("sheet.trim"), sep(), cmd("sheet.crop_marks"), cmd("sheet.job_label"),
                           cmd("sheet.contour_cut")}});
  menus.push_back(MenuDef{
      "View",
      {cmd("view.workspace.layout"), cmd("view.workspace.proof"), cmd("view.workspace.cut"),
       cmd("view.workspace.inspect"), cmd("view.workspace.jobs"), sep(), cmd("view.zoom_in"), cmd("view.zoom_out"),
       cmd("view.fit"), cmd("view.actual_size"), sep(), cmd("view.grid"),
       Def::submenu(MenuDef{"Backdrop",
                            {cmd("view.backdrop.film"), cmd("view.backdrop.black"), cmd("view.backdrop.white"),
                             cmd("view.backdrop.heather_grey"), cmd("view.backdrop.navy")}}),
       Def::submenu(MenuDef{"Proofing",
                            {cmd("proof.render"), cmd("proof.white"), sep(), cmd("proof.zoom_in"),
                             cmd("proof.zoom_out"), cmd("proof.fit"), sep(), cmd("proof.garment.black"),
                             cmd("proof.garment.white"), cmd("proof.garment.heather_grey"), cmd("proof.garment.navy"),
                             cmd("proof.garment.red"), cmd("proof.garment.forest")}}),
       sep(), cmd("view.light_dark"), cmd("view.appearance")}});
  menus.push_back(MenuDef{"RIP",
                          {cmd("rip.start"), cmd("rip.cancel"), cmd("rip.inspect_last"), cmd("rip.show_last"), sep(),
                           cmd("hot.start"), cmd("hot.stop"), sep(), cmd("jobs.refresh"), cmd("prn.show_in_folder"),
                           sep(), cmd("printer.setup"), cmd("printer.calibrate"), sep(), cmd("media.save_preset"),
                           cmd("media.reload")}});
  menus.push_back(MenuDef{"Cut",
                          {cmd("cut.send"), cmd("cut.write"), cmd("cut.cancel"), sep(), cmd("cut.open"),
                           cmd("cut.simulate"), cmd("cut.knife"), cmd("cut.simulator"), sep(), cmd("cut.chart"),
                           cmd("cut.calibrate")}});
  MenuDef help{"Help", {cmd("help.about"), cmd("help.support_bundle")}};
  // The native bar already offers this check in its first menu, and repeating it would list the
  // command twice.
  if (!native) help.items.push_back(cmd("app.check_updates"));
  help.items.push_back(cmd("app.updates"));
  help.items.push_back(sep());
  help.items.push_back(cmd("app.command_search"));
  menus.push_back(std::move(help));
  return menus;
}

}  // namespace corvel_gui::commands
