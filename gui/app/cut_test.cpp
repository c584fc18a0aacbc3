/*
 * Drives the App's cut workflow against a headless harness, from the key that identifies a cut,
 * through working it out, to sending it and recording the result in the job log. Work, RIPs and
 * sends run as background tasks, so a test starts one, waits until it has finished and then has
 * the App take the result; until that take the App's state still shows the task as running. A
 * worked cut carries the key it was made for, and a send is refused once the App's current key
 * differs. Transports are exercised for real, through files, a loopback socket, a pseudo-terminal
 * and the simulator. The App lives in the fixture, so start() has to come before the helpers that
 * use it.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/jobs/queue.hpp"
#include "core/packs/overrides.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "gui/app/cut_testing.hpp"
#include "gui/app/frame_rules.hpp"
#include "gui/cut/draw.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/registry.hpp"

namespace corvel_gui::app {
namespace {

namespace fs = std::filesystem;
namespace cc = corvel_core::cutter;
using testing::wait_until;
using vask_base::Node;

// Blank lines are not counted, and a file that can't be opened counts as 0, so the job log can be
// measured before it exists. Tests compare the count before and after a send.
size_t lines_of(const fs::path& p) {
  std::ifstream f(p);
  size_t n = 0;
  for (std::string line; std::getline(f, line);) n += !line.empty();
  return n;
}

// Helpers for the usual sequence: a sheet, its RIP, the cut worked out from it, the send. Those
// that assert return void, as gtest's ASSERT macros require, and a failed assertion leaves the
// helper alone; callers wrap them in ASSERT_NO_FATAL_FAILURE to stop as well.
class CutApp : public testing::CutWorkspace {
 protected:
  // Hides the base's start() to supply this fixture's context. Tests that need start options or a
  // larger window call CutWorkspace::start themselves.
  App& start() { return CutWorkspace::start(h_.ctx()); }

  // One logo on a narrow contour-cut sheet.
  void contour_sheet() {
    corvel_core::pipeline::testing::write_logo(dir_ / "logo.png", 118, 59);
    app_->layout = corvel_core::pipeline::testing::one_item_layout(dir_ / "logo.png", 20, 10, 10, 10, 60, 30);
    // The job takes this name, so the tests below look for "logo" in the log and for logo.plt in
    // the output folder.
    app_->layout.name = "logo";
    app_->layout.marks.cut = true;
  }

  // The sheet RIPped into a job the Cut tab takes as its subject.
  void rip() {
    contour_sheet();
    app_->start_rip(h_.ctx());
    ASSERT_TRUE(app_->rip_task) << app_->problem.value_or("");
    wait_until([&] { return app_->rip_task->finished(); });
    auto done = app_->rip_task->take();
    // The outcome has already been moved into done, so the task can go before the result is
    // examined.
    app_->rip_task.reset();
    ASSERT_TRUE(done);
    // Alternative 0 is the finished RIP and alternative 1 the failure, whose message is printed
    // when the index is wrong.
    ASSERT_EQ(done->index(), 0u) << std::get<1>(*done).message;
    app_->cut_after_rip(std::get<0>(*done));
  }

  // Refreshes and takes the work's result.
  void work_out() {
    // A refresh starts no task when the key is the one already asked for or when there is a reason
    // for having no cut. In both cases working stays empty and there is nothing to wait for.
    app_->cut_refresh(h_.ctx());
    if (app_->cut.working) {
      wait_until([&] { return app_->cut.working->second.finished(); });
      ASSERT_TRUE(app_->take_cut_work());
    }
  }

  // Starts the send and takes its outcome; the refusal when it didn't start.
  std::optional<std::string> send() {
    // A refusal comes back before any task exists. A send that starts and then fails still returns
    // nullopt from here, so callers check status, problem or the log for how it ended.
    if (auto refused = app_->start_cut_send(h_.ctx())) return refused;
    wait_until([&] { return app_->cut.sending->task.finished(); });
    // EXPECT and not ASSERT, because this function returns a value.
    EXPECT_TRUE(app_->take_cut_send());
    return std::nullopt;
  }

  vask_toolkit::testing::Harness h_{{400, 300}};
};

TEST_F(CutApp, TheKeyChangesWithWhatShapesTheCutOnly) {
  App& app = start();
  ASSERT_TRUE(app.printer);
  contour_sheet();
  const std::string base = app.cut_key();
  struct Case {
    const char* name;
    std::function<void(App&)> change;
    bool changes;
  };
  // The transport is the one change that must leave the key alone: where a cut goes doesn't alter
  // its shape, so changing the port or folder must not force the work to be done again.
  const Case cases[] = {
      {"transport", [](App& a) {
         // The loaded cutter is shared and const, so the case edits a copy and swaps in a new
         // pointer.
         auto c = *std::get<0>(a.cutter);
         c.transport = cc::transport::TransportSpec::TcpRaw{"10.0.0.9", 9100};
         a.cutter = std::make_shared<const cc::config::CutterConfig>(c);
       }, false},
      {"filter edit", [](App& a) {
         cc::filter::FilterSettings f;
         f.page_gap_mm = 12;
         a.cut.filters = f;
       }, true},
      {"sheet", [](App& a) { a.layout.gap_mm += 1; }, true},
      {"mirror", [](App& a) { a.printer->output.mirror = !a.printer->output.mirror; }, true},
      {"subject", [](App& a) { a.cut.subject.value = cut::Subject::File{"x.plt"}; }, true},
  };
  for (const Case& c : cases) {
    // Whatever a case touches is put back after it, so each key is compared with the same base. A
    // change left in place would make every later case that expects a difference pass by itself.
    const auto cutter = app.cutter;
    const auto printer = app.printer;
    const auto layout = app.layout;
    const auto subject = app.cut.subject;
    c.change(app);
    EXPECT_EQ(app.cut_key() != base, c.changes) << c.name;
    app.cutter = cutter;
    app.printer = printer;
    app.layout = layout;
    app.cut.subject = subject;
    app.cut.filters.reset();
  }
  // With a job as the subject, the sheet is not part of the key.
  app.cut.subject.value = cut::Subject::Job{"a", out() / "a.json"};
  // No a.json has been written: computing the key for this subject doesn't need the file to be
  // there.
  const std::string job_key = app.cut_key();
  app.layout.gap_mm += 1;
  EXPECT_EQ(app.cut_key(), job_key);
}

TEST_F(CutApp, RefreshSaysWhyThereIsNoCutAndRepeatsNothing) {
  App& app = start();
  // Both the printer and the cutter are missing, and the sentence expected is the one about the
  // printer, so that check comes first.
  app.printer.reset();
  app.cutter = std::string("no printer");
  app.cut_refresh(h_.ctx());
  EXPECT_EQ(std::get<std::string>(app.cut.worked), "Choose a printer first.");
  EXPECT_FALSE(app.cut.working);
  // A marker that no refresh would write. It survives only if the second call returns before
  // setting worked.
  app.cut.worked = std::string("touched");
  app.cut_refresh(h_.ctx());  // the same key: nothing again
  EXPECT_EQ(std::get<std::string>(app.cut.worked), "touched");

  // A fresh App with its printer in place, so the cutter's own load error is now what stops the
  // cut, and no earlier key stands in the way.
  App& again = start();
  again.cutter = std::string("cutter x: bad table");
  again.cut_refresh(h_.ctx());
  EXPECT_EQ(std::get<std::string>(again.cut.worked), "Could not load the printer's cutter: cutter x: bad table");
}

TEST_F(CutApp, OnlyTheLatestOfTwoQuickChangesIsShown) {
  App& app = start();
  ASSERT_EQ(app.pick_cutter("plain-flatbed"), std::nullopt);
  contour_sheet();
  app.cut_refresh(h_.ctx());
  ASSERT_TRUE(app.cut.working);
  // Moving the logo while the first task may still be running gives a new key, so the next refresh
  // replaces that task instead of waiting for it.
  app.layout.placements[0].x_mm = 25;
  const std::string second = app.cut_key();
  app.cut_refresh(h_.ctx());
  ASSERT_TRUE(app.cut.working);
  EXPECT_EQ(app.cut.working->first, second);
  // The replaced task is parked here, because cancelling only asks it to stop and its thread may
  // still be busy.
  ASSERT_EQ(app.cut.abandoned.size(), 1u);
  EXPECT_TRUE(app.cut.abandoned[0].cancelled());  // the first is stopped at its next stage
  // Both must have finished before the take, since the list of abandoned tasks is expected to be
  // empty after it.
  wait_until([&] { return app.cut.working->second.finished() && app.cut.abandoned[0].finished(); });
  ASSERT_TRUE(app.take_cut_work());
  EXPECT_TRUE(app.cut.abandoned.empty());
  const auto& w = std::get<cut::Worked>(app.cut.worked);
  EXPECT_EQ(w.key, second);
  EXPECT_EQ(app.cut.asked_key, second);
  // The same input the App would assemble, worked out directly on this thread. Comparing plans
  // shows that the result came from the moved sheet, which the key alone would not prove.
  cut::WorkInput moved;
  moved.layout = app.layout;
  moved.cutter = *std::get<0>(app.cutter);
  moved.mirror = app.printer->output.mirror;
  moved.media_kind = app.media.kind;
  moved.vector_dpi = app.printer->output.vector_dpi;
  moved.raster_dpi = app.printer->output.default_raster_dpi;
  EXPECT_EQ(w.plan, cut::work(moved).plan);  // worked from the moved sheet
  // The result's key equals the current one, so asking again must not start a third task.
  app.cut_refresh(h_.ctx());
  EXPECT_FALSE(app.cut.working);
}

TEST_F(CutApp, TakingTheWorkSetsItsKeyClampsPlaybackAndRefitsOnAChange) {
  App& app = start();
  // Puts a task with a chosen result where cut_refresh would put the real one, then takes it. This
  // gives control over the op count and the duration. The call waits for the task, so the bodies
  // may safely capture the test's locals by reference.
  auto finish = [&](std::string key, std::function<cut::Worked()> body) {
    app.cut.working.emplace(std::move(key), tasks::Task<cut::Worked>::spawn({}, [body](const tasks::Report&, const tasks::Cancel&) {
      return body();
    }));
    wait_until([&] { return app.cut.working->second.finished(); });
    return app.take_cut_work();
  };
  // The two values the take looks at: the number of ops, compared with the cut shown before, and
  // the simulated time, which limits the playback position.
  auto ops = [](size_t n, double seconds) {
    cut::Worked w;
    w.plan.ops.resize(n);
    w.sim.total_s = seconds;
    return w;
  };
  EXPECT_FALSE(app.take_cut_work());  // nothing running
  app.cut.fit = false;
  // Beyond the end of the 40-second cut that follows, so the take has to bring it back to 40.
  app.cut.position = 99;
  ASSERT_TRUE(finish("k1", [&] { return ops(2, 40); }));
  EXPECT_EQ(std::get<cut::Worked>(app.cut.worked).key, "k1");
  EXPECT_EQ(app.cut.asked_key, "k1");
  EXPECT_EQ(app.cut.position, 40);
  EXPECT_TRUE(app.cut.fit);  // nothing was shown before
  // Cleared before each take, so that a true afterwards can only come from the take.
  app.cut.fit = false;
  ASSERT_TRUE(finish("k2", [&] { return ops(2, 60); }));
  EXPECT_FALSE(app.cut.fit);  // as many ops as before: the view stays
  // The limit rose to 60 but the position stays at 40: the take lowers a position past the end and
  // doesn't otherwise move it.
  EXPECT_EQ(app.cut.position, 40);
  // Three ops where two were shown counts as another drawing, so the view is fitted again. The op
  // count is the measure, so a different cut with equally many ops keeps the view.
  ASSERT_TRUE(finish("k3", [&] { return ops(3, 60); }));
  EXPECT_TRUE(app.cut.fit);
  app.cut.fit = false;
  // An exception in the work becomes the sentence shown, its context parts joined by a colon:
  // "reading plan p" and "gone" give "reading plan p: gone". The task is cleared as after a
  // success.
  ASSERT_TRUE(finish("k4", []() -> cut::Worked { throw vask_base::Error(std::vector<std::string>{"reading plan p", "gone"}); }));
  EXPECT_EQ(std::get<std::string>(app.cut.worked), "reading plan p: gone");
  EXPECT_TRUE(app.cut.fit);
  EXPECT_FALSE(app.cut.working);
}

TEST_F(CutApp, PickCutterWritesTheOverrideOrRefuses) {
  App& app = start();
  // Worked out from the printer's path up front, so the test can check that the refused pick
  // creates no overrides file.
  const fs::path overrides = corvel_core::packs::Overrides::path_in(user(), *app.printer_path);
  EXPECT_EQ(app.pick_cutter("x"), "There's no cutter \"x\"");
  EXPECT_FALSE(fs::exists(overrides));
  // Filter edits belong to the cutter they were made for. An engaged value here lets the check
  // below show that a pick drops them.
  app.cut.filters = cc::filter::FilterSettings{};
  EXPECT_EQ(app.pick_cutter("flat-b"), std::nullopt);
  EXPECT_NE(vask_base::read_file(overrides).find("default_cutter = \"flat-b\""), std::string::npos);
  EXPECT_EQ(app.status, "Cutting with Flat B");
  EXPECT_EQ(std::get<0>(app.cutter)->caps.id, "flat-b");
  EXPECT_FALSE(app.cut.filters);

  // With neither a printer nor a path there is nowhere to write the override, so even a cutter
  // that exists is refused.
  App& bare = start();
  bare.printer.reset();
  bare.printer_path.reset();
  EXPECT_EQ(bare.pick_cutter("flat-b"), "Choose a printer first");
}

TEST_F(CutApp, PickCutterMendsAChosenPrinterThatDidntLoad) {
  App& app = start();
  const fs::path overrides = corvel_core::packs::Overrides::path_in(user(), *app.printer_path);
  fs::create_directories(overrides.parent_path());
  // A number where a cutter's name belongs: this override is valid TOML but stops the printer or
  // its cutter from loading.
  std::ofstream(overrides) << "[printer]\ndefault_cutter = 5\n";
  app.load_printer();
  // Either half may be the one that failed, so the condition accepts a missing printer as well as
  // a cutter that holds an error text.
  ASSERT_FALSE(app.printer && std::holds_alternative<std::shared_ptr<const cc::config::CutterConfig>>(app.cutter));
  // The pick needs the printer's path, not a loaded printer, so it can replace the bad value and
  // load again. Without this a broken override would lock the user out of the tab that mends it.
  EXPECT_EQ(app.pick_cutter("flat-b"), std::nullopt);
  EXPECT_NE(vask_base::read_file(overrides).find("default_cutter = \"flat-b\""), std::string::npos);
  ASSERT_TRUE(app.printer);
  EXPECT_EQ(std::get<0>(app.cutter)->caps.id, "flat-b");
  EXPECT_EQ(app.status, "Cutting with Flat B");
}

TEST_F(CutApp, CutterFileSavesKeepTheLaterPairAndRefuseABrokenOne) {
  App& app = start();
  EXPECT_EQ(app.save_transport({{"kind", Node::string("simulator")}}),
            "Pick a cutter first: the printer's own [cut] cutter takes its settings from the printer's file");
  // The pick gives the settings a cutter file to go to. The library is then loaded on purpose, so
  // that the later check can see the save drop it.
  ASSERT_EQ(app.pick_cutter("plain-flatbed"), std::nullopt);
  (void)app.cut_library();
  // HOME points at the workspace during the save so that the status shortens the path to ~, and is
  // set back right after for whatever runs next.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", dir_.path().c_str(), 1);
  const auto saved = app.save_transport({{"kind", Node::string("tcp-raw")},
                                         {"host", Node::string("10.0.0.1")},
                                         {"port", Node::integer(9000)},
                                         {"host", Node::string("127.0.0.1")}});
  EXPECT_EQ(saved, std::nullopt);
  const fs::path file = user() / "cutters/plain-flatbed.toml";
  EXPECT_EQ(app.status, "Saved in ~/user/cutters/plain-flatbed.toml");
  setenv("HOME", home.c_str(), 1);
  const auto* tcp = std::get<0>(app.cutter)->transport.get<cc::transport::TransportSpec::TcpRaw>();
  ASSERT_TRUE(tcp);
  EXPECT_EQ(tcp->host, "127.0.0.1");
  EXPECT_EQ(tcp->port, 9000);
  EXPECT_FALSE(app.cut.library);  // read again on next use

  // The whole text is kept, because a refused save must leave the file exactly as it was, not
  // merely loadable.
  const std::string before = vask_base::read_file(file);
  // The speed key is what makes this one fail to load: the same kind was accepted above without
  // it.
  const auto broken = app.save_transport({{"kind", Node::string("tcp-raw")}, {"speed", Node::integer(3)}});
  ASSERT_TRUE(broken);
  EXPECT_NE(broken->find("wouldn't load with that"), std::string::npos) << *broken;
  EXPECT_EQ(vask_base::read_file(file), before);
  // A save that was given up must not leave its partial file among the cutters either.
  for (const auto& e : fs::directory_iterator(user() / "cutters"))
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}

TEST_F(CutApp, CanSendRefusesInItsOrder) {
  App& app = start();
  ASSERT_EQ(app.pick_cutter("plain-flatbed"), std::nullopt);  // a file cutter
  const corvel_core::pipeline::Cutter file_cutter = app.cutter;
  cc::config::CutterConfig tcp = *std::get<0>(app.cutter);
  // The same cutter with a network transport. Nothing listens for it and nothing needs to: this
  // test asks whether a cut may go and sends none.
  tcp.transport = cc::transport::TransportSpec::TcpRaw{"127.0.0.1", 9};
  const corvel_core::pipeline::Cutter tcp_cutter = std::make_shared<const cc::config::CutterConfig>(tcp);
  // Holds the fake tasks open until the answer has been read. It is atomic because the tasks poll
  // it from their own threads, and shared so that each task keeps it alive.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto held = [release](const tasks::Report&, const tasks::Cancel&) {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  auto sending = [&](App& a) {
    a.cut.sending.emplace(cut::Sending{std::nullopt,
                                       tasks::Task<cc::transport::Receipt>::spawn({}, [held](const tasks::Report& r, const tasks::Cancel& c) {
                                         held(r, c);
                                         return cc::transport::Receipt{};
                                       }),
                                       nullptr, 2});
  };
  auto working = [&](App& a) {
    a.cut.working.emplace("k", tasks::Task<cut::Worked>::spawn({}, [held](const tasks::Report& r, const tasks::Cancel& c) {
                            held(r, c);
                            return cut::Worked{};
                          }));
  };
  struct Case {
    const char* name;
    std::function<void(App&)> setup;  // each also sets up what a later check would refuse
    bool write;
    std::optional<std::string> refusal;
  };
  // The rows follow the order of the checks. The "sending" row, for instance, also has work
  // running and nothing worked out, yet the answer must be about the send. In the "simulator" row
  // the cutter is unreadable too, and the simulator is still considered first.
  const Case cases[] = {
      {"no cutter", [](App& a) { a.cutter = std::string("bad"); a.cut.worked = {}; }, true,
       "The printer's cutter couldn't be read"},
      {"file asked to send", [](App& a) { a.cut.worked = {}; }, false, "This cutter takes a file: use Write cut file"},
      {"sent-to asked to write", [&](App& a) { a.cutter = tcp_cutter; a.cut.worked = {}; }, true,
       "This cutter is sent to, not written for: use Send cut"},
      {"simulator asked to write", [](App& a) { a.cut.simulate = true; a.cutter = std::string("bad"); }, true,
       "This cutter is sent to, not written for: use Send cut"},
      {"sending", [&](App& a) { sending(a); working(a); a.cut.worked = {}; }, true, "A cut is being sent"},
      {"working", [&](App& a) { working(a); a.cut.worked = {}; }, true, "The cut is being worked out"},
      {"never shown", [](App& a) { a.cut.worked = {}; }, true, "Open the Cut tab first"},
      {"a sentence", [](App& a) { a.cut.worked = std::string("Choose a printer first."); }, true, "Choose a printer first."},
      {"stale", [](App& a) { a.layout.gap_mm += 1; }, true,
       "The cut has changed since it was worked out: show it on the Cut tab again"},
      {"may go", [](App&) {}, true, std::nullopt},
      {"simulated send", [](App& a) { a.cut.simulate = true; }, false, std::nullopt},
      {"unsendable", [](App& a) { std::get<cut::Worked>(a.cut.worked).encoded.reset(); }, true,
       "RIP the sheet first: the cut goes with the printed job, its marks and its code."},
      {"nothing", [](App& a) {
         auto& w = std::get<cut::Worked>(a.cut.worked);
         w.encoded.reset();
         w.unsendable.reset();
       }, true, "Nothing to send"},
  };
  const corvel_core::layout::Layout sheet = app.layout;
  for (const Case& c : cases) {
    app.cutter = file_cutter;
    app.layout = sheet;
    app.cut.simulate = false;
    cut::Worked w;
    // Taken after the cutter, sheet and simulator flag are reset, so the cut counts as current
    // until a case changes something. The "stale" row changes the sheet's gap and so parts the two
    // keys.
    w.key = app.cut_key();
    // An encoded cut and a reason against sending are both set. The encoded one decides, so "may
    // go" passes. Without it the reason is given, and with neither the answer is "Nothing to
    // send".
    w.encoded = cc::transport::EncodedCut{"plt", {}};
    w.unsendable = std::string(cut::kRipFirst);
    app.cut.worked = std::move(w);
    // Must be false before setup, or a task started there could finish before the question is
    // asked.
    release->store(false);
    c.setup(app);
    EXPECT_EQ(app.cut_can_send(c.write), c.refusal) << c.name;
    // The tasks are let go and joined before they are dropped, so none is still waiting when the
    // next case closes the gate again.
    release->store(true);
    if (app.cut.sending) app.cut.sending->task.join();
    if (app.cut.working) app.cut.working->second.join();
    app.cut.sending.reset();
    app.cut.working.reset();
  }
}

// The queue's last line for the job, read as the Jobs tab would.
std::optional<corvel_core::jobs::CutStatus> cut_state(const fs::path& out, const std::string& job) {
  // Stays empty both when the job has no line and when its last line carries no cut state. Each
  // later line overwrites the earlier one, even with an empty state.
  std::optional<corvel_core::jobs::CutStatus> state;
  for (const auto& e : corvel_core::jobs::read_queue(out))
    if (e.job == job) state = e.cut_status;
  return state;
}

TEST_F(CutApp, WritesThroughTheFileAndRecordsIt) {
  App& app = start();
  ASSERT_EQ(app.pick_cutter("plain-flatbed"), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(rip());
  const fs::path jobs = out() / "jobs.jsonl";
  // Showing the tab starts the work by itself, which is why no refresh is called here.
  app.show_workspace(Tab::Cut, h_.ctx());
  ASSERT_TRUE(app.cut.working);
  wait_until([&] { return app.cut.working->second.finished(); });
  ASSERT_TRUE(app.take_cut_work());
  const auto& w = std::get<cut::Worked>(app.cut.worked);
  ASSERT_TRUE(w.job);
  EXPECT_EQ(w.job->cutter_id, "plain-flatbed");
  EXPECT_EQ(app.cut_can_send(false), "This cutter takes a file: use Write cut file");

  // Counted after the RIP, which has already logged the job, so the one line added below belongs
  // to the send.
  const size_t lines = lines_of(jobs);
  EXPECT_EQ(send(), std::nullopt);
  EXPECT_EQ(app.status, "Wrote logo.plt. logo: Cut file ready");
  EXPECT_EQ(lines_of(jobs), lines + 1);
  EXPECT_EQ(cut_state(out(), "logo"), corvel_core::jobs::CutStatus::Written);
  EXPECT_EQ(app.cut.sends_done, 1u);
  EXPECT_FALSE(app.cut.send_error);

  // Cut with another cutter, the job's cut is re-encoded and stored under a stem naming it.
  ASSERT_EQ(app.pick_cutter("flat-b"), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(work_out());
  EXPECT_EQ(send(), std::nullopt);
  EXPECT_EQ(app.status, "Wrote logo-flat-b.plt. logo: Cut file ready");
  EXPECT_TRUE(fs::exists(out() / "logo-flat-b.plt"));
}

TEST_F(CutApp, WritesToTheShareUnderTheJobsCode) {
  App& app = start();
  ASSERT_EQ(app.pick_cutter("velo-qr-60"), std::nullopt);
  // The steps of rip() are spelled out here because the renest has to come between making the
  // sheet and starting the RIP.
  contour_sheet();
  app.renest();  // room for the points and the code
  app.start_rip(h_.ctx());
  ASSERT_TRUE(app.rip_task) << app.problem.value_or("");
  wait_until([&] { return app.rip_task->finished(); });
  auto done = app.rip_task->take();
  app.rip_task.reset();
  ASSERT_TRUE(done);
  ASSERT_EQ(done->index(), 0u) << std::get<1>(*done).message;
  app.cut_after_rip(std::get<0>(*done));
  const fs::path jobs = out() / "jobs.jsonl";
  ASSERT_NO_FATAL_FAILURE(work_out());
  const auto& w = std::get<cut::Worked>(app.cut.worked);
  ASSERT_TRUE(w.job);
  // Copied out, because w refers to the App's current result and the file name is still needed
  // after the sends.
  const std::string code = w.job->code;
  EXPECT_EQ(app.cut_status_chip(app.cut_kind()).text, "Not set");
  EXPECT_EQ(send(), "No share folder is set for this cutter: choose its share folder (the cutter's qrplt) on the Cut tab.");

  const fs::path share = dir_ / "share";
  // The folder exists before it is saved as the path. Saving the path alone keeps the cutter's
  // transport kind, so the chip moves from "Not set" to "Share".
  fs::create_directories(share);
  ASSERT_EQ(app.save_transport({{"path", Node::string(share.string())}}), std::nullopt);
  EXPECT_EQ(app.cut_status_chip(app.cut_kind()).text, "Share");
  const size_t lines = lines_of(jobs);
  EXPECT_EQ(send(), std::nullopt);  // the transport is not part of the key: the same cut goes
  EXPECT_EQ(app.status, "Wrote " + code + ".plt. logo: Cut file ready") << app.problem.value_or("");
  // The file is named after the job's code, not the job: on the share there is no logo.plt to look
  // for.
  EXPECT_TRUE(fs::exists(share / (code + ".plt")));
  EXPECT_EQ(lines_of(jobs), lines + 1);

  EXPECT_EQ(cut_state(out(), "logo"), corvel_core::jobs::CutStatus::Written);
}

TEST_F(CutApp, SendsOverLoopbackTcpAndAPseudoTerminal) {
  App& app = start();
  ASSERT_EQ(app.pick_cutter("plain-flatbed"), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(rip());
  const fs::path jobs = out() / "jobs.jsonl";

  // The port is left at 0, so the system picks a free one and getsockname reads it back. Listening
  // starts before the send, so the connection can't arrive too early, whatever the peer thread is
  // doing.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  std::string got;
  // Reads until the sender closes the connection, so joining this thread also proves that the send
  // ended its side. The text is looked at after the join and needs no lock.
  std::thread peer([&] {
    const int c = ::accept(listener, nullptr, nullptr);
    char buf[4096];
    for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(c);
  });
  ASSERT_EQ(app.save_transport({{"kind", Node::string("tcp-raw")},
                                {"host", Node::string("127.0.0.1")},
                                {"port", Node::integer(port)}}),
            std::nullopt);
  EXPECT_EQ(app.cut_status_chip(app.cut_kind()).text, "Network");
  app.cut_entered(h_.ctx());
  ASSERT_NO_FATAL_FAILURE(work_out());
  size_t lines = lines_of(jobs);
  EXPECT_EQ(send(), std::nullopt) << app.problem.value_or("");
  peer.join();
  ::close(listener);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(app.status, fmt::format("Sent {} bytes to 127.0.0.1:{}. logo: Sent to cutter", got.size(), port));
  // Searching backwards from position 0 can match at the very start and nowhere else: the cut must
  // begin with IN;.
  EXPECT_EQ(got.rfind("IN;", 0), 0u);
  EXPECT_EQ(lines_of(jobs), lines + 1);
  EXPECT_EQ(cut_state(out(), "logo"), corvel_core::jobs::CutStatus::Sent);

  // A serial cutter without its port is refused with the transport's reason.
  const auto serial = [&](std::string port) {
    Node t = Node::table();
    t.set("kind", Node::string("serial"));
    t.set("port", Node::string(std::move(port)));
    t.set("baud", Node::integer(115200));
    Node table = Node::table();
    table.set("transport", std::move(t));
    return app.save_cut_choice_removing(table, {"transport"});  // another kind: the old keys go
  };
  // An empty port may be saved; it is the send that refuses it.
  ASSERT_EQ(serial(""), std::nullopt);
  EXPECT_EQ(app.cut_status_chip(app.cut_kind()).text, "Not set");
  const std::string unset = "No serial port is set for this cutter: choose its serial port on the Cut tab.";
  EXPECT_EQ(send(), unset);
  // The refusal is returned and also placed in the App's notice, so a caller that ignores the
  // result still shows it.
  EXPECT_EQ(app.problem, unset);

  int master = -1, slave = -1;
  // A pseudo-terminal pair stands in for the serial line: the App opens the slave by its name and
  // the test reads the master.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Raw mode switches off the terminal's own processing. With it on, a newline would reach the
  // master as a carriage return and a newline, and the comparison of bytes would fail.
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  const std::string tty = ::ttyname(slave);
  std::atomic<bool> stop{false};
  // The number of bytes read so far, published for the waiting thread. The text itself belongs to
  // the reader until the join, so it isn't touched while they run together.
  std::atomic<size_t> read{0};
  std::string line;
  // The master is non-blocking so that the loop can notice the stop flag; a blocking read would
  // hang once the cut is through, as the test keeps the slave open.
  std::thread reader([&] {
    char buf[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    while (!stop.load()) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        line.append(buf, static_cast<size_t>(n));
        read.store(line.size());
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  // Just the port changes, and the transport is not in the key, so the cut worked out for the
  // socket is sent again as it is.
  ASSERT_EQ(app.save_transport({{"port", Node::string(tty)}}), std::nullopt);
  lines = lines_of(jobs);
  EXPECT_EQ(send(), std::nullopt);
  wait_until([&] { return read.load() >= got.size(); });  // the last bytes may still be in the terminal
  stop.store(true);
  reader.join();
  ::close(master);
  ::close(slave);
  EXPECT_EQ(app.status, fmt::format("Sent {} bytes to {}. logo: Sent to cutter", got.size(), tty)) << app.problem.value_or("");
  EXPECT_EQ(line, got);  // the same cut, byte for byte
  EXPECT_EQ(lines_of(jobs), lines + 1);
}

// The simulator stands in for the cutter: its cut marks the job cut; a cancelled send records nothing.
TEST_F(CutApp, ASimulatedSendMarksTheJobCutAndACancelledOneRecordsNothing) {
  App& app = start();
  ASSERT_EQ(app.pick_cutter("plain-flatbed"), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(rip());
  const fs::path jobs = out() / "jobs.jsonl";
  app.cut.simulate = true;
  app.cut_entered(h_.ctx());
  ASSERT_NO_FATAL_FAILURE(work_out());
  EXPECT_EQ(app.cut_status_chip(app.cut_kind()), (cut::Chip{"Simulated", cut::ChipTone::Active}));
  // Counted once and used for both sends: the simulated cut adds one line and the cancelled one
  // must leave the total there.
  const size_t lines = lines_of(jobs);
  EXPECT_EQ(send(), std::nullopt);
  EXPECT_EQ(app.status.rfind("Simulated: page 1: ", 0), 0u) << app.status;
  EXPECT_TRUE(app.status.ends_with(". logo: Cut")) << app.status;
  EXPECT_EQ(lines_of(jobs), lines + 1);
  // The raw log is searched as well as the status, since the simulator records "cut" where a real
  // cutter gets "sent".
  EXPECT_NE(vask_base::read_file(jobs).rfind("\"cut_status\":\"cut\""), std::string::npos);

  app.cut.pace = 1000;  // slow enough to be stopped
  ASSERT_EQ(app.start_cut_send(h_.ctx()), std::nullopt);
  EXPECT_EQ(app.status, "Sending the cut\u2026");
  EXPECT_EQ(app.cut_can_send(false), "A cut is being sent");
  EXPECT_EQ(app.cut_wait(), std::chrono::milliseconds(30));
  // The request only sets a flag. The outcome still has to be waited for and taken, like that of
  // any other send.
  app.cut.sending->task.request_cancel();
  wait_until([&] { return app.cut.sending->task.finished(); });
  ASSERT_TRUE(app.take_cut_send());
  EXPECT_EQ(app.status.rfind("Cut cancelled (cancelled after ", 0), 0u) << app.status;
  // How many bytes had gone depends on timing, so the message is checked at both ends and not in
  // between.
  EXPECT_EQ(app.status.back(), ')');
  EXPECT_EQ(app.cut.send_error, "cancelled");
  // A cancelled send counts as done: one completed and one cancelled give 2.
  EXPECT_EQ(app.cut.sends_done, 2u);
  EXPECT_EQ(lines_of(jobs), lines + 1);
}

// While a send runs the playback follows it only when it is simulated, and a cut that is no
// longer worked out has no time to play: the position goes to its start.
TEST_F(CutApp, ASimulatedSendMovesThePlaybackAndACutGoneMeanwhileStartsIt) {
  App& app = start();
  cut::Worked w;
  w.sim.total_s = 40;
  struct Case {
    const char* name;
    bool simulated;
    cut::Outcome worked;
    // Halfway through the 40-second cut is 20. A real cutter leaves the position at the 7 set
    // below, and without a worked cut there is no duration, so the position becomes 0.
    double want;
  } cases[] = {
      {"simulated", true, w, 20},
      {"to a cutter", false, w, 7},
      {"simulated, the cut refused meanwhile", true, std::string("Choose a printer first."), 0},
      {"simulated, nothing worked out", true, std::monostate{}, 0},
  };
  for (Case& c : cases) {
    app.cut.worked = c.worked;
    app.cut.position = 7;
    // Reports one fixed fraction and then waits to be cancelled, so the progress can't move on
    // while the position is checked.
    auto task = tasks::Task<cc::transport::Receipt>::spawn({}, [](const tasks::Report& report, const tasks::Cancel& cancel) {
      report(0.5f, "cutting");
      while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return cc::transport::Receipt{};
    });
    std::shared_ptr<cc::transport::sim::SimRuns> runs;
    if (c.simulated) runs = std::make_shared<cc::transport::sim::SimRuns>();
    app.cut.sending.emplace(cut::Sending{std::nullopt, std::move(task), std::move(runs), uint8_t(c.simulated ? 5 : 2)});
    // The report comes from another thread, so the test waits until it can be seen before asking
    // the App to follow it.
    wait_until([&] { return app.cut.sending->task.fraction().fraction == 0.5f; });
    // The call that gives the time to the next frame is also what moves the playback, so it has to
    // come before the position is read.
    EXPECT_EQ(app.cut_wait(), std::chrono::milliseconds(30)) << c.name;
    EXPECT_EQ(app.cut.position, c.want) << c.name;
    app.cut.sending->task.request_cancel();
    wait_until([&] { return app.cut.sending->task.finished(); });
    (void)app.cut.sending->task.take();
    app.cut.sending.reset();
  }
}

TEST_F(CutApp, EnteringTheTabAdoptsTheLastRipWhenItsSidecarIsThere) {
  App& app = start();
  corvel_core::jobs::Sidecar s;
  // The space becomes a hyphen in the file's name but stays in the job's: "tee shirt" is looked up
  // as tee-shirt.json.
  s.job = "tee shirt";
  s.cut = corvel_core::jobs::CutLink{};
  app.last_rip = s;
  app.cut_entered(h_.ctx());  // no "tee-shirt.json" in the output folder: the sheet stays
  EXPECT_TRUE(app.cut.subject.is_sheet());
  // The library is loaded on entering even though no job was adopted.
  EXPECT_TRUE(app.cut.library);
  fs::create_directories(out());
  std::ofstream(out() / "tee-shirt.json") << s.serialize();
  app.cut_entered(h_.ctx());
  EXPECT_EQ(app.cut.subject, (cut::Subject{cut::Subject::Job{"tee shirt", out() / "tee-shirt.json"}}));
  app.last_rip->cut.reset();
  // Back to the sheet, so the next entry shows whether it picks the job up again; the sidecar file
  // is still in place.
  app.cut.subject = {};
  app.cut_entered(h_.ctx());  // a RIP without a cut is not the tab's
  EXPECT_TRUE(app.cut.subject.is_sheet());
}

TEST_F(CutApp, SendOutcomesGiveTheirMessages) {
  App& app = start();
  using K = cc::transport::TransportKind;
  cc::transport::Receipt two;
  two.written = {out() / "a.plt", out() / "b.plt"};
  two.bytes = 12;
  two.target = "/share";
  cc::transport::Receipt none = two;
  none.written.clear();
  // A failure as a task would report it: the text together with the exception it came from.
  auto failed = [](std::exception_ptr e, std::string text) {
    return tasks::Outcome<cc::transport::Receipt>(std::in_place_index<1>, tasks::Failure{std::move(text), std::move(e)});
  };
  struct Case {
    const char* name;
    K kind;
    tasks::Outcome<cc::transport::Receipt> outcome;
    std::string status;
    std::optional<std::string> problem;
    std::optional<std::string> send_error;
  };
  // The cancelled row carries the text "x", which appears nowhere in the result: the message comes
  // from the exception's 3 and 10. The failed row keeps the status "before", because its reason
  // goes to the notice instead.
  const Case cases[] = {
      {"two files", K::Share, two, "Wrote a.plt, b.plt", std::nullopt, std::nullopt},
      {"no file listed", K::FileOut, none, "Sent 12 bytes to /share", std::nullopt, std::nullopt},
      {"cancelled", K::Serial, failed(std::make_exception_ptr(cc::transport::Cancelled(3, 10)), "x"),
       "Cut cancelled (cancelled after 3 of 10 bytes)", std::nullopt, "cancelled"},
      {"failed", K::RawTcp, failed(std::make_exception_ptr(vask_base::Error("refused")), "refused"), "before",
       "The cut didn't go: refused", "refused"},
  };
  for (const Case& c : cases) {
    app.status = "before";
    app.problem.reset();
    app.finish_send(std::nullopt, c.kind, c.outcome);
    EXPECT_EQ(app.status, c.status) << c.name;
    EXPECT_EQ(app.problem, c.problem) << c.name;
    EXPECT_EQ(app.cut.send_error, c.send_error) << c.name;
  }
  // Each of the four outcomes counts, the cancelled and the failed one included.
  EXPECT_EQ(app.cut.sends_done, 4u);

  // The job's state can't be recorded: the message stays, the reason goes to the notice.
  std::ofstream(dir_ / "not-a-folder") << "x";
  // A plain file as the output folder makes writing the job log fail. The job's name matters too:
  // the calls above passed none and so had nothing to record.
  app.out_dir = dir_ / "not-a-folder";
  app.finish_send("logo", K::RawTcp, two);
  EXPECT_EQ(app.status, "Sent 12 bytes to /share");
  EXPECT_TRUE(app.problem);
}

// The whole window on the Cut tab: the cut bar is a band of its own between the two panels,
// above the canvas; at under 640 points it leaves out the time and gives the slider the band
// less 90 points. The wheel over the canvas follows the App's navigation settings.
TEST_F(CutApp, TheCutBarIsABandOfItsOwnAndTheCanvasFollowsTheNavigationSettings) {
  // A harness of its own, since the fixture's 400 points are too narrow for two panels with a
  // canvas between them.
  vask_toolkit::testing::Harness h({1200, 700});
  // Switched on before the first frame, because the positions below are read from the
  // accessibility tree.
  h.ctx().enable_a11y();
  App& app = CutWorkspace::start(h.ctx(), {{"CORVEL_GUI_TAB", "cut"}});
  app.setup.reset();
  contour_sheet();
  h.set_context_ui([&](vask_toolkit::Context& ctx) {
    vask_ui::registry::clear_handles();
    app.frame_ui(ctx);
  });
  vask_toolkit::testing::FrameResult r = h.run();
  // The frames themselves start the work and take its result, so the loop has to keep running
  // them. The deadline turns a cut that never arrives into a failed assertion instead of a hang.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!std::holds_alternative<cut::Worked>(app.cut.worked) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    r = h.run();
  }
  ASSERT_TRUE(std::holds_alternative<cut::Worked>(app.cut.worked));
  // Extra frames let the layout settle with the finished cut before anything is measured.
  h.run();
  r = h.run();
  // Looks in the latest frame's tree. A missing label records a failure and gives an empty
  // rectangle, as a lambda that returns a value can't use ASSERT.
  auto bounds = [&](std::string_view label) -> vask_toolkit::Rect {
    for (const auto& [id, n] : r.tree().nodes)
      if (n.label == label && n.bounds) return *n.bounds;
    ADD_FAILURE() << label;
    return {};
  };
  const vask_toolkit::Rect bar = bounds("tavelon-cut-bar"), canvas = bounds("Cut canvas");
  const vask_toolkit::Rect cutter = bounds("tavelon-cutter"), inspector = bounds("tavelon-cut-inspector");
  EXPECT_GE(bar.min.x, cutter.max.x - 1);
  EXPECT_LE(bar.max.x, inspector.min.x + 1);
  EXPECT_LE(bar.max.y, canvas.min.y);
  // The bar's content sits inside the band's 10-point side margins, over the canvas's width.
  EXPECT_NEAR(canvas.min.x, bar.min.x - 10, 1);
  EXPECT_NEAR(canvas.max.x, bar.max.x + 10, 1);

  // 1200 points less the two panels leave the band under 640: no time, the slider area is
  // the row less 90 and its track that less 70.
  const double total = std::get<cut::Worked>(app.cut.worked).sim.total_s;
  for (const auto& [id, n] : r.tree().nodes) EXPECT_EQ(n.label.find(" of " + cut::play_time(total)), std::string::npos);
  std::optional<vask_toolkit::Rect> track;
  vask_ui::registry::RECTS.with([&](auto& rects) {
    for (const auto& e : rects)
      if (e.name == "dialog:slider_track:Playback") track = e.rect;
  });
  ASSERT_TRUE(track);
  // The sum run backwards. A row of 600 would give the slider area 600 - 90 = 510 and the track
  // 510 - 70 = 440, and 440 + 70 + 90 is the row again.
  const float row = track->width() + 70 + 90;
  EXPECT_LT(row, 640);
  EXPECT_NEAR(row, bar.width(), 1);

  // The wheel pans by default and zooms once the settings say so.
  const vask_toolkit::Vec2 at = canvas.center();
  // The pointer is moved over the canvas and two frames are run first, so that the canvas is
  // hovered when the scroll arrives.
  auto wheel = [&] {
    h.move_to(at);
    h.run();
    h.run();
    h.push(vask_toolkit::event::Scroll{{0, 100}, vask_toolkit::ScrollUnit::Point, {}});
    h.run();
  };
  double scale = app.cut.camera.scale;
  wheel();
  EXPECT_DOUBLE_EQ(app.cut.camera.scale, scale);
  app.navigation.wheel_pans = false;
  wheel();
  EXPECT_GT(app.cut.camera.scale, scale * 1.1);
}

TEST_F(CutApp, StartingOnTheCutTabEntersIt) {
  App& app = CutWorkspace::start(h_.ctx(), {{"CORVEL_GUI_TAB", "cut"}});
  // Starting on the tab doesn't enter it yet: that is put off until the deferred steps run, and
  // the unloaded library shows it.
  EXPECT_FALSE(app.cut.library);
  app.run_deferred(h_.ctx());
  EXPECT_TRUE(app.cut.library);
  // After entering there must be a result, a reason or a running task; nothing at all would mean
  // that no refresh was made.
  EXPECT_FALSE(std::holds_alternative<std::monostate>(app.cut.worked) && !app.cut.working);
}

TEST_F(CutApp, QueueJobsOpenOnTheCutTabAndAreMarkedByHand) {
  App& app = start();
  ASSERT_EQ(app.pick_cutter("plain-flatbed"), std::nullopt);
  ASSERT_NO_FATAL_FAILURE(rip());
  app.refresh_queue_now();
  EXPECT_EQ(app.cut_open_job("nope", h_.ctx()), "There's no job \"nope\" in the job log");
  corvel_core::jobs::QueueEntry plain = app.queue.back();
  plain.job = "plain";
  // A job without a cut state is one that was RIPped without a contour cut, which is what the
  // refusal below says.
  plain.cut_status.reset();
  corvel_core::jobs::append_queue(out(), plain);
  // Still the logo's entry: appending writes to the log on disk, and the list in memory changes at
  // the next refresh.
  corvel_core::jobs::QueueEntry newer = app.queue.back();
  newer.sidecar = (out() / "newer.json").string();
  corvel_core::jobs::append_queue(out(), newer);
  app.refresh_queue_now();
  EXPECT_EQ(app.cut_open_job("plain", h_.ctx()), "plain wasn't RIPped with Contour cut");
  // Cleared so that the subject found afterwards was set by opening the job and not left over from
  // the RIP.
  app.cut.subject = {};
  EXPECT_EQ(app.cut_open_job("logo", h_.ctx()), std::nullopt);
  EXPECT_EQ(app.tab, Tab::Cut);
  // Two lines name the logo, and the later one's sidecar is used.
  EXPECT_EQ(app.cut.subject, (cut::Subject{cut::Subject::Job{"logo", out() / "newer.json"}}));

  // A reason marks the cut as failed and no reason marks it as cut. The list in memory is up to
  // date afterwards without a separate refresh.
  EXPECT_EQ(app.mark_cut("logo", "blade broke"), std::nullopt);
  EXPECT_EQ(app.status, "logo: Cut failed");
  EXPECT_EQ(app.queue.back().cut_error, "blade broke");
  EXPECT_EQ(app.mark_cut("logo", std::nullopt), std::nullopt);
  EXPECT_EQ(app.status, "logo: Cut");
  // Read from disk, so the second mark is known to have replaced the failure in the log as well as
  // in the window.
  EXPECT_EQ(cut_state(out(), "logo"), corvel_core::jobs::CutStatus::Cut);
}

}  // namespace
}  // namespace corvel_gui::app
