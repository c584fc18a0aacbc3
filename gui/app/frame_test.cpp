// The frame loop, its task results, the send-message rule, the panels and the input hook.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "core/cutter/transport/transport.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/runner.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "gui/app/frame_rules.hpp"
#include "gui/commands/catalogue.hpp"
#include "gui/testing/app_start.hpp"
#include "gui/testing/scratch.hpp"
#include "gui/workflow/setup.hpp"
#include "vask/base/file.hpp"
#include "vask/mac/menu_bar.hpp"
#include "vask/mac/window.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/ui/commands.hpp"
#include "vask/ui/registry.hpp"

namespace corvel_gui::app {
namespace {

namespace fixture = corvel_core::pipeline::testing;
using corvel_core::cutter::transport::Receipt;
using corvel_core::cutter::transport::TransportKind;
using vask_commands::keys::Chord;

// The parse result is dereferenced unchecked, so the text must be a chord that parses.
Chord chord(std::string_view text) { return *vask_commands::keys::parse_chord(text); }

// Throws the exception and turns it into a Failure inside the handler, the only place where the
// exception in flight can still be looked up. The throw copies by the static type E, so a
// Cancelled passed in reaches current_failure as a Cancelled and not as its base class.
template <class E>
tasks::Failure failure_of(const E& e) {
  try {
    throw e;
  } catch (...) {
    return tasks::current_failure();
  }
}

// Takes and returns the concrete type, so adding context doesn't slice a Cancelled to a plain
// Error. The outer text ends up in front: within(Error("refused"), "sending to x") reads "sending
// to x: refused".
template <class E>
E within(E e, std::string outer) {
  e.add_context(std::move(outer));
  return e;
}

TEST(ChordCommand, MoreModifiersWinTiesGoByOrderAndQuitNeverRuns) {
  // KeyedCommand holds only a span of its chords, so these vectors have to be named and outlive
  // cmds; temporaries in the table would leave the spans dangling.
  const std::vector<Chord> left{chord("Left")}, far{chord("Shift+Left")}, open{chord("Cmd+O")}, quit{chord("Cmd+Q")};
  // The modifiers a command puts up with beyond those of its own chord. With all four, "Cmd+Left"
  // still reaches the command bound to plain "Left".
  const vask_commands::keys::Modifiers all{true, true, true, true}, ctrl_alt_shift{false, true, true, true};
  // The order of rows is part of the test. file.add_artwork and other.open share Cmd+O and the
  // same tolerance, so only their places decide between them, while strict.open tolerates nothing
  // extra and is out of the loose search for Ctrl+Cmd+O.
  const std::vector<KeyedCommand> cmds{
      {"piece.nudge.left", all, left},          {"piece.nudge.left_far", all, far},
      {"file.add_artwork", ctrl_alt_shift, open}, {"other.open", ctrl_alt_shift, open},
      {"strict.open", {}, open},                 {"app.quit", all, quit},
  };
  // Accepts every id, so the refusal of app.quit in the cases below has to come from chord_command
  // itself and not from the filter.
  auto any = [](std::string_view) { return true; };
  struct Case {
    std::string_view pressed;
    std::optional<std::string> exact;
    std::optional<std::string> want;
  } cases[] = {
      {"Shift+Alt+Left", {}, "piece.nudge.left_far"},  // one modifier beats none
      {"Cmd+Left", {}, "piece.nudge.left"},            // the far one needs Shift
      {"Ctrl+Cmd+O", {}, "file.add_artwork"},          // a tie: the first in order
      {"Cmd+O", "strict.open", "strict.open"},         // exact first
      {"Cmd+Q", "app.quit", std::nullopt},             // never by a chord
      {"Shift+Cmd+Q", {}, std::nullopt},               // nor loosely
      {"Cmd+Shift+X", {}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chord_command(chord(c.pressed), c.exact, cmds, any), c.want) << c.pressed;

  // A refused exact binding falls back to the loose search; refused candidates are passed.
  auto no_add = [](std::string_view id) { return id != "file.add_artwork" && id != "strict.open"; };
  // The filter takes away both the exact binding strict.open and the first loose match
  // file.add_artwork, which leaves other.open, the loser of the tie above.
  EXPECT_EQ(chord_command(chord("Ctrl+Cmd+O"), "strict.open", cmds, no_add), "other.open");
}

TEST(PlayStep, LongCutsTakeTenSecondsShortOnesRealTime) {
  // A cut of 120 s runs at 12 times its speed, so a frame of 1/60 s moves it 0.2 s. One of 5 s
  // keeps real time, as fitting it to ten seconds would slow it down. A frame of 0.5 s counts as
  // 0.1 s, hence 0.1 * 12 = 1.2. From 119.9 the same step would overshoot and is held at 120, and
  // a position already past the end, 3 of 2, comes back to 2.
  struct Case {
    double at, total, dt, want_at;
    bool playing;
  } cases[] = {
      {0, 120, 1.0 / 60, 0.2, true},  // 12 s of cutting a second
      {0, 5, 1.0 / 60, 1.0 / 60, true},
      {0, 120, 0.5, 1.2, true},       // a frame counts at most 0.1 s
      {119.9, 120, 0.1, 120, false},  // stops at the end
      {3, 2, 0.01, 2, false},
  };
  for (const Case& c : cases) {
    const PlayStep s = play_step(c.at, c.total, c.dt);
    EXPECT_NEAR(s.at, c.want_at, 1e-9) << c.total << " " << c.dt;
    EXPECT_EQ(s.playing, c.playing) << c.total << " " << c.dt;
  }
  // Feeds each position back in, as the frame loop does, to show that the steps add up: 120 s at
  // 0.2 s a frame is 600 frames. The frame that reaches the end is counted too, because the
  // increment runs before playing is tested again. Rounding that piled up in the sum could cost a
  // 601st frame.
  double at = 0;
  int frames = 0;
  for (bool playing = true; playing; ++frames) {
    const PlayStep s = play_step(at, 120, 1.0 / 60);
    at = s.at;
    playing = s.playing;
  }
  EXPECT_EQ(frames, 600);  // ten seconds at 60 frames a second
}

TEST(CutSettings, SetChoicesAreWrittenUnsetOnesRemovedTilingOnlyWhenOn) {
  using vask_base::Node;
  // No filter is set and tiling is off. The three filter keys are then listed for removal, tile_mm
  // is left out of the table, and the filters table is still there, only empty; page_gap_mm is
  // written in any case.
  CutEdit none;
  none.page_gap_mm = 12;
  const CutSettings a = cut_settings(none);
  EXPECT_EQ(a.remove, (std::vector<std::string>{"filters.weed_border", "filters.weed_lines", "filters.order"}));
  EXPECT_EQ(a.table, Node::table({{"filters", Node::table()}, {"page_gap_mm", Node::f64(12)}}));

  // The opposite case. A page gap of 0 is a value like any other and is written, so zero must not
  // be taken for "not set".
  CutEdit all;
  all.tiling = true;
  all.tile_mm = 600;
  all.page_gap_mm = 0;
  all.weed_border = Node::f64(5);
  all.weed_lines = Node();  // no TOML form: removed, not written
  all.order = Node::string("inside_first");
  const CutSettings b = cut_settings(all);
  EXPECT_EQ(b.remove, std::vector<std::string>{"filters.weed_lines"});
  EXPECT_EQ(b.table, Node::table({{"filters", Node::table({{"weed_border", Node::f64(5)},
                                                           {"order", Node::string("inside_first")}})},
                                  {"tile_mm", Node::f64(600)},
                                  {"page_gap_mm", Node::f64(0)}}));
}

// The split is at the first comma, so "0.25,0.5,1" leaves "0.5,1" as its second half, which is no
// number. Too large a number is accepted as infinity instead of being refused, and one too small
// goes to zero.
TEST(CropEnv, TwoNumbersAroundTheFirstComma) {
  using P = std::optional<std::pair<float, float>>;
  struct Case {
    std::optional<std::string> value;
    P want;
  } cases[] = {
      {"0.25,0.5", std::pair{0.25f, 0.5f}}, {"1,0", std::pair{1.0f, 0.0f}}, {"0.25", std::nullopt},
      {"0.25,", std::nullopt},              {"a,0.5", std::nullopt},       {"0.25,0.5,1", std::nullopt},
      {std::nullopt, std::nullopt},         {"0.2\xFF,1", std::nullopt},
      // Decimal numbers only, as written: no blanks around them, no hexadecimal ones.
      {"+0.25,0.5", std::pair{0.25f, 0.5f}}, {" 0.25,0.5", std::nullopt}, {"0.25, 0.5", std::nullopt},
      {"0x1p-2,0.5", std::nullopt},          {"0.25,0.5\n", std::nullopt}, {"+-0.25,0.5", std::nullopt},
      {"1e39,0.5", std::pair{std::numeric_limits<float>::infinity(), 0.5f}},
      // Rounded once, from the digits to a float.
      {"3.4028235e38,-1e-50", std::pair{std::numeric_limits<float>::max(), -0.0f}},
      {"1.0000000596046447753906250001,0.5", std::pair{std::nextafter(1.0f, 2.0f), 0.5f}},
  };
  // The digits 1.0000000596046447753906250001 lie just above the midpoint between 1 and the next
  // float. Read as a double first, they would land on the midpoint exactly and then round to even,
  // to 1; only a direct conversion to float gives the next value up.
  for (const Case& c : cases) EXPECT_EQ(crop_env(c.value), c.want) << c.value.value_or("(unset)");
}

// A queue of one job that was RIPped to be cut.
void cut_job(const fs::path& out, const std::string& name, bool with_cut = true) {
  // Each call appends one job, so repeated calls on the same folder build a longer queue.
  fs::create_directories(out);
  corvel_core::jobs::QueueEntry e;
  e.job = name;
  e.created_utc = "2026-01-01T00:00:00Z";
  // The cut code and the Planned state are what mark a job as one that can be cut. Without them
  // finish_send can't record a cut state and says the job wasn't RIPped with contour cut.
  if (with_cut) {
    e.cut_code = "C0DE";
    e.cut_status = corvel_core::jobs::CutStatus::Planned;
  }
  corvel_core::jobs::append_queue(out, e);
}

// Counts newlines. The job log grows by one line for each recorded state, so the difference
// between two counts tells how many states were written.
size_t frame_lines_of(const fs::path& file) {
  const std::string text = vask_base::read_file(file);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(AppStart, SendResultsReadByTransportAndReachTheJobLog) {
  auto app = start({});
  const fs::path out = dir() / "out";
  cut_job(out, "J");
  cut_job(out, "plain", false);
  // A receipt holds the files written, the destination, the transport's notes and the bytes sent.
  // Whether files are named picks the wording: with files the status lists their names without
  // folders, without them it gives bytes and destination, and the simulator's notes are joined by
  // "; ".
  Receipt to_cutter{{}, "10.0.0.5:9100", {}, 120};
  Receipt two_files{{out / "a.plt", out / "b.plt"}, "out", {}, 40};
  Receipt no_files{{}, "share", {}, 5};
  Receipt simulated{{}, "simulator", {"12 paths", "3.0 s"}, 9};
  using S = corvel_core::jobs::CutStatus;
  // Wording and state are chosen separately. The share without files says "Sent 5 bytes to share"
  // as a network send does, but its job is still only Written, since a share hands over a file and
  // doesn't reach the cutter. The simulator alone goes straight to Cut.
  struct Case {
    TransportKind kind;
    Receipt receipt;
    std::string status;
    std::optional<S> state;  // the job's cut state afterwards
  } cases[] = {
      {TransportKind::RawTcp, to_cutter, "Sent 120 bytes to 10.0.0.5:9100. J: Sent to cutter", S::Sent},
      {TransportKind::Serial, to_cutter, "Sent 120 bytes to 10.0.0.5:9100. J: Sent to cutter", S::Sent},
      {TransportKind::OsQueue, to_cutter, "Sent 120 bytes to 10.0.0.5:9100. J: Sent to cutter", S::Sent},
      {TransportKind::FileOut, two_files, "Wrote a.plt, b.plt. J: Cut file ready", S::Written},
      {TransportKind::Share, two_files, "Wrote a.plt, b.plt. J: Cut file ready", S::Written},
      {TransportKind::Share, no_files, "Sent 5 bytes to share. J: Cut file ready", S::Written},
      {TransportKind::Simulator, simulated, "Simulated: 12 paths; 3.0 s. J: Cut", S::Cut},
  };
  // Kept by the test beside the App's own counter, which has to go up by one with each ended send.
  uint32_t sends = 0;
  for (const Case& c : cases) {
    const size_t before = frame_lines_of(out / "jobs.jsonl");
    // An old error is put in place so that the check below sees a successful send clear it, and
    // not merely leave an empty field empty.
    app->cut.send_error = "old";
    app->finish_send("J", c.kind, c.receipt);
    EXPECT_EQ(app->cut.sends_done, ++sends);
    EXPECT_EQ(app->status, c.status);
    // The streamed text is evaluated only when the expectation fails, and then the problem has a
    // value, so the dereference holds.
    EXPECT_FALSE(app->problem) << *app->problem;
    EXPECT_FALSE(app->cut.send_error);
    EXPECT_EQ(app->cut.receipt, c.receipt);
    // The queue is read again at once, with the job's new cut state.
    EXPECT_EQ(frame_lines_of(out / "jobs.jsonl"), before + (c.state ? 1 : 0)) << c.status;
    ASSERT_FALSE(app->queue.empty());
    // J was queued before "plain" and keeps its place at the front, as its state lines update the
    // entry it has and don't add another.
    if (c.state) { EXPECT_EQ(app->queue.front().cut_status, c.state) << c.status; }
  }

  // Without a job the message stands alone; a job that can't take the state keeps it too.
  app->finish_send(std::nullopt, TransportKind::RawTcp, to_cutter);
  EXPECT_EQ(app->status, "Sent 120 bytes to 10.0.0.5:9100");
  // The files were written whatever the queue says, so the status still reports them. That the job
  // takes no cut state is a separate matter and goes to the problem line.
  app->finish_send("plain", TransportKind::FileOut, two_files);
  EXPECT_EQ(app->status, "Wrote a.plt, b.plt");
  EXPECT_EQ(app->problem, "plain wasn't RIPped with contour cut: it has nothing to cut");

  // A cancel is a status, a failure a problem; neither touches the queue.
  const size_t before = frame_lines_of(out / "jobs.jsonl");
  // Problem and receipt are emptied first, so that what is found after the cancel and the failure
  // was put there by them.
  app->problem.reset();
  app->cut.receipt.reset();
  // The cancel is known by the exception's type, which failure_of keeps. Its byte counts go into
  // the status line, while send_error gets the bare word "cancelled".
  app->finish_send("J", TransportKind::RawTcp, failure_of(corvel_core::cutter::transport::Cancelled(10, 100)));
  EXPECT_EQ(app->status, "Cut cancelled (cancelled after 10 of 100 bytes)");
  EXPECT_EQ(app->cut.send_error, "cancelled");
  EXPECT_FALSE(app->problem);
  app->finish_send("J", TransportKind::RawTcp, failure_of(within(vask_base::Error("refused"), "sending to x")));
  EXPECT_EQ(app->problem, "The cut didn't go: sending to x: refused");
  EXPECT_EQ(app->cut.send_error, "sending to x: refused");
  EXPECT_EQ(frame_lines_of(out / "jobs.jsonl"), before);
  EXPECT_FALSE(app->cut.receipt);
  // Four sends have ended since the loop: one without a job, one for "plain", the cancel and the
  // failure. The counter thus counts ends, not successes.
  EXPECT_EQ(app->cut.sends_done, sends + 4);
  // The next send that goes takes the failure line away; one of another kind stays.
  app->finish_send(std::nullopt, TransportKind::RawTcp, to_cutter);
  EXPECT_FALSE(app->problem) << *app->problem;
  // A failure that no send has caused. A successful send must clear only its own kind of problem,
  // or it would hide this one before the user has dealt with it.
  app->problem = "RIP failed: no ink";
  app->finish_send(std::nullopt, TransportKind::RawTcp, to_cutter);
  EXPECT_EQ(app->problem, "RIP failed: no ink");
}

TEST_F(AppStart, TheQueueIsReadOnAndKeepsUpWithUpdates) {
  auto app = start({});
  const fs::path out = dir() / "out";
  cut_job(out, "a");
  cut_job(out, "b");
  app->refresh_queue_now();
  ASSERT_EQ(app->queue.size(), 2u);
  // The state of a job already read changes before a new job is appended. Reading on from the last
  // position must therefore both update an entry it holds and add one, and the result must equal a
  // full read of the file.
  corvel_core::jobs::set_cut_status(out, "a", corvel_core::jobs::CutStatus::Sent, std::nullopt);
  cut_job(out, "c");
  app->refresh_queue_now();
  EXPECT_EQ(app->queue, corvel_core::jobs::read_queue(out));
  EXPECT_EQ(app->queue[0].cut_status, corvel_core::jobs::CutStatus::Sent);
  // Another output folder is a queue of its own.
  app->out_dir = dir() / "elsewhere";
  // The new folder has no queue. An empty result shows that neither the entries nor the reading
  // position of the old folder are carried over.
  app->refresh_queue_now();
  EXPECT_TRUE(app->queue.empty());
}

// The RIP slot filled with a body that ends as given.
void rip_ending(App& app, std::function<corvel_core::jobs::Sidecar()> body) {
  // The body runs on the task's worker, so whatever it throws comes back to the App as a failure
  // of the RIP through poll_tasks, the same way a real RIP's would.
  app.rip_task = tasks::Task<corvel_core::jobs::Sidecar>::spawn(
      {}, [body = std::move(body)](const tasks::Report&, const tasks::Cancel&) { return body(); });
  // Waits until the worker has ended, so that a single poll_tasks call afterwards is sure to find
  // the result.
  wait_finished(*app.rip_task);
}

TEST_F(AppStart, RipResultsCancelledOnlyByTheirTypeAndTheQueueReadThatFrame) {
  ship();
  auto app = start({});
  // A cancel is told by its type and never by its text. "the user cancelled the film" and the path
  // "cancel-orders/a.prn" both contain the word and are failures all the same, while a Cancelled
  // with context added stays a cancel. A thrown 42 is no exception class with a message, so it
  // gets the fixed text "worker crashed".
  struct Case {
    std::function<corvel_core::jobs::Sidecar()> body;
    std::string status;
    std::optional<std::string> problem;
  } cases[] = {
      {[]() -> corvel_core::jobs::Sidecar { throw vask_base::Cancelled(); }, "RIP cancelled", std::nullopt},
      {[]() -> corvel_core::jobs::Sidecar { throw within(vask_base::Cancelled(), "ripping tee"); }, "RIP cancelled",
       std::nullopt},
      {[]() -> corvel_core::jobs::Sidecar { throw within(vask_base::Error("the user cancelled the film"), "ink"); },
       "before", "RIP failed: ink: the user cancelled the film"},
      {[]() -> corvel_core::jobs::Sidecar { throw 42; }, "before", "RIP failed: worker crashed"},
      {[]() -> corvel_core::jobs::Sidecar { throw within(vask_base::Error("Permission denied"), "cancel-orders/a.prn"); },
       "before", "RIP failed: cancel-orders/a.prn: Permission denied"},
  };
  for (const Case& c : cases) {
    // The marker "before" shows that a failure leaves the status line as it was; a cancel replaces
    // it and sets no problem.
    app->status = "before";
    app->problem.reset();
    rip_ending(*app, c.body);
    app->poll_tasks(h_.ctx());
    EXPECT_FALSE(app->rip_task);
    EXPECT_EQ(app->status, c.status);
    EXPECT_EQ(app->problem, c.problem);
  }

  fixture::write_logo(dir() / "logo.png", 118, 118);
  app->layout = fixture::one_item_layout(dir() / "logo.png", 10, 10, 10, 10, 560, 30);
  app->layout.name = "tee";
  // With the last read this recent, a refresh that waited for its next turn would not read yet.
  // The one job expected below has to come from the ended RIP reading the queue at once.
  app->queue_read_at = std::chrono::steady_clock::now();  // read just now
  // The last case left its failure on the strip; this RIP works and takes it away.
  ASSERT_EQ(app->problem, "RIP failed: cancel-orders/a.prn: Permission denied");
  app->start_rip(h_.ctx());
  ASSERT_TRUE(app->rip_task);
  wait_finished(*app->rip_task);
  app->poll_tasks(h_.ctx());
  EXPECT_FALSE(app->rip_task);
  EXPECT_FALSE(app->problem) << *app->problem;
  ASSERT_TRUE(app->last_rip);
  EXPECT_EQ(app->status, fmt::format("Ripped tee.prn: {:.2f} m of film, ${:.2f}, {:.1f} s",
                                     app->last_rip->film_length_mm / 1000, app->last_rip->result.ink.total_cost,
                                     app->last_rip->result.seconds));
  ASSERT_EQ(app->queue.size(), 1u);  // in the same frame
  EXPECT_EQ(app->queue[0].job, "tee");

  // A cut contour printed because the sheet isn't cut is said on the status line.
  {
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before the RIP opens it.
    std::ofstream(dir() / "logo.svg")
        << "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'><rect width='40' height='40'/>"
           "<path id='CutContour' d='M0 20 L40 20' stroke='#ff00ff'/></svg>";
  }
  app->layout = fixture::one_item_layout(dir() / "logo.svg", 10, 10, 10, 10, 560, 30);
  app->layout.name = "line";
  app->start_rip(h_.ctx());
  ASSERT_TRUE(app->rip_task);
  wait_finished(*app->rip_task);
  app->poll_tasks(h_.ctx());
  ASSERT_TRUE(app->last_rip);
  EXPECT_EQ(app->status, fmt::format("Ripped line.prn: {:.2f} m of film, ${:.2f}, {:.1f} s; logo.svg has a cut contour, "
                                     "printed as a line because this sheet isn't cut",
                                     app->last_rip->film_length_mm / 1000, app->last_rip->result.ink.total_cost,
                                     app->last_rip->result.seconds));
}

TEST_F(AppStart, ThePrnResultShowsTheFileAndCropsOnceWhereTheVariableSays) {
  ship();
  auto app = start({});
  auto engine = app->engine();
  ASSERT_TRUE(engine);
  fixture::write_logo(dir() / "logo.png", 236, 236);
  auto sheet = fixture::one_item_layout(dir() / "logo.png", 40, 40, 0, 0, 560, 40);
  sheet.name = "crop";
  // Runs the job right here on the test's thread and not through the App, so the PRN is on disk
  // when the call returns.
  corvel_core::jobs::run_job(*engine, sheet, dir() / "out", false, {}, std::make_shared<std::atomic<bool>>(false));
  const fs::path prn = dir() / "out" / "crop.prn";
  ASSERT_TRUE(fs::exists(prn));

  // Set only now, after the App has started, and removed as soon as the result has been taken, so
  // that later openings and other tests see no crop.
  setenv("CORVEL_GUI_CROP", "0.25,0.5", 1);
  app->prn_flip = true;
  // A channel far beyond what the file has. Opening the file must drop the choice, as keeping it
  // would index past the channel list.
  app->channel = 99;
  app->open_prn(prn, h_.ctx());
  wait_finished(*app->prn_task);
  app->poll_tasks(h_.ctx());
  unsetenv("CORVEL_GUI_CROP");
  ASSERT_TRUE(app->prn_view) << app->problem.value_or("");
  EXPECT_EQ(app->status, "Opened crop.prn");
  EXPECT_FALSE(app->channel);  // past the file's channels
  EXPECT_EQ(app->prn_view->channels.size(), app->prn_view->decoded.view.channels.size());
  const auto& h = app->prn_view->decoded.view.header;
  ASSERT_TRUE(app->crop_spot);
  // Subtraction that stops at zero. The operands are unsigned, so a plain difference below zero
  // would wrap round to a huge coordinate.
  auto less = [](uint32_t v, uint32_t by) { return v > by ? v - by : 0; };
  // With the view mirrored, a fraction of 0.25 from the left is 0.75 of the file's width. For a
  // width of 1000 that is 750 less 80, so 670. Lines aren't mirrored: with 300 of them, half is
  // 150, which is under 200 and gives 0.
  EXPECT_EQ(app->crop_spot->x0, less(static_cast<uint32_t>(0.75f * h.width), 80));  // mirrored
  EXPECT_EQ(app->crop_spot->y0, less(static_cast<uint32_t>(0.5f * h.lines), 200));
  EXPECT_EQ(app->crop_spot->channel, 0u);

  // The same channel keeps the crop, another one drops it.
  app->choose_channel(std::nullopt);
  EXPECT_TRUE(app->crop_spot);
  app->choose_channel(1);
  EXPECT_FALSE(app->crop_spot);
  EXPECT_FALSE(app->crop);

  // A failed decode keeps what is shown.
  const auto shown = app->prn_view->decoded.path;
  // The file doesn't exist, so the worker fails. The view and its path must survive that, and only
  // the start of the message is compared, because the rest is the reason given for the failure.
  app->open_prn(dir() / "missing.prn", h_.ctx());
  wait_finished(*app->prn_task);
  app->poll_tasks(h_.ctx());
  ASSERT_TRUE(app->problem);
  EXPECT_TRUE(app->problem->starts_with("Could not open the PRN: ")) << *app->problem;
  ASSERT_TRUE(app->prn_view);
  EXPECT_EQ(app->prn_view->decoded.path, shown);
}

TEST_F(AppStart, ChordsRunCommandsUnlessASheetIsOpenAndPicksAlwaysRun) {
  ship();
  auto app = start({});
  // The printer setup counts as an open sheet, and no chord runs while one is open. It is closed
  // here so that the chords below are tried on the bare window.
  app->setup.reset();
  std::vector<std::string> consumed;
  // rip.start on an empty sheet sets the problem line, which makes it a sign that the command has
  // run. A chord noted as "before" was therefore consumed while its command was still to come.
  auto consume = [&](const Chord& c) {
    // Out of the input before the command has run.
    consumed.push_back(c.text() + (app->problem ? " after" : " before"));
  };
  EXPECT_EQ(app->run_chords(h_.ctx(), {chord("Cmd+R")}, consume), std::vector<std::string>{"rip.start"});
  EXPECT_EQ(app->problem, "Nothing to RIP yet. Add artwork to the sheet first.");
  EXPECT_EQ(consumed, std::vector<std::string>{"Cmd+R before"});

  // Shift is tolerated by rip.start; quitting is no chord's; an unbound key runs nothing.
  app->problem.reset();
  consumed.clear();
  // Of the three chords only Cmd+Shift+R finds a command, by the loose match. The count of one
  // below shows that chords which run nothing are left in the input for others.
  EXPECT_EQ(app->run_chords(h_.ctx(), {chord("Cmd+Shift+R"), chord("Cmd+Q"), chord("Cmd+J")}, consume),
            std::vector<std::string>{"rip.start"});
  EXPECT_EQ(consumed.size(), 1u);

  // With any sheet open no chord runs, and picks still do.
  const std::vector<std::function<void(App&, bool)>> sheets = {
      [](App& a, bool on) { a.updates_open = on; },      [](App& a, bool on) { a.about_open = on; },
      [](App& a, bool on) { on ? a.open_setup(false) : a.setup.reset(); },
      [](App& a, bool on) { on ? a.open_wizard() : a.wizard.reset(); },
      [](App& a, bool on) { a.after_update_open = on; }, [](App& a, bool on) { a.prefs_open = on; },
      [](App& a, bool on) { a.command_search.open = on; },
  };
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  for (size_t i = 0; i < sheets.size(); ++i) {
    sheets[i](*app, true);
    app->problem.reset();
    // Calls run_chords directly, so the refusal is that method's own and doesn't depend on where
    // the frame calls it.
    EXPECT_TRUE(app->run_chords(h_.ctx(), {chord("Cmd+R")}, consume).empty()) << i;
    EXPECT_FALSE(app->problem) << i;
    // The same command, queued as a menu pick. The frame runs picks in a step of its own that asks
    // nothing about sheets, so the problem line appears with each sheet still open.
    app->picks.push_back({"rip.start", vask_base::Node::table()});
    h_.run();
    EXPECT_TRUE(app->picks.empty());
    EXPECT_EQ(app->problem, "Nothing to RIP yet. Add artwork to the sheet first.") << i;
    // Closed again so that the next round is blocked by its own sheet and not by this one.
    sheets[i](*app, false);
  }
}

TEST_F(AppStart, AChordPressedInTheFrameRunsItsCommandAndTheSearchRunsWhatIsChosen) {
  ship();
  auto app = start({});
  app->setup.reset();
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  h_.run();
  h_.key(vask_toolkit::Key::R, vask_toolkit::Modifiers::cmd());
  h_.run();
  EXPECT_EQ(app->problem, "Nothing to RIP yet. Add artwork to the sheet first.");

  // The search open: the chord runs nothing; choosing the row in the search runs it.
  app->problem.reset();
  // Opened by its fields and not by a command, with the query already filled in, so that Enter has
  // a matching row to run.
  app->command_search.open = true;
  app->command_search.focus_query = true;
  app->command_search.query = "check for updates";
  h_.run();
  // The palette counts as a sheet as well, so this chord must leave the problem line empty
  // although the same keys ran the RIP a moment ago.
  h_.key(vask_toolkit::Key::R, vask_toolkit::Modifiers::cmd());
  h_.run();
  EXPECT_FALSE(app->problem);
  h_.key(vask_toolkit::Key::Enter);
  h_.run();
  h_.run();
  EXPECT_TRUE(app->updates_open);
  EXPECT_FALSE(app->command_search.open);
}

// On a host other than macOS every keycap reads plainly, with Control as the command modifier:
// the search palette's, the tooltips' and the menus'.
TEST_F(AppStart, KeycapsReadPlainlyOffMacOS) {
  ship();
  auto app = start({});
  app->setup.reset();
  std::vector<std::string> texts;
  // The shapes are read inside the callback, after frame_ui has drawn and while the frame's layers
  // still hold them. The list is cleared each time, so what remains is the text of the last frame
  // only.
  h_.set_context_ui([&](vask_toolkit::Context& ctx) {
    app->frame_ui(ctx);
    texts.clear();
    const vask_toolkit::Painter p(ctx, {vask_toolkit::Order::Modal, vask_ui::command_search::palette_id()},
                                  vask_toolkit::Rect::everything());
    for (const auto& c : p.shapes_since(0))
      if (const auto* t = std::get_if<vask_toolkit::shape::Text>(&c.shape)) texts.push_back(t->galley->text());
  });
  app->command_search.open = true;
  app->command_search.query = "rip sheet";
  h_.run();
  h_.run();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Ctrl+R"), texts.end()) << fmt::format("{}", fmt::join(texts, " | "));
  for (const auto& t : texts) EXPECT_EQ(t.find("\uE1C4"), std::string::npos) << t;  // the drawn ⌘
  EXPECT_EQ(app->key_hint("edit.undo"), "  (Ctrl+Z)");
  EXPECT_EQ(app->key_hint("edit.redo"), "  (Ctrl+Shift+Z)");
  bool plain_menu = false;
  // Asks for the menus with the same flag the frame gives the search palette, true on a host that
  // isn't a Mac, which is what makes the shortcut read "Ctrl+Z".
  for (const auto& item : vask_ui::commands::menu_items(app->menu_bar(h_.ctx(), false).menus, !kMacHost))
    for (const auto& child : item.children) plain_menu |= child.shortcut == "Ctrl+Z";
  EXPECT_TRUE(plain_menu);
}

TEST_F(AppStart, TheKeyFilterWhileTypingAndTheBlockedMenus) {
  ship();
  auto app = start({});
  app->setup.reset();
  // While a text field has the keyboard, a chord with the command modifier still runs, but a plain
  // letter belongs to the text and Ctrl+R is left to the field. An id the registry doesn't know
  // runs nothing even when nobody is typing.
  struct Case {
    std::string_view chord, id;
    bool typing;
    bool runs;
  } cases[] = {
      {"Cmd+R", "rip.start", false, true},  {"Cmd+R", "rip.start", true, true},
      {"R", "rip.start", false, true},      {"R", "rip.start", true, false},  // the letter is typed
      {"Ctrl+R", "rip.start", true, false}, {"Cmd+R", "no.such", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app->key_command(chord(c.chord), c.id, c.typing).has_value(), c.runs) << c.chord << " " << c.typing;

  // Maps each command of the menu bar to the reason it is greyed out; no value means that it can
  // be picked. It is built anew on each call, since the reasons depend on the App's state at that
  // moment.
  auto reasons = [&] {
    std::map<std::string, std::optional<std::string>> r;
    const auto bar = app->menu_bar(h_.ctx(), false);
    // The bar is kept in a variable because items() gives pointers to its entries, which have to
    // stay alive for the whole loop.
    for (const auto* item : bar.items()) r[std::string(item->command)] = item->reason;
    return r;
  };
  auto open = reasons();
  EXPECT_EQ(open["rip.start"], "Add artwork to the sheet first");
  EXPECT_EQ(open["app.quit"], std::nullopt);
  // An open dialog replaces the RIP's own reason, that artwork is missing, with its own. Quitting
  // and checking for updates stay open to the user in spite of it.
  app->prefs_open = true;
  auto blocked = reasons();
  EXPECT_EQ(blocked["rip.start"], "Finish the open dialog first");
  EXPECT_EQ(blocked["app.quit"], std::nullopt);
  EXPECT_EQ(blocked["app.check_updates"], std::nullopt);
}

// A file dialog has the keyboard as it opens: what is typed goes to its path field, no chord
// reaches the sheet behind it (D would duplicate the piece, R turn it), and Enter saves.
TEST_F(AppStart, AFileDialogTakesTheKeyboardAndNoChordReachesTheSheet) {
  ship();
  auto app = start({});
  app->setup.reset();
  namespace fixture = corvel_core::pipeline::testing;
  fixture::write_logo(dir() / "logo.png", 60, 30);
  app->layout = fixture::one_item_layout(dir() / "logo.png", 50, 25, 10, 10, 560, 45);
  // The piece is selected, because D and R act on the selection. Without one they would change
  // nothing and the checks below would hold even if the chords got through.
  app->canvas.selection = 0;
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  h_.run();
  h_.key(vask_toolkit::Key::S, vask_toolkit::Modifiers::cmd());
  for (int i = 0; i < 3; ++i) h_.run();
  ASSERT_TRUE(app->dialogs.open());
  EXPECT_TRUE(h_.ctx().text_field_has_keyboard());
  // Each letter comes as a key press, its text and a key release, as from a real keyboard. The key
  // event is what a chord would match and the text is what the field takes in, so both ways are
  // tried. Turning the piece would show in its rotation and duplicating it in the number of
  // placements.
  for (const char c : std::string("ddr")) {
    const auto key = c == 'd' ? vask_toolkit::Key::D : vask_toolkit::Key::R;
    h_.push(vask_toolkit::event::Key{key, true, false, {}});
    h_.type(std::string(1, c));
    h_.push(vask_toolkit::event::Key{key, false, false, {}});
    for (int i = 0; i < 3; ++i) h_.run();
  }
  EXPECT_EQ(app->layout.placements.size(), 1u);
  EXPECT_EQ(app->layout.placements[0].rotation, corvel_core::layout::Rotation());
  ASSERT_TRUE(app->dialogs.open());
  EXPECT_EQ(app->dialogs.typed(), "ddr");  // the suggested path was selected as the field took the keyboard
  // Home and then Shift+End select all of the field, so the path typed next replaces "ddr" and
  // isn't appended to it.
  h_.key(vask_toolkit::Key::Home);
  h_.key(vask_toolkit::Key::End, vask_toolkit::Modifiers::shift_only());
  for (int i = 0; i < 4; ++i) h_.run();
  h_.type((dir() / "saved.dtfjob").string());
  for (int i = 0; i < 3; ++i) h_.run();
  h_.key(vask_toolkit::Key::Enter);
  for (int i = 0; i < 4; ++i) h_.run();
  EXPECT_FALSE(app->dialogs.open());
  EXPECT_TRUE(fs::exists(dir() / "saved.dtfjob"));
}

TEST_F(AppStart, TheScreenshotWaitsForTheRipAndForTheProof) {
  ship();
  std::vector<uint64_t> shots;
  Hooks hooks;
  // The hook needs the App, but the App is built with the hook, so the hook goes through this
  // pointer. It has to be set before the first frame and pointed at the second App later on.
  App* a = nullptr;
  hooks.screenshot = [&](vask_toolkit::Context&, bool passed) {
    EXPECT_TRUE(passed);
    shots.push_back(a->frames());
  };
  StartInput in;
  in.env = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "CORVEL_GUI_SCREENSHOT") return (dir() / "s.png").string();
    if (name == "CORVEL_GUI_OUT") return (dir() / "out").string();
    return std::nullopt;
  };
  App app(h_.ctx(), Saved{}, hooks, in);
  a = &app;
  app.setup.reset();
  // Shared with the worker, whose closure holds its own reference. The worker spins until the flag
  // is set and so keeps busy() true for as long as the test wants.
  auto release = std::make_shared<std::atomic<bool>>(false);
  app.rip_task = tasks::Task<corvel_core::jobs::Sidecar>::spawn(
      {}, [release](const tasks::Report&, const tasks::Cancel&) -> corvel_core::jobs::Sidecar {
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Ends as a cancel, which frees the RIP slot without the test having to make up a result.
        throw vask_base::Cancelled();
      });
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app.frame_ui(ctx); });
  // A delay of 0 means that the next frame is asked for at once. While a shot is owed each frame
  // has to ask, or an idle window would stop drawing and never get to the point of taking it.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(h_.run().output.repaint_delay, 0);
  EXPECT_TRUE(shots.empty());
  *release = true;
  wait_finished(*app.rip_task);
  // This frame empties the slot in poll_tasks, and screenshot_step at its end finds nothing busy
  // and only marks the shot as pending. The hook is called at the start of the next frame, when
  // the picture of this one has been drawn.
  h_.run();  // takes the result; the shot follows with the next frame whose text has its glyphs
  EXPECT_TRUE(shots.empty());
  for (int i = 0; i < 3 && shots.empty(); ++i) h_.run();
  ASSERT_EQ(shots.size(), 1u);
  // The counter goes up at the end of each frame and the hook runs before that. The 41st frame
  // marks the shot, so the 42nd calls the hook with 41; frames lost to glyphs not yet ready can
  // make it 43 at most.
  EXPECT_GE(shots[0], 41u);
  EXPECT_LE(shots[0], 43u);

  // On the Proof tab, a change still waiting holds the shot back.
  App proof(h_.ctx(), Saved{}, hooks, in);
  a = &proof;
  shots.clear();
  proof.tab = Tab::Proof;
  h_.set_context_ui([&](vask_toolkit::Context& ctx) {
    // Renewed before each frame, so the change is never old enough to be worked off.
    // screenshot_step holds back on the Proof tab as long as changed_at is set.
    proof.changed_at = std::chrono::steady_clock::now();
    proof.frame_ui(ctx);
  });
  for (int i = 0; i < 40; ++i) h_.run();
  EXPECT_TRUE(shots.empty());
}

TEST_F(AppStart, StatusAndProblemReachTheLogOnceEach) {
  auto app = start({});
  std::vector<std::string> lines;
  // Set after the App has started but before its first frame. The start status is therefore still
  // unlogged and is the first line to arrive.
  app->log = [&](std::string_view l) { lines.emplace_back(l); };
  app->problem.reset();
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  h_.run();
  h_.run();
  EXPECT_EQ(lines, std::vector<std::string>{std::string(kStartStatus)});
  app->status = "Opened a.dtfjob";
  app->problem = "Could not nest: no room";
  h_.run();
  h_.run();
  // Assigning the same text again isn't a change: the frame compares the value with the one it
  // logged last, not whether it was written to.
  app->problem = "Could not nest: no room";
  h_.run();
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(kStartStatus), "Opened a.dtfjob",
                                             "error: Could not nest: no room"}));
}

TEST_F(AppStart, TheCutSwitchRemakesOnlyTheThumbnailsOfArtworkThatHidesItsContour) {
  auto app = start({});
  app->setup.reset();
  fixture::write_logo(dir() / "logo.png", 40, 40);
  write_file(dir() / "logo.svg",
             "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'><rect width='20' height='20' fill='blue'/>"
             "</svg>");
  // Both items have the same cut source, so only the kind of artwork separates them. The SVG can
  // draw its contour or leave it out, while a PNG's pixels are the same with the switch on or off.
  for (const char* name : {"logo.png", "logo.svg"}) {
    corvel_core::layout::JobItem it;
    it.id = name;
    it.source = dir() / name;
    it.width_mm = it.height_mm = 20;
    it.cut_source = corvel_core::layout::CutSource::Contour;
    app->layout.items.push_back(it);
  }
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  h_.run();
  // The items were put into the layout directly and not through add_files, so no thumbnails were
  // asked for, and the switch hasn't moved since the start.
  EXPECT_TRUE(app->thumbs.empty());
  app->layout.marks.cut = true;
  h_.run();
  const auto& png = app->layout.items[0];
  const auto& svg = app->layout.items[1];
  EXPECT_EQ(app->thumbs.size(), 1u);
  EXPECT_TRUE(app->thumbs.contains(thumb_key(svg, true)));
  EXPECT_FALSE(app->thumbs.contains(thumb_key(png, true)));
  // The frame has remembered the switch's new position, so a second one with nothing changed must
  // not load again.
  h_.run();
  EXPECT_EQ(app->thumbs.size(), 1u);
  app->layout.marks.cut = false;
  h_.run();
  EXPECT_TRUE(app->thumbs.contains(thumb_key(svg, false)));
  // The switch's position is part of the key, so the thumbnail for the other position is added
  // beside the first and doesn't replace it.
  EXPECT_EQ(app->thumbs.size(), 2u);
}

TEST_F(AppStart, EveryChangedSheetIsOneUndoStep) {
  auto app = start({});
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  h_.run();
  // The first frame only takes the sheet as the starting point, and a second one without a change
  // adds nothing either.
  EXPECT_TRUE(app->history.undo.empty());
  h_.run();
  EXPECT_TRUE(app->history.undo.empty());
  app->layout.gap_mm = 7;
  h_.run();
  // A further frame after the change, to show that one edit stays one step however many frames
  // follow it.
  h_.run();
  ASSERT_EQ(app->history.undo.size(), 1u);
  // The undo entry is the sheet from before the edit, with the gap at its initial 4, and not the
  // new one with 7.
  EXPECT_EQ(app->history.undo.back().gap_mm, 4);
}

// Returns the bounds of the first node with this label. No value stands for a panel that isn't
// drawn, which the tab checks below use to prove absence.
std::optional<vask_toolkit::Rect> bounds_of(const vask_toolkit::TreeUpdate& tree, std::string_view label) {
  for (const auto& [id, node] : tree.nodes)
    if (node.label == label) return node.bounds;
  return std::nullopt;
}

TEST_F(AppStart, PanelsByTabWithTheArtworkPanelSizedByTheWindow) {
  // The inspector takes 24 % of the width within 280 to 340: 1500 gives 360 and is cut to 340,
  // 1000 gives 240 and is raised to 280, and 1300 gives 312 as it is. The artwork panel's 260 at
  // 1300 is a fifth, and at 1000 it is held at 220, where a fifth would be 200.
  struct Case {
    float width;
    float artwork, inspector;
  } cases[] = {{1500, 300, 340}, {1000, 220, 280}, {1300, 260, 312}};
  for (const Case& c : cases) {
    vask_toolkit::testing::Harness h({c.width, 940});
    // Without this the frames give no accessibility tree, and the tree is where the panels are
    // found by name.
    h.ctx().enable_a11y();
    StartInput in;
    in.env = [](std::string_view) { return std::optional<std::string>(); };
    App app(h.ctx(), Saved{}, {}, in);
    app.setup.reset();
    h.set_context_ui([&](vask_toolkit::Context& ctx) { app.frame_ui(ctx); });
    h.run();
    const auto r = h.run();
    const auto art = bounds_of(r.tree(), "tavelon-artwork");
    ASSERT_TRUE(art) << c.width;
    EXPECT_NEAR(art->width() + 24, c.artwork, 1) << c.width;  // inside its margins of 12
    const auto inspector = bounds_of(r.tree(), "tavelon-inspector");
    ASSERT_TRUE(inspector) << c.width;
    EXPECT_NEAR(inspector->width() + 24, c.inspector, 1) << c.width;  // margins 14 and 10
    const auto bar = bounds_of(r.tree(), "tavelon-app-bar");
    ASSERT_TRUE(bar);
    EXPECT_NEAR(bar->height(), 34, 0.5);  // no title bar to unify here
    EXPECT_TRUE(bounds_of(r.tree(), "tavelon-layout"));

    const std::pair<Tab, std::vector<std::string_view>> tabs[] = {
        {Tab::Cut, {"tavelon-cutter", "tavelon-cut-inspector", "tavelon-cut"}},
        {Tab::Inspect, {"tavelon-prn-file", "tavelon-prn-crop", "tavelon-prn-view"}},
        {Tab::Jobs, {"tavelon-jobs"}},
        {Tab::Proof, {"tavelon-proof", "tavelon-inspector"}},
    };
    for (const auto& [tab, names] : tabs) {
      app.tab = tab;
      const auto t = h.run();
      for (std::string_view n : names) EXPECT_TRUE(bounds_of(t.tree(), n)) << n;
      // The artwork panel belongs to the Layout tab alone, so it has to go with the first change
      // of tab. The strip, checked next, stays on all of them.
      EXPECT_FALSE(bounds_of(t.tree(), "tavelon-artwork"));
      EXPECT_TRUE(bounds_of(t.tree(), "tavelon-strip"));
    }
  }
}

// Ctrl+Q (the primary modifier's Q) and a script's terminate both end in the window's close,
// the way the menu's Quit does.
class QuitPaths : public AppStart {
 protected:
  // Stands in for the window, which hands the raw input to the App before each frame. The context
  // keeps the plugin longer than the App lives, so app may be null and is tested each time.
  struct Hook : vask_toolkit::Plugin {
    App* app = nullptr;
    vask_toolkit::Context* ctx = nullptr;
    std::string_view debug_name() const override { return "test input"; }
    void input_hook(vask_toolkit::RawInput& raw) override {
      if (app) app->raw_input_hook(*ctx, raw);
    }
  };
  void TearDown() override {
    vask_mac::mac::detach_window();
    AppStart::TearDown();
  }
  // Whether the window was asked to close within a few hundred frames.
  bool closes(Vars vars, bool ctrl_q, vask_toolkit::Modifiers with = vask_toolkit::Modifiers::cmd()) {
    ship();
    vask_mac::set_product(vask_product::tavelon());
    vask_mac::mac::attach_window(h_.ctx());
    auto hook = std::make_shared<Hook>();
    h_.ctx().add_plugin(hook);
    auto app = start(std::move(vars));
    app->setup.reset();
    hook->app = app.get();
    hook->ctx = &h_.ctx();
    h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
    bool closed = false;
    for (int f = 0; f < 400 && !closed; ++f) {
      // The fourth frame, because the App routes the system's quit through the window's close only
      // in its second one. A key sent sooner could arrive before that is in place.
      if (f == 3 && ctrl_q) h_.key(vask_toolkit::Key::Q, with);
      const auto frame = h_.run();
      // Once seen, the close stays noted: the other commands of the same frame can't reset it, and
      // the loop ends after this frame.
      for (const auto& c : frame.commands()) closed |= std::holds_alternative<vask_toolkit::command::Close>(c);
    }
    // The App ends with this function, but the plugin and the frame callback both live on in the
    // context and refer to it. Both are detached first, or the next frame would use a destroyed
    // App.
    hook->app = nullptr;
    h_.set_context_ui({});
    return closed;
  }
};

// chord_command never gives app.quit, so the close seen here has to come by way of the menu's Quit
// and not from the frame's chords.
TEST_F(QuitPaths, CtrlQClosesTheWindow) { EXPECT_TRUE(closes({}, true)); }

// Control held as well makes another chord: neither the menu's Quit nor a loose key match takes it.
TEST_F(QuitPaths, CmdCtrlQLeavesTheWindowOpen) {
  vask_toolkit::Modifiers cmd_ctrl = vask_toolkit::Modifiers::cmd();
  cmd_ctrl.ctrl = true;
  EXPECT_FALSE(closes({}, true, cmd_ctrl));
}

TEST_F(QuitPaths, TheTerminateStepClosesTheWindow) {
  EXPECT_TRUE(closes({{"CORVEL_GUI_SCRIPT", "expect-exit;terminate"}}, false));
}

TEST_F(AppStart, NativePicksAreQueuedForTheFrameAndRunInIt) {
  ship();
  auto app = start({});
  app->setup.reset();
  // Puts the pick where the system's menu bar leaves its own. The input hook moves it to the App's
  // list and empties this one, so it can't run twice, and the frame then runs it.
  vask_mac::mac::picked().push_back({"rip.start", vask_base::Node::table()});
  vask_toolkit::RawInput raw;
  app->raw_input_hook(h_.ctx(), raw);
  EXPECT_TRUE(vask_mac::mac::picked().empty());
  ASSERT_EQ(app->picks.size(), 1u);
  EXPECT_EQ(app->picks[0].command, "rip.start");
  EXPECT_TRUE(raw.events.empty());  // not an edit of a text field
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app->frame_ui(ctx); });
  h_.run();
  EXPECT_TRUE(app->picks.empty());
  EXPECT_EQ(app->problem, "Nothing to RIP yet. Add artwork to the sheet first.");
}

// Files held over the window, as the window's facade reports them.
struct Hover : vask_toolkit::Plugin {
  std::vector<fs::path> files;
  std::string_view debug_name() const override { return "hover"; }
  // Copied into each frame's input anew, so a change to files shows in the next frame and an empty
  // list means that nothing is held over the window any more.
  void input_hook(vask_toolkit::RawInput& raw) override { raw.hovered_files = files; }
};

TEST_F(AppStart, FilesHeldOverTheWindowDimItAndSayWhatADropDoes) {
  auto app = start({});
  app->setup.reset();
  auto hover = std::make_shared<Hover>();
  h_.ctx().add_plugin(hover);
  std::vector<vask_toolkit::ClippedShape> shapes;
  h_.set_context_ui([&](vask_toolkit::Context& ctx) {
    app->frame_ui(ctx);
    vask_toolkit::Painter p(ctx, {vask_toolkit::Order::Foreground, vask_toolkit::Id::from("tavelon-drop")},
                            ctx.screen_rect());
    shapes = p.shapes_since(0);
  });
  h_.run();
  EXPECT_TRUE(shapes.empty());
  hover->files = {dir() / "logo.png"};
  h_.run();
  ASSERT_FALSE(shapes.empty());
  // The dimming has to be the layer's first shape, since shapes are painted in order and it would
  // otherwise cover the text. Its alpha of 140 out of 255 lets the window show through.
  const auto* dim = std::get_if<vask_toolkit::shape::RectShape>(&shapes.front().shape);
  ASSERT_TRUE(dim);
  EXPECT_EQ(dim->rect, h_.ctx().screen_rect());
  EXPECT_EQ(dim->fill.a, 140);
  std::vector<std::string> texts;
  for (const auto& c : shapes)
    if (const auto* t = std::get_if<vask_toolkit::shape::Text>(&c.shape)) texts.push_back(t->galley->text());
  EXPECT_EQ(texts, (std::vector<std::string>{"Drop to add to the sheet",
                                             "Artwork is added, a layout (.dtfjob) opens, a PRN opens in Inspect"}));
  hover->files.clear();
  h_.run();
  EXPECT_TRUE(shapes.empty());
}

TEST_F(AppStart, TheMenuVariableOpensTheAppBarMenuAndHoversTheEntry) {
  // Set in the process environment, because in.env below answers only for the screenshot variable.
  // The value names the menu entry to hover.
  setenv("CORVEL_GUI_MENU", "RIP", 1);
  std::vector<vask_toolkit::Event> seen[14];
  for (bool shot : {true, false}) {
    StartInput in;
    in.env = [&](std::string_view name) -> std::optional<std::string> {
      if (name == "CORVEL_GUI_SCREENSHOT" && shot) return (dir() / "s.png").string();
      return std::nullopt;
    };
    App app(h_.ctx(), Saved{}, {}, in);
    app.setup.reset();
    h_.set_context_ui([&](vask_toolkit::Context& ctx) {
      app.frame_ui(ctx);
      // The handles are published after each frame, as the registry is started afresh by the next
      // one. Fixed positions make the expected pointer events exact.
      vask_ui::registry::publish_handle("app_bar:menu", {20, 10});
      vask_ui::registry::publish_handle("menu:menu:RIP", {40, 60});
    });
    for (auto& s : seen) s.clear();
    for (uint64_t f = 0; f < 14; ++f) {
      // The hook fills an input of the test's own, which is never passed to the harness. The
      // events can be looked at frame by frame without a real menu opening.
      vask_toolkit::RawInput raw;
      ASSERT_EQ(app.frames(), f);
      app.raw_input_hook(h_.ctx(), raw);
      seen[f] = raw.events;
      h_.run();
    }
    if (!shot) {
      // Without a screenshot asked for, the variable does nothing, so the pointer of someone using
      // the window isn't taken over.
      for (const auto& s : seen) EXPECT_TRUE(s.empty());
      continue;
    }
    using namespace vask_toolkit::event;
    for (uint64_t f = 0; f < 14; ++f) {
      // A full click in one frame: the pointer moves to the menu button, presses and releases. Two
      // empty frames follow, and the hover starts at frame 9.
      if (f == 6) {
        ASSERT_EQ(seen[f].size(), 3u);
        EXPECT_EQ(std::get<PointerMoved>(seen[f][0]).pos, (vask_toolkit::Vec2{20, 10}));
        EXPECT_TRUE(std::get<PointerButton>(seen[f][1]).pressed);
        EXPECT_FALSE(std::get<PointerButton>(seen[f][2]).pressed);
      } else if (f >= 9 && f <= 12) {
        ASSERT_EQ(seen[f].size(), 1u) << f;
        // The pointer moves one point to the right each frame, from x = 40 at frame 9 to 43 at
        // frame 12, so that each of these frames brings a real movement.
        EXPECT_EQ(std::get<PointerMoved>(seen[f][0]).pos, (vask_toolkit::Vec2{40.0f + (f - 9), 60})) << f;
      } else {
        EXPECT_TRUE(seen[f].empty()) << f;
      }
    }
  }
  unsetenv("CORVEL_GUI_MENU");
}

TEST(ReadScript, LinesNamesAndReports) {
  // The lookup owns its copy of the variables, so it can be passed on as a temporary without
  // referring to a map that is gone.
  auto env_of = [](Vars vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  };
  auto script = [](const workflow::ScriptRead& r) -> const workflow::Script& { return std::get<workflow::Script>(r); };

  EXPECT_TRUE(std::holds_alternative<workflow::NoScript>(workflow::read_script(env_of({}), nullptr)));
  EXPECT_TRUE(std::holds_alternative<workflow::NoScript>(
      workflow::read_script(env_of({{"CORVEL_GUI_SCRIPT", "wait 1\xFF"}}), nullptr)));

  const auto two = workflow::read_script(
      env_of({{"CORVEL_GUI_SCRIPT", "release;release"}, {"CORVEL_GUI_SCREENSHOT", "/tmp/x/shot.png"}}), nullptr);
  // Index 0 is a script and index 2 an error text. The text is fetched only when the assertion
  // fails, since std::get would throw while the variant holds a script.
  ASSERT_EQ(two.index(), 0u) << std::get<std::string>(two);
  EXPECT_EQ(script(two).lines.size(), 3u);  // "wait 20" first
  // The name is the screenshot's path with its ending changed to .workflow, and the report adds
  // .log to that. A log variable, as in the next case, overrides the report's place but not the
  // name.
  EXPECT_EQ(script(two).name, "/tmp/x/shot.workflow");
  EXPECT_EQ(script(two).report, fs::path("/tmp/x/shot.workflow.log"));

  const auto logged =
      workflow::read_script(env_of({{"CORVEL_GUI_SCRIPT", "release"}, {"CORVEL_WORKFLOW_LOG", "/tmp/r.log"}}), nullptr);
  EXPECT_EQ(script(logged).report, fs::path("/tmp/r.log"));
  EXPECT_EQ(script(logged).name, (fs::temp_directory_path() / "corvel-gui.workflow").string());

  corvel_gui::Scratch dir("read-script");
  // In a file one line is one step: a ';' is text, also outside quotes.
  write_file(dir / "s.workflow", "expect contains \"a;b\"\ntype x;y\nrelease\n");
  const auto file = workflow::read_script(env_of({{"CORVEL_GUI_SCRIPT", "@" + (dir / "s.workflow").string()}}), nullptr);
  ASSERT_EQ(file.index(), 0u) << std::get<std::string>(file);
  // Three lines of the file and the "wait 20" put before them, so the file's own first line is at
  // index 1.
  ASSERT_EQ(script(file).lines.size(), 4u);
  EXPECT_EQ(script(file).lines[1].text, "expect contains \"a;b\"");
  EXPECT_EQ(script(file).lines[2].text, "type x;y");
  EXPECT_EQ(script(file).name, (dir / "s.workflow").string());
  // Inline, a ';' outside quotes separates steps and one inside them is text.
  const auto inline_quoted = workflow::read_script(env_of({{"CORVEL_GUI_SCRIPT", "type \"a;b\";release"}}), nullptr);
  ASSERT_EQ(inline_quoted.index(), 0u) << std::get<std::string>(inline_quoted);
  ASSERT_EQ(script(inline_quoted).lines.size(), 3u);
  EXPECT_EQ(script(inline_quoted).lines[1].text, "type \"a;b\"");

  // A script file is read as text: what can't be read so fails before any line is.
  fs::create_directories(dir / "folder.workflow");
  // The byte E9 is an accented letter in Latin-1 but no valid UTF-8 where it stands, so the file
  // can be opened and still not be read as text.
  write_file(dir / "latin.workflow", "expect contains \"caf\xe9\"\n");
  struct Unread {
    std::string path;
    std::string error;
  };
  for (const Unread& c : {Unread{"/nowhere/s", "/nowhere/s: No such file or directory (os error 2)"},
                          Unread{(dir / "folder.workflow").string(),
                                 (dir / "folder.workflow").string() + ": Is a directory (os error 21)"},
                          Unread{(dir / "latin.workflow").string(),
                                 (dir / "latin.workflow").string() + ": stream did not contain valid UTF-8"}}) {
    const auto read = workflow::read_script(env_of({{"CORVEL_GUI_SCRIPT", "@" + c.path}}), nullptr);
    ASSERT_EQ(read.index(), 2u) << c.path;
    EXPECT_EQ(std::get<std::string>(read), c.error);
  }
  const auto bad = workflow::read_script(env_of({{"CORVEL_GUI_SCRIPT", "frobnicate"}}), nullptr);
  ASSERT_EQ(bad.index(), 2u);
  EXPECT_TRUE(std::get<std::string>(bad).starts_with("line 2: ")) << std::get<std::string>(bad);

}

TEST_F(AppStart, TheScriptsReportIsEchoedOnceWithItsEnd) {
  setenv("CORVEL_GUI_SCRIPT", "wait 2", 1);
  StartInput in;
  in.env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "CORVEL_GUI_SCRIPT") return "wait 2";
    if (name == "CORVEL_WORKFLOW_LOG") return std::nullopt;
    return std::nullopt;
  };
  // Gone again before the App is built, so the script it runs can only have come through in.env.
  unsetenv("CORVEL_GUI_SCRIPT");
  App app(h_.ctx(), Saved{}, {}, in);
  app.setup.reset();
  ASSERT_TRUE(app.workflow);
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app.frame_ui(ctx); });
  ::testing::internal::CaptureStdout();
  // The input hook is called by hand before each frame, as the window would do it. The bound of 60
  // frames keeps a script that never ends from hanging the test.
  for (int i = 0; i < 60 && app.workflow->outcome() == vask_workflow::driver::Outcome::None; ++i) {
    vask_toolkit::RawInput raw;
    app.raw_input_hook(h_.ctx(), raw);
    h_.run();
  }
  vask_toolkit::RawInput raw;
  // One more call after the script has ended, since the report must not be echoed a second time by
  // a later frame.
  app.raw_input_hook(h_.ctx(), raw);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(app.workflow->outcome(), vask_workflow::driver::Outcome::Passed) << out;
  // The first and the last occurrence are at the same place, so the line appears no more than
  // once; the next check makes sure that it appears at all and that the report's path follows it
  // directly.
  EXPECT_EQ(out.find("driver: done\n"), out.rfind("driver: done\n")) << out;
  EXPECT_NE(out.find("driver: done\ndriver: report "), std::string::npos) << out;
  // Goes from newline to newline and checks that the line after each begins with "driver: ". The
  // final newline has nothing behind it and ends the loop.
  for (size_t at = 0; (at = out.find('\n', at)) != std::string::npos && at + 1 < out.size(); ++at)
    EXPECT_EQ(out.compare(at + 1, 8, "driver: "), 0) << out;
  // The report was written to its default place outside the test's own folder, so nothing else
  // would clear it away.
  fs::remove(app.workflow->report_path());
}

}  // namespace
}  // namespace corvel_gui::app
