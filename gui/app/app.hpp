// gui/app/app.hpp: the application's whole state, owned by the UI thread, and its start-up.
//
//   App           built when the window exists: the saved record read (App(ctx, ...)), then
//                 `start` chooses the look, printer, media preset and output folder, loads
//                 them, builds the keymap and acts on the start variables and command line
//     load_printer, load_media   (re)load after printer_path or media_path changed
//     engine      the engine of the current choice, built when first asked after a change
//     load_keymap the default chords with the user's changes on top
//     save        the record written under "corvel-gui" in the window's store
//     on_exit     stops the hot folders and a running RIP and waits for both, then lets a
//                 workflow script know the application quits
//     open_setup, open_wizard, open_cutter_wizard, reload_steps, prime_step, refresh_pending
//                 the printer-setup sheet and the calibration wizard
//     save_preset the media settings as a new preset file chosen in a save dialog
//   open_preferences, preferences, apply_prefs   the preferences window's host (prefs.cpp):
//                 the values made when it opens, the facts of the product's pages, and the
//                 changed keys carried back into the App
//   frame_ui      one frame of the window, step by step (frame.cpp): task results and
//                 timers (poll.cpp), menu picks and chords, drops, the panels (panels.cpp),
//                 the log, undo snapshots, links, the screenshot run
//   raw_input_hook  before each frame (input.cpp): the native menu bar, the scripted menu
//                 opening, the workflow's drive and the native picks; with menu_bar, act,
//                 act_with, pick and key_command, the glue to the command registry
//   own_step      a workflow script's own step, once a frame until it ends (steps.cpp; the
//                 Cut tab's in steps_cut.cpp), with answer, click_name and step_limit
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/config/media.hpp"
#include "core/input/artwork.hpp"
#include "core/input/sizes.hpp"
#include "core/config/printer.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/layout/layout.hpp"
#include "core/paths/paths.hpp"
#include "core/pipeline/engine.hpp"
#include "core/wizard/answers.hpp"
#include "gui/app/choices.hpp"
#include "gui/app/host.hpp"
#include "gui/app/saved.hpp"
#include "gui/canvas/canvas.hpp"
#include "gui/cut/cut.hpp"
#include "gui/kit/file_dialog.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/setup/state.hpp"
#include "gui/theme/theme.hpp"
#include "gui/viewer/viewer.hpp"
#include "gui/workflow/steps.hpp"
#include "vask/canvas/nav.hpp"
#include "gui/tasks/bodies.hpp"
#include "gui/tasks/task.hpp"
#include "gui/views/jobs.hpp"
#include "vask/commands/keymap.hpp"
#include "vask/toolkit/context.hpp"
#include "vask/ui/command_search.hpp"
#include "vask/ui/look.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/workflow/app.hpp"
#include "core/cutter/transport/transport.hpp"
#include "vask/commands/menu.hpp"

namespace vask_workflow {
class WindowPlatform;
namespace driver {
class Workflow;
}
}  // namespace vask_workflow
namespace corvel_gui::updater {
class Updater;
}
namespace vask_update::helper {
struct Apply;
}
namespace vask_update::manifest {
struct Manifest;
}

namespace corvel_gui::app {

inline constexpr uint64_t kScreenshotFrames = 31;
inline constexpr std::array<uint8_t, 3> kBackdrop{25, 25, 25};
inline constexpr std::string_view kStartStatus = "Ready. Add artwork to start a sheet.";
// The leads of the problem lines a later success of the same kind takes away.
inline constexpr std::string_view kRipFailed = "RIP failed: ";
inline constexpr std::string_view kCutDidntGo = "The cut didn't go: ";

struct Hooks {
  std::function<void(const std::vector<std::string>&)> open_links;
  // Takes the window's picture, saves it and ends the program (status 3 when the script
  // did not pass); called once.
  std::function<void(vask_toolkit::Context&, bool passed)> screenshot;
  // The self-updater; none: this App neither checks nor installs.
  std::function<std::unique_ptr<updater::Updater>()> make_updater;
};

// The app bar's update notice: its label, the longer hover text, what a click does.
struct UpdateNotice {
  enum class Click { Restart, Download, Updates, Link };
  std::string text;
  std::string hover;
  Click click = Click::Updates;
  std::string link;  // for Click::Link
  bool warning = false;
};

struct StartInput {
  Env env = process_env();
  std::vector<std::string> args;  // without the program's own path
};

inline constexpr size_t kUndoDepth = 200;
inline constexpr uint32_t kThumbSide = 512;
// A PNG of more pixels than this has its thumbnail made on a worker (a whole decode of it
// would hold the window for more than a frame's worth of time).
inline constexpr uint64_t kThumbInBackgroundPixels = 8'000'000;
inline constexpr double kThumbDpi = 96;
inline constexpr uint32_t kProofMaxSide = 4000;

// The sheets behind undo and redo, and the last one recorded with its compact text.
struct History {
  std::deque<corvel_core::layout::Layout> undo;  // oldest first
  std::vector<corvel_core::layout::Layout> redo;  // most recent last
  std::optional<std::pair<corvel_core::layout::Layout, std::string>> last;
};

// A proof asked for while one renders: the sheet and options it will be drawn from.
struct ProofRequest {
  std::shared_ptr<const corvel_core::pipeline::Engine> engine;
  corvel_core::layout::Layout layout;
  corvel_core::proof::ProofOptions options;
};

class App : public vask_workflow::App {
 public:
  App(vask_toolkit::Context& ctx, Hooks hooks, StartInput input);
  // The record and the environment given; what the creation reads from the store.
  App(vask_toolkit::Context& ctx, const Saved& saved, Hooks hooks, StartInput input);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  void frame_ui(vask_toolkit::Context& ctx);
  uint64_t frames() const { return frames_; }

  void load_printer();
  void load_media();
  std::shared_ptr<const corvel_core::pipeline::Engine> engine();
  void load_keymap();

  Saved saved(bool dark) const;
  void save(vask_toolkit::Context& ctx) const;
  void on_exit();

  void open_setup(bool first_run);
  void open_wizard();
  void open_cutter_wizard();
  void reload_steps(setup::WizardState& wizard);
  void prime_step(setup::WizardState& wizard) const;
  void refresh_pending();
  // Warnings from loading the files in use (unknown keys, clamped values): each to the log,
  // the last on the status line.
  void show_warnings(const std::vector<std::string>& texts);
  void save_preset();
  // The sheets of step 12 (gui/setup/sheets.cpp): each draws while its state exists and acts
  // on what it was answered.
  void setup_dialog(vask_toolkit::Context& ctx);
  void wizard_dialog(vask_toolkit::Context& ctx);
  // The wizard's answer for its current step; only with a printer and a preset chosen.
  void apply_answer(setup::WizardState& w, const corvel_core::wizard::Answer& answer);
  // A printer chart written into "charts" under the output folder in the background; the
  // refusal's text while a RIP or another chart runs.
  std::optional<std::string> start_chart_save(const std::string& chart, vask_toolkit::Context& ctx);
  // The finished chart's outcome into the wizard's message; false when none finished.
  bool take_chart_save();

  // Documents on the sheet
  void add_files(const std::vector<std::filesystem::path>& paths, vask_toolkit::Context& ctx);
  void pick_artwork(vask_toolkit::Context& ctx);
  void load_thumb(const corvel_core::layout::JobItem& item, vask_toolkit::Context& ctx);
  // The thumbnails finished on workers become textures.
  void take_thumbs(vask_toolkit::Context& ctx);
  bool open_layout(const std::filesystem::path& path, vask_toolkit::Context& ctx);  // true: the sheet was replaced
  void set_layout(corvel_core::layout::Layout next, vask_toolkit::Context& ctx);
  void save_layout();
  bool reopen_job(const std::filesystem::path& sidecar, vask_toolkit::Context& ctx);
  void record_history();
  void undo();
  void redo();
  void after_history_jump();
  void renest();
  // After a mark switch changed: a label switched on takes the height the command line gives
  // it and room below the lead margin, then the sheet is nested again or its length fitted.
  void marks_changed();
  // A label on the sheet without a height gets the command line's; the pieces it would cover
  // move down below it (by hand-placed sheets; a nesting leaves the room itself).
  void make_label_room();
  void place_unplaced();
  // Why item `item` can't have `copies` copies (the sheet would hold too many), for the
  // problem line; none when it can.
  std::optional<std::string> copies_refused(size_t item, uint32_t copies) const;
  void fit_piece_width();
  // Reads the call's "item" and runs `op` on it; the error text when there is no such item.
  std::optional<std::string> artwork_do(const std::string& params_json, const std::function<void(App&, size_t)>& op);
  std::optional<std::string> artwork_do(const vask_base::Node& params, const std::function<void(App&, size_t)>& op);
  static void remove_artwork(App& app, size_t item);

  // Background work
  void start_rip(vask_toolkit::Context& ctx);
  std::optional<std::string> start_chart_rip(bool qr, vask_toolkit::Context& ctx);
  void start_proof(vask_toolkit::Context& ctx);
  void open_prn(const std::filesystem::path& path, vask_toolkit::Context& ctx);
  void start_hotfolder();
  // Asks them to stop; their thread finishes the job in hand and counts as running till then.
  void stop_hot_folders();
  void refresh_queue();
  void refresh_queue_now();
  // A copy of the newest job-log entry whose name is exactly the params' "job" text (the
  // empty name when it is absent or not text), or "There's no job {:?} in the job log".
  std::variant<corvel_core::jobs::QueueEntry, std::string> job_entry(const vask_base::Node& params) const;
  void show_workspace(Tab next, vask_toolkit::Context& ctx);
  // Starts the proof or decode asked for while the last one ran, once it has ended; the
  // ended one's result is dropped. False when nothing waited.
  bool start_waiting(vask_toolkit::Context& ctx);
  // The start variables and command-line files, acted on at the first frame.
  void run_deferred(vask_toolkit::Context& ctx);

  // Cut tab (gui/app/cut.cpp). Sentences come back as refusals; nothing means done.
  std::string cut_key() const;
  corvel_core::cutter::library::Library& cut_library();
  void cut_refresh(vask_toolkit::Context& ctx);
  void cut_entered(vask_toolkit::Context& ctx);
  std::optional<std::string> pick_cutter(const std::string& id);
  std::optional<std::string> save_cut_choice_removing(const vask_base::Node& table, const std::vector<std::string>& remove);
  std::optional<std::string> save_transport(const std::vector<std::pair<std::string, vask_base::Node>>& pairs);
  std::optional<std::string> cut_can_send(bool write) const;
  std::optional<std::string> start_cut_send(vask_toolkit::Context& ctx);
  cut::Chip cut_status_chip(uint8_t kind) const;
  uint8_t cut_kind() const;  // the transport kind a send would use (5 while simulating)
  std::optional<std::string> cut_open_job(const std::string& name, vask_toolkit::Context& ctx);
  std::optional<std::string> mark_cut(const std::string& name, const std::optional<std::string>& reason);
  void cut_pieces(vask_toolkit::Ui& ui);
  // The toolbar band (gui/panels/toolbar.cpp): pickers, workspace switch, film readout and
  // the RIP control, which on the Cut tab is the cut control: write, simulate or send the
  // cut, or its progress while one runs.
  void toolbar(vask_toolkit::Ui& ui);
  void rip_control(vask_toolkit::Ui& ui, bool compact);
  void cut_control(vask_toolkit::Ui& ui, bool compact);
  void pickers(vask_toolkit::Ui& ui, bool compact);
  void app_bar(vask_toolkit::Ui& ui);  // gui/panels/app_bar.cpp
  // "  (Ctrl+Z)": a command's first chord in force as the host writes it, for a tooltip; empty
  // without one.
  std::string key_hint(std::string_view id) const;
  void queue_strip(vask_toolkit::Ui& ui);  // gui/panels/strip.cpp
  // The last RIP's card at the region's foot (gui/panels/last_rip.cpp); its height is kept
  // under `key` for the caller's reserve next frame.
  void last_rip_at_foot(vask_toolkit::Ui& ui, std::string_view key, float reserve);
  void last_rip_card(vask_toolkit::Ui& ui);
  // The Cut tab's left panel; the frame acts on its slots after it (pick, transport, command).
  struct CutterPanelOut {
    std::optional<std::string> picked_cutter;
    std::optional<std::pair<std::string, std::string>> pending_command;  // id, JSON arguments
    std::optional<std::vector<std::pair<std::string, vask_base::Node>>> transport_edit;
  };
  void cutter_panel(vask_toolkit::Ui& ui, CutterPanelOut& out);
  // The Cut tab's right panel; the frame acts on its slots after it (subject, save, command).
  struct CutInspectorOut {
    std::optional<cut::Subject> subject;
    std::optional<std::pair<std::string, std::string>> command;  // id, JSON arguments
    bool save = false;
  };
  void cut_inspector(vask_toolkit::Ui& ui, const std::vector<std::pair<std::string, std::filesystem::path>>& subjects,
                     CutInspectorOut& out);
  void act_on_cut_inspector(CutInspectorOut& out);
  // The Cut tab's centre: the bar (its play and knife buttons only ask for "cut.simulate" and
  // "cut.knife" in `pending`) over the canvas, which fits when asked and draws the plan.
  static void cut_canvas(vask_toolkit::Context& ctx, cut::CutState& state,
                         const vask_canvas::nav::Navigation& navigation, const theme::Palette& palette,
                         const corvel_core::cutter::config::CutterConfig* cutter, std::optional<std::string>& pending);
  static void cut_bar(vask_toolkit::Ui& ui, cut::CutState& state, const theme::Palette& palette,
                      std::optional<std::string>& pending);
  static void cut_view(vask_toolkit::Ui& ui, cut::CutState& state, const vask_canvas::nav::Navigation& navigation,
                       const theme::Palette& palette, const corvel_core::cutter::config::CutterConfig* cutter);
  // For the frame loop, in this order after the other tasks: the finished cut work, then the
  // finished send (each false when there was nothing to take); then cut_wait, the delay of
  // the next frame while a send (30 ms) or a cut work (50 ms) runs.
  bool take_cut_work();
  bool take_cut_send();
  // The rule every ended send goes through: the status line, the error notice, the job's
  // cut state in the queue (none for a simulation), the queue read again.
  void finish_send(const std::optional<std::string>& job, corvel_core::cutter::transport::TransportKind kind,
                   const tasks::Outcome<corvel_core::cutter::transport::Receipt>& outcome);
  std::optional<std::chrono::milliseconds> cut_wait();
  // A finished RIP whose sidecar carries a cut becomes the Cut tab's subject.
  void cut_after_rip(const corvel_core::jobs::Sidecar& sidecar);
  cut::CutState cut;
  // A command the Cut tab's panels asked for this frame (id, JSON params), run after them.
  std::optional<std::pair<std::string, std::string>> cut_command;
  std::optional<corvel_core::jobs::Sidecar> last_rip;  // the last RIP finished in this run

  // Sheet; the canvas holds the view and the selected placement
  canvas::CanvasState canvas;
  corvel_core::layout::Layout layout;
  double cut_room = 0;
  bool auto_nest = true;
  bool allow_rotate = true, shapes = true, trim = true;
  std::map<std::string, uint64_t> thumbs;
  // Why an artwork's picture couldn't be made, by thumbnail key: the card and the piece say
  // so and a RIP names the file before it starts.
  std::map<std::string, std::string> unreadable;
  std::map<uint64_t, vask_toolkit::Vec2> thumb_sizes;  // pixels of each thumbnail texture
  // Thumbnails of big PNGs, read from their rows on a worker, by key; the piece is on the
  // sheet meanwhile.
  std::map<std::string, tasks::Task<corvel_core::input::Artwork>> thumb_tasks;
  // A big PNG added with `trim` on has its empty edges measured on a worker: its pieces stand
  // untrimmed meanwhile (as `width_mm` × `height_mm`, no picture) and take the trimmed size
  // when it lands (take_trims). `hint_mm` and `sheet_mm` size it as add_files did.
  struct TrimWait {
    std::filesystem::path source;
    double width_mm = 0, height_mm = 0, sheet_mm = 0;
    std::optional<double> hint_mm;
    tasks::Task<corvel_core::input::NaturalItem> task;
    bool holds(const corvel_core::layout::JobItem& item) const;
  };
  std::vector<TrimWait> trim_tasks;
  void take_trims(vask_toolkit::Context& ctx);
  // Pixels above which a PNG's thumbnail and trim are made on a worker (tests move it).
  uint64_t background_pixels = kThumbInBackgroundPixels;
  std::function<void()> trim_hold;  // tests: run on the worker before it scans the edges
  History history;

  // Printer, film and output
  std::vector<corvel_core::paths::ConfigEntry> printers, media_list;
  std::optional<std::filesystem::path> printer_path, media_path;
  std::filesystem::path out_dir;
  std::optional<corvel_core::config::PrinterConfig> printer;
  corvel_core::pipeline::Cutter cutter = std::string("no printer");
  corvel_core::config::MediaPreset media;
  // The file `media` came from: after a failed load the chosen path names another file.
  std::optional<std::filesystem::path> media_file;
  std::shared_ptr<const corvel_core::pipeline::Engine> engine_cache;
  bool engine_stale = true;
  std::optional<std::string> problem;
  std::vector<std::string> pending;
  // Where the shipped files are and the user's own; looked up at start.
  std::optional<std::filesystem::path> data_home, user_folder;

  // Look and input
  vask_ui::look::Look look;
  std::array<uint8_t, 3> backdrop = kBackdrop;  // the proof's garment colour ("media.garment")
  std::string shortcut_text;
  vask_commands::keymap::Keymap keymap;
  std::optional<bool> system_title_bar;
  // The navigation keys of the record as chosen, written back with it; every canvas
  // navigates by `navigation`, the settings made of them.
  std::optional<std::string> nav_wheel, nav_zoom_direction;
  std::optional<double> nav_zoom_speed;
  vask_canvas::nav::Navigation navigation;
  double ui_zoom = 1;  // the interface scale the preferences set

  // The preferences window: its state, the values it edits (made when it opens) and the
  // hot-folder page it shows.
  vask_ui::prefs::PrefsState prefs_state;
  std::optional<vask_product::prefs::Values> prefs_values;
  std::optional<prefs::HotPage> hot_page;
  void open_preferences(vask_toolkit::Context& ctx, std::optional<std::string> page);
  void preferences(vask_toolkit::Context& ctx);
  // The changed keys of the window carried into the application.
  void apply_prefs(const std::vector<std::string>& changed, vask_toolkit::Context& ctx);

  // Workspaces, tasks and dialogs
  Tab tab = Tab::Layout;
  std::optional<setup::SetupState> setup;
  std::optional<setup::WizardState> wizard;
  vask_ui::command_search::CommandSearch command_search;
  std::optional<tasks::Task<corvel_core::jobs::Sidecar>> rip_task;
  std::optional<tasks::Task<setup::ChartSaved>> chart_task;
  // Folders and files the sheets' dialogs answered, taken by the sheet on its next pass.
  std::optional<std::string> picked_out_dir, picked_measurement;
  std::optional<tasks::Task<corvel_core::proof::ProofImage>> proof_task;
  std::optional<tasks::Task<tasks::DecodedPrn>> prn_task;
  std::optional<ProofRequest> proof_next;
  std::optional<tasks::PrnRequest> prn_next;
  std::optional<std::jthread> hot_runner;
  std::shared_ptr<std::atomic<bool>> hot_stop;
  std::string hot_line;
  // What the hot folders' thread says after a pass: the last source it couldn't file away
  // (the runner's "couldn't move …" sentence); the UI thread takes it into hot_note, shown on
  // the hot folders' status line.
  struct HotNotes {
    std::mutex mu;
    std::string unfiled;
    bool fresh = false;
  };
  std::shared_ptr<HotNotes> hot_notes;
  std::string hot_note;
  std::vector<corvel_core::jobs::QueueEntry> queue;
  uint64_t queue_version = 0;  // counts the readings that changed `queue`
  corvel_core::jobs::QueueReader queue_reader;
  std::chrono::steady_clock::time_point queue_read_at{};
  std::optional<uint64_t> proof_texture, crop;
  double proof_detail = 45;  // the proof's detail in dots per inch, 10..150
  // show_white: the proof marks where white ink goes; prn_flip: "As on the garment" on Inspect.
  bool show_white = false, prn_flip = true;
  // The proof asked for: the frame loop renders it on the Proof tab 400 ms after this time.
  std::optional<std::chrono::steady_clock::time_point> changed_at;
  void proof_later() { changed_at = std::chrono::steady_clock::now(); }
  // The pictures' viewers, kept between frames: the PRN on Inspect, the soft proof on Proof.
  viewer::Viewer prn_viewer, proof_viewer;
  // The Inspect and Proof tabs (gui/views): their frames, views and what they asked for.
  void inspect_view(vask_toolkit::Context& ctx);
  void proof_view(vask_toolkit::Context& ctx);
  bool has_white() const;  // the loaded printer has a white channel
  // The proof's garment colour (`backdrop`) set; on the Proof tab the proof renders at once.
  void set_proof_garment(const std::array<uint8_t, 3>& rgb, vask_toolkit::Context& ctx);
  kit::FileDialogs dialogs;

  // Updates, automation and status
  std::unique_ptr<vask_workflow::driver::Workflow> workflow;
  std::optional<std::filesystem::path> screenshot;
  std::string status{kStartStatus};

  // The start variables left for the workspaces that act on them: the preferences page,
  // a layout and a PRN to open, a RIP to start.
  struct Deferred {
    std::optional<std::string> prefs_page;
    std::optional<std::filesystem::path> layout, prn;
    std::optional<std::string> select;
    bool rip = false;
    Tab entered = Tab::Layout;  // the tab CORVEL_GUI_TAB chose, entered even when a start file moves on
    std::vector<Opening> open;  // PRNs and layouts of the command line, in the order given
    std::vector<std::filesystem::path> artwork;
  } deferred;

  // Frame loop, task results, panels and input (frame.cpp, poll.cpp, panels.cpp, input.cpp)
  void raw_input_hook(vask_toolkit::Context& ctx, vask_toolkit::RawInput& raw);
  vask_commands::menu::MenuBar menu_bar(vask_toolkit::Context& ctx, bool native) const;
  void act(std::string_view id);
  void act_with(std::string_view id, const vask_base::Node& params);
  void pick(const vask_commands::menu::Pick& pick);
  std::optional<std::string> key_command(const vask_commands::keys::Chord& chord, std::string_view id,
                                         bool typing) const;
  // The chords of this frame turned into commands (sheets closed); the ids run, in order.
  // `consume` takes a Command chord out of the frame's input before its command runs.
  std::vector<std::string> run_chords(vask_toolkit::Context& ctx, const std::vector<vask_commands::keys::Chord>& chords,
                                      const std::function<void(const vask_commands::keys::Chord&)>& consume);
  void poll_tasks(vask_toolkit::Context& ctx);
  void crop_at(vask_toolkit::Context& ctx, float fx, float fy);
  // The Inspect tab's channel choice: another channel drops the crop, the same one keeps it.
  void choose_channel(std::optional<size_t> next);
  void drop_crop();  // the crop and its texture let go of
  void workspace_panels(vask_toolkit::Context& ctx);
  // The Layout tab's views (layout_views.cpp). layout_view gives the canvas bar's command.
  std::optional<std::string> layout_view(vask_toolkit::Ui& ui);
  void artwork_panel(vask_toolkit::Ui& ui);
  void drop_zone(vask_toolkit::Ui& ui);
  vask_toolkit::Response thumb_box(vask_toolkit::Ui& ui, size_t item);
  bool artwork_rows(vask_toolkit::Ui& col, size_t item, std::optional<std::pair<std::string, size_t>>& asked);
  void inspector_panel(vask_toolkit::Ui& ui);
  void selection_section(vask_toolkit::Ui& ui);
  void sheet_section(vask_toolkit::Ui& ui);
  bool output_section(vask_toolkit::Ui& ui);
  bool media_settings(vask_toolkit::Ui& ui);
  // The Jobs tab (gui/views/jobs_view.cpp): its search text and the job facts by sidecar;
  // true when its refresh button was clicked.
  bool jobs_view(vask_toolkit::Ui& ui);
  std::string jobs_search;
  views::JobFacts job_facts;
  views::ShownJobs shown_jobs;
  bool lock_aspect = true;                          // keep proportions when a size is typed
  std::array<uint8_t, 3> garment{0xC8, 0x32, 0x32};  // the custom garment colour
  std::optional<std::string> last_asked;             // the last command a view ran, for tests
  bool modal_open() const;
  bool busy() const;  // a RIP, proof, PRN decode, cut work or cut send runs
  void quit() { quit_asked_ = true; }
  vask_toolkit::Context& ui() const { return *ctx_; }
  bool scripted() const;  // a workflow script or a scripted start runs: dialogs read its answers
  // What a script prints: the report lines not shown yet, then its end once.
  void echo(const vask_workflow::driver::Workflow& run);
  std::variant<vask_base::Node, std::string> run_command(std::string_view id, const vask_base::Node& params,
                                                         vask_workflow::Caller caller) override;
  std::optional<vask_toolkit::Vec2> screen_at(double x_mm, double y_mm) override;
  // The sheet's selected piece (none or one) and its pieces, for a script's checks.
  uint64_t selected_count() override;
  uint64_t piece_count() override;
  vask_workflow::ParseAnswer parse_step(const std::vector<std::string>& words) override;
  double step_limit(const std::any& step) override;
  vask_workflow::StepOutcome own_step(const std::any& step, double elapsed_seconds, uint32_t frames) override;
  // The steps of the Cut tab (steps_cut.cpp), run by own_step.
  vask_workflow::StepOutcome cut_step(const workflow::Step& step, uint32_t frames);
  // The wizard's current step answered: a click on the button that takes the answer.
  vask_workflow::StepOutcome answer(const workflow::Answer& answer);
  // The accessible name a script's click presses: the update notice's for its three labels.
  std::string click_name(std::string_view text) const;
  // What the steps keep: layouts by name (with their compact text), the proof count, the
  // inspector's width and the finished sends at their marks.
  std::map<std::string, std::pair<corvel_core::layout::Layout, std::string>> snapshots;
  uint32_t proof_mark = 0, send_mark = 0;
  float inspector_width = 0, inspector_mark = 0;  // points, as last drawn

  // Self-updating (updates.cpp).
  std::unique_ptr<updater::Updater> updater;
  void updates_tick(vask_toolkit::Context& ctx);
  std::optional<UpdateNotice> update_notice() const;
  void restart_to_update(vask_toolkit::Context& ctx);
  std::variant<vask_update::helper::Apply, std::string> helper_for(const vask_update::manifest::Manifest& release,
                                                                   const std::filesystem::path& staged,
                                                                   bool relaunch) const;
  void update_problem(std::string text);
  void install_on_quit();
  // A person's check: the Updates sheet opens on it.
  void check_updates();
  // The sheets (update_sheets.cpp) and the support bundle, which may carry recent artwork.
  void about_dialog(vask_toolkit::Context& ctx);
  void updates_dialog(vask_toolkit::Context& ctx);
  void after_update_dialog(vask_toolkit::Context& ctx);
  void save_support_bundle();
  bool bundle_artwork = false;

  bool contour_seen = false;
  std::optional<std::pair<float, float>> title_bar;  // bar height and button area when unified
  bool title_bar_full_screen = false;                // the unified window is full screen
  std::vector<vask_commands::menu::Pick> picks;
  bool about_open = false, updates_open = false, after_update_open = false, prefs_open = false;
  std::string logged_status;
  std::optional<std::string> logged_problem;
  uint32_t proof_count = 0;
  struct PrnView {
    tasks::DecodedPrn decoded;
    uint64_t composite = 0;
    std::vector<uint64_t> channels;
  };
  std::optional<PrnView> prn_view;
  std::optional<size_t> channel;
  struct CropSpot {
    size_t channel = 0;
    uint32_t x0 = 0, y0 = 0;
  };
  std::optional<CropSpot> crop_spot;
  std::function<void(std::string_view)> log;  // the application log; the product's by default
  size_t echoed_entries = 0;  // the report's entries printed
  bool echo_ended = false;

 private:
  void start(vask_toolkit::Context& ctx, const Saved& saved, const StartInput& input);
  void on_exit_workers();
  void spawn_proof(ProofRequest request, vask_toolkit::Context& ctx);
  void spawn_prn(tasks::PrnRequest request, vask_toolkit::Context& ctx);

  void frame_steps(vask_toolkit::Context& ctx);
  void screenshot_step(vask_toolkit::Context& ctx);
  void drag_overlay(vask_toolkit::Context& ctx);
  void run_cut_command();
  void act_on_cutter_panel(CutterPanelOut& out);

  Hooks hooks_;
  vask_toolkit::Context* ctx_ = nullptr;
  std::unique_ptr<vask_workflow::WindowPlatform> platform_;
  bool quit_asked_ = false;
  bool shot_pending_ = false;
  bool shot_passed_ = true;
  bool scripted_run_ = false;
  uint64_t frames_ = 0;
  bool deferred_done_ = false;
  // The hot folders' stop flag while their thread winds down after being asked to stop;
  // whether the installer has been started.
  std::weak_ptr<std::atomic<bool>> hot_stopping_;
  bool handed_over_ = false;
  bool hot_thread_ended() const;
  std::optional<std::string> hand_over(bool relaunch);
};

// The file name without its extension (a leading dot starts none) and the last component;
// invalid UTF-8 replaced, empty without a name.
std::string stem(const std::filesystem::path& path);
std::string file_name(const std::filesystem::path& path);
// "source#page#crop", with "#no-cut-contour" when the item hides its contour on the print.
std::string thumb_key(const corvel_core::layout::JobItem& item, bool cutting);
// Artwork pixels as RGBA; CMYK converted with the display's ink factors.
std::vector<uint8_t> thumb_rgba(const corvel_core::input::Artwork& art);

// The default sheet: "gang", 580 mm wide, gap 4 mm, top and bottom margins 10 mm.
corvel_core::layout::Layout default_sheet();

// The dark flag the preferences window is told: on unless the system reports light.
bool system_dark(const vask_toolkit::Context& ctx);
// The printer page's status line for the number of calibration items still open.
std::string printer_status(size_t open_items);
// The hot-folder page's rows.
std::vector<std::pair<std::string, std::string>> hot_rows(const prefs::HotPage& page);
// Shows the path in the file browser; with CORVEL_GUI_NO_REVEAL it prints "reveal: {}".
void show_in_folder(const std::filesystem::path& path);

// The cause chain of the exception in flight's error, joined by ": ".
std::string chain(const std::exception& e);

// A release's size as the Updates sheet writes it: "{} KB" below 1,000,000 bytes, else "{} MB".
std::string update_size(uint64_t bytes);

}  // namespace corvel_gui::app
