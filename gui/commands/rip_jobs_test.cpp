// The RIP, hot-folder and Jobs commands run through the registry as the window and as a
// script, on an App with the shipped printer and an output folder of the test's own.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/jobs/queue.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "gui/commands/testing.hpp"
#include "gui/prefs/prefs.hpp"
#include "vask/base/file.hpp"

namespace corvel_gui::app {
namespace {

namespace fs = std::filesystem;
namespace reg = vask_commands::registry;
using corvel_core::jobs::QueueEntry;
using testing::lines_of;
using testing::wait_until;
using vask_base::Node;

Node job(std::string name) { return Node::table({{"job", Node::string(std::move(name))}}); }

class JobCommands : public testing::CommandsOnApp {
 protected:
  void SetUp() override {
    CommandsOnApp::SetUp();
    setenv("CORVEL_GUI_NO_REVEAL", "1", 1);
    fs::create_directories(out());
  }
  void TearDown() override {
    unsetenv("CORVEL_GUI_NO_REVEAL");
    unsetenv("CORVEL_GUI_HOTFOLDER");
    if (app_ && app_->rip_task) {
      app_->rip_task->request_cancel();
      app_->rip_task->join();
    }
    if (app_) app_->on_exit();
    CommandsOnApp::TearDown();
  }

  // A job-log entry, appended and read back into the App.
  QueueEntry log(std::string name, std::optional<fs::path> prn = {}, std::optional<fs::path> sidecar = {}, bool cut = false) {
    QueueEntry e;
    e.job = std::move(name);
    e.created_utc = "2024-03-05T14:03:12Z";
    if (prn) e.prn = prn->string();
    if (sidecar) e.sidecar = sidecar->string();
    if (cut) {
      e.cut_code = "AB12";
      e.cut_status = corvel_core::jobs::CutStatus::Planned;
    }
    corvel_core::jobs::append_queue(out(), e);
    app().refresh_queue_now();
    return e;
  }
  std::string jobs() { return vask_base::read_file(out() / "jobs.jsonl"); }
};

TEST_F(JobCommands, TheLookupTakesTheNewestEntryOfExactlyThatName) {
  // Every job command refuses a name the log lacks, before it changes anything.
  for (const char* id : {"jobs.reopen", "jobs.mark_printed", "jobs.show_in_folder", "jobs.inspect", "jobs.cut",
                         "jobs.mark_cut"})
    EXPECT_EQ(refusal(id, job("DEMO")), "There's no job \"DEMO\" in the job log") << id;
  EXPECT_EQ(refusal("jobs.cut_failed", Node::table({{"job", Node::string("a\"b")}, {"reason", Node::string("x")}})),
            "There's no job \"a\\\"b\" in the job log");

  log("DEMO", out() / "old.prn");
  log("DEMO", out() / "new.prn");
  const std::string before = jobs();
  EXPECT_EQ(refusal("jobs.mark_printed", job("demo")), "There's no job \"demo\" in the job log");
  EXPECT_EQ(jobs(), before);

  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(run("jobs.show_in_folder", job("DEMO"), reg::Caller::Agent).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "reveal: " + (out() / "new.prn").string() + "\n");

  auto found = app().job_entry(job("DEMO"));
  ASSERT_EQ(found.index(), 0u);
  EXPECT_EQ(std::get<QueueEntry>(found).prn, (out() / "new.prn").string());
  // A name that is not text is the empty name.
  EXPECT_EQ(std::get<std::string>(app().job_entry(Node::table({{"job", Node::integer(3)}}))),
            "There's no job \"\" in the job log");
}

TEST_F(JobCommands, WhatAJobLacksIsSaid) {
  log("BARE");
  EXPECT_EQ(refusal("jobs.reopen", job("BARE")), "This job has no sheet to reopen");
  EXPECT_EQ(refusal("jobs.show_in_folder", job("BARE")), "This job has no PRN");
  EXPECT_EQ(refusal("jobs.inspect", job("BARE")), "This job has no PRN");
  EXPECT_EQ(refusal("jobs.cut", job("BARE")), "BARE wasn't RIPped with Contour cut");
  // The schema refuses a missing or non-text name before any lookup.
  EXPECT_EQ(refusal("jobs.inspect", Node::table()), "the params don't fit: job: is required");
  EXPECT_EQ(app().tab, Tab::Layout);
}

TEST_F(JobCommands, MarkPrintedAppendsOneLineAndReprintCopiesThePrn) {
  std::ofstream(out() / "DEMO.prn") << "prn bytes";
  log("DEMO", out() / "DEMO.prn");
  const size_t lines = lines_of(out() / "jobs.jsonl");
  EXPECT_EQ(refusal("jobs.mark_printed", job("DEMO")), "");
  EXPECT_EQ(lines_of(out() / "jobs.jsonl"), lines + 1);
  EXPECT_EQ(app().status, "Marked DEMO printed");
  ASSERT_FALSE(app().queue.empty());
  EXPECT_EQ(app().queue.back().status, corvel_core::jobs::JobStatus::Printed);

  // A person confirms a reprint: it is not offered to agents.
  EXPECT_EQ(refusal("jobs.reprint", job("DEMO")), "jobs.reprint isn't offered to agents");
  EXPECT_TRUE(run("jobs.reprint", job("DEMO")).ok());
  ASSERT_EQ(app().queue.size(), 2u);
  const std::string copy = app().queue.back().job;
  EXPECT_NE(copy, "DEMO");
  EXPECT_EQ(app().status, "Reprint ready: " + copy + " (load it in PrintExp)");
  EXPECT_EQ(vask_base::read_file(*app().queue.back().prn), "prn bytes");

  // A PRN that is gone is the error notice's; the command still succeeds.
  fs::remove(out() / "DEMO.prn");
  EXPECT_TRUE(run("jobs.reprint", job("DEMO")).ok());
  EXPECT_EQ(app().problem, "Could not reprint DEMO: DEMO has no PRN file to print again");
  EXPECT_EQ(app().queue.size(), 2u);
}

TEST_F(JobCommands, AFailedCutNeedsAReasonAndKeepsItTrimmed) {
  log("DEMO", out() / "DEMO.prn", std::nullopt, true);
  const std::string before = jobs();
  // Unicode's white space is trimmed too (no-break, ideographic).
  for (const char* blank : {"", "   ", " \t\n ", "\u00A0", " \u3000\u2009 "})
    EXPECT_EQ(refusal("jobs.cut_failed", Node::table({{"job", Node::string("DEMO")}, {"reason", Node::string(blank)}})),
              "Say why the cut failed");
  EXPECT_EQ(jobs(), before);
  EXPECT_EQ(refusal("jobs.cut_failed", Node::table({{"job", Node::string("DEMO")}, {"reason", Node::integer(3)}})),
            "the params don't fit: reason: must be text, not a number");

  EXPECT_EQ(refusal("jobs.cut_failed",
                    Node::table({{"job", Node::string("DEMO")}, {"reason", Node::string("\u00A0 the camera didn't find mark 3\u3000")}})),
            "");
  ASSERT_FALSE(app().queue.empty());
  EXPECT_EQ(app().queue.back().cut_status, corvel_core::jobs::CutStatus::Failed);
  EXPECT_EQ(app().queue.back().cut_error, "the camera didn't find mark 3");

  EXPECT_EQ(refusal("jobs.mark_cut", job("DEMO")), "");
  EXPECT_EQ(app().queue.back().cut_status, corvel_core::jobs::CutStatus::Cut);
}

TEST_F(JobCommands, AMarkTheJobLogDidntTakeIsTheProblemLineInTheWindow) {
  struct Case {
    const char* id;
    Node params;
  } cases[] = {
      {"jobs.mark_printed", job("DEMO")},
      {"jobs.mark_cut", job("DEMO")},
      {"jobs.cut_failed", Node::table({{"job", Node::string("DEMO")}, {"reason", Node::string("blade broke")}})},
  };
  for (const Case& c : cases) {
    log("DEMO", out() / "DEMO.prn", std::nullopt, true);
    // Another program takes the log away after the list was read.
    fs::remove(out() / "jobs.jsonl");
    app().problem.reset();
    app().status = "before";
    // As the Jobs tab and the Cut inspector run it: the window drops the command's reply.
    app().act_with(c.id, c.params);
    EXPECT_EQ(app().problem, "no job named \"DEMO\" in " + (out() / "jobs.jsonl").string()) << c.id;
    EXPECT_EQ(app().status, "before") << c.id;
    EXPECT_FALSE(fs::exists(out() / "jobs.jsonl")) << c.id;
  }
}

TEST_F(JobCommands, ReopenLoadsTheNewestSheet) {
  namespace fixture = corvel_core::pipeline::testing;
  corvel_core::jobs::Sidecar s;
  s.job = "DEMO";
  s.layout = fixture::one_item_layout(out() / "logo.png", 50, 25, 10, 10, 560, 45);
  s.layout.name = "reopened";
  std::ofstream(out() / "new.json") << s.serialize();
  log("DEMO", std::nullopt, out() / "gone.json");
  log("DEMO", std::nullopt, out() / "new.json");
  EXPECT_EQ(refusal("jobs.reopen", job("DEMO")), "");
  EXPECT_EQ(app().layout.name, "reopened");
  EXPECT_EQ(app().status.rfind("Reopened ", 0), 0u) << app().status;

  // A sidecar that can't be read keeps the sheet and says so; the command found its job.
  log("OTHER", std::nullopt, out() / "gone.json");
  EXPECT_EQ(refusal("jobs.reopen", job("OTHER")), "");
  EXPECT_EQ(app().layout.name, "reopened");
  EXPECT_EQ(app().problem.value_or("").rfind("Could not reopen ", 0), 0u);
}

TEST_F(JobCommands, RefreshReadsTheLogOnTheNextFrameOnce) {
  h_.set_context_ui([&](vask_toolkit::Context& ctx) { app().frame_ui(ctx); });
  h_.run();
  app().refresh_queue_now();
  const size_t had = app().queue.size();
  QueueEntry e;
  e.job = "LATE";
  corvel_core::jobs::append_queue(out(), e);
  EXPECT_EQ(refusal("jobs.refresh"), "");
  EXPECT_EQ(refusal("jobs.refresh"), "");
  EXPECT_EQ(app().queue.size(), had);  // nothing is read by the command itself
  h_.run();
  ASSERT_EQ(app().queue.size(), had + 1);
  EXPECT_EQ(app().queue.back().job, "LATE");
  // Read on that frame, the log is not due again for a while.
  EXPECT_GT(app().queue_read_at, std::chrono::steady_clock::now() - std::chrono::seconds(2));

  // The Jobs tab's facts of each job are forgotten, to be read again from the sidecars.
  log("WITH", std::nullopt, out() / "WITH.json");
  app().tab = Tab::Jobs;
  h_.run();
  EXPECT_EQ(app().job_facts.size(), 1u);
  EXPECT_EQ(refusal("jobs.refresh"), "");
  EXPECT_EQ(app().job_facts.size(), 0u);
  // So does another output folder's.
  h_.run();
  ASSERT_EQ(app().job_facts.size(), 1u);
  EXPECT_EQ(refusal("file.output_folder", Node::table({{"path", Node::string((dir_ / "other").string())}})), "");
  EXPECT_EQ(app().job_facts.size(), 0u);
  // And the output folder chosen in the preferences.
  app().out_dir = out();
  app().refresh_queue_now();
  h_.run();
  ASSERT_EQ(app().job_facts.size(), 1u);
  app().open_preferences(h_.ctx(), std::nullopt);
  ASSERT_TRUE(app().prefs_values);
  app().prefs_values->set(prefs::schema(), "printer.output", vask_product::prefs::Value((dir_ / "third").string()));
  app().apply_prefs({"printer.output"}, h_.ctx());
  EXPECT_EQ(app().out_dir, dir_ / "third");
  EXPECT_EQ(app().job_facts.size(), 0u);
}

TEST_F(JobCommands, RipCommandsSayWhyTheyCantRun) {
  // The menu greys rip.start, in this order of reasons; the command itself always runs.
  app().rip_task = tasks::Task<corvel_core::jobs::Sidecar>::spawn([] {}, [](const tasks::Report&, const tasks::Cancel& c) {
    while (!c->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return corvel_core::jobs::Sidecar{};
  });
  app().printer_path.reset();
  EXPECT_EQ(reason("rip.start"), "A RIP is running");
  EXPECT_EQ(reason("rip.cancel"), std::nullopt);
  EXPECT_EQ(refusal("rip.cancel", Node::table(), reg::Caller::Window), "");
  wait_until([&] { return app().rip_task->finished(); });
  app().rip_task.reset();
  EXPECT_EQ(reason("rip.start"), "Choose a printer first");
  EXPECT_EQ(reason("rip.cancel"), "No RIP is running");
  EXPECT_EQ(refusal("rip.cancel", Node::table(), reg::Caller::Window), "it can't run now: No RIP is running");
  // With no printer at all, an empty sheet is still what the notice says.
  app().printer.reset();
  app().engine_stale = true;
  EXPECT_EQ(refusal("rip.start", Node::table(), reg::Caller::Window), "");
  EXPECT_EQ(app().problem, "Nothing to RIP yet. Add artwork to the sheet first.");
  app().problem.reset();

  app().printer_path = home() / "printers/rezura-dtf-60.toml";
  app().load_printer();
  EXPECT_EQ(reason("rip.start"), "Add artwork to the sheet first");
  EXPECT_EQ(refusal("rip.start", Node::table(), reg::Caller::Window), "");
  EXPECT_EQ(app().problem, "Nothing to RIP yet. Add artwork to the sheet first.");
  EXPECT_FALSE(app().rip_task);

  // Scripts are refused before their params are looked at.
  EXPECT_EQ(refusal("rip.start", Node::table({{"x", Node::integer(1)}})), "rip.start isn't offered to agents");
  for (const char* id : {"rip.inspect_last", "rip.show_last"})
    EXPECT_EQ(refusal(id), "it can't run now: Nothing ripped yet") << id;

  corvel_core::jobs::Sidecar last;
  last.prn = (out() / "last.prn").string();
  app().last_rip = last;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(refusal("rip.show_last"), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "reveal: " + last.prn + "\n");
  EXPECT_EQ(refusal("rip.inspect_last"), "");
  EXPECT_EQ(app().tab, Tab::Inspect);
}

// Whether another holder has the file locked; the probe's own lock is let go at once.
bool claimed(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!taken) ::flock(fd, LOCK_UN);
  ::close(fd);
  return taken;
}

TEST_F(JobCommands, StoppingTheHotFoldersLetsTheirJobFinish) {
  const fs::path src(VASK_SOURCE_DIR);
  const fs::path watch = dir_ / "watch";
  fs::create_directories(watch);
  std::ofstream(dir_ / "hotfolder.toml") << "output_dir = \"" << out().string() << "\"\npoll_seconds = 1\nsettle_seconds = 0\n"
                                         << "[[folders]]\npath = \"" << watch.string() << "\"\nprinter = \""
                                         << (src / "printers/rezura-dtf-60.toml").string() << "\"\nmedia = \""
                                         << (src / "media/dtf-standard.toml").string() << "\"\nmode = \"single\"\n"
                                         << "default_width_mm = 400\n";
  setenv("CORVEL_GUI_HOTFOLDER", (dir_ / "hotfolder.toml").c_str(), 1);

  EXPECT_EQ(reason("hot.stop"), "The hot folders are off");
  EXPECT_EQ(refusal("hot.start"), "hot.start isn't offered to agents");
  EXPECT_EQ(refusal("hot.start", Node::table(), reg::Caller::Window), "");
  EXPECT_EQ(app().hot_line, "Watching 1 folder");
  EXPECT_EQ(app().problem, std::nullopt);
  ASSERT_TRUE(app().hot_page);
  EXPECT_EQ(app().hot_page->path, dir_ / "hotfolder.toml");
  EXPECT_EQ(reason("hot.start"), "The hot folders are on");
  EXPECT_EQ(refusal("hot.start", Node::table(), reg::Caller::Window), "it can't run now: The hot folders are on");

  // A large piece keeps the watcher RIPing long enough to be stopped in the middle.
  corvel_core::pipeline::testing::write_logo(watch / "big.png", 2400, 1200);
  const fs::path piece = watch / "big.png";
  wait_until([&] { return claimed(piece) || fs::exists(watch / "done" / "big.png"); });
  EXPECT_EQ(refusal("hot.stop", Node::table(), reg::Caller::Window), "");
  EXPECT_FALSE(app().hot_stop);
  EXPECT_EQ(app().hot_line, "");
  EXPECT_EQ(reason("hot.start"), std::nullopt);
  EXPECT_EQ(reason("hot.stop"), "The hot folders are off");

  // The job in hand is RIPped and filed away, then the watcher ends.
  wait_until([&] { return fs::exists(watch / "done" / "big.png"); });
  app().on_exit();
  app().refresh_queue_now();
  ASSERT_EQ(app().queue.size(), 1u);
  EXPECT_EQ(app().queue[0].status, corvel_core::jobs::JobStatus::Done);
}

TEST_F(JobCommands, AMissingHotFolderFileIsTheNoticesAndStartsNothing) {
  setenv("CORVEL_GUI_HOTFOLDER", (dir_ / "none.toml").c_str(), 1);
  EXPECT_EQ(refusal("hot.start", Node::table(), reg::Caller::Window), "");
  EXPECT_FALSE(app().hot_stop);
  EXPECT_EQ(app().problem.value_or("").rfind("Hot folders didn't start: ", 0), 0u) << app().problem.value_or("");
}

}  // namespace
}  // namespace corvel_gui::app
