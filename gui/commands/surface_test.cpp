// Every command of the catalogue driven the way a workflow script drives it, in a real window
// under a virtual X server of the test's own: `run` with its params, or, for what only a
// person may start or what opens a window, its menu entry, chord or button by name. Each row
// gives the outcome (what the App shows after it) or the exact refusal the script is told.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

#include "core/pipeline/internal/test_fixture.hpp"
#include "gui/app/cut_testing.hpp"
#include "gui/commands/catalogue.hpp"
#include "vask/mac/window.hpp"
#include "vask/toolkit/native_window.hpp"
#include "vask/toolkit/testing/xvfb.hpp"
#include "vask/ui/registry.hpp"
#include "vask/workflow/driver.hpp"
#include "vask/workflow/tree.hpp"
#include "vask/workflow/window_platform.hpp"

namespace corvel_gui::app {
namespace {

namespace fs = std::filesystem;
namespace tk = vask_toolkit;
namespace wf = vask_workflow;

// The App's input hook, as the program's window runs it before every frame.
struct Drive : tk::Plugin {
  // Null until SetUp has started the App and again once TearDown begins, and the hook does nothing
  // while it is null.
  App* app = nullptr;
  tk::Context* ctx = nullptr;
  std::string_view debug_name() const override { return "surface drive"; }
  // Hands the raw input to the App before the frame is built. Chords such as Cmd+O in the rows
  // count on the App seeing input here, as it does in the program.
  void input_hook(tk::RawInput& raw) override {
    if (app) app->raw_input_hook(*ctx, raw);
  }
};

// Holds the window, the App in it and the pieces a workflow needs, and offers play() to run one
// script to its end. A test that derives from it calls play() as often as it likes on the same
// App, so what one script changes is there for the next.
class Surface : public testing::CutWorkspace {
 protected:
  // The order matters: the display comes first because the window opens on it, then the window
  // because the capture, the platform and the App are all built on its context. The drive goes in
  // last, when there is an App for it to point at.
  void SetUp() override {
    xvfb_ = tk::testing::Xvfb::start("1600x1000x24");
    // The skip returns from SetUp at once, so the window, the App pointer and the drive stay null
    // and the base's SetUp is never run. TearDown still follows and has to cope with that.
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not installed";
    xvfb_->make_current();
    CutWorkspace::SetUp();
    setenv("CORVEL_GUI_NO_REVEAL", "1", 1);
    window_ = std::make_unique<tk::NativeWindow>(testing::bare_window({1500, 940}));
    vask_mac::mac::attach_window(window_->ctx());
    // Installed once on the window's context and lent to each workflow that play() builds.
    capture_.emplace(wf::tree::TreeCapture::install(window_->ctx()));
    platform_ = std::make_unique<wf::WindowPlatform>(window_->ctx(), [](int) {});
    // Kept as a pointer rather than a reference so that TearDown can tell whether the App was ever
    // started.
    app_ptr_ = &start(window_->ctx());
    drive_ = std::make_shared<Drive>();
    drive_->app = app_ptr_;
    drive_->ctx = &window_->ctx();
    window_->ctx().add_plugin(drive_);
    // Drops a printer setup that starting the App may have opened. It would sit over the menus the
    // scripts use, and the printer.setup row takes its presence as proof that the menu entry
    // worked.
    app().setup.reset();
  }
  // Runs after a skipped or half-finished SetUp too, so each step first checks that its object
  // exists. The App's on_exit comes while the window is still there.
  void TearDown() override {
    // The window's context was given the same shared drive, so the drive can outlive this point.
    // With the pointer cleared, a late frame no longer reaches the App.
    if (drive_) drive_->app = nullptr;
    if (app_ptr_) app().on_exit();
    if (window_) vask_mac::mac::detach_window();
    // The environment belongs to the whole process. All three variables are removed here,
    // including the two that scene() sets, so that a later test in the same run doesn't inherit
    // them.
    unsetenv("CORVEL_GUI_NO_REVEAL");
    unsetenv("CORVEL_GUI_HOTFOLDER");
    unsetenv("CORVEL_GUI_PICK");
    // The base is torn down only if it was set up: xvfb_ is null exactly when SetUp skipped before
    // calling it.
    if (xvfb_) CutWorkspace::TearDown();
  }
  // Dereferences without a check, so it may be called only after SetUp has got as far as starting
  // the App.
  App& app() { return *app_ptr_; }

  // Runs one frame of the App's UI. The registry's handles are cleared first, so that what is
  // registered afterwards comes from this frame and not from widgets that have since gone.
  void frame() {
    vask_ui::registry::clear_handles();
    window_->run_frame([&](tk::Context& ctx) { app().frame_ui(ctx); });
  }
  // Runs frames until the condition holds, and none at all if it holds already. The ASSERT returns
  // from this helper alone, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop their own
  // test as well.
  void frames_until(const std::function<bool()>& done) {
    // The limit is looked at between frames, so it ends a wait that never comes true but can't
    // interrupt a single frame that hangs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done() && std::chrono::steady_clock::now() < until) frame();
    // Asks once more after the loop, so a condition met by the very last frame before the limit
    // still counts.
    ASSERT_TRUE(done());
  }

  // Plays the script; nothing when every step passed, else what its failing step was told.
  std::string play(const std::string& script) {
    // The parser gives either the script's lines or the text of what it couldn't read. That text
    // gets a prefix, so a row with a typing mistake can't be taken for a pass or for an expected
    // refusal.
    auto parsed = wf::script::parse(script, &app());
    if (auto* e = std::get_if<std::string>(&parsed)) return "unreadable: " + *e;
    // The App owns the workflow and the frames run below carry it forward; nothing here steps it
    // directly. It borrows the capture and the platform, which the fixture keeps alive for longer.
    app().workflow = std::make_unique<wf::driver::Workflow>(
        "surface", dir_ / "surface.log", std::get<std::vector<wf::script::Line>>(std::move(parsed)), "Tavelon", *capture_,
        *platform_);
    // The App counts how much of a workflow's report it has echoed. Each play() brings a new
    // workflow with a new report, so the count and the end mark left by the previous one are put
    // back.
    app().echoed_entries = 0;
    app().echo_ended = false;
    ::testing::internal::CaptureStdout();
    // The loop ends when the workflow has an outcome or after two minutes. No return stands
    // between the start and the end of the stdout capture, because a capture left open would break
    // the next play().
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (app().workflow->outcome() == wf::driver::Outcome::None && std::chrono::steady_clock::now() < until) frame();
    (void)::testing::internal::GetCapturedStdout();
    // What is returned if the time runs out, or if the workflow failed without a FAIL line in its
    // report.
    std::string said = "did not finish";
    if (app().workflow->outcome() == wf::driver::Outcome::Passed) {
      said.clear();
    } else {
      // A FAIL entry names the step on its first line and gives the reason on the next, indented
      // by six spaces. The 7 skips the line break and those six spaces, so "FAIL step\n      why"
      // gives "why". With several such entries the last one wins.
      for (const std::string& line : app().workflow->report())
        if (line.starts_with("FAIL")) said = line.substr(line.find("\n      ") + 7);
    }
    // The text has been copied into `said` by now, so the workflow can go before the caller
    // compares it.
    app().workflow.reset();
    return said;
  }

  // What a person left open is closed again, so the next row's menus are not blocked.
  void close_everything() {
    // Answers a waiting dialog with no choice, the same as a person cancelling it.
    app().dialogs.answer(std::nullopt);
    app().prefs_state.open = app().prefs_open = app().about_open = app().updates_open = false;
    app().command_search.open = false;
    app().setup.reset();
    app().wizard.reset();
    // One frame with everything closed, so the next script starts from a window that no longer
    // shows the old dialogs.
    frame();
  }

  // Members are destroyed in reverse order of declaration: the platform and the capture go before
  // the window whose context they use, and the window before the display it is on. Keep this order
  // when adding one.
  std::unique_ptr<tk::testing::Xvfb> xvfb_;
  std::unique_ptr<tk::NativeWindow> window_;
  std::optional<wf::tree::TreeCapture> capture_;
  std::unique_ptr<wf::WindowPlatform> platform_;
  std::shared_ptr<Drive> drive_;
  App* app_ptr_ = nullptr;
};

// One way of driving a command: the script, the refusal it meets ("" when it passes) and what
// the App shows after a pass.
struct Row {
  // Names the command in failure messages, and is what the coverage test compares with the
  // catalogue. Rows for one command must stand next to each other.
  std::string id;
  // One or more steps separated by line breaks; the earlier ones put the App in the state that the
  // last one needs.
  std::string script;
  // Compared in full with what play() returns, so a change of wording in a message fails the row.
  std::string refusal;
  // Asked only after an expected pass. Left empty, the row checks no more than that the script
  // passed.
  std::function<bool(App&)> shows = {};
};

// The id stands twice because the step puts it in front of a message that itself begins with it:
// "rip.start: rip.start isn't offered to agents".
std::string not_offered(const std::string& id) { return id + ": " + id + " isn't offered to agents"; }
std::string window_only(const std::string& id) { return id + ": " + id + " opens a dialog: it runs from the window"; }
// Has no id in front, since this is met by a `menu` step, which knows the entry by its label and
// not by a command.
std::string greyed(const std::string& label) { return "the menu item \"" + label + "\" is greyed out"; }

// The rows in groups, one ctest entry each: every group on a window of its own that starts on
// the scene's sheet (the RIP group on the sheet it RIPs).
struct Group {
  // Must be spelled as in the instantiation's list of values below, which is how a test finds its
  // group.
  const char* name;
  std::vector<Row> rows;
  // Gives a group the state that its rows take for granted. It is played after the scene is set
  // and before the first row.
  std::string before = {};  // a script played first, which passes
};

// Builds the table from the scratch folder and the output folder without touching the disk, which
// lets the coverage test pass made-up paths. The checks hold copies of the paths, so they stay
// valid after the call. Rows run in order on one App and many lean on what earlier ones left
// behind, so moving or removing one can break those after it.
std::vector<Group> row_groups(const fs::path& dir, const std::string& o) {
  // DEMO is the name scene() gives the sheet, and so the name its job carries in the queue.
  const auto job = [](const std::string& id) { return "run " + id + " {\"job\": \"DEMO\"}"; };
  // The piece commands act on the selected copy: the script selects one first.
  const auto on_piece = [](const std::string& id) {
    // Item 0 is the first artwork on the sheet. The Layout workspace comes first, as an earlier
    // row may have left another one showing.
    return "run view.workspace.layout\nrun artwork.select {\"item\": 0}\nrun " + id;
  };
  // The form of a refusal for a command that is on offer but not at the moment, such as
  // "view.zoom_in: it can't run now: Only on the Layout workspace".
  const auto refused = [](const std::string& id, const std::string& why) { return id + ": it can't run now: " + why; };
  const auto items = [](size_t n) { return [n](App& a) { return a.layout.items.size() == n; }; };
  const auto on_tab = [](Tab t) { return [t](App& a) { return a.tab == t; }; };
  // The item counts build on each other: the sheet starts with 1, the path adds 1 to make 2, and
  // Cmd+O adds the two files named in CORVEL_GUI_PICK to make 4. Opening shirts.dtfjob then brings
  // in a sheet of one item, and the piece rows work on that: duplicate takes its copies from 1 to
  // 2 and delete takes them back to 1. The first piece.rotate is refused because nothing is
  // selected yet.
  const std::vector<Row> first = {
      {"file.add_artwork", "run file.add_artwork {\"path\": \"art/logo.png\"}", "", items(2)},
      {"file.add_artwork", "key Cmd+O", "", items(4)},
      {"file.open_layout", "run file.open_layout {\"path\": \"jobs/shirts.dtfjob\"}", "",
       [](App& a) { return a.layout.name == "shirts" && a.status == "Opened shirts.dtfjob"; }},
      {"file.save_layout", "run file.save_layout {\"path\": \"jobs/saved.dtfjob\"}", "",
       [dir](App& a) { return fs::exists(dir / "jobs/saved.dtfjob") && a.status == "Saved saved.dtfjob"; }},
      {"file.open_prn", "run file.open_prn {\"path\": \"none.prn\"}", "", on_tab(Tab::Inspect)},
      {"file.output_folder", "run file.output_folder {\"path\": \"" + o + "\"}", "",
       [o](App& a) { return a.out_dir == fs::path(o); }},
      {"file.show_output", "run file.show_output", ""},
      {"app.quit", "run app.quit", window_only("app.quit")},
      {"edit.undo", "run edit.undo", ""},
      {"edit.redo", "run edit.redo", ""},
      {"piece.rotate", "run piece.rotate", refused("piece.rotate", "Select a piece on the sheet first")},
      {"piece.rotate", on_piece("piece.rotate"), ""},
      {"piece.duplicate", on_piece("piece.duplicate"), "", [](App& a) { return a.layout.items[0].copies == 2; }},
      {"piece.delete", on_piece("piece.delete"), "", [](App& a) { return a.layout.items[0].copies == 1; }},
  };
  std::vector<Row> files_and_pieces = first;
  // The names stand in the catalogue's order, which the coverage test checks, so a new nudge goes
  // in at its catalogue place.
  for (const char* nudge : {"left", "right", "up", "down", "left_far", "right_far", "up_far", "down_far"})
    files_and_pieces.push_back({std::string("piece.nudge.") + nudge, on_piece(std::string("piece.nudge.") + nudge), ""});
  for (const char* align : {"left", "centre", "right"})
    files_and_pieces.push_back({std::string("piece.align.") + align, on_piece(std::string("piece.align.") + align), ""});
  // Starts with the scene's one artwork, which is why item 5 is refused with "(1 there)". Removing
  // it leaves 0, so the artwork.more row adds one again and raises it to 2 copies, and
  // artwork.fewer brings it back to 1 for the nest row to place. The refusals of view.zoom_in and
  // proof.render rely on the workspace that the rows before them leave showing.
  const std::vector<Row> second = {
      {"piece.fit_width", on_piece("piece.fit_width"), "", [](App& a) { return a.layout.placements[0].x_mm == 0; }},
      {"piece.lock_aspect", "run piece.lock_aspect", "", [](App& a) { return !a.lock_aspect; }},
      {"artwork.select", "run artwork.select {\"item\": 5}", "artwork.select: There's no artwork 5 in the list (1 there)"},
      {"artwork.select", "run artwork.select {\"item\": 0}", "", [](App& a) { return a.canvas.selection == 0u; }},
      {"artwork.remove", "run artwork.remove {\"item\": 0}", "", items(0)},
      {"artwork.more", "run file.add_artwork {\"path\": \"art/logo.png\"}\nrun artwork.more {\"item\": 0}", "",
       [](App& a) { return a.layout.items.size() == 1 && a.layout.items[0].copies == 2; }},
      {"artwork.fewer", "run artwork.fewer {\"item\": 0}", "", [](App& a) { return a.layout.items[0].copies == 1; }},
      {"artwork.allow_rotate", "run artwork.allow_rotate {\"item\": 0}", ""},
      {"sheet.nest", "run sheet.nest", "", [](App& a) { return a.layout.placements.size() == 1; }},
      {"sheet.auto_nest", "run sheet.auto_nest", ""},
      {"sheet.allow_rotate", "run sheet.allow_rotate", ""},
      {"sheet.shapes", "run sheet.shapes", ""},
      {"sheet.trim", "run sheet.trim", ""},
      {"sheet.crop_marks", "run sheet.crop_marks", ""},
      {"sheet.job_label", "run sheet.job_label", ""},
      {"sheet.contour_cut", "run sheet.contour_cut", ""},
      {"view.workspace.layout", "run view.workspace.layout", "", on_tab(Tab::Layout)},
      {"view.workspace.proof", "run view.workspace.proof", "", on_tab(Tab::Proof)},
      {"view.workspace.cut", "run view.workspace.cut", "", on_tab(Tab::Cut)},
      {"view.workspace.inspect", "run view.workspace.inspect", "", on_tab(Tab::Inspect)},
      {"view.workspace.jobs", "run view.workspace.jobs", "", on_tab(Tab::Jobs)},
      {"view.zoom_in", "run view.zoom_in", refused("view.zoom_in", "Only on the Layout workspace")},
      {"view.zoom_in", "run view.workspace.layout\nrun view.zoom_in", ""},
      {"view.zoom_out", "run view.zoom_out", ""},
      {"view.fit", "run view.fit", ""},
      {"view.actual_size", "run view.actual_size", ""},
      {"view.grid", "run view.grid", ""},
      {"view.backdrop.film", "run view.backdrop.film", ""},
      {"view.backdrop.black", "run view.backdrop.black", ""},
      {"view.backdrop.white", "run view.backdrop.white", ""},
      {"view.backdrop.heather_grey", "run view.backdrop.heather_grey", ""},
      {"view.backdrop.navy", "run view.backdrop.navy", ""},
      {"view.light_dark", "run view.light_dark", ""},
      {"view.appearance", "run view.appearance", window_only("view.appearance")},
      {"view.appearance", "menu \"Appearance\u2026\"", "",
       [](App& a) { return a.prefs_state.open && a.prefs_state.page == "appearance"; }},
      {"proof.render", "run proof.render", refused("proof.render", "Only on the Proof workspace")},
      {"proof.render", "run view.workspace.proof\nrun proof.render", ""},
      {"proof.white", "run proof.white", ""},
      {"proof.zoom_in", "run proof.zoom_in", ""},
      {"proof.zoom_out", "run proof.zoom_out", ""},
      {"proof.fit", "run proof.fit", ""},
      {"proof.garment.black", "run proof.garment.black", ""},
      {"proof.garment.white", "run proof.garment.white", ""},
      {"proof.garment.heather_grey", "run proof.garment.heather_grey", ""},
      {"proof.garment.navy", "run proof.garment.navy", ""},
      {"proof.garment.red", "run proof.garment.red", ""},
      {"proof.garment.forest", "run proof.garment.forest", ""},
      {"prn.show_in_folder", "run prn.show_in_folder", refused("prn.show_in_folder", "Open a PRN first")},
  };
  // Commands kept from agents appear twice: refused through `run`, then by chord or menu. The
  // check for rip.start accepts a RIP under way or one already finished, as either can be true
  // when the script ends. Cancel is greyed out because the test waits for the App to be idle
  // before each row. The job rows need the DEMO job which that RIP put in the queue.
  const std::vector<Row> rip_and_jobs = {
      {"rip.start", "run rip.start", not_offered("rip.start")},
      {"rip.start", "key Cmd+R", "",
       [](App& a) { return (a.rip_task && a.status == "Ripping DEMO\u2026") || (a.last_rip && a.last_rip->job == "DEMO"); }},
      {"rip.cancel", "run rip.cancel", not_offered("rip.cancel")},
      {"rip.cancel", "menu \"Cancel the RIP\"", greyed("Cancel the RIP")},
      {"rip.inspect_last", "run rip.inspect_last", "", [](App& a) { return a.tab == Tab::Inspect; }},
      {"rip.show_last", "run rip.show_last", ""},
      {"hot.start", "run hot.start", not_offered("hot.start")},
      {"hot.start", "menu \"Start the hot folders\"", "", [](App& a) { return a.hot_line == "Watching 1 folder"; }},
      {"hot.stop", "run hot.stop", not_offered("hot.stop")},
      {"hot.stop", "menu \"Stop watching\"", "", [](App& a) { return !a.hot_stop && a.hot_line.empty(); }},
      {"jobs.refresh", "run jobs.refresh", ""},
      {"jobs.reopen", job("jobs.reopen"), "", [](App& a) { return a.status.starts_with("Reopened "); }},
      {"jobs.reprint", job("jobs.reprint"), not_offered("jobs.reprint")},
      {"jobs.mark_printed", job("jobs.mark_printed"), "", [](App& a) { return a.status == "Marked DEMO printed"; }},
      {"jobs.show_in_folder", job("jobs.show_in_folder"), ""},
      {"jobs.inspect", job("jobs.inspect"), "", [](App& a) { return a.tab == Tab::Inspect; }},
  };
  // Works on the sheet after its RIP. The check for cut.write takes a write in progress or its
  // receipt, whichever the frames got to. The simulate rows follow cut.open, so they play the file
  // it opened: the first stops at a position and the second sets it playing with P. An unknown
  // cutter is refused before Flat B is picked, and the cut.share refusal is about the cutter
  // picked then.
  const std::vector<Row> cut = {
      {"cut.send", "run cut.send", not_offered("cut.send")},
      {"cut.send", "menu \"Send cut\"", greyed("Send cut")},
      {"cut.write", "run cut.write", not_offered("cut.write")},
      {"cut.write", "run view.workspace.cut\nclick \"Write cut file\"", "",
       [](App& a) { return a.cut.sending || a.cut.receipt; }},
      {"cut.cancel", "run cut.cancel", not_offered("cut.cancel")},
      {"cut.cancel", "menu \"Cancel the cut\"", greyed("Cancel the cut")},
      {"cut.chart", "run cut.chart {\"qr\": true}", not_offered("cut.chart")},
      {"cut.chart", "menu \"Print the cutter chart\"", "",
       [](App& a) { return a.rip_task && a.status == "Ripping the cutter chart\u2026"; }},
      {"cut.open", "run cut.open", window_only("cut.open")},
      {"cut.open", "run cut.open {\"path\": \"" + o + "/DEMO.plt\"}", "",
       [o](App& a) { return a.tab == Tab::Cut && a.cut.subject == cut::Subject{cut::Subject::File{o + "/DEMO.plt"}}; }},
      {"cut.simulate", "run cut.simulate {\"at\": 0.5}", "", [](App& a) { return !a.cut.playing && a.cut.position > 0; }},
      {"cut.simulate", "key P", "", [](App& a) { return a.cut.playing; }},
      {"cut.knife", "run cut.knife", "", [](App& a) { return a.cut.knife; }},
      {"cut.simulator", "run cut.simulator {\"pace\": 0.1}", "", [](App& a) { return a.cut.simulate && a.cut.pace == 0.1; }},
      {"cut.cutter", "run cut.cutter {\"cutter\": \"saga-expresscut-pro\"}",
       "cut.cutter: There's no cutter \"saga-expresscut-pro\""},
      {"cut.cutter", "run cut.cutter {\"cutter\": \"flat-b\"}", "", [](App& a) { return a.status == "Cutting with Flat B"; }},
      {"cut.share", "run cut.share {\"path\": \"/Volumes/qrplt\"}",
       "cut.share: it can't run now: This cutter doesn't take its files from a share"},
      {"cut.piece_file", "run cut.piece_file {\"item\": 1, \"path\": \"art/logo-cut.dxf\"}",
       "cut.piece_file: There's no artwork 1 in the list (1 there)"},
      {"cut.piece_file", "run cut.piece_file {\"item\": 0, \"path\": \"art/logo-cut.dxf\"}", "",
       [](App& a) { return a.layout.items[0].cut_file == fs::path("art/logo-cut.dxf"); }},
      {"cut.calibrate", "run cut.calibrate", window_only("cut.calibrate")},
      {"cut.calibrate", "menu \"Calibrate the cutter\u2026\"", "", [](App& a) { return a.wizard.has_value(); }},
  };
  // A reason of three spaces counts as no reason. The `answer` line comes before the menu step, so
  // the reply is ready when the file dialog asks for a path. For app.dismiss, opening a layout
  // that isn't there is itself a passing step: it leaves the message that the dismissal then
  // clears.
  const std::vector<Row> jobs_setup_and_help = {
      {"jobs.cut", job("jobs.cut"), "", [](App& a) { return a.tab == Tab::Cut && !a.cut.subject.is_sheet(); }},
      {"jobs.mark_cut", job("jobs.mark_cut"), "", [](App& a) { return a.status == "DEMO: Cut"; }},
      {"jobs.cut_failed", "run jobs.cut_failed {\"job\": \"DEMO\", \"reason\": \"   \"}",
       "jobs.cut_failed: Say why the cut failed"},
      {"jobs.cut_failed", "run jobs.cut_failed {\"job\": \"DEMO\", \"reason\": \"the camera didn't find mark 3\"}", "",
       [](App& a) {
         // The lookup takes the same kind of table as the command's params and gives an entry or
         // something else; the index is checked first, so the entry is read only when there is
         // one.
         auto e = a.job_entry(vask_base::Node::table({{"job", vask_base::Node::string("DEMO")}}));
         return e.index() == 0 && std::get<0>(e).cut_error == "the camera didn't find mark 3";
       }},
      {"printer.setup", "run printer.setup", window_only("printer.setup")},
      {"printer.setup", "menu \"Printer setup\u2026\"", "", [](App& a) { return a.setup.has_value(); }},
      {"printer.calibrate", "run printer.calibrate", window_only("printer.calibrate")},
      {"printer.calibrate", "menu \"Calibrate\u2026\"", "", [](App& a) { return a.wizard.has_value(); }},
      {"media.save_preset", "run media.save_preset", window_only("media.save_preset")},
      {"media.save_preset", "answer " + (dir / "mine.toml").string() + "\nmenu \"Save media preset as\u2026\"", "",
       [dir](App& a) { return fs::exists(dir / "mine.toml") && a.status == "Saved preset mine.toml"; }},
      {"media.reload", "run media.reload", "", [](App& a) { return !a.problem; }},
      {"help.about", "run help.about", window_only("help.about")},
      {"help.about", "click \"About Tavelon\"", "", [](App& a) { return a.about_open; }},
      {"help.support_bundle", "run help.support_bundle", window_only("help.support_bundle")},
      {"help.support_bundle", "answer " + (dir / "bundle.zip").string() + "\nmenu \"Save a support bundle\u2026\"", "",
       [dir](App&) { return fs::exists(dir / "bundle.zip"); }},
      {"app.check_updates", "run app.check_updates", window_only("app.check_updates")},
      {"app.check_updates", "menu \"Check for Updates\u2026\"", "", [](App& a) { return a.updates_open; }},
      {"app.updates", "run app.updates", window_only("app.updates")},
      {"app.updates", "menu \"Updates\u2026\"", "", [](App& a) { return a.updates_open; }},
      {"app.preferences", "run app.preferences", window_only("app.preferences")},
      {"app.preferences", "key Cmd+Comma", "", [](App& a) { return a.prefs_state.open; }},
      {"app.command_search", "run app.command_search", window_only("app.command_search")},
      {"app.command_search", "key Cmd+K", "", [](App& a) { return a.command_search.open; }},
      {"app.dismiss", "run app.dismiss", "app.dismiss: it can't run now: No message to dismiss"},
      {"app.dismiss", "run file.open_layout {\"path\": \"" + o + "/none.dtfjob\"}\nrun app.dismiss", "",
       [](App& a) { return !a.problem; }},
  };
  return {{"FilesAndPieces", files_and_pieces},
          {"SheetViewsAndProof", second},
          {"RipAndJobs", rip_and_jobs},
          // These start where the RIP group leaves the sheet: RIPped, its job in the queue.
          {"Cut", cut, "key Cmd+R"},
          {"JobsSetupAndHelp", jobs_setup_and_help, "key Cmd+R"}};

}

// The parameter is a group's name. Each group gets its own fixture, so nothing carries over
// between groups, while the rows inside one share a single App.
class EveryCommand : public Surface, public ::testing::WithParamInterface<std::string> {
 protected:
  // Goes back before the base cleans up. The current folder belongs to the whole process, and
  // later tests would otherwise start in this test's scratch folder.
  void TearDown() override {
    if (was_) fs::current_path(*was_);
    Surface::TearDown();
  }
  // The files and settings the rows use, the sheet in the window.
  void scene() {
    namespace fixture = corvel_core::pipeline::testing;
    const std::string o = out().string();
    // 236 by 118 has the same 2:1 shape as the 50 by 25 piece laid out from it below.
    fixture::write_logo(dir_ / "a.png", 236, 118);
    fixture::write_logo(dir_ / "b.png", 118, 118);
    // The two paths are joined by a semicolon, and the Cmd+O row counts on there being exactly
    // two. setenv copies the text, so the temporary string may go afterwards.
    setenv("CORVEL_GUI_PICK", ((dir_ / "a.png").string() + ";" + (dir_ / "b.png").string()).c_str(), 1);
    fs::create_directories(dir_ / "watch");
    // The stream is a temporary, so the file is written out and closed when this statement ends.
    // It lists one folder, which the hot.start row expects to read as "Watching 1 folder".
    std::ofstream(dir_ / "hotfolder.toml") << "output_dir = \"" << o << "\"\n[[folders]]\npath = \""
                                           << (dir_ / "watch").string() << "\"\nprinter = \""
                                           << (home() / "printers/rezura-dtf-60.toml").string() << "\"\nmedia = \""
                                           << (home() / "media/dtf-standard.toml").string() << "\"\n";
    setenv("CORVEL_GUI_HOTFOLDER", (dir_ / "hotfolder.toml").c_str(), 1);
    // An empty result means that the cutter was picked; a text would be the reason it wasn't, and
    // ends the scene here.
    ASSERT_EQ(app().pick_cutter("plain-flatbed"), std::nullopt);
    corvel_core::layout::Layout sheet = fixture::one_item_layout(dir_ / "a.png", 50, 25, 10, 10, 560, 45);
    sheet.name = "DEMO";
    // Contour cut has to be on: without it the sheet gives the Cut workspace nothing to work from,
    // and the RIP's job would have nothing to cut.
    sheet.marks.cut = true;
    // Example paths are relative: the scratch folder holds what they name.
    fs::create_directories(dir_ / "art");
    fixture::write_logo(dir_ / "art/logo.png", 118, 59);
    // A copy under another name, saved for the file.open_layout row, which checks that the name in
    // the window turns to "shirts".
    corvel_core::layout::Layout shirts = sheet;
    shirts.name = "shirts";
    fs::create_directories(dir_ / "jobs");
    shirts.save(dir_ / "jobs/shirts.dtfjob");
    // Remembered before the change, since TearDown goes back only if this is set.
    was_ = fs::current_path();
    fs::current_path(dir_.path());
    app().layout = sheet;
    // Turned off before the first frame with this sheet, so that the piece stays where the layout
    // puts it.
    app().auto_nest = false;
    for (int i = 0; i < 5; ++i) frame();
  }
  std::optional<fs::path> was_;  // the folder the run started in, gone back to however the test ends
};

TEST_P(EveryCommand, ByTheWayAScriptDrivesIt) {
  // Kept in a variable because `group` points into it for the rest of the test.
  const std::vector<Group> all = row_groups(dir_.path(), out().string());
  const auto group = std::find_if(all.begin(), all.end(), [](const Group& g) { return g.name == GetParam(); });
  // Catches a name in the instantiation's list that no group carries.
  ASSERT_NE(group, all.end());
  ASSERT_NO_FATAL_FAILURE(scene());
  if (!group->before.empty()) {
    // An ASSERT, unlike the check on each row: if the first script fails, the rows have no job to
    // work on. The wait lets the RIP finish, not merely start.
    ASSERT_EQ(play(group->before), "");
    ASSERT_NO_FATAL_FAILURE(frames_until([&] { return !app().busy(); }));
  }
  for (const Row& row : group->rows) {
    SCOPED_TRACE(row.id + " by " + row.script);
    // The chart's RIP and the cut's work end before the next row looks at them.
    ASSERT_NO_FATAL_FAILURE(frames_until([&] { return !app().busy(); }));
    // Works both ways: a command that should be refused but runs gives "" and fails here just like
    // an unexpected refusal. Being an EXPECT, it lets the remaining rows run.
    EXPECT_EQ(play(row.script), row.refusal);
    if (row.refusal.empty() && row.shows) {
      EXPECT_TRUE(row.shows(app())) << app().status << " / " << app().problem.value_or("");
    }
    // Comes after the check, which may look for the very dialog that this closes.
    close_everything();
  }
}

// The last argument makes the group's name the end of the test's name, as in
// Surface/EveryCommand.ByTheWayAScriptDrivesIt/Cut. gtest allows only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Surface, EveryCommand,
                         ::testing::Values("FilesAndPieces", "SheetViewsAndProof", "RipAndJobs", "Cut",
                                           "JobsSetupAndHelp"),
                         [](const auto& info) { return info.param; });

// The groups drive every command of the catalogue, in its order.
TEST(SurfaceRows, CoverTheCatalogueInItsOrder) {
  // Neighbouring rows for one command count once. An id that comes back after another command is
  // listed a second time, and the comparison below then fails.
  std::vector<std::string> covered;
  for (const Group& g : row_groups("/nowhere", "/nowhere/out"))
    for (const Row& row : g.rows)
      if (covered.empty() || covered.back() != row.id) covered.push_back(row.id);
  // The covered commands again, but in the catalogue's order.
  std::vector<std::string> ids;
  for (const auto& spec : commands::REGISTRY().specs())
    if (std::find(covered.begin(), covered.end(), spec.id) != covered.end()) ids.push_back(std::string(spec.id));
  // Differs if the rows are out of order, if a command's rows are split up, or if a row names an
  // id that the catalogue doesn't have.
  EXPECT_EQ(covered, ids);
  // Finds commands without a row, which the comparison above can't. With a, b and c in the
  // catalogue and rows for a and c, both lists read a, c, but 2 isn't 3.
  EXPECT_EQ(ids.size(), commands::REGISTRY().specs().size());
}

}  // namespace
}  // namespace corvel_gui::app
