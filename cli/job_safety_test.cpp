// A job's files and its queue line under crashes, full disks and torn lines, and the paths its
// records hold: the built corvel run as a child process on the shipped printer and media.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "cli/test_support.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/prn/test_util.hpp"
#include "core/testkit/testkit.hpp"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using corvel_core::prn::testing::TempDir;

const std::string kSafetyHome = std::string("CORVEL_HOME=") + VASK_SOURCE_DIR;

testing::Run safety_corvel(const std::vector<std::string>& args, const fs::path& cwd,
                           const std::vector<std::string>& env = {}) {
  std::vector<std::string> all = {kSafetyHome};
  all.insert(all.end(), env.begin(), env.end());
  return testing::spawn(CORVEL_EXE, args, cwd, all);
}

// A 20 × 10 mm logo at 254 dpi.
void safety_logo(const fs::path& p) {
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(200, 100, 0), p, 254);
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void append_text(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// A writer that died mid-line leaves the line torn; the next job still gets its own line.
TEST(CorvelJobSafety, ATornQueueLineCostsOnlyItself) {
  TempDir dir;
  safety_logo(dir / "art.png");
  ASSERT_EQ(safety_corvel({"rip", "art.png", "-o", "out/first.prn"}, dir.path()).status, 0);
  append_text(dir / "out/jobs.jsonl", R"({"job":"torn","created_utc":"2026-01-02T03:04:05Z","status":"pri)");
  const auto second = safety_corvel({"rip", "art.png", "-o", "out/second.prn"}, dir.path());
  ASSERT_EQ(second.status, 0) << second.err;
  const auto list = safety_corvel({"job", "list", "-o", "out"}, dir.path());
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find(" first "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find(" second "), std::string::npos) << list.out;
}

// The records name their files absolutely, so another working folder finds them; a line
// written before that, with a relative PRN, is read as the output folder's file.
TEST(CorvelJobSafety, RecordsHoldAbsolutePaths) {
  TempDir dir;
  safety_logo(dir / "art.png");
  fs::create_directories(dir / "elsewhere");
  const auto r = safety_corvel({"rip", "art.png", "-o", "out/plain.prn"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("prn out/plain.prn\n"), std::string::npos) << r.out;  // shown as typed
  const fs::path out = dir / "out";
  const std::string line = testing::slurp(out / "jobs.jsonl");
  EXPECT_NE(line.find("\"prn\":\"" + (out / "plain.prn").string() + "\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"sidecar\":\"" + (out / "plain.json").string() + "\""), std::string::npos) << line;
  const auto car = corvel_core::jobs::Sidecar::deserialize(testing::slurp(out / "plain.json"));
  EXPECT_EQ(car.prn, (out / "plain.prn").string());
  ASSERT_EQ(car.sources.size(), 1u);
  EXPECT_EQ(car.sources[0].path, (dir / "art.png").string());
  EXPECT_EQ(car.layout.items[0].source, dir / "art.png");

  auto again = safety_corvel({"job", "reprint", "plain", "-o", out.string()}, dir / "elsewhere");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(fs::exists(out / "plain-reprint.prn"));
  EXPECT_NE(testing::slurp(out / "jobs.jsonl").find("\"prn\":\"" + (out / "plain-reprint.prn").string() + "\""),
            std::string::npos);

  // An older line, as typed in the folder above.
  corvel_core::jobs::QueueEntry old;
  old.job = "old";
  old.created_utc = "2026-01-02T03:04:05Z";
  old.prn = "out/old.prn";
  old.sidecar = "out/old.json";
  old.source = "corvel";
  append_text(out / "jobs.jsonl", corvel_core::jobs::queue_line(old));
  fs::copy_file(out / "plain.prn", out / "old.prn");
  again = safety_corvel({"job", "reprint", "old", "-o", out.string()}, dir / "elsewhere");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(fs::exists(out / "old-reprint.prn"));
}

// Left behind by a job that didn't finish: part files and commit records.
std::vector<std::string> unfinished_in(const fs::path& dir) {
  std::vector<std::string> left;
  for (const std::string& name : names_in(dir))
    if (name.ends_with(".part") || name.ends_with(".commit")) left.push_back(name);
  return left;
}

// Each PRN of the folder with the number of queue entries that name it, when that isn't 1.
std::vector<std::string> prns_without_one_line(const fs::path& out) {
  const std::vector<corvel_core::jobs::QueueEntry> queue = corvel_core::jobs::read_queue(out);
  std::vector<std::string> wrong;
  for (const std::string& name : names_in(out)) {
    if (!name.ends_with(".prn")) continue;
    const std::string prn = (out / name).string();
    const auto n = std::count_if(queue.begin(), queue.end(), [&](const auto& e) { return e.prn == prn; });
    if (n != 1) wrong.push_back(name + " has " + std::to_string(n) + " lines");
  }
  return wrong;
}

// A hot folder "hot" in `dir` RIPping into "out", nothing to wait for; `extra` adds folder keys.
void hot_config(const fs::path& dir, const std::string& extra = "") {
  fs::create_directories(dir / "hot");
  std::ofstream(dir / "hotfolder.toml")
      << "output_dir = \"out\"\nsettle_seconds = 0\n[[folders]]\npath = \"hot\"\nprinter = \""
      << (fs::path(VASK_SOURCE_DIR) / "printers/rezura-dtf-60.toml").string() << "\"\nmedia = \""
      << (fs::path(VASK_SOURCE_DIR) / "media/dtf-standard.toml").string() << "\"\npreview = false\n"
      << extra;
}

// A file moved into the hot folder keeps the old date it had where it was made.
void drop_into_hot(const fs::path& dir, const std::string& name, uint32_t width = 200) {
  const fs::path made = dir / ("made-" + name);
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(width, 100, 0), made, 254);
  fs::last_write_time(made, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  fs::rename(made, dir / "hot" / name);
}

size_t jobs_named(const fs::path& out, std::string_view job) {
  const auto queue = corvel_core::jobs::read_queue(out);
  return static_cast<size_t>(std::count_if(queue.begin(), queue.end(), [&](const auto& e) { return e.job == job; }));
}

// A job killed at any step of its commit is finished by the next producer to start in the
// folder when its line was in the queue, and removed otherwise: every PRN there has its one
// line, nothing half-made stays, and nothing is RIPped twice.
TEST(CorvelJobSafety, AJobKilledAtAnyStepIsFinishedOrUndoneByTheNextProducer) {
  struct Step {
    const char* step;
    bool made;
  };
  const Step steps[] = {{"ripped", false}, {"written", false}, {"staged", false},
                        {"appended", true}, {"placed", true},  {"renamed", true}};
  for (const Step& step : steps) {
    for (const char* next : {"rip", "reprint", "hotfolder"}) {
      SCOPED_TRACE(std::string(step.step) + ", then " + next);
      TempDir dir;
      safety_logo(dir / "art.png");
      ASSERT_EQ(safety_corvel({"rip", "art.png", "-o", "out/first.prn"}, dir.path()).status, 0);
      const auto killed = safety_corvel({"rip", "art.png", "-o", "out/crash.prn", "--preview"}, dir.path(),
                                        {std::string("CORVEL_TEST_JOB_STOP=") + step.step});
      ASSERT_EQ(killed.status, 86) << killed.err;
      EXPECT_EQ(jobs_named(dir / "out", "crash"), step.made ? 1u : 0u);

      testing::Run r;
      if (std::string_view(next) == "rip") {
        r = safety_corvel({"rip", "art.png", "-o", "out/next.prn"}, dir.path());
      } else if (std::string_view(next) == "reprint") {
        r = safety_corvel({"job", "reprint", "first", "-o", "out"}, dir.path());
      } else {
        hot_config(dir.path());
        drop_into_hot(dir.path(), "next.png");
        r = safety_corvel({"hotfolder", "--once"}, dir.path());
      }
      ASSERT_EQ(r.status, 0) << r.err;
      const fs::path out = dir / "out";
      EXPECT_EQ(unfinished_in(out), std::vector<std::string>{});
      EXPECT_EQ(prns_without_one_line(out), std::vector<std::string>{});
      EXPECT_EQ(jobs_named(out, "crash"), step.made ? 1u : 0u);
      for (const char* file : {"crash.prn", "crash.json", "crash.preview.png"})
        EXPECT_EQ(fs::exists(out / file), step.made) << file;
      if (step.made) {
        const auto car = corvel_core::jobs::Sidecar::deserialize(testing::slurp(out / "crash.json"));
        EXPECT_EQ(car.prn, (out / "crash.prn").string());
      }
      EXPECT_EQ(corvel_core::jobs::read_queue(out).size(), 2u + (step.made ? 1u : 0u));
    }
  }
}

// A reprint is committed as a job is: killed after its line, it is finished by the next run.
TEST(CorvelJobSafety, AReprintKilledAfterItsLineIsFinishedByTheNextRun) {
  for (const char* step : {"staged", "appended", "renamed"}) {
    SCOPED_TRACE(step);
    TempDir dir;
    safety_logo(dir / "art.png");
    ASSERT_EQ(safety_corvel({"rip", "art.png", "-o", "out/first.prn"}, dir.path()).status, 0);
    const auto killed = safety_corvel({"job", "reprint", "first", "-o", "out"}, dir.path(),
                                      {std::string("CORVEL_TEST_JOB_STOP=") + step});
    ASSERT_EQ(killed.status, 86) << killed.err;
    const auto r = safety_corvel({"rip", "art.png", "-o", "out/next.prn"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path out = dir / "out";
    const bool made = std::string_view(step) != "staged";
    EXPECT_EQ(unfinished_in(out), std::vector<std::string>{});
    EXPECT_EQ(prns_without_one_line(out), std::vector<std::string>{});
    EXPECT_EQ(fs::exists(out / "first-reprint.prn"), made);
    EXPECT_EQ(fs::exists(out / "first-reprint.json"), made);
    EXPECT_EQ(jobs_named(out, "first-reprint"), made ? 1u : 0u);
  }
}

// A rip onto the name of an existing job, killed while it commits, leaves the old job whole
// (its PRN, sidecar and preview) or the new one whole (no preview: it asked for none).
TEST(CorvelJobSafety, AJobReplacedMidCommitIsTheOldOrTheNewWhole) {
  for (const char* step : {"written", "staged", "appended", "placed", "renamed"}) {
    SCOPED_TRACE(step);
    TempDir dir;
    safety_logo(dir / "art.png");
    corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(400, 100, 0), dir / "wide.png", 254);
    ASSERT_EQ(safety_corvel({"rip", "art.png", "-o", "out/x.prn", "--preview"}, dir.path()).status, 0);
    const fs::path out = dir / "out";
    const std::string old_prn = testing::slurp(out / "x.prn");
    const std::string old_sidecar = testing::slurp(out / "x.json");
    const auto killed = safety_corvel({"rip", "wide.png", "-o", "out/x.prn"}, dir.path(),
                                      {std::string("CORVEL_TEST_JOB_STOP=") + step});
    ASSERT_EQ(killed.status, 86) << killed.err;
    const auto r = safety_corvel({"rip", "art.png", "-o", "out/y.prn"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(unfinished_in(out), std::vector<std::string>{});
    const bool replaced = std::string_view(step) == "appended" || std::string_view(step) == "placed" ||
                          std::string_view(step) == "renamed";
    if (!replaced) {
      EXPECT_EQ(testing::slurp(out / "x.prn"), old_prn);
      EXPECT_EQ(testing::slurp(out / "x.json"), old_sidecar);
      EXPECT_TRUE(fs::exists(out / "x.preview.png"));
      EXPECT_EQ(jobs_named(out, "x"), 1u);
    } else {
      EXPECT_NE(testing::slurp(out / "x.prn"), old_prn);
      const auto car = corvel_core::jobs::Sidecar::deserialize(testing::slurp(out / "x.json"));
      ASSERT_EQ(car.sources.size(), 1u);
      EXPECT_EQ(car.sources[0].path, (dir / "wide.png").string());
      EXPECT_FALSE(car.preview);
      EXPECT_FALSE(fs::exists(out / "x.preview.png"));
      EXPECT_EQ(jobs_named(out, "x"), 2u);  // the old job's line stays, the new one's follows
    }
  }
}

// A line whose writer stopped before its line feed (a full disk, a kill) is no job, and the
// next line is not joined to it nor ends it.
TEST(CorvelJobSafety, ALastLineWithoutItsLineFeedIsNoJob) {
  TempDir dir;
  safety_logo(dir / "art.png");
  ASSERT_EQ(safety_corvel({"rip", "art.png", "-o", "out/first.prn"}, dir.path()).status, 0);
  corvel_core::jobs::QueueEntry ghost;
  ghost.job = "ghost";
  ghost.created_utc = "2026-01-02T03:04:05Z";
  ghost.source = "corvel";
  std::string line = corvel_core::jobs::queue_line(ghost);
  line.pop_back();
  append_text(dir / "out/jobs.jsonl", line);
  auto list = safety_corvel({"job", "list", "-o", "out"}, dir.path());
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out.find("ghost"), std::string::npos) << list.out;
  const auto second = safety_corvel({"rip", "art.png", "-o", "out/second.prn"}, dir.path());
  ASSERT_EQ(second.status, 0) << second.err;
  list = safety_corvel({"job", "list", "-o", "out"}, dir.path());
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out.find("ghost"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find(" second "), std::string::npos) << list.out;
  const auto queue = corvel_core::jobs::read_queue(dir / "out");
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[1].job, "second");
  EXPECT_TRUE(testing::slurp(dir / "out/jobs.jsonl").ends_with("\n"));
}

// The hot folder killed after its job's line: the next sweep finishes that job and files the
// source (moved in with the old date it had) as done, rather than RIPping it again as logo-2.
TEST(CorvelJobSafety, AHotFolderKilledAfterTheLineMakesTheJobOnce) {
  for (const char* step : {"appended", "renamed"}) {
    SCOPED_TRACE(step);
    TempDir dir;
    hot_config(dir.path());
    drop_into_hot(dir.path(), "logo.png");
    const auto killed =
        safety_corvel({"hotfolder", "--once"}, dir.path(), {std::string("CORVEL_TEST_JOB_STOP=") + step});
    ASSERT_EQ(killed.status, 86) << killed.err;
    const auto r = safety_corvel({"hotfolder", "--once"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path out = dir / "out";
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"jobs.jsonl", "logo.json", "logo.prn"}));
    EXPECT_EQ(jobs_named(out, "logo"), 1u);
    EXPECT_EQ(prns_without_one_line(out), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(dir / "hot/done/logo.png"));
    EXPECT_FALSE(fs::exists(dir / "hot/logo.png"));
  }
}

// A split job killed between its sheets keeps the sheets made; the next sweep makes only the
// others, under the names the first run gave them.
TEST(CorvelJobSafety, ASplitJobKilledBetweenSheetsMakesOnlyTheMissingOnes) {
  for (const char* step : {"ripped*2", "renamed*2", "ripped*3"}) {
    SCOPED_TRACE(step);
    TempDir dir;
    hot_config(dir.path(), "max_sheet_length_mm = 12\ndefault_width_mm = 400\ndefault_copies = 3\n");
    drop_into_hot(dir.path(), "tiles.png", 1000);
    const auto killed =
        safety_corvel({"hotfolder", "--once"}, dir.path(), {std::string("CORVEL_TEST_JOB_STOP=") + step});
    ASSERT_EQ(killed.status, 86) << killed.err;
    const auto r = safety_corvel({"hotfolder", "--once"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path out = dir / "out";
    std::vector<std::string> jobs;
    for (const auto& e : corvel_core::jobs::read_queue(out)) jobs.push_back(e.job);
    std::sort(jobs.begin(), jobs.end());
    EXPECT_EQ(jobs, (std::vector<std::string>{"tiles-1of3", "tiles-2of3", "tiles-3of3"}));
    EXPECT_EQ(prns_without_one_line(out), std::vector<std::string>{});
    EXPECT_EQ(unfinished_in(out), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(dir / "hot/done/tiles.png"));
  }
}

// A tmpfs of the given size at `at`; false where this process may not mount one.
bool mount_tmpfs(const fs::path& at, size_t bytes) {
  fs::create_directories(at);
  return ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
}

// The disk fills after the PRN is written: the job fails naming the file it was writing, and
// leaves neither its PRN nor any part of it, nor a queue line.
TEST(CorvelJobSafety, AFullDiskAfterThePrnLeavesNothing) {
  TempDir dir;
  safety_logo(dir / "art.png");
  ASSERT_EQ(safety_corvel({"rip", "art.png", "-o", "probe/full.prn"}, dir.path()).status, 0);
  const uintmax_t prn_bytes = fs::file_size(dir / "probe/full.prn");
  const fs::path out = dir / "out";
  if (!mount_tmpfs(out, 4 << 20)) GTEST_SKIP() << "can't mount a tmpfs here";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{out};
  // Room for the PRN's pages and nothing more.
  struct statvfs fsinfo {};
  ASSERT_EQ(::statvfs(out.c_str(), &fsinfo), 0);
  const uintmax_t page = fsinfo.f_bsize;
  const uintmax_t room = fsinfo.f_bavail * page;
  const uintmax_t prn_pages = (prn_bytes + page - 1) / page * page;
  ASSERT_GT(room, prn_pages);
  { std::ofstream(out / "filler", std::ios::binary) << std::string(room - prn_pages, 'x'); }

  const auto r = safety_corvel({"rip", "art.png", "-o", "out/full.prn"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: writing the sidecar out/full.json: No space left on device (os error 28)\n");
  EXPECT_EQ(names_in(out), std::vector<std::string>{"filler"});
}

// The disk fills as the job's line is appended, with room for all of it but its line feed: the
// job fails naming the log, the log is left exactly as it was, and none of the job's files stay.
TEST(CorvelJobSafety, AFullDiskDuringTheAppendLeavesTheLogAsItWas) {
  TempDir dir;
  safety_logo(dir / "art.png");
  const fs::path out = dir / "out";
  if (!mount_tmpfs(out, 4 << 20)) GTEST_SKIP() << "can't mount a tmpfs here";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{out};
  // The same job on the same paths, once, for the sizes of what it writes.
  ASSERT_EQ(safety_corvel({"rip", "art.png", "-o", "out/full.prn"}, dir.path()).status, 0);
  const uintmax_t line = fs::file_size(out / "jobs.jsonl");
  const uintmax_t prn = fs::file_size(out / "full.prn");
  const uintmax_t sidecar = fs::file_size(out / "full.json");
  for (const std::string& name : names_in(out)) fs::remove(out / name);

  struct statvfs fsinfo {};
  ASSERT_EQ(::statvfs(out.c_str(), &fsinfo), 0);
  const uintmax_t page = fsinfo.f_bsize;
  const auto pages = [&](uintmax_t bytes) { return (bytes + page - 1) / page; };
  // An earlier job's line, padded so that the last page of the log has room for the new
  // line but its line feed.
  corvel_core::jobs::QueueEntry earlier;
  earlier.job = "earlier";
  earlier.created_utc = "2026-01-02T03:04:05Z";
  earlier.source = "corvel";
  const uintmax_t bare = corvel_core::jobs::queue_line(earlier).size();
  const uintmax_t want = 2 * page - (line - 1);
  ASSERT_GT(want, bare + 20);
  earlier.error = std::string(want - bare + 2, 'x');  // in place of `null`, with its quotes
  const std::string before = corvel_core::jobs::queue_line(earlier);
  ASSERT_EQ(before.size(), want);
  append_text(out / "jobs.jsonl", before);
  // Room for the PRN, the sidecar and the commit record (one page), nothing more.
  ASSERT_EQ(::statvfs(out.c_str(), &fsinfo), 0);
  const uintmax_t need = pages(prn) + pages(sidecar) + 1;
  ASSERT_GT(fsinfo.f_bavail, need);
  { std::ofstream(out / "filler", std::ios::binary) << std::string((fsinfo.f_bavail - need) * page, 'x'); }

  const auto r = safety_corvel({"rip", "art.png", "-o", "out/full.prn"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: appending to out/jobs.jsonl: No space left on device (os error 28)\n");
  EXPECT_EQ(testing::slurp(out / "jobs.jsonl"), before);
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"filler", "jobs.jsonl"}));
  const auto list = safety_corvel({"job", "list", "-o", "out"}, dir.path());
  EXPECT_EQ(list.out.find("full"), std::string::npos) << list.out;
}

}  // namespace
}  // namespace corvel
