// The Cut commands run through the registry, as a script would and as the window does.
#include <gtest/gtest.h>

#include "core/pipeline/internal/test_fixture.hpp"
#include "gui/commands/testing.hpp"
#include "vask/base/file.hpp"

namespace corvel_gui::app {
namespace {

namespace fs = std::filesystem;
namespace reg = vask_commands::registry;
using corvel_core::layout::CutSource;
using testing::wait_until;
using vask_base::Node;

// Runs the cut commands by id and checks the refusal text, the command's row and the app state
// left behind. Calls through refusal() act as a script or agent and calls through window() act as
// the person at the window; both give an empty string when the command ran. The fixture starts the
// app over a temporary workspace with an extra cutter in it, and helpers plant a timed cut or a
// three-artwork sheet straight into the app. The last test takes one job through RIP, cut
// preparation and writing, taking each background result before the next step.
class CutCommands : public testing::CommandsOnApp {
 protected:
  // The base set-up comes first because copy_file makes no folders, so home()'s cutters folder has
  // to exist by then. The copy is done before start(), so the cutter is in place when the app
  // comes up.
  void SetUp() override {
    CutWorkspace::SetUp();
    // A cutter reached over the network, which takes no file.
    fs::copy_file(fs::path(VASK_SOURCE_DIR) / "cutters/kappa-gp-60.toml", home() / "cutters/kappa-gp-60.toml");
    start(h_.ctx());
  }
  // A worked cut that the simulator times at `seconds`.
  void worked(double seconds) {
    // Only the total time is filled in, which is what cut.simulate is tested against: 0 seconds
    // counts as nothing to simulate, 40 gives it a length to play.
    cut::Worked w;
    w.sim.total_s = seconds;
    app().cut.worked = std::move(w);
  }
  // Three artworks on the sheet, by their cut source.
  void three(std::optional<CutSource> a, std::optional<CutSource> b, std::optional<CutSource> c) {
    namespace fixture = corvel_core::pipeline::testing;
    // One real item is built and copied three times, so the artworks differ in nothing but their
    // cut source. The fixture's placements are left as they were made.
    fixture::write_logo(dir_ / "logo.png", 118, 59);
    app().layout = fixture::one_item_layout(dir_ / "logo.png", 20, 10, 10, 10, 560, 30);
    auto item = app().layout.items[0];
    app().layout.items = {item, item, item};
    app().layout.items[0].cut_source = a;
    app().layout.items[1].cut_source = b;
    app().layout.items[2].cut_source = c;
  }
};

// The point is a fraction of the whole cut, not seconds: with a 40 s cut, 0.25 means 10 s and 1
// means the end.
Node at(double v) { return Node::table({{"at", Node::f64(v)}}); }

TEST_F(CutCommands, SimulatePlaysPausesAndShowsAPoint) {
  EXPECT_EQ(refusal("cut.simulate"), "it can't run now: Nothing to simulate on the Cut tab");
  // A worked cut that lasts no time is refused in the same words as no cut at all.
  worked(0);
  EXPECT_EQ(refusal("cut.simulate"), "it can't run now: Nothing to simulate on the Cut tab");
  worked(40);
  EXPECT_EQ(row("cut.simulate").label, "Play the simulation");
  // Giving a point moves there and stays paused: 1 of 40 s lands on 40, the very end.
  EXPECT_EQ(refusal("cut.simulate", at(1)), "");
  EXPECT_EQ(app().cut.position, 40);
  EXPECT_FALSE(app().cut.playing);
  // A play from the end starts over.
  EXPECT_EQ(refusal("cut.simulate"), "");
  EXPECT_EQ(app().cut.position, 0);
  EXPECT_TRUE(app().cut.playing);
  EXPECT_EQ(row("cut.simulate").label, "Pause the simulation");

  // The simulation is playing here, so this also shows that going to a point stops it.
  EXPECT_EQ(refusal("cut.simulate", Node::table({{"at", Node::integer(0)}})), "");  // a whole number is a number too
  EXPECT_FALSE(app().cut.playing);
  EXPECT_EQ(refusal("cut.simulate"), "");
  // The position is moved by hand so that the next call proves the point is taken from the whole
  // cut: 0.25 gives 10 from 40 s, whatever the position was.
  app().cut.position = 12;
  EXPECT_EQ(refusal("cut.simulate", at(0.25)), "");
  EXPECT_EQ(app().cut.position, 10);
  EXPECT_FALSE(app().cut.playing);
  // A play in the middle resumes there; a second run pauses.
  EXPECT_EQ(refusal("cut.simulate"), "");
  EXPECT_EQ(app().cut.position, 10);
  EXPECT_TRUE(app().cut.playing);
  EXPECT_EQ(refusal("cut.simulate"), "");
  EXPECT_FALSE(app().cut.playing);
  // A point past the end is refused by the params check before the command acts, so the position
  // stays at 10.
  EXPECT_EQ(refusal("cut.simulate", at(1.5)), "the params don't fit: at: it must be at most 1");
  EXPECT_EQ(app().cut.position, 10);
}

TEST_F(CutCommands, TheSimulatorSwitchKeepsItsPace) {
  // Pace 0 is a real value and not a missing one: it is stored, and the simulator ends up on.
  EXPECT_EQ(refusal("cut.simulator", Node::table({{"pace", Node::integer(0)}})), "");
  EXPECT_TRUE(app().cut.simulate);
  EXPECT_EQ(app().cut.pace, 0);
  EXPECT_EQ(row("cut.simulator").checked, true);
  // Without a pace the command only flips the switch, so the stored 0 must survive being turned
  // off.
  EXPECT_EQ(refusal("cut.simulator"), "");
  EXPECT_FALSE(app().cut.simulate);
  EXPECT_EQ(app().cut.pace, 0);
  EXPECT_EQ(row("cut.simulator").checked, false);
  // The simulator is off before this call. The pace leaves it on, and two plain flips, off then
  // on, must bring back 2.5.
  EXPECT_EQ(refusal("cut.simulator", Node::table({{"pace", Node::f64(2.5)}})), "");
  EXPECT_EQ(refusal("cut.simulator"), "");
  EXPECT_EQ(refusal("cut.simulator"), "");
  EXPECT_TRUE(app().cut.simulate);
  EXPECT_EQ(app().cut.pace, 2.5);
  EXPECT_EQ(refusal("cut.simulator", Node::table({{"pace", Node::integer(11)}})),
            "the params don't fit: pace: it must be at most 10");
  EXPECT_EQ(app().cut.pace, 2.5);
}

TEST_F(CutCommands, KnifeFlipsAndRefits) {
  // Fit is cleared first so that the check below can only pass if the command itself asks for a
  // refit.
  app().cut.fit = false;
  EXPECT_EQ(refusal("cut.knife"), "");
  EXPECT_TRUE(app().cut.knife);
  EXPECT_TRUE(app().cut.fit);
  EXPECT_EQ(row("cut.knife").checked, true);
  EXPECT_EQ(refusal("cut.knife"), "");
  EXPECT_FALSE(app().cut.knife);
}

TEST_F(CutCommands, APiecesCutFileReplacesItsTracedOutline) {
  // One artwork for each outcome: a traced outline gives way to the file's contour, while a source
  // that already uses both, or none set, is left alone.
  three(CutSource::Traced, CutSource::Both, std::nullopt);
  app().auto_nest = false;
  // Items count from 0, so 3 is the first number past a list of three.
  EXPECT_EQ(refusal("cut.piece_file", Node::table({{"item", Node::integer(3)}, {"path", Node::string("a.dxf")}})),
            "There's no artwork 3 in the list (3 there)");
  // A whole number written with a fraction part names no artwork.
  EXPECT_EQ(refusal("cut.piece_file", Node::table({{"item", Node::f64(1.0)}, {"path", Node::string("a.dxf")}})),
            "There's no artwork -1 in the list (3 there)");
  EXPECT_EQ(refusal("cut.piece_file", Node::table({{"item", Node::integer(-1)}})),
            "the params don't fit: item: it must be at least 0");
  // The item is valid this time, so what stops the call is the missing path, which only a dialog
  // could supply.
  EXPECT_EQ(refusal("cut.piece_file", Node::table({{"item", Node::integer(0)}})),
            "cut.piece_file opens a dialog: it runs from the window");
  // None of the refused calls above may have left a cut file behind.
  for (const auto& item : app().layout.items) EXPECT_FALSE(item.cut_file);

  struct Case {
    int64_t item;
    std::optional<CutSource> after;
  };
  for (const Case c : {Case{0, CutSource::Contour}, Case{1, CutSource::Both}, Case{2, std::nullopt}}) {
    const std::string path = "cut-" + std::to_string(c.item) + ".dxf";
    EXPECT_EQ(refusal("cut.piece_file", Node::table({{"item", Node::integer(c.item)}, {"path", Node::string(path)}})), "");
    // The test never creates these files, so this pins that the path is recorded as given, without
    // the file being there.
    EXPECT_EQ(app().layout.items[static_cast<size_t>(c.item)].cut_file, fs::path(path)) << c.item;
    EXPECT_EQ(app().layout.items[static_cast<size_t>(c.item)].cut_source, c.after) << c.item;
  }
  EXPECT_EQ(app().layout.placements.size(), 3u);
}

TEST_F(CutCommands, ChoosingFilesAndFoldersNeedsThePersonWithoutAPath) {
  EXPECT_EQ(refusal("cut.open"), "cut.open opens a dialog: it runs from the window");
  // The refused call must not have switched tabs; only the call with a path moves from Layout to
  // Cut.
  EXPECT_EQ(app().tab, Tab::Layout);
  EXPECT_EQ(refusal("cut.open", Node::table({{"path", Node::string((dir_ / "a.plt").string())}})), "");
  EXPECT_EQ(app().cut.subject, (cut::Subject{cut::Subject::File{dir_ / "a.plt"}}));
  EXPECT_EQ(app().tab, Tab::Cut);
  EXPECT_TRUE(app().cut.fit);

  // The share is only for a cutter that takes its files from one.
  EXPECT_EQ(refusal("cut.share", Node::table({{"path", Node::string("x")}})),
            "it can't run now: This cutter doesn't take its files from a share");
  ASSERT_EQ(app().pick_cutter("velo-qr-60"), std::nullopt);
  EXPECT_EQ(refusal("cut.share"), "cut.share opens a dialog: it runs from the window");
  // The share is given as a relative path but is expected in full, resolved against the current
  // folder, both in the text shown and in the saved cutter file.
  const fs::path share = fs::current_path() / "qrplt";
  EXPECT_EQ(refusal("cut.share", Node::table({{"path", Node::string("qrplt")}})), "");
  EXPECT_EQ(app().cut.share_text, share.string());
  // The choice is kept in the user's own copy of the cutter file.
  const std::string saved = vask_base::read_file(user() / "cutters/velo-qr-60.toml");
  EXPECT_NE(saved.find(share.string()), std::string::npos) << saved;

  // From the window each asks with a dialog of its own title.
  for (const auto& [id, title] : {std::pair{"cut.open", "Open cut file"}, {"cut.share", "Choose the cutter's share"}}) {
    EXPECT_EQ(window(id), "") << id;
    // Asserted rather than expected, because question() is dereferenced on the next line.
    ASSERT_TRUE(app().dialogs.open()) << id;
    EXPECT_EQ(app().dialogs.question()->title, title);
    // Answering with nothing cancels the dialog, which clears the way for the next command's
    // question.
    app().dialogs.answer(std::nullopt);
  }

  EXPECT_EQ(refusal("cut.calibrate"), "cut.calibrate opens a dialog: it runs from the window");
  EXPECT_FALSE(app().wizard);
  // Preferences are opened first so that the checks below show the wizard closing them, in both
  // the app's flag and the dialog's own state.
  app().open_preferences(h_.ctx(), std::nullopt);
  EXPECT_EQ(window("cut.calibrate"), "");
  EXPECT_TRUE(app().wizard);
  EXPECT_FALSE(app().prefs_open);
  EXPECT_FALSE(app().prefs_state.open);
}

TEST_F(CutCommands, TheCutterIsChosenByItsId) {
  EXPECT_EQ(refusal("cut.cutter"), "the params don't fit: cutter: is required");
  EXPECT_EQ(refusal("cut.cutter", Node::table({{"cutter", Node::string("nope")}})), "There's no cutter \"nope\"");
  EXPECT_EQ(refusal("cut.cutter", Node::table({{"cutter", Node::string("flat-b")}})), "");
  // The cutter is chosen by id, but the status names it by its display name.
  EXPECT_EQ(app().status, "Cutting with Flat B");
}

TEST_F(CutCommands, SendingCommandsAreThePersonsAndSayWhyTheyCantRun) {
  // Nothing is set up to send, yet a script hears that the command isn't for it and not that it
  // can't run now. Only the window gets the state-dependent reason.
  for (const char* id : {"cut.send", "cut.write", "cut.cancel", "cut.chart"})
    EXPECT_EQ(refusal(id), std::string(id) + " isn't offered to agents") << id;
  EXPECT_EQ(window("cut.cancel"), "it can't run now: No cut is being sent");

  ASSERT_EQ(app().pick_cutter("kappa-gp-60"), std::nullopt);
  EXPECT_EQ(window("cut.write"), "it can't run now: This cutter is sent to, not written for: use Send cut");
  ASSERT_EQ(app().pick_cutter("plain-flatbed"), std::nullopt);
  EXPECT_EQ(window("cut.send"), "it can't run now: This cutter takes a file: use Write cut file");

  // The chart's reasons, in order.
  app().cutter = std::string("the cutter file is broken");
  EXPECT_EQ(window("cut.chart"), "it can't run now: the cutter file is broken");
  app().printer_path.reset();
  EXPECT_EQ(window("cut.chart"), "it can't run now: Choose a printer first");
  // The task returns at once and may be finished by the time of the check, so what counts as
  // running is that rip_task holds a task.
  app().rip_task = tasks::Task<corvel_core::jobs::Sidecar>::spawn([] {}, [](const tasks::Report&, const tasks::Cancel&) {
    return corvel_core::jobs::Sidecar{};
  });
  EXPECT_EQ(window("cut.chart"), "it can't run now: A RIP is running");
  app().rip_task->join();
  app().rip_task.reset();
}

TEST_F(CutCommands, WriteCutFileWritesTheRippedJobsCut) {
  ASSERT_EQ(app().pick_cutter("plain-flatbed"), std::nullopt);
  namespace fixture = corvel_core::pipeline::testing;
  fixture::write_logo(dir_ / "logo.png", 118, 59);
  app().layout = fixture::one_item_layout(dir_ / "logo.png", 20, 10, 10, 10, 60, 30);
  // The layout's name becomes the cut file's name, logo.plt, checked at the end.
  app().layout.name = "logo";
  app().layout.marks.cut = true;
  EXPECT_EQ(window("rip.start"), "");
  ASSERT_TRUE(app().rip_task) << app().problem.value_or("");
  wait_until([&] { return app().rip_task->finished(); });
  // The result is taken out before the task is dropped, since the steps below still need it.
  auto done = app().rip_task->take();
  app().rip_task.reset();
  // Alternative 0 is the finished job; std::get<0> below would throw on any other outcome.
  ASSERT_TRUE(done && done->index() == 0);
  app().cut_after_rip(std::get<0>(*done));
  // Opening the Cut tab is what sets the cut work going on the job just handed over.
  app().show_workspace(Tab::Cut, h_.ctx());
  ASSERT_TRUE(app().cut.working);
  wait_until([&] { return app().cut.working->second.finished(); });
  ASSERT_TRUE(app().take_cut_work());

  EXPECT_EQ(window("cut.write"), "");
  ASSERT_TRUE(app().cut.sending);
  // The sending state lasts until take_cut_send() collects it, so this second call is refused even
  // if the file has already been written.
  EXPECT_EQ(window("cut.write"), "it can't run now: A cut is being sent");
  wait_until([&] { return app().cut.sending->task.finished(); });
  ASSERT_TRUE(app().take_cut_send());
  EXPECT_TRUE(fs::exists(out() / "logo.plt"));
  EXPECT_EQ(app().problem, std::nullopt);
}

}  // namespace
}  // namespace corvel_gui::app
