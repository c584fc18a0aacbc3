/*
 * Brings the application's state up and takes it down. At start it chooses the printer, media
 * preset, look and output folder from the saved record and the environment, loads them, and leaves
 * the opening of files to the first frame. The loaders mark the engine stale, and engine()
 * rebuilds it when next asked. Loading errors are caught and become text in `problem`, so the
 * window still opens with a bad file. The setup sheet and the wizard read the same paths, and the
 * cutter, which holds either a configuration or the reason there is none. At exit the workers are
 * joined before anything else happens.
 */
#include "gui/app/app.hpp"

#include "gui/updater/updater.hpp"
#include "core/packs/packs.hpp"
#include "gui/theme/theme.hpp"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "core/cutter/wizard/wizard.hpp"
#include "core/jobs/commit.hpp"
#include "core/packs/overrides.hpp"
#include "core/wizard/steps.hpp"
#include "gui/app/rules.hpp"
#include "gui/commands/catalogue.hpp"
#include "gui/kit/icons.hpp"
#include "gui/kit/themes.hpp"
#include "gui/theme/theme.hpp"
#include "vask/base/error.hpp"
#include "vask/base/warnings.hpp"
#include "vask/look/icons.hpp"
#include "vask/look/install.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/product/text.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/workflow/driver.hpp"
#include "vask/workflow/window_platform.hpp"
#include "gui/workflow/setup.hpp"

namespace corvel_gui::app {

namespace fs = std::filesystem;
using corvel_core::config::MediaPreset;
using corvel_core::config::PrinterConfig;
using corvel_core::cutter::config::CutterConfig;
using corvel_core::pipeline::Engine;

namespace {

// The error_code overload doesn't throw for a path that can't be examined, such as one in a closed
// folder; it counts as missing.
bool exists_at(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Without a data folder the application still runs: callers take the empty value as having no
// files of the user's own.
std::optional<fs::path> user_data_folder() {
  try {
    return vask_product::tavelon().data_dir();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// With no folder or an unreadable record the result is empty, so the wizard shows the marked items
// as open instead of failing.
corvel_core::packs::Overrides overrides_for(const std::optional<fs::path>& folder, const fs::path& printer) {
  if (!folder) return {};
  try {
    return corvel_core::packs::Overrides::load_in(*folder, printer);
  } catch (const std::exception&) {
    return {};  // unreadable answers verify nothing
  }
}

// Compares whole path components, so "/data/packs2" isn't inside "/data/packs" as a text prefix
// would have it. weakly_canonical resolves links and ".." and accepts a file that doesn't exist
// yet, which a save dialog may return. The folder counts as inside itself.
bool inside(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  const fs::path f = fs::weakly_canonical(fs::absolute(file, ec), ec);
  const fs::path d = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  // An empty folder path has no components to disagree with, so without this test the loop would
  // accept any file.
  if (d.empty()) return false;
  auto fi = f.begin();
  for (auto di = d.begin(); di != d.end(); ++di, ++fi) {
    if (di->empty()) continue;  // a trailing separator
    if (fi == f.end() || *fi != *di) return false;
  }
  return true;
}


}  // namespace

// Errors of other types have no display() and give just their what() text.
std::string chain(const std::exception& e) {
  if (const auto* v = dynamic_cast<const vask_base::Error*>(&e)) return v->display();
  return e.what();
}

corvel_core::layout::Layout default_sheet() {
  corvel_core::layout::Layout l;
  l.name = "gang";
  l.sheet_width_mm = 580;
  // No length is chosen here: load_printer nests the sheet or fits its length once a printer is
  // loaded, and replaces the width, gap and margins with the roll's.
  l.sheet_length_mm = 0;
  l.gap_mm = 4;
  l.margin_top_mm = 10;
  l.margin_bottom_mm = 10;
  return l;
}

App::App(vask_toolkit::Context& ctx, Hooks hooks, StartInput input)
    : App(ctx, read_saved(ctx.persisted(kSavedKey).value_or("")), std::move(hooks), std::move(input)) {}

// The context is kept as a pointer for ui(), so it has to outlive the App.
App::App(vask_toolkit::Context& ctx, const Saved& saved, Hooks hooks, StartInput input)
    : hooks_(std::move(hooks)), ctx_(&ctx) {
  // Set before start, whose loaders write their warnings through it; calling an empty
  // std::function would throw.
  log = [](std::string_view line) { vask_product::tavelon().log(line); };
  start(ctx, saved, input);
}

// Repeats the wait for an App that is destroyed without on_exit.
App::~App() { on_exit_workers(); }

bool App::scripted() const { return workflow != nullptr || scripted_run_; }

// The order matters. The folders and lists come first because choose_start picks from them, and
// load_printer needs data_home, user_folder and a layout to write the roll's sizes into. Sheets
// open after both loaders, since they look up the chosen paths and the loaded cutter.
void App::start(vask_toolkit::Context& ctx, const Saved& saved, const StartInput& input) {
  const Env& env = input.env;
  ui_zoom = ctx.zoom_factor();  // kept by the toolkit's store from the last run
  theme::install(ctx);
  layout = default_sheet();
  data_home = corvel_core::paths::home();
  user_folder = user_data_folder();
  printers = corvel_core::paths::list_configs("printers");
  media_list = media_presets(user_folder);

  StartFacts facts;
  facts.printers = printers;
  facts.media = media_list;
  facts.exists = exists_at;
  facts.is_builtin = [](std::string_view id) { return kit::themes().file(id) != nullptr; };
  facts.default_out = [] { return corvel_core::paths::default_output_dir(); };
  const StartChoice choice = choose_start(env, saved, facts);
  look = choice.look;
  theme::apply_look(ctx, look);
  const prefs::NavChoice nav = prefs::NavChoice::of(saved);
  nav_wheel = nav.wheel;
  nav_zoom_direction = nav.zoom_direction;
  nav_zoom_speed = nav.zoom_speed;
  navigation = nav.navigation();
  printer_path = choice.printer;
  media_path = choice.media;
  out_dir = choice.out_dir;
  // A job a producer died committing into the folder is finished or undone before it is shown.
  corvel_core::jobs::finish_commits(out_dir);
  queue_read_at = std::chrono::steady_clock::now() - std::chrono::seconds(60);  // the first frame reads the queue

  backdrop = saved.backdrop.value_or(kBackdrop);
  system_title_bar = saved.system_title_bar;
  shortcut_text = saved.shortcut_keys.value_or("");
  scripted_run_ = env("CORVEL_GUI_SCRIPT").has_value();
  if (auto shot = env("CORVEL_GUI_SCREENSHOT")) screenshot = fs::path(*shot);
  // Made first because the workflow is handed a reference to it.
  platform_ = std::make_unique<vask_workflow::WindowPlatform>(ctx);
  workflow = corvel_gui::workflow::from_env(ctx, env, *this, *platform_);

  if (hooks_.make_updater) {
    updater = hooks_.make_updater();
    updater->set_repaint([&ctx](double seconds) { ctx.request_repaint_after(seconds); });
    updater->installed_packs = [] {
      auto installed = corvel_core::packs::Installed::current();
      return std::pair{std::move(installed.versions), std::move(installed.cutter_packs)};
    };
  }

  // Reads shortcut_text, so it has to follow the copy from the record above.
  load_keymap();
  load_printer();
  load_media();
  if (choice.setup != SetupOpen::No) open_setup(choice.setup == SetupOpen::FirstRun);

  // A value that isn't valid UTF-8 is treated as unset. CORVEL_GUI_LAYOUT is read through env
  // directly, so a layout's file name may hold other bytes.
  auto text = [&](const char* name) -> std::optional<std::string> {
    auto v = env(name);
    if (v && !vask_product::text::valid_utf8(*v)) return std::nullopt;
    return v;
  };
  if (env("CORVEL_GUI_WIZARD")) open_wizard();
  deferred.prefs_page = text("CORVEL_GUI_PREFS");
  if (auto q = text("CORVEL_GUI_SEARCH")) {
    command_search = {};
    command_search.open = true;
    command_search.focus_query = true;
    command_search.query = *q;
  }
  if (auto l = env("CORVEL_GUI_LAYOUT")) deferred.layout = fs::path(*l);
  if (auto i = select_index(text("CORVEL_GUI_SELECT"), layout.placements.size())) canvas.selection = i;
  deferred.select = text("CORVEL_GUI_SELECT");  // again once the start layout is open
  tab = tab_named(text("CORVEL_GUI_TAB"));
  // Stored before the command line is looked at, because a PRN given there moves `tab` on to
  // Inspect.
  deferred.entered = tab;
  deferred.rip = env("CORVEL_GUI_RIP").has_value();
  if (auto p = text("CORVEL_GUI_PRN")) deferred.prn = fs::path(*p);

  const Arguments args = arguments(input.args, regular_file);
  for (const Opening& o : args.open)
    if (o.kind == Opening::Kind::Prn) tab = Tab::Inspect;
  deferred.open = args.open;
  deferred.artwork = args.artwork;
  // A path given that names no file is said, not dropped.
  std::vector<std::string> skipped;
  for (const fs::path& p : args.skipped) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    // An error code takes precedence over the file type, so a path that couldn't be examined gives
    // the system's own reason.
    std::string why = ec ? ec.message()
                      : st.type() == fs::file_type::not_found ? "No such file or directory"
                      : st.type() == fs::file_type::directory ? "it is a folder, not a file"
                                                               : "it isn't a regular file";
    skipped.push_back(fmt::format("Could not open {}: {}", p.string(), why));
  }
  // One message stands as it is; several are joined into one line as sentences, as in "Could not
  // open a: it is a folder, not a file. Could not open b: No such file or directory."
  if (skipped.size() == 1) {
    problem = skipped.front();
  } else if (!skipped.empty()) {
    std::string all;
    for (const std::string& line : skipped) all += (all.empty() ? "" : " ") + line + ".";
    problem = std::move(all);
  }
}

// Three warnings give three log lines and the status "Warning: <the last> (and 2 more in the
// log)". With none, the status line stays as it was.
void App::show_warnings(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) log("warning: " + t);
  if (texts.empty()) return;
  status = "Warning: " + texts.back();
  if (texts.size() > 1) status += fmt::format(" (and {} more in the log)", texts.size() - 1);
}

// The old printer is dropped before the new one is read, so a failed load leaves no printer.
// load_media differs: there the earlier preset stays in use.
void App::load_printer() {
  const vask_base::WarningList warnings;
  cut.filters.reset();
  printer.reset();
  cutter = std::string("no printer");
  if (printer_path) {
    try {
      PrinterConfig loaded = corvel_core::packs::load_printer(*printer_path);
      // A cutter that fails to load doesn't cost the printer: the inner catch stores the reason in
      // `cutter` in place of a configuration, and loading goes on.
      try {
        cutter = std::make_shared<const CutterConfig>(loaded.cutter_in(data_home, user_folder));
      } catch (const std::exception& e) {
        cutter = chain(e);
        problem = "Could not load the printer's cutter: " + chain(e);
      }
      // The sheet takes its sizes from the roll before the nesting or length fitting below, which
      // depend on them.
      layout.sheet_width_mm = loaded.roll.printable_width_mm;
      // Below 0 they count as 0, as the nesting takes them.
      layout.margin_top_mm = std::max(0.0, loaded.roll.margin_top_mm);
      layout.margin_bottom_mm = std::max(0.0, loaded.roll.margin_bottom_mm);
      layout.gap_mm = std::max(0.0, loaded.roll.item_gap_mm);
      cut_room = 0;
      printer = std::move(loaded);
      // With automatic nesting the pieces are placed again for the new width; a sheet placed by
      // hand keeps its positions and just has its length fitted.
      if (auto_nest)
        renest();
      else
        layout.fit_length();
    } catch (const std::exception& e) {
      problem = "Could not load the printer: " + chain(e);
    }
  }
  engine_stale = true;
  canvas.fit_requested = true;  // another roll: the sheet is fitted into view again
  // Comes after the load because it counts the printer's items only when `printer` is set.
  refresh_pending();
  show_warnings(warnings.texts());
}

void App::load_media() {
  const vask_base::WarningList warnings;
  if (media_path) {
    try {
      // The assignment happens only if the load returns, so after a failure `media` and
      // `media_file` still describe the earlier preset, while `media_path` names the file that
      // failed. With a printer chosen, the preset is loaded in relation to that printer's file.
      media = printer_path ? corvel_core::packs::load_media(*media_path, *printer_path) : MediaPreset::load(*media_path);
      media_file = media_path;
    } catch (const std::exception& e) {
      problem = "Could not load the media preset: " + chain(e);
    }
  }
  engine_stale = true;
  // Asks for a new proof, which the frame loop renders after its delay.
  changed_at = std::chrono::steady_clock::now();
  refresh_pending();
  show_warnings(warnings.texts());
}

// Returns null without a printer or when the settings are refused. Callers share ownership, so a
// job can hold its engine while a later change replaces the cached one.
std::shared_ptr<const Engine> App::engine() {
  if (engine_stale) {
    // Cleared before the attempt, so settings that fail are not tried again at each call; the next
    // load sets it again.
    engine_stale = false;
    engine_cache.reset();
    if (printer) {
      try {
        engine_cache = std::make_shared<const Engine>(Engine::with_cutter(*printer, media, cutter));
        // The engine is built even when `cutter` holds an error text, and the reason is then put
        // back on the problem line instead of the line being cleared.
        if (const auto* why = std::get_if<std::string>(&cutter)) {
          problem = "Could not load the printer's cutter: " + *why;
        } else {
          problem.reset();
        }
      } catch (const std::exception& e) {
        problem = "These settings can't be used: " + chain(e);
      }
    }
  }
  return engine_cache;
}

std::string App::key_hint(std::string_view id) const {
  const auto c = keymap.shortcut(id);
  return c ? "  (" + c->display(!kMacHost) + ")" : std::string();
}

// Starts from the registry's defaults each time, so a change removed from shortcut_text falls back
// to its default chord.
void App::load_keymap() {
  vask_commands::keymap::Keymap k = commands::REGISTRY().keymap();
  if (!shortcut_text.empty()) (void)k.load(shortcut_text, !kMacHost);  // bad entries are left out, unreported
  keymap = std::move(k);
}

// The counterpart of what start reads: a field added to the record needs a line in both. ui_zoom
// is absent because the toolkit's own store keeps it.
Saved App::saved(bool dark) const {
  Saved s;
  s.out_dir = out_dir;
  s.printer = printer_path;
  s.media = media_path;
  s.backdrop = backdrop;
  prefs::store_look(s, look, dark);
  prefs::NavChoice{nav_zoom_speed, nav_wheel, nav_zoom_direction}.store(s);
  // The keymap's own text of the changes: a stored "{}" or unreadable text is no change.
  if (std::string changes = keymap.saved(); !changes.empty()) s.shortcut_keys = std::move(changes);
  s.system_title_bar = system_title_bar;
  return s;
}

void App::save(vask_toolkit::Context& ctx) const {
  ctx.set_persisted(kSavedKey, write_saved(saved(ctx.theme() == vask_toolkit::Theme::Dark)));
}

void App::on_exit_workers() {
  // Both finish what they are on: the hot folder its job, the RIP its clean-up of the
  // half-written files. Waiting for them here is what keeps those files from being left.
  if (hot_stop) hot_stop->store(true);
  // The stop flag is set before this join, or the wait would last as long as the hot folders keep
  // running.
  if (hot_runner && hot_runner->joinable()) hot_runner->join();
  hot_runner.reset();
  hot_stop.reset();
  hot_line.clear();
  if (rip_task) {
    // Cancelling first lets the RIP end early; the join then covers its clean-up.
    rip_task->request_cancel();
    rip_task->join();
    rip_task.reset();
  }
  // A chart being written is let finish, so its part file is renamed or removed.
  if (chart_task) chart_task->join();
  chart_task.reset();
  // Requests still waiting are dropped, while a proof or decode already running is not cancelled
  // but waited for.
  proof_next.reset();
  prn_next.reset();
  if (proof_task) proof_task->join();
  if (prn_task) prn_task->join();
}

void App::on_exit() {
  on_exit_workers();
  install_on_quit();
  if (workflow) {
    // Moved out first, so `workflow` is already empty while the script is told of the exit.
    std::unique_ptr<vask_workflow::driver::Workflow> w = std::move(workflow);
    w->on_exit();
    echo(*w);  // what the report gained since the last frame, and its end
    // _Exit ends the process at once, without destructors or atexit handlers, so whatever must
    // happen at exit has to stand above this line. Status 3 tells the caller that the script
    // didn't pass.
    if (w->outcome() != vask_workflow::driver::Outcome::Passed) std::_Exit(3);
  }
}

// Preselects the pack and media in use by comparing paths; where nothing matches, the rows keep
// the initial values of SetupState.
void App::open_setup(bool first_run) {
  setup::SetupState s;
  if (data_home) s.packs = corvel_core::packs::list_packs_in(*data_home);
  if (printer_path) {
    for (size_t i = 0; i < s.packs.size(); ++i) {
      if (same_path(s.packs[i].printer_path, *printer_path)) {
        s.pack_row = i;
        break;
      }
    }
  }
  // The row can lie outside the list, for instance when no packs were found, and would then index
  // past its end.
  if (media_path && s.pack_row < s.packs.size()) {
    const auto& m = s.packs[s.pack_row].media_paths;
    for (size_t i = 0; i < m.size(); ++i) {
      if (same_path(m[i], *media_path)) {
        s.media_row = i;
        break;
      }
    }
  }
  s.out_dir = out_dir.native();  // its own bytes: a name that isn't UTF-8 is shown, not changed
  s.first_run = first_run;
  setup = std::move(s);
}

void App::open_wizard() {
  setup::WizardState w;
  reload_steps(w);
  wizard = std::move(w);
}

// Rebuilds the list from the files and the stored answers, then appends the cutter's own steps.
// The new list is made in a local and moved in when complete, so an error leaves the old steps
// with a message beside them.
void App::reload_steps(setup::WizardState& w) {
  if (!printer_path || !media_path) {
    w.steps.clear();
    w.current = 0;
    return;
  }
  std::vector<corvel_core::wizard::Step> steps;
  bool built = true;
  try {
    steps = corvel_core::wizard::steps(*printer_path, *media_path, overrides_for(user_folder, *printer_path));
  } catch (const std::exception& e) {
    // The old list stays whole: appending the cutter's steps to it again would repeat them.
    w.message = setup::WizardMessage{chain(e), false};
    built = false;
  }
  const auto* cut = std::get_if<std::shared_ptr<const CutterConfig>>(&cutter);
  // Cutter steps need a loaded printer that uses the default cutter, and a real configuration:
  // `cutter` may hold an error text, for which get_if gives null.
  if (built && printer && printer->default_cutter && cut && *cut) {
    const std::string& id = (*cut)->caps.id;
    const std::set<std::string> open = corvel_core::cutter::wizard::pending_in(id, data_home, user_folder);
    const auto progress = user_folder ? corvel_core::cutter::wizard::CutterProgress::load_in(*user_folder, id)
                                      : corvel_core::cutter::wizard::CutterProgress{};
    for (auto& s : corvel_core::cutter::wizard::steps(**cut, open, progress.verified)) steps.push_back(std::move(s));
  }
  // The position is then clamped to the list: at step index 4 with three steps left, it becomes 2.
  if (built) w.steps = std::move(steps);
  // Also after a failed rebuild: an answer may have moved the step shown past the list.
  w.current = w.steps.empty() ? 0 : std::min(w.current, w.steps.size() - 1);
  prime_step(w);
}

// Resets the inputs to suit the current step. Numbers get one entry per field in field order, so a
// step with fields 720, 1440 and 4 starts with those three. The channel order starts as the
// identity, 0 to 4 for five channels, and is empty without a printer.
void App::prime_step(setup::WizardState& w) const {
  w.after_file.reset();
  // Covers the empty list, where `current` is 0 and there is no step to read.
  if (w.current >= w.steps.size()) return;
  w.numbers.clear();
  if (const auto* n = std::get_if<corvel_core::wizard::Numbers>(&w.steps[w.current].input))
    for (const auto& f : n->fields) w.numbers.push_back(f.value);
  w.order.resize(printer ? printer->channels.size() : 0);
  std::iota(w.order.begin(), w.order.end(), size_t{0});
  w.file.clear();
}

void App::open_cutter_wizard() {
  setup::WizardState w;
  if (wizard) {
    // An open wizard keeps its state; the moved-from value is replaced at the end of this method.
    w = std::move(*wizard);
  } else {
    reload_steps(w);
  }
  const auto it = std::find_if(w.steps.begin(), w.steps.end(),
                               [](const auto& s) { return setup::cutter_step(s.tag); });
  if (it != w.steps.end()) {
    w.current = static_cast<size_t>(it - w.steps.begin());
    // Needed again after the jump: the inputs were prepared for the step shown before, whose
    // fields may differ in number.
    prime_step(w);
  } else if (printer && !printer->default_cutter) {
    w.message = setup::WizardMessage{"The printer's own [cut] cutter: its marks are step P16.", true};
  } else {
    w.message = setup::WizardMessage{"The cutter has nothing left to calibrate.", true};
  }
  wizard = std::move(w);
}

void App::refresh_pending() {
  // Only files in use count: a chosen printer file that didn't load has nothing open (there is
  // no printer to calibrate), and a media file that didn't load left the earlier preset in use.
  pending = open_items(printer ? printer_path : std::nullopt, media_file, user_folder);
}

// Asks for a file and does the saving in the callback. `media` and the paths change after the
// write has succeeded, so a refused or failed save leaves the preset in use as it was.
void App::save_preset() {
  kit::FileQuestion q;
  q.save = true;
  q.title = "Save media preset";
  q.filters = {{"Media preset", {"toml"}}};
  // The user's own presets go in their own media folder, which the Media list reads.
  if (const auto own = user_media_folder(user_folder)) {
    std::error_code ec;
    fs::create_directories(*own, ec);
    // The folder is offered only if it exists or could be made; otherwise the dialog starts beside
    // the current preset.
    if (!ec) q.start_dir = *own;
  }
  if (!q.start_dir && media_path) q.start_dir = media_path->parent_path();
  dialogs.ask(std::move(q), scripted(), [this](const fs::path& chosen) {
    const std::string file = vask_product::text::utf8_lossy(chosen.filename().native());
    // A shipped file is never written over, and no preset of the user's takes a shipped
    // one's name (the list would show two of one name).
    bool shipped = data_home && inside(chosen, *data_home) && fs::exists(chosen);
    // Compares file names alone, so a shipped preset's name is refused in other folders too.
    for (const auto& e : corvel_core::paths::list_configs("media")) shipped = shipped || e.path.filename() == chosen.filename();
    if (shipped) {
      problem = fmt::format("Could not save the preset: {} is a shipped preset; choose another name", file);
      return;
    }
    MediaPreset copy = media;
    copy.name = vask_product::text::utf8_lossy(chosen.stem().native());
    // The preset's name comes from the file: "my-film_matte.toml" becomes "my film matte".
    std::replace_if(copy.name.begin(), copy.name.end(), [](char c) { return c == '-' || c == '_'; }, ' ');
    try {
      vask_product::write_atomic(chosen, copy.serialize());
    } catch (const std::exception& e) {
      problem = "Could not save the preset: " + chain(e);
      return;
    }
    status = fmt::format("Saved preset {}", file);
    media_list = media_presets(user_folder);
    // Saved outside the folders the list reads, it is still offered and chosen.
    const bool listed = std::any_of(media_list.begin(), media_list.end(), [&](const auto& e) { return e.path == chosen; });
    if (!listed) media_list.push_back({vask_product::text::utf8_lossy(chosen.stem().native()), chosen});
    // What was written equals the settings in use apart from the name, so nothing is loaded again:
    // both paths move to the new file and `media` takes its name.
    media_path = chosen;
    media_file = chosen;
    media.name = copy.name;
  });
}

}  // namespace corvel_gui::app
