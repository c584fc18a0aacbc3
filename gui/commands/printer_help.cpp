// gui/commands/printer_help.cpp: the Printer and Help commands.

#include "gui/app/app.hpp"
#include "gui/commands/groups.hpp"
#include "gui/updater/updater.hpp"

namespace corvel_gui::commands {

namespace reg = vask_commands::registry;
using vask_base::Node;

namespace {

// A command that opens a window or sheet: only the window's own calls run it.
template <class F>
reg::CommandSpec<app::App>::Action for_window(F f) {
  // The window check comes before f, so a refused call leaves the App as it was. f returns
  // nothing: once it has run, the command reports success with an empty Node, and a problem met
  // inside f has to be shown by the App itself.
  return [f = std::move(f)](app::App& a, const reg::Call& call) -> reg::ActResult {
    if (auto refused = window_only(call)) return reg::Failure{*refused};
    f(a);
    return Node();
  };
}

}  // namespace

// Both flags are cleared together, and the tests check the two of them after setup and
// calibration. A command that clears just one leaves the App half believing that Preferences is
// open.
void close_preferences(app::App& a) {
  a.prefs_state.open = false;
  a.prefs_open = false;
}

// The order of the push_back calls is the order in the table. records_test.cpp compares these four
// records field by field and by position, so a new, moved or reworded command needs the same
// change there.
void add_printer(std::vector<Spec>& specs) {
  specs.push_back(Spec{
      .id = "printer.setup",
      .label = "Printer setup…",
      .help = "Choose a printer pack, the film and where jobs go.",
      .icon = "printer",
      .group = "Printer",
      .words = {"pack", "setup"},
      .action = for_window([](app::App& a) {
        // Preferences goes first, since the setup sheet opens in its place.
        close_preferences(a);
        a.open_setup(false);
      }),
      .effect = reg::Effect::View,
  });
  specs.push_back(Spec{
      .id = "printer.calibrate",
      .label = "Calibrate…",
      .help = "The calibration steps still open for this printer and film.",
      .group = "Printer",
      .words = {"calibration", "unverified", "wizard"},
      .enabled = [](const app::App& a) -> std::optional<std::string> {
        // A returned text is the reason the command can't run, and nullopt lets it run. The caller
        // adds its own words in front: the tests expect "it can't run now: Choose a printer
        // first".
        if (!a.printer_path) return "Choose a printer first";
        return std::nullopt;
      },
      .action = for_window([](app::App& a) {
        close_preferences(a);
        // The steps are loaded into a local state that then replaces a.wizard whole. Nothing from
        // an earlier wizard is carried over, and if loading throws, a.wizard still holds what it
        // had.
        setup::WizardState fresh;
        a.reload_steps(fresh);
        a.wizard = std::move(fresh);
      }),
      .effect = reg::Effect::View,
  });
  specs.push_back(Spec{
      .id = "media.save_preset",
      .label = "Save media preset as…",
      .help = "Keep the inspector's media settings as a new preset.",
      .icon = "save",
      .group = "Printer",
      .action = for_window([](app::App& a) { a.save_preset(); }),
      .effect = reg::Effect::Record,
  });
  // This one is built with act and not for_window, so a script can run it too. A preset that can't
  // be read is no refusal: the command still succeeds, the inspector's edits stay, and the message
  // lands in a.problem.
  specs.push_back(Spec{
      .id = "media.reload",
      .label = "Reload the media preset",
      .help = "Read the media preset again, dropping the inspector's unsaved edits.",
      .icon = "refresh",
      .group = "Printer",
      .enabled = [](const app::App& a) -> std::optional<std::string> {
        if (!a.media_path) return "No media preset is chosen";
        return std::nullopt;
      },
      .effect = reg::Effect::Edit,
  }.act([](app::App& a) { a.load_media(); }));
}

void add_help(std::vector<Spec>& specs) {
  specs.push_back(Spec{
      .id = "help.about",
      .label = "About Tavelon",
      .help = "The version, the site, support and a support bundle.",
      .icon = "info",
      .group = "Help",
      .words = {"version", "support", "help"},
      .action = for_window([](app::App& a) { a.about_open = true; }),
      .effect = reg::Effect::View,
  });
  specs.push_back(Spec{
      .id = "help.support_bundle",
      .label = "Save a support bundle…",
      .help = "Save the logs, settings and (if ticked in About) recent artwork in a file to send with a question.",
      .icon = "support",
      .group = "Help",
      .action = for_window([](app::App& a) { a.save_support_bundle(); }),
      .effect = reg::Effect::Record,
  });
  // Unlike the printer commands above, this leaves Preferences open: the tests expect both it and
  // the updates window to be open afterwards.
  specs.push_back(Spec{
      .id = "app.check_updates",
      .label = "Check for updates…",
      .help = "Look for a newer version now, whether or not automatic checks are on.",
      .icon = "update",
      .group = "Help",
      .action = for_window([](app::App& a) { a.check_updates(); }),
      .effect = reg::Effect::View,
  });
  specs.push_back(Spec{
      .id = "app.updates",
      .label = "Updates…",
      .help = "What's new, the download and the update settings.",
      .icon = "prefs_updates",
      .group = "Help",
      .action = for_window([](app::App& a) { a.updates_open = true; }),
      .effect = reg::Effect::View,
  });
  specs.push_back(Spec{
      .id = "app.preferences",
      .label = "Preferences…",
      .help = "Tavelon's settings: the look, the printer and media, the keys, hot folders and updates.",
      .icon = "settings",
      .group = "Help",
      .chords = {"Cmd+Comma"},
      .words = {"settings", "options"},
      .action = for_window([](app::App& a) { a.open_preferences(a.ui(), std::nullopt); }),
      .effect = reg::Effect::View,
  });
  // With palette false the search doesn't list the command that opens it. The tests check that
  // this is the one bare command left out of the search rows.
  specs.push_back(Spec{
      .id = "app.command_search",
      .label = "Search commands…",
      .help = "Find any command by its name and run it.",
      .icon = "search",
      .group = "Help",
      .chords = {"Cmd+K"},
      .action = for_window([](app::App& a) {
        // Each field that belongs to one search is reset, so a query, selection or notice from
        // last time doesn't show again. The recent list is left alone on purpose, as it has to
        // outlive the reset; a new per-search field needs its own line here.
        auto& s = a.command_search;
        s.open = true;
        s.focus_query = true;
        s.query.clear();
        s.selected = 0;
        s.notice.reset();
        s.opened_frame = vask_ui::command_search::kUnset;
      }),
      .palette = false,
      .effect = reg::Effect::View,
  });
  // The table ends with this record, and a test checks that. It opens nothing, so a script may run
  // it as well as the window; the enabled check refuses it while a.problem is empty.
  specs.push_back(Spec{
      .id = "app.dismiss",
      .label = "Dismiss the message",
      .help = "Clear the message in the strip.",
      .group = "Help",
      .enabled = [](const app::App& a) -> std::optional<std::string> {
        if (!a.problem) return "No message to dismiss";
        return std::nullopt;
      },
      .effect = reg::Effect::View,
  }.act([](app::App& a) { a.problem.reset(); }));
}

}  // namespace corvel_gui::commands
