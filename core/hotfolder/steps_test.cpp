#include "core/hotfolder/steps.hpp"

#include <gtest/gtest.h>

#include <regex>

#include <fmt/format.h>

#include "core/jobs/queue.hpp"
#include "core/jobs/testing.hpp"
#include "vask/base/error.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::hotfolder {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vask_product::internal::read_file;
using vask_product::internal::TempDir;
using vask_product::internal::write_file;

// A file written an hour ago by the real clock.
void write_old(const fs::path& p, const std::string& bytes) {
  write_file(p, bytes);
  fs::last_write_time(p, fs::file_time_type::clock::now() - 1h);
}

TEST(IsCandidate, Names) {
  const std::pair<const char*, bool> cases[] = {
      {"a.png", true},       {"A.PNG", true},      {"c.json", true},       {"d.dtfjob", true},  {"m.pdf", true},
      {"logo.png.part", false}, {".DS_Store", false}, {".a.png", false},   {"notes.txt", false}, {"scan.tmp", false},
      {"x.png.tmp", false},  {"x.PART", false},    {"noext", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(is_candidate(fs::path("/w") / name), want) << name;
}

TEST(SettleMap, ReadyOnceUnchangedForTheSettleTime) {
  TempDir dir;
  const fs::path w = dir.path();
  write_old(w / "b.png", "b");
  write_old(w / "a.png", "a");
  for (const char* ignored : {"logo.png.part", ".DS_Store", "notes.txt", "scan.tmp"}) write_old(w / ignored, "x");
  fs::create_directory(w / "sub.png");  // a folder, whatever its name
  fs::create_symlink(w / "a.png", w / "link.png");
  fs::create_symlink(w / "nowhere.png", w / "dangling.png");
  const auto t0 = Clock::now();
  const auto real = Clock::now() + 10s;  // the link was made just now
  SettleMap seen;

  SettleMap::Scan s = seen.scan(w, t0, 3, real);
  EXPECT_TRUE(s.ready.empty());  // first seen
  EXPECT_EQ(s.last_change, t0);
  EXPECT_EQ(seen.seen().size(), 3u);  // a.png, b.png, link.png
  s = seen.scan(w, t0 + 2s, 3, real);
  EXPECT_TRUE(s.ready.empty());
  s = seen.scan(w, t0 + 3s, 3, real);
  EXPECT_EQ(s.ready, (std::vector<fs::path>{w / "a.png", w / "b.png", w / "link.png"}));  // sorted by path

  // A change starts the wait again, and moves the folder's last change.
  write_old(w / "a.png", "a longer");
  s = seen.scan(w, t0 + 3600s, 3, real);
  EXPECT_EQ(s.ready, (std::vector<fs::path>{w / "b.png", w / "link.png"}));
  EXPECT_EQ(s.last_change, t0 + 3600s);
  EXPECT_EQ(seen.scan(w, t0 + 7200s, 3, real).ready.size(), 3u);
  EXPECT_TRUE(seen.scan(w, t0 - 1h, 3, real).ready.empty());  // a clock gone back counts 0 s

  // Gone files are forgotten; the others stay.
  fs::remove(w / "b.png");
  seen.scan(w, t0 + 7200s, 3, real);
  EXPECT_EQ(seen.seen().count(w / "b.png"), 0u);
  EXPECT_EQ(seen.seen().size(), 2u);
}

TEST(SettleMap, SettleZeroTakesAtFirstSight) {
  TempDir dir;
  write_file(dir / "new.png", "fresh");  // modified just now
  SettleMap seen;
  EXPECT_EQ(seen.scan(dir.path(), Clock::now(), 0, Clock::now()).ready.size(), 1u);
}

TEST(SettleMap, AFileBeingWrittenIsNotTakenHoweverFarThePollClockMoves) {
  TempDir dir;
  const fs::path f = dir / "slow.png";
  SettleMap seen;
  auto t = Clock::now();
  for (int chunk = 0; chunk < 4; ++chunk) {
    std::ofstream(f, std::ios::app) << std::string(1000, 'x');
    // Two polls an hour of poll time apart, while the copy's last write is recent.
    EXPECT_TRUE(seen.scan(dir.path(), t, 3, Clock::now()).ready.empty()) << chunk;
    t += 3600s;
    EXPECT_TRUE(seen.scan(dir.path(), t, 3, Clock::now()).ready.empty()) << chunk;
    t += 3600s;
  }
  // Once the real clock has passed the settle time too, it is taken.
  EXPECT_EQ(seen.scan(dir.path(), t, 3, Clock::now() + 4s).ready, std::vector<fs::path>{f});
}

TEST(SettleMap, AFolderThatCantBeListedFails) {
  SettleMap seen;
  EXPECT_THROW(seen.scan("/nonexistent-hot-folder", Clock::now(), 0, Clock::now()), vask_base::Error);
}

TEST(Names, BatchAndNumberedTargets) {
  EXPECT_EQ(batch_name("/srv/hot/incoming", "2025-03-14T09:26:53Z"), "incoming-2025-03-14-09-26-53");
  EXPECT_EQ(batch_name("incoming/", "2025-03-14T09:26:53Z"), "incoming-2025-03-14-09-26-53");
  TempDir dir;
  EXPECT_EQ(numbered_target(dir.path(), "logo.png"), dir / "logo.png");
  write_file(dir / "logo.png", "");
  EXPECT_EQ(numbered_target(dir.path(), "logo.png"), dir / "logo-2.png");
  write_file(dir / "logo-2.png", "");
  EXPECT_EQ(numbered_target(dir.path(), "logo.png"), dir / "logo-3.png");
  write_file(dir / "plain", "");
  EXPECT_EQ(numbered_target(dir.path(), "plain"), dir / "plain-2");
}

TEST(Finish, DoneAndFailed) {
  TempDir dir;
  const fs::path w = dir / "in", out = dir / "out";
  fs::create_directories(w / "done");
  fs::create_directories(out);
  write_old(w / "logo.png", "second");
  write_file(w / "done/logo.png", "first");
  write_old(w / "broken.png", "not a png");
  write_old(w / "other.png", "x");
  SettleMap seen;
  seen.scan(w, Clock::now(), 0, Clock::now());
  jobs::testing::LogCapture log;
  PollOutcome outcome;

  const fs::path ok[] = {w / "logo.png"};
  finish(w, ok, std::nullopt, {"logo-2"}, out, seen, outcome);
  EXPECT_EQ(read_file(w / "done/logo-2.png"), "second");
  EXPECT_EQ(read_file(w / "done/logo.png"), "first");
  EXPECT_EQ(outcome.ripped, std::vector<std::string>{"logo-2"});
  EXPECT_TRUE(jobs::read_queue(out).empty());  // the runner wrote the job's own line

  const fs::path bad[] = {w / "broken.png", w / "other.png"};
  finish(w, bad, "loading broken.png: not a PNG", {}, out, seen, outcome);
  EXPECT_EQ(read_file(w / "failed/broken.png"), "not a png");
  EXPECT_EQ(read_file(w / "failed/broken.error.txt"), "loading broken.png: not a PNG");
  EXPECT_EQ(read_file(w / "failed/other.error.txt"), "loading broken.png: not a PNG");
  EXPECT_FALSE(fs::exists(w / "broken.png"));
  EXPECT_EQ(outcome.failed, (std::vector<std::pair<fs::path, std::string>>{
                                {w / "broken.png", "loading broken.png: not a PNG"},
                                {w / "other.png", "loading broken.png: not a PNG"}}));
  EXPECT_TRUE(seen.seen().empty());

  const auto q = jobs::read_queue(out);
  ASSERT_EQ(q.size(), 1u);  // one line for the job, named after its first source
  EXPECT_EQ(q[0].job, "broken");
  EXPECT_EQ(q[0].status, jobs::JobStatus::Failed);
  EXPECT_EQ(q[0].error, "loading broken.png: not a PNG");
  EXPECT_EQ(q[0].source, "hotfolder:" + w.string());
  EXPECT_EQ(q[0].prn, std::nullopt);
  EXPECT_EQ(q[0].film_length_mm, 0);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"hot folder job failed: loading broken.png: not a PNG"});

  // A source deleted while its job ran can't be moved, but its reason is still filed.
  const fs::path gone[] = {w / "gone.png"};
  finish(w, gone, "loading gone.png: no such file", {}, out, seen, outcome);
  EXPECT_EQ(read_file(w / "failed/gone.error.txt"), "loading gone.png: no such file");
  EXPECT_FALSE(fs::exists(w / "failed/gone.png"));
  EXPECT_EQ(jobs::read_queue(out).size(), 2u);
}

TEST(Finish, ASourceThatCantBeMovedStaysAndIsHeldBackUntilItChanges) {
  // "done" and "failed" are plain files: no move into them can succeed, root or not.
  for (const bool failed : {false, true}) {
    TempDir dir;
    const fs::path w = dir / "in", out = dir / "out";
    fs::create_directories(w);
    fs::create_directories(out);
    const char* into = failed ? "failed" : "done";
    write_file(w / into, "a file, not a folder");
    write_old(w / "logo.png", "x");
    SettleMap seen;
    ASSERT_EQ(seen.scan(w, Clock::now(), 0, Clock::now()).ready.size(), 1u);
    jobs::testing::LogCapture log;
    PollOutcome outcome;
    const fs::path stuck[] = {w / "logo.png"};
    finish(w, stuck, failed ? std::optional<std::string>("bad") : std::nullopt, {"logo"}, out, seen, outcome);
    const std::string message = fmt::format(
        "couldn't move logo.png to {}/: Not a directory (os error 20); it stays and won't be RIPped again until it "
        "changes",
        into);
    EXPECT_TRUE(fs::exists(w / "logo.png"));
    EXPECT_EQ(outcome.unfiled, (std::vector<std::pair<fs::path, std::string>>{{w / "logo.png", message}}));
    const auto messages = log.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), message);
    EXPECT_EQ(jobs::read_queue(out).size(), failed ? 1u : 0u);  // the job's one line, no more
    EXPECT_FALSE(fs::exists(w / "failed.error.txt"));

    // Left out of every later pass, however long it waits, until it changes.
    const auto t = Clock::now() + 3600s;
    SettleMap::Scan s = seen.scan(w, t, 0, t);
    EXPECT_TRUE(s.ready.empty());
    EXPECT_EQ(s.held, 1u);
    EXPECT_EQ(seen.scan(w, t + 3600s, 0, t + 3600s).ready.size(), 0u);
    write_old(w / "logo.png", "changed");
    s = seen.scan(w, t + 7200s, 0, t + 7200s);
    EXPECT_EQ(s.ready, std::vector<fs::path>{w / "logo.png"});
    EXPECT_EQ(s.held, 0u);
    EXPECT_FALSE(seen.held_back(w / "logo.png"));
  }
}

TEST(SettleMap, AFileDatedAheadIsTakenOnceThisWatcherSawItStill) {
  TempDir dir;
  const fs::path f = dir / "ahead.png";
  write_file(f, "from a machine whose clock runs an hour fast");
  const auto real = Clock::now();
  fs::last_write_time(f, fs::file_time_type::clock::now() + 1h);
  const auto steady = SettleMap::Steady::now();
  jobs::testing::LogCapture log;
  SettleMap seen;
  EXPECT_TRUE(seen.scan(dir.path(), real, 3, real, steady).ready.empty());
  // The poll clock moved on, but this watcher has seen it still for 1 s only (and this
  // computer's clock, by which it came 1 or 2 s ago, is kept near).
  EXPECT_TRUE(seen.scan(dir.path(), real + 3600s, 3, real + 1s, steady + 1s).ready.empty());
  EXPECT_TRUE(log.messages().empty());
  const SettleMap::Scan s = seen.scan(dir.path(), real + 3603s, 3, real + 2s, steady + 3s);
  EXPECT_EQ(s.ready, std::vector<fs::path>{f});
  const auto events = log.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, jobs::LogLevel::Warn);
  const std::regex said(R"(ahead\.png is dated (\d+) s ahead of this computer's clock; taken once it stayed unchanged for 3 s)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(events[0].message, m, said)) << events[0].message;
  EXPECT_NEAR(std::stod(m[1].str()), 3598, 3);
  // Said once.
  seen.scan(dir.path(), real + 3604s, 3, real + 2s, steady + 4s);
  EXPECT_EQ(log.events().size(), 1u);
  // A change starts the watcher's own wait again.
  write_file(f, "changed");
  fs::last_write_time(f, fs::file_time_type::clock::now() + 1h);
  EXPECT_TRUE(seen.scan(dir.path(), real + 7200s, 3, real + 2s, steady + 5s).ready.empty());
  EXPECT_TRUE(seen.scan(dir.path(), real + 7203s, 3, real + 2s, steady + 7s).ready.empty());
  EXPECT_EQ(seen.scan(dir.path(), real + 7203s, 3, real + 2s, steady + 8s).ready.size(), 1u);

  // A sweep sees a file for a moment only: its status change time, which this computer set
  // when it came, tells it has been still (here the real clock is moved on instead).
  SettleMap sweep;
  EXPECT_TRUE(sweep.scan(dir.path(), real, 3, real + 1s, steady).ready.empty());
  EXPECT_EQ(sweep.scan(dir.path(), real + 3600s, 3, real + 600s, steady).ready.size(), 1u);
}

// A nesting that stacks the pieces one after another along the film.
layout::Layout stacked(const std::string& name, std::vector<layout::JobItem> items) {
  layout::Layout l;
  l.name = name;
  for (const auto& item : items) l.sheet_length_mm += item.height_mm * item.copies;
  l.items = std::move(items);
  return l;
}

TEST(SplitSheets, FillsSheetsGreedily) {
  layout::JobItem tile;
  tile.id = "tile";
  tile.height_mm = 3000;
  tile.copies = 3;
  layout::JobItem small = tile;
  small.id = "small";
  small.height_mm = 1000;
  small.copies = 0;  // at least one piece
  std::vector<std::string> calls;
  auto nest = [&](const std::string& n, std::vector<layout::JobItem> items) {
    calls.push_back(n);
    return stacked(n, std::move(items));
  };
  const layout::Layout first = stacked("tiles", {tile, small});
  const auto sheets = split_sheets(first, "tiles", 5000, nest);
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[0].name, "tiles-1of3");
  EXPECT_EQ(sheets[2].name, "tiles-3of3");
  EXPECT_EQ(sheets[0].items.size(), 1u);
  EXPECT_EQ(sheets[2].items.size(), 2u);  // the last tile and the small piece
  EXPECT_EQ(sheets[2].items[1].id, "small");
  EXPECT_EQ(sheets[2].items[1].copies, 1u);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "trial"), 4);  // one trial per piece

  layout::JobItem banner = tile;
  banner.id = "banner";
  banner.height_mm = 6000;
  banner.copies = 1;
  const auto one = split_sheets(stacked("banner", {banner}), "banner", 5000, nest);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, "banner-1of1");
  EXPECT_GT(one[0].sheet_length_mm, 5000);  // longer than the maximum, on a sheet of its own
}

TEST(Claims, OneHolderAtATime) {
  TempDir dir;
  write_old(dir / "a.png", "a");
  {
    std::optional<Hold> mine = claim_file(dir / "a.png");
    ASSERT_TRUE(mine);
    EXPECT_FALSE(claim_file(dir / "a.png")) << "held already";
    // The holder files it away and lets go: the path names no file to take.
    fs::rename(dir / "a.png", dir / "b.png");
  }
  EXPECT_FALSE(claim_file(dir / "a.png"));
  EXPECT_TRUE(claim_file(dir / "b.png"));  // released with its holder
  std::optional<Hold> moved = claim_file(dir / "b.png");
  ASSERT_TRUE(moved);
  Hold kept = std::move(*moved);  // a moved hold still holds
  moved.reset();
  EXPECT_FALSE(claim_file(dir / "b.png"));

  std::optional<Hold> folder = lock_folder(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_TRUE(fs::exists(dir / kFolderLock));
  EXPECT_FALSE(lock_folder(dir.path()));
  folder.reset();
  EXPECT_TRUE(lock_folder(dir.path()));
  EXPECT_THROW(lock_folder(dir / "missing"), vask_base::Error);
}

}  // namespace
}  // namespace corvel_core::hotfolder
