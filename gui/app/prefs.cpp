// The preferences window's host: what the application lends it each frame, and the changed
// keys carried back into the application.
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "gui/app/app.hpp"
#include "gui/app/rules.hpp"
#include "gui/updater/updater.hpp"
#include "vask/ui/update_facts.hpp"
#include "gui/commands/catalogue.hpp"
#include "gui/kit/themes.hpp"
#include "gui/panels/display.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/theme/theme.hpp"
#include "vask/commands/registry.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/ui/theme_picker.hpp"

namespace corvel_gui::app {

namespace fs = std::filesystem;
namespace tk = vask_toolkit;
namespace up = vask_ui::prefs;
using vask_product::prefs::Value;
using vask_product::prefs::Values;

namespace {

// A missing key and a value that isn't text both read as the empty string, so a caller gets a
// string to use in either case.
std::string text_value(const Values& values, std::string_view key) {
  const Value* v = values.get(key);
  const std::string* s = v ? std::get_if<std::string>(v) : nullptr;
  return s ? *s : std::string();
}

// A number may be held as a double or as an int64_t, so both are tried and the whole number is
// widened. A missing key or another type gives nullopt: apply_prefs then leaves the zoom alone, or
// takes 1 for the zoom speed.
std::optional<double> number_value(const Values& values, std::string_view key) {
  const Value* v = values.get(key);
  if (!v) return std::nullopt;
  if (const auto* d = std::get_if<double>(v)) return *d;
  if (const auto* i = std::get_if<int64_t>(v)) return static_cast<double>(*i);
  return std::nullopt;
}

// Keys are compared whole, so "appearance.theme" doesn't match "appearance.theme_day". One hit is
// enough, which lets apply_prefs run a block once however many of its keys changed.
bool any_of(const std::vector<std::string>& changed, std::initializer_list<std::string_view> keys) {
  for (const std::string& c : changed)
    for (std::string_view k : keys)
      if (c == k) return true;
  return false;
}

}  // namespace

// Under a fixed preference the context's theme says nothing about the system, so the answer is
// true then, even while a light theme shows.
bool system_dark(const tk::Context& ctx) {
  // Only a light appearance the system reports counts as light.
  return !(ctx.theme_preference() == tk::ThemePreference::System && ctx.theme() == tk::Theme::Light);
}

// The count is the size of the app's pending list: 1 gives "1 calibration item still open", 3
// gives "3 calibration items still open".
std::string printer_status(size_t open_items) {
  if (open_items == 0) return "Calibrated: nothing open for this printer and film.";
  return fmt::format("{} calibration item{} still open: RIPs use the printer pack's settings until they're done.",
                     open_items, open_items == 1 ? "" : "s");
}

// The rows own their text. preferences() builds string views over them, so it keeps the returned
// vector until the window is drawn.
std::vector<std::pair<std::string, std::string>> hot_rows(const prefs::HotPage& page) {
  std::vector<std::pair<std::string, std::string>> rows;
  rows.emplace_back("Settings file", page.path ? panels::short_path(*page.path, 48) : std::string("None found"));
  // The variant holds either the reason the settings couldn't be used or the settings themselves.
  // Leaving here with the reason is what keeps the std::get below from throwing.
  if (const auto* why = std::get_if<std::string>(&page.config)) {
    rows.emplace_back("Problem", *why);
    return rows;
  }
  const auto& config = std::get<corvel_core::hotfolder::HotFolderConfig>(page.config);
  // Folders are numbered from 1 for the reader: folders[0] is "Folder 1". Without folders the loop
  // adds nothing and the Output row still follows.
  for (size_t i = 0; i < config.folders.size(); ++i) {
    const auto& f = config.folders[i];
    rows.emplace_back(fmt::format("Folder {}", i + 1),
                      fmt::format("{} → {}, {}, {}", panels::short_path(fs::path(f.path), 32),
                                  prefs::stem(fs::path(f.printer)), prefs::stem(fs::path(f.media)),
                                  f.mode == corvel_core::hotfolder::FolderMode::Gang ? "gang sheets"
                                                                                      : "one sheet a file"));
  }
  rows.emplace_back("Output", panels::short_path(fs::path(config.output_dir), 48));
  return rows;
}

void show_in_folder(const fs::path& path) {
  // Only the variable's presence counts, whatever its value. The path is then printed in place of
  // opening a window, and flushed so that a program reading the output gets it at once.
  if (std::getenv("CORVEL_GUI_NO_REVEAL")) {
    std::fputs(fmt::format("reveal: {}\n", path.string()).c_str(), stdout);
    std::fflush(stdout);
    return;
  }
  // The file browser of this desktop, on the folder that holds the path; no shell in between.
  const std::string folder = (fs::is_directory(path) ? path : path.parent_path()).string();
  // argv takes writable char pointers, hence a string of its own for the program's name. Both
  // strings must outlive the spawn call, and the array has to end in a null pointer.
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(folder.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number itself and doesn't promise to set errno, so strerror is
  // given err. The program is looked up on PATH.
  if (const int err = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ); err != 0) {
    std::fputs(fmt::format("could not open the folder: {}\n", std::strerror(err)).c_str(), stderr);
    return;
  }
  // A child that has ended stays a zombie until someone waits for it, and waiting on this thread
  // would hold up the frame. The pid is captured by value because the detached thread can outlive
  // this call.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();  // not waited for, but reaped
}

// The values and the hot-folder page are read only when the window goes from closed to open.
// Called again while it is open, this switches the page at most and keeps the values being edited.
void App::open_preferences(tk::Context& ctx, std::optional<std::string> page) {
  if (!prefs_state.open) {
    prefs_values = prefs::values_of(*this, ctx.zoom_factor());
    hot_page = prefs::HotPage::read();
    if (updater) {
      // The update settings live with the updater; the page starts from them.
      const vask_update::Settings& u = updater->inner.settings;
      for (const auto& [key, on] : {std::pair{"updates.auto_check", u.auto_check},
                                    std::pair{"updates.auto_download", u.auto_download},
                                    std::pair{"updates.install_on_quit", u.install_on_quit}}) {
        // The try is inside the loop so that a throw from set costs one key: the other update
        // settings are still tried.
        try {
          prefs_values->set(prefs::schema(), key, Value(on));
        } catch (const std::exception&) {
        }
      }
    }
  }
  prefs_state.open = true;
  if (page) prefs_state.page = std::move(*page);
  prefs_open = true;
  ctx.request_repaint();
}

// Runs once a frame: gathers what the window shows, draws it, then acts on the response. The host
// and the page facts refer to locals of this method, so those have to stay alive and unmoved until
// up::preferences returns.
void App::preferences(tk::Context& ctx) {
  prefs_open = prefs_state.open;
  if (!prefs_state.open || !prefs_values) return;
  Values& values = *prefs_values;

  // 1. Words, the look of the values and the accents of the theme in force.
  const vask_ui::look::Look shown = vask_ui::look::Look::of(values);
  // When following the system, the theme in force is the night one if the context is dark and the
  // day one otherwise. It decides which accents are offered; a theme without a file leaves the
  // list empty.
  const bool dark_now = ctx.theme() == tk::Theme::Dark;
  const std::string& in_force =
      shown.follow_system ? (dark_now ? shown.theme_night : shown.theme_day) : shown.theme;
  std::vector<vask_ui::theme_picker::AccentChoice> accents;
  if (const auto* file = kit::themes().file(in_force)) accents = vask_ui::theme_picker::AccentChoice::for_theme(*file);

  // 2. The command rows and the update facts.
  const auto rows = commands::REGISTRY().rows(*this, keymap);
  std::optional<vask_ui::sheets::UpdateFacts> update_facts;
  if (updater) update_facts = updater::facts(*updater);

  // 3. The lists the printer and media fields offer.
  prefs::Lists& lists = prefs::LISTS();
  // LISTS() hands out a reference to lists that outlast this call, so they are emptied first;
  // otherwise the entries would pile up frame after frame.
  lists.printers.clear();
  lists.media.clear();
  for (const auto& e : printers)
    lists.printers.emplace_back(panels::config_name(e.path, e.stem, false), e.path.string());
  for (const auto& e : media_list) lists.media.emplace_back(panels::config_name(e.path, e.stem, true), e.path.string());

  // 4. The page facts.
  if (!hot_page) hot_page = prefs::HotPage::read();
  const std::string status = printer_status(pending.size());
  const up::PageButton printer_buttons[] = {
      {"printer.setup", "Printer setup…", "Choose a printer pack, the film and where jobs go.", true},
      {"printer.calibrate", "Calibrate…", "The calibration steps still open for this printer and film.",
       printer.has_value()},
  };
  const up::PageButton output_buttons[] = {
      {"output.show", "Show in folder", "Open the output folder in the file browser.", true}};
  const up::PageButton media_buttons[] = {
      {"media.save_as", "Save preset as…", "Keep the inspector's media settings as a new preset.", true},
      {"media.reload", "Reload the preset", "Drops the inspector's unsaved media edits.", media_path.has_value()},
  };
  // A non-null hot_stop is what counts as running. The Stop or Start button, the status text and
  // the tone all follow from it, so they agree within a frame.
  const bool running = hot_stop != nullptr;
  const bool readable = std::holds_alternative<corvel_core::hotfolder::HotFolderConfig>(hot_page->config);
  std::vector<up::PageButton> hot_buttons;
  if (running) {
    hot_buttons.push_back({"hot.stop", "Stop watching", "Stop the hot folders; a job they're RIPing finishes first.", true});
  } else {
    hot_buttons.push_back({"hot.start", "Start the hot folders",
                           "Only you start the hot folders: what lands in them is RIPed and sent to the output "
                           "folder. An agent never starts them.",
                           readable});
  }
  hot_buttons.push_back(
      {"hot.show_file", "Show hotfolder.toml", "Open its folder in the file browser, to edit it.", hot_page->path.has_value()});
  const auto hot_text = hot_rows(*hot_page);
  std::vector<std::pair<std::string_view, std::string_view>> hot_view(hot_text.begin(), hot_text.end());
  const up::PageFacts facts[] = {
      {.page = "printer", .section = "Printer", .buttons = printer_buttons, .status = status,
       .tone = static_cast<uint8_t>(pending.empty() ? 3 : 1)},
      {.page = "printer", .section = "Output", .buttons = output_buttons},
      {.page = "media",
       .section = "Media",
       .note = "The inspector's media sections edit the preset for the sheet in front; Save preset as… keeps them.",
       .buttons = media_buttons},
      {.page = "hot_folders",
       .section = "Hot folders",
       .rows = hot_view,
       .note = "While they're on, Tavelon RIPs what lands in these folders and writes it to the output folder for "
               "the printer. Only you start and stop them: an agent never does. To change them, edit hotfolder.toml.",
       .buttons = hot_buttons,
       .status = running ? std::string_view(hot_line) : std::string_view("Off: nothing is watched."),
       .tone = static_cast<uint8_t>(running ? 3 : 0)},
  };

  // 5. The window.
  const up::PrefsHost host{.schema = prefs::schema(),
                           .custom_field = prefs::custom,
                           .themes = kit::themes().choices,
                           .accents = accents,
                           .commands = rows,
                           .facts = facts,
                           .updates = update_facts ? &*update_facts : nullptr,
                           .words = {"Tavelon", "RIP", "jobs"},
                           .allow_theme_import = false,
                           .system_dark = system_dark(ctx),
                           .show_opt_in = false,
                           .mac = kMacHost,
                           // The window draws its own frame everywhere: a title-bar switch would do nothing.
                           .frame_choice = false};
  up::PrefsResponse response = up::preferences(ctx, prefs_state, values, host);

  // The output folder's picker answers through the file dialogs, maybe later.
  if (auto start = prefs::take_folder_request()) {
    kit::FileQuestion q{.save = false, .title = "Choose the output folder", .start_dir = *start};
    // The answer may come in a later frame, so the callback captures only this, checks again that
    // the values exist, and uses ui() rather than this frame's context.
    dialogs.ask(std::move(q), workflow != nullptr, [this](const fs::path& picked) {
      if (!prefs_values) return;
      try {
        // This frame's response can't name a key that is set later, so the callback applies it
        // itself, and only when set returns true.
        if (prefs_values->set(prefs::schema(), "printer.output", Value(picked.string())))
          apply_prefs({"printer.output"}, ui());
      } catch (const std::exception&) {
      }
    });
  }

  // 6. The changed keys.
  apply_prefs(response.changed, ctx);

  // 8. The page action.
  if (response.action == up::PageAction::CheckUpdates) {
    up::close(prefs_state);
    act("app.check_updates");
  }

  // 9. A page button.
  if (response.facts_button) {
    const std::string& b = *response.facts_button;
    // These button ids are command ids and pass through unchanged. The two save and show buttons
    // below map to commands with other ids, and hot.show_file is handled here directly.
    if (b == "printer.setup" || b == "printer.calibrate" || b == "hot.start" || b == "hot.stop" ||
        b == "media.reload") {
      act(b);
    } else if (b == "output.show") {
      act("file.show_output");
    } else if (b == "media.save_as") {
      act("media.save_preset");
    } else if (b == "hot.show_file") {
      if (hot_page && hot_page->path) show_in_folder(*hot_page->path);
    }
  }
  // Copied again because drawing the window or the update action above may have closed it since
  // the copy at the top.
  prefs_open = prefs_state.open;
}

// The list only names keys; the new values must already be in prefs_values. The blocks are
// independent, so one call may carry keys from several of them.
void App::apply_prefs(const std::vector<std::string>& changed, tk::Context& ctx) {
  if (!prefs_values || changed.empty()) return;
  const Values& values = *prefs_values;
  if (any_of(changed, {"appearance.follow_system", "appearance.theme", "appearance.theme_day", "appearance.theme_night",
                       "appearance.accent", "appearance.color_vision"})) {
    look = vask_ui::look::Look::of(values);
    theme::apply_look(ctx, look);
  }
  if (any_of(changed, {"appearance.ui_scale"}))
    if (auto scale = number_value(values, "appearance.ui_scale")) {
      // The setting is a percentage: 125 becomes 1.25. The context is given a float, so 110 comes
      // back as about 1.10000002; the tolerance keeps such rounding from counting as a change.
      const double z = *scale / 100;
      if (std::abs(z - ctx.zoom_factor()) > 0.001) {
        ui_zoom = z;
        ctx.set_zoom_factor(static_cast<float>(z));
      }
    }
  if (any_of(changed, {"navigation.wheel", "navigation.zoom_direction", "navigation.zoom_speed"})) {
    // All three settings are read again even if one changed, because navigation is built from them
    // together.
    nav_wheel = prefs::chosen(values, "navigation.wheel", text_value(values, "navigation.wheel"));
    nav_zoom_direction =
        prefs::chosen(values, "navigation.zoom_direction", text_value(values, "navigation.zoom_direction"));
    nav_zoom_speed = prefs::chosen(values, "navigation.zoom_speed", number_value(values, "navigation.zoom_speed").value_or(1));
    navigation = prefs::NavChoice{nav_zoom_speed, nav_wheel, nav_zoom_direction}.navigation();
  }
  if (any_of(changed, {"shortcuts.keys"})) {
    // load_keymap takes no argument, so the text goes into the member before the call.
    shortcut_text = text_value(values, "shortcuts.keys");
    load_keymap();
  }
  if (any_of(changed, {"layout.system_title_bar"})) {
    system_title_bar = prefs::chosen(values, "layout.system_title_bar", values.boolean("layout.system_title_bar"));
  }
  if (updater && any_of(changed, {"updates.auto_check", "updates.auto_download", "updates.install_on_quit"})) {
    const up::UpdateSettings chosen = up::update_settings(values);
    // The braces fill the settings by position: check, download, install on quit.
    updater->inner.settings = {chosen.auto_check, chosen.auto_download, chosen.install_on_quit};
    // The updater keeps its failure for the Updates sheet, which is closed here: the problem
    // line says it.
    if (std::optional<std::string> failed = updater->save_settings()) problem = std::move(failed);
  }
  if (any_of(changed, {"printer.printer"})) {
    const fs::path p(text_value(values, "printer.printer"));
    // The null test comes first, so the path is dereferenced only when there is one. Naming the
    // same printer again doesn't reload it.
    if (!printer_path || !same_path(*printer_path, p)) {
      printer_path = p;
      load_printer();
    }
  }
  if (any_of(changed, {"media.preset"})) {
    const fs::path p(text_value(values, "media.preset"));
    if (!media_path || !same_path(*media_path, p)) {
      media_path = p;
      load_media();
    }
  }
  if (any_of(changed, {"printer.output"})) {
    const fs::path p(text_value(values, "printer.output"));
    if (!same_path(out_dir, p)) {
      out_dir = p;
      job_facts.clear(ctx);  // the old folder's jobs
      // Setting the last read 60 seconds back passes poll_tasks' three-second test, so the next
      // poll reads the new folder's queue.
      queue_read_at = std::chrono::steady_clock::now() - std::chrono::seconds(60);
    }
  }
  if (any_of(changed, {"media.garment"}))
    if (auto rgb = prefs::parse_garment(text_value(values, "media.garment")); rgb && *rgb != backdrop) {
      // Reached only when the colour parses and differs from the current one. Outside the Proof
      // tab it is just stored, and no proof is started.
      backdrop = *rgb;
      if (tab == Tab::Proof) start_proof(ctx);
    }
}

}  // namespace corvel_gui::app
