// vask/commands/testing/app.hpp: a small application and catalogue for the registry and
// menu tests (test binaries only). Its callbacks count how often they are asked, so tests can
// see which steps of a run were reached.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/commands/registry.hpp"

namespace vask_commands::testing {

// Plain state that the catalogue's callbacks read and change. The callbacks capture nothing, so
// each App carries its own counts and one registry can serve several of them.
struct App {
  bool has_piece = false;
  bool on_layout = true;
  bool grid = true;
  int zoom = 100;
  // These three counters are mutable because the callbacks that raise them receive a const App.
  mutable int enabled_calls = 0;
  mutable int checked_calls = 0;
  mutable int menu_reason_calls = 0;
  // Raised by record and by the action of file.open only. The grid and zoom actions leave it alone
  // and show their effect in grid and zoom instead.
  int act_calls = 0;
  // Holds the parameters of the latest call that went through record, and is overwritten each
  // time.
  vask_base::Node last_params;
};

using registry::ActResult;
using registry::Call;
using registry::CommandSpec;
using registry::Effect;
using registry::Failure;
using schema::Schema;
using vask_base::Node;

// Counts the question before answering it, so refusals are counted too. An empty optional means
// nothing stands in the way; a string is the reason that something does.
inline std::optional<std::string> needs_piece(const App& app) {
  ++app.enabled_calls;
  if (!app.has_piece) return "Select a piece on the sheet first";
  return std::nullopt;
}

// The shared action for commands whose effect does not matter: it notes the call and its
// parameters, then returns an empty Node as the result.
inline ActResult record(App& app, const Call& call) {
  ++app.act_calls;
  app.last_params = call.params;
  return Node();
}

// Builds a new registry on each call. The designated initialisers must follow the order in which
// CommandSpec declares its fields, so a new field has to go in at its proper place in each entry.
// Each command differs from its neighbours in the few settings it is there to exercise.
inline registry::Registry<App> catalogue() {
  std::vector<CommandSpec<App>> specs;
  // Depends on has_piece, which starts as false, so needs_piece gives a reason until a test sets
  // it.
  specs.push_back(CommandSpec<App>{.id = "rip.start",
                                   .label = "Start RIP",
                                   .help = "Renders the sheet and writes its PRN.",
                                   .icon = "play",
                                   .group = "RIP",
                                   .chords = {"Cmd+R"},
                                   .enabled = needs_piece,
                                   .locked = true,
                                   .effect = Effect::Machine}
                      .act(record));
  // Has one required and one optional parameter: a call with only "path" meets the schema, one
  // with only "mode" does not.
  specs.push_back(CommandSpec<App>{.id = "file.open",
                                   .label = "Open\u2026",
                                   .group = "File",
                                   .chords = {"Cmd+O"},
                                   .words = {"load"},
                                   .params = Schema::object()
                                                 .prop("path", Schema::text(1), "the layout to open")
                                                 .prop("mode", Schema::choice({"fit", "fill"}), "")
                                                 .require({"path"})}
                      .act([](App& app, const Call& call) -> ActResult {
                        ++app.act_calls;
                        // Dereferences the result of find without a test, so "path" must be
                        // present, which the schema's require asks for. The value comes back in a
                        // table under "opened", which lets a caller see that its parameter
                        // arrived.
                        return Node::table({{"opened", *call.params.find("path")}});
                      }));
  // Here "path" is declared but not required, in contrast to file.open, so a call without
  // parameters fits the schema.
  specs.push_back(CommandSpec<App>{.id = "file.export",
                                   .label = "Export",
                                   .group = "File",
                                   .params = Schema::object().prop("path", Schema::text(), ""),
                                   .headless = true,
                                   .effect = Effect::Record}
                      .act(record));
  // Differs from an ordinary command just in having both palette and agents switched off.
  specs.push_back(CommandSpec<App>{.id = "app.secret",
                                   .label = "Secret",
                                   .group = "App",
                                   .palette = false,
                                   .agents = false}
                      .act(record));
  // The check mark and the action use the same field: grid starts as true, so one run turns the
  // mark off and a second turns it on again.
  specs.push_back(CommandSpec<App>{.id = "view.grid",
                                   .label = "Show grid",
                                   .group = "View",
                                   .chords = {"Cmd+G"},
                                   .checked = [](const App& app, const Node&) {
                                     ++app.checked_calls;
                                     return app.grid;
                                   },
                                   .check_style = 1,
                                   .effect = Effect::View}
                      .act([](App& app) { app.grid = !app.grid; }));
  // The check mark depends on the parameters as well as the state: with zoom at 100, a percent of
  // 100 is checked and 150 is not. The label is computed from the state too and starts as "Zoom
  // (100%)".
  specs.push_back(CommandSpec<App>{.id = "view.zoom",
                                   .label = "Zoom",
                                   .group = "View",
                                   .params = Schema::object().prop("percent", Schema::whole(10, 800), "").require({"percent"}),
                                   .checked = [](const App& app, const Node& params) {
                                     ++app.checked_calls;
                                     const Node* p = params.find("percent");
                                     // A missing percent counts as unchecked, so this callback can
                                     // be asked without parameters.
                                     return p && p->as_double() == app.zoom;
                                   },
                                   .label_now = [](const App& app) { return "Zoom (" + std::to_string(app.zoom) + "%)"; },
                                   .effect = Effect::View}
                      .act([](App& app, const Call& call) -> ActResult {
                        // Relies on percent being present, as the schema requires; unlike the
                        // check above it does not test the pointer.
                        app.zoom = vask_base::saturating_cast<int>(call.params.find("percent")->as_double());
                        return Node();
                      }));
  specs.push_back(CommandSpec<App>{.id = "edit.undo",
                                   .label = "Undo",
                                   .group = "Edit",
                                   .chords = {"Cmd+Z"},
                                   .edits_text = true}
                      .act(record));
  // The menu reason follows on_layout, which starts as true, so there is none until a test clears
  // it. The command has no enabled callback, which keeps the two kinds of reason apart.
  specs.push_back(CommandSpec<App>{.id = "edit.rename",
                                   .label = "Rename",
                                   .group = "Edit",
                                   .menu_reason = [](const App& app) -> std::optional<std::string> {
                                     ++app.menu_reason_calls;
                                     if (!app.on_layout) return "Only on the Layout workspace";
                                     return std::nullopt;
                                   },
                                   .typing_blocks = true}
                      .act(record));
  // Has two sources of a reason: needs_piece, which goes quiet once a piece is selected, and a
  // menu reason that is given whatever the state. Their separate counters show which was asked.
  specs.push_back(CommandSpec<App>{.id = "cut.send",
                                   .label = "Send cut",
                                   .group = "Cut",
                                   .enabled = needs_piece,
                                   .menu_reason = [](const App& app) -> std::optional<std::string> {
                                     ++app.menu_reason_calls;
                                     return "Choose a cutter first";
                                   },
                                   .effect = Effect::Machine}
                      .act(record));
  // Reports its failure as a return value and leaves the App untouched, so act_calls does not show
  // that it ran.
  specs.push_back(CommandSpec<App>{.id = "edit.offline",
                                   .label = "Send to cutter",
                                   .group = "Cut",
                                   .effect = Effect::Machine}
                      .act([](App&, const Call&) -> ActResult { return Failure{"the cutter is offline"}; }));
  // Fails by throwing, the counterpart of edit.offline. The Error carries two messages, the step
  // being attempted and then the cause.
  specs.push_back(CommandSpec<App>{.id = "edit.throws", .label = "Reload printer", .group = "Edit"}.act(
      [](App&) { throw vask_base::Error(std::vector<std::string>{"reading printer config p.toml", "No such file or directory (os error 2)"}); }));
  // The one entry without a call to act, so it has a label and a group but no action set.
  specs.push_back(CommandSpec<App>{.id = "edit.unwired", .label = "Nothing", .group = "Edit"});
  // Quit has a chord and the update check below has none, though both use the same recording
  // action.
  specs.push_back(CommandSpec<App>{.id = "app.quit", .label = "Quit", .group = "App", .chords = {"Cmd+Q"}}.act(record));
  specs.push_back(
      CommandSpec<App>{.id = "app.check_updates", .label = "Check for Updates\u2026", .group = "App"}.act(record));
  // The specs are moved in, in the order of the calls above, so the local vector must not be used
  // after this.
  return registry::Registry<App>(std::move(specs));
}

}  // namespace vask_commands::testing
