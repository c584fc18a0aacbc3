/*
 * Drives real HotFolder watchers over temporary folders and checks what they leave behind:
 * outcomes, moved sources, queue lines, sidecars and log messages. A typical test builds a Hot,
 * starts a HotFolder from its config, drops files dated an hour back and calls settle_and_poll,
 * which moves the poll clock instead of sleeping. The restart tests run two watchers one after the
 * other on the same folders: the first must be destroyed before the second starts, because it
 * holds the folder locks, and the second does its recovery work in its constructor, before any
 * poll. Where a job must succeed but its source must stay, a plain file named "done" blocks the
 * move.
 */
#include "core/hotfolder/hotfolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "core/jobs/names.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/input/testing/fixtures.hpp"
#include "core/jobs/testing.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::hotfolder {
namespace {

namespace fs = std::filesystem;
namespace fixture = pipeline::testing;
using namespace std::chrono_literals;
using vask_product::internal::read_file;
using vask_product::internal::TempDir;
using vask_product::internal::write_file;

// Makes a file look as if it was copied in an hour ago.
void age(const fs::path& p) { fs::last_write_time(p, fs::file_time_type::clock::now() - 1h); }

// The old date matters: a file written just now waits for the computer's clock however far the
// poll clock is moved. Tests about that wait call fixture::write_png directly and so keep the
// fresh date.
void png(const fs::path& p, uint32_t w = 40, uint32_t h = 20) {
  fixture::write_png(p, w, h, {200, 30, 30, 255});
  age(p);
}

// A configuration in `dir` with one folder "in" per mode given, on the shipped printer
// and media, output in "out", nothing to wait for.
struct Hot {
  // Owns the folders on disk, so a Hot must outlive the watchers built from its config.
  TempDir dir;
  HotFolderConfig config;

  // Fills in only the fields a test left blank, so a test names just what it is about. The
  // exception is preview, which is turned off whatever the test set.
  explicit Hot(std::vector<WatchFolder> folders = {WatchFolder{}}) {
    config.output_dir = "out";
    config.settle_seconds = 3;
    // The relative "in" and "out" resolve against this folder, which keeps the watcher inside the
    // temporary directory.
    config.config_dir = dir.path();
    for (size_t k = 0; k < folders.size(); ++k) {
      WatchFolder f = folders[k];
      // The first folder becomes "in" and the second "in2"; there is no "in1".
      if (f.path.empty()) f.path = k == 0 ? "in" : "in" + std::to_string(k + 1);
      if (f.printer.empty()) f.printer = (fixture::source_dir() / "printers/rezura-dtf-60.toml").string();
      if (f.media.empty()) f.media = (fixture::source_dir() / "media/dtf-standard.toml").string();
      f.preview = false;
      config.folders.push_back(f);
    }
  }
  // Follows a changed config.folders[k].path but not a changed config_dir: a test that points
  // config_dir elsewhere has to take its paths from the Hot that owns that folder.
  fs::path in(size_t k = 0) const { return dir / config.folders[k].path; }
  fs::path out() const { return dir / "out"; }
};

// Both polls of "process what is ready now".
PollOutcome settle_and_poll(HotFolder& hot) {
  // Both polls count from one reading of the clock. The first sees the files and starts their
  // settle time; the second, 3600 s on, is past the 3 s settle time and a gang folder's quiet time
  // without any real waiting.
  const auto now = Clock::now();
  PollOutcome first = hot.poll(now);
  PollOutcome second = hot.poll(now + 3600s);
  // The passes are joined in order, so a thing reported in both passes appears twice in the
  // result.
  first.ripped.insert(first.ripped.end(), second.ripped.begin(), second.ripped.end());
  first.failed.insert(first.failed.end(), second.failed.begin(), second.failed.end());
  first.unfiled.insert(first.unfiled.end(), second.unfiled.begin(), second.unfiled.end());
  first.unlisted.insert(first.unlisted.end(), second.unlisted.begin(), second.unlisted.end());
  return first;
}

std::string layout_json(const std::string& name, const fs::path& source) {
  layout::Layout l = fixture::one_item_layout(source, 20, 10, 5, 5, 60, 30);
  l.name = name;
  return l.to_json();
}

TEST(HotFolder, SingleModeOrderFilingAndIgnoredNames) {
  Hot h;
  HotFolder hot(h.config);
  fs::create_directories(h.in() / "art");
  // Lies in a subfolder, so it serves the layout as artwork without being taken as a source
  // itself.
  png(h.in() / "art/piece.png");
  // Written before a.png on purpose: the expected order a, b then comes from the names, not from
  // the order of arrival.
  png(h.in() / "b.png");
  png(h.in() / "a.png");
  write_file(h.in() / "c.json", layout_json("from layout", h.in() / "art/piece.png"));
  age(h.in() / "c.json");
  for (const char* ignored : {"logo.png.part", ".DS_Store", "notes.txt", "scan.tmp"}) {
    write_file(h.in() / ignored, "x");
    age(h.in() / ignored);
  }
  // Started after the constructor, so the exact list of messages below holds those of the two
  // passes alone.
  jobs::testing::LogCapture log;

  const PollOutcome o = settle_and_poll(hot);
  EXPECT_EQ(o.ripped, (std::vector<std::string>{"from-layout", "a", "b"}));
  EXPECT_TRUE(o.failed.empty());
  for (const char* f : {"c.json", "a.png", "b.png"}) EXPECT_TRUE(fs::exists(h.in() / "done" / f)) << f;
  for (const char* f : {"logo.png.part", ".DS_Store", "notes.txt", "scan.tmp", "art/piece.png"})
    EXPECT_TRUE(fs::exists(h.in() / f)) << f;
  const auto q = jobs::read_queue(h.out());
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].job, "from-layout");
  EXPECT_TRUE(fs::exists(h.out() / "a.prn"));
  // The layout's 20 mm piece of a small picture prints soft: the RIP's warning is logged too.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"art prints at 51 dpi (below 150); it may look soft",
                                                      "ripped from-layout", "ripped a", "ripped b"}));
  // Event 2 is "ripped a": the resolution warning and "ripped from-layout" come before it.
  EXPECT_EQ(log.events()[2].fields[0].key, "job");

  // The same names again: the sources and the jobs get new names, nothing is replaced.
  png(h.in() / "a.png");
  write_file(h.in() / "c.json", layout_json("from layout", h.in() / "art/piece.png"));
  age(h.in() / "c.json");
  EXPECT_EQ(settle_and_poll(hot).ripped, (std::vector<std::string>{"from-layout-2", "a-2"}));
  EXPECT_TRUE(fs::exists(h.in() / "done/a-2.png"));
  EXPECT_TRUE(fs::exists(h.in() / "done/c-2.json"));
  EXPECT_TRUE(fs::exists(h.out() / "from-layout.json") && fs::exists(h.out() / "from-layout-2.json"));
}

TEST(HotFolder, FailedJobs) {
  Hot h;
  HotFolder hot(h.config);
  write_file(h.in() / "broken.png", "not a png at all");
  age(h.in() / "broken.png");
  fs::create_directories(h.dir / "elsewhere");
  // A valid picture beside the watched folder, so the layout that uses it can be refused only for
  // where the picture lies.
  png(h.dir / "elsewhere/secret.png");
  write_file(h.in() / "escape.json", layout_json("escape", h.dir / "elsewhere/secret.png"));
  age(h.in() / "escape.json");
  jobs::testing::LogCapture log;

  const PollOutcome o = settle_and_poll(hot);
  EXPECT_TRUE(o.ripped.empty());
  ASSERT_EQ(o.failed.size(), 2u);
  EXPECT_EQ(o.failed[0].first, h.in() / "escape.json");  // layouts first
  EXPECT_EQ(o.failed[1].first, h.in() / "broken.png");
  EXPECT_TRUE(fs::exists(h.in() / "failed/broken.png"));
  // One error text is reported in four places that must agree: the outcome, the .error.txt beside
  // the source, the queue line and the log.
  EXPECT_EQ(read_file(h.in() / "failed/broken.error.txt"), o.failed[1].second);
  EXPECT_TRUE(fs::exists(h.in() / "failed/escape.error.txt"));
  EXPECT_FALSE(fs::exists(h.out() / "escape.prn"));  // a layout's items stay inside its folder
  const auto q = jobs::read_queue(h.out());
  ASSERT_EQ(q.size(), 2u);
  // Failed jobs get a queue line too, in the order they were tried, so the layout's line is first
  // and this one second.
  EXPECT_EQ(q[1].job, "broken");
  EXPECT_EQ(q[1].status, jobs::JobStatus::Failed);
  // The queue names the watched folder as the job's source; the single file is named by the
  // outcome.
  EXPECT_EQ(q[1].source, "hotfolder:" + h.in().string());
  EXPECT_EQ(q[1].error, o.failed[1].second);
  EXPECT_EQ(log.messages().back(), "hot folder job failed: " + o.failed[1].second);
}

TEST(HotFolder, OverLongNestingsAreSplit) {
  // Pieces 400 mm wide, one to a row.
  WatchFolder tiles;
  // Two rows of 8 mm need at least 16 mm, more than the 12 mm allowed, so each of the three copies
  // of tiles.png gets its own sheet. The 8 mm come from 1000 x 20 pixels at 400 mm wide: 20 / 1000
  // * 400.
  tiles.max_sheet_length_mm = 12;
  tiles.default_width_mm = 400;
  tiles.default_copies = 3;
  WatchFolder banner = tiles;
  banner.default_copies = 1;
  Hot h({tiles, banner});
  HotFolder hot(h.config);
  png(h.in(0) / "tiles.png", 1000, 20);   // 8 mm along: three fill three sheets
  png(h.in(1) / "banner.png", 400, 20);   // 20 mm along: longer than any sheet
  const PollOutcome o = settle_and_poll(hot);
  EXPECT_TRUE(o.failed.empty()) << (o.failed.empty() ? "" : o.failed[0].second);
  // Split jobs are numbered "KofN". The over-long banner gets the ending too, although it makes a
  // single sheet: 1of1.
  EXPECT_EQ(o.ripped, (std::vector<std::string>{"tiles-1of3", "tiles-2of3", "tiles-3of3", "banner-1of1"}));
  const jobs::Sidecar s = jobs::Sidecar::deserialize(vask_base::read_file(h.out() / "banner-1of1.json"));
  EXPECT_GT(s.layout.sheet_length_mm, 12);  // a piece too long keeps a sheet of its own
  ASSERT_EQ(s.layout.items.size(), 1u);
  // The piece keeps its full 400 x 20 mm: the sheet grows past the limit, and the piece is neither
  // scaled down nor cut.
  EXPECT_EQ(s.layout.items[0].width_mm, 400);
  EXPECT_EQ(s.layout.items[0].height_mm, 20);
}

TEST(HotFolder, NameHints) {
  WatchFolder f;
  // Differs from the 5 in the file name below, so the test can tell a hint that wins from a
  // default that applies.
  f.default_copies = 2;
  Hot h({f});
  HotFolder hot(h.config);
  // The part after "@" reads as 30 mm wide and 5 copies. The height follows the picture's shape:
  // 30 * 20 / 40 = 15 mm.
  png(h.in() / "badge@30x5.png", 40, 20);
  png(h.in() / "badge.png", 40, 20);  // 40 px at the printer's default raster resolution
  const PollOutcome o = settle_and_poll(hot);
  ASSERT_EQ(o.ripped, (std::vector<std::string>{"badge", "badge-30x5"}));  // "." sorts before "@"
  const auto items = [&](const std::string& job) {
    return jobs::Sidecar::deserialize(vask_base::read_file(h.out() / (job + ".json"))).layout.items;
  };
  const auto hinted = items("badge-30x5");
  ASSERT_EQ(hinted.size(), 1u);
  // The item's id keeps the "@" of the file name, while the job name, which also names files, has
  // "-" in its place.
  EXPECT_EQ(hinted[0].id, "badge@30x5");
  EXPECT_EQ(hinted[0].width_mm, 30);
  EXPECT_DOUBLE_EQ(hinted[0].height_mm, 15);
  EXPECT_EQ(hinted[0].copies, 5u);
  const auto plain = items("badge");
  ASSERT_EQ(plain.size(), 1u);
  const double dpi = fixture::shipped_printer().output.default_raster_dpi;
  // With no hint and no default width, the size comes from the pixels at the printer's default
  // resolution, 25.4 mm to the inch.
  EXPECT_DOUBLE_EQ(plain[0].width_mm, 40 / dpi * 25.4);
  EXPECT_EQ(plain[0].copies, 2u);
}

// Each page of a PDF is an item of its own, named after the file and the page, at that page's size.
TEST(HotFolder, APdfsPagesAreItemsOfTheirOwn) {
  input::testing::use_built_pdfium();
  Hot h;
  HotFolder hot(h.config);
  fs::create_directories(h.in());
  // Page sizes are in points, 72 to the inch: 144 x 72 is 2 x 1 inches, or 50.8 x 25.4 mm. The
  // second page has the sides swapped, so using the first page's size for both would show.
  input::testing::write_cairo_pdf(h.in() / "menu.pdf", {{144, 72, nullptr}, {72, 144, nullptr}});
  age(h.in() / "menu.pdf");
  const PollOutcome o = settle_and_poll(hot);
  ASSERT_EQ(o.ripped, std::vector<std::string>{"menu"});
  const auto items = jobs::Sidecar::deserialize(vask_base::read_file(h.out() / "menu.json")).layout.items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "menu p1");
  EXPECT_EQ(items[1].id, "menu p2");
  EXPECT_NEAR(items[0].width_mm, 50.8, 1e-6);
  EXPECT_NEAR(items[0].height_mm, 25.4, 1e-6);
  EXPECT_NEAR(items[1].width_mm, 25.4, 1e-6);
  EXPECT_NEAR(items[1].height_mm, 50.8, 1e-6);
}

TEST(HotFolder, GangWaitsForQuietThenBatches) {
  WatchFolder f;
  f.mode = FolderMode::Gang;
  // Longer than the 3 s settle time, so the polls below can tell files that have settled from a
  // folder that has gone quiet.
  f.batch_quiet_seconds = 10;
  Hot h({f});
  HotFolder hot(h.config);
  png(h.in() / "one.png");
  png(h.in() / "two.png");
  const auto t = Clock::now();
  EXPECT_TRUE(hot.poll(t).ripped.empty());
  // Settled, but a third file still changes: the batch waits.
  png(h.in() / "three.png");
  EXPECT_TRUE(hot.poll(t + 5s).ripped.empty());
  // three.png was first seen at t + 5 s, so the folder has been quiet for 9 s of the 10 it needs.
  // At t + 16 s it is 11 s, and the batch goes.
  EXPECT_TRUE(hot.poll(t + 14s).ripped.empty());
  const PollOutcome o = hot.poll(t + 16s);
  ASSERT_EQ(o.ripped.size(), 1u);
  // A batch has no single source to be named after, so its name is the folder's plus a time stamp,
  // which is why the test matches a pattern.
  EXPECT_TRUE(std::regex_match(o.ripped[0], std::regex(R"(^in-\d{4}(-\d\d){5}$)"))) << o.ripped[0];
  for (const char* n : {"one.png", "two.png", "three.png"}) EXPECT_TRUE(fs::exists(h.in() / "done" / n)) << n;
  const jobs::Sidecar s = jobs::Sidecar::deserialize(vask_base::read_file(h.out() / (o.ripped[0] + ".json")));
  EXPECT_EQ(s.layout.items.size(), 3u);
}

TEST(HotFolder, AFileCopiedInSlowlyIsTakenOnceComplete) {
  Hot h;
  h.config.settle_seconds = 1;
  HotFolder hot(h.config);
  // Made outside the watched folder, as the complete file to copy from and to compare digests with
  // later.
  fixture::write_png(h.dir / "whole.png", 64, 32, {10, 200, 10, 255});
  const std::string bytes = vask_base::read_file(h.dir / "whole.png");
  auto t = Clock::now();
  // The + 1 rounds the step up, so at most four pieces are written: 100 bytes would go as 26, 26,
  // 26 and 22.
  for (size_t at = 0; at < bytes.size(); at += bytes.size() / 4 + 1) {
    // Opened and closed for each piece, so the polls in between see a shorter file with a fresh
    // date. It is not aged, since that date is what must hold the watcher back.
    std::ofstream(h.in() / "slow.png", std::ios::app | std::ios::binary) << bytes.substr(at, bytes.size() / 4 + 1);
    EXPECT_TRUE(hot.poll(t).ripped.empty());
    t += 3600s;  // however far the poll clock moves, a file written just now waits
    EXPECT_TRUE(hot.poll(t).ripped.empty());
  }
  // Real time has to pass here, because the file's date is compared with the computer's clock;
  // 1100 ms is just over the settle time of 1 s.
  std::this_thread::sleep_for(1100ms);
  const PollOutcome o = hot.poll(t + 1s);
  ASSERT_EQ(o.ripped, std::vector<std::string>{"slow"});
  const jobs::Sidecar s = jobs::Sidecar::deserialize(vask_base::read_file(h.out() / "slow.json"));
  // The digest recorded for the source matches the whole file, so no partial copy was what the job
  // was made of.
  EXPECT_EQ(s.sources[0].sha256, jobs::file_sha256(h.dir / "whole.png"));
  EXPECT_EQ(jobs::read_queue(h.out()).size(), 1u);
}

TEST(HotFolder, AFolderThatCantBeListedIsSkipped) {
  Hot h({WatchFolder{}, WatchFolder{}});
  HotFolder hot(h.config);
  // Has to come after the constructor, which creates the watched folders.
  fs::remove_all(h.in(0));
  png(h.in(1) / "later.png");
  jobs::testing::LogCapture log;
  const PollOutcome o = settle_and_poll(hot);
  EXPECT_EQ(o.ripped, std::vector<std::string>{"later"});
  const auto messages = log.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].rfind("poll failed: ", 0), 0u) << messages[0];
  // Said in the outcome too (once a pass), so a sweep can tell a folder it never looked into.
  using Unlisted = std::vector<std::pair<std::string, std::string>>;
  // Two equal entries, one for each pass of settle_and_poll, naming the folder as the
  // configuration writes it.
  EXPECT_EQ(o.unlisted, (Unlisted{{"in", vask_base::io_error(ENOENT)}, {"in", vask_base::io_error(ENOENT)}}));
}

TEST(HotFolder, CutNeedsThePrintersCutter) {
  TempDir data;
  const fs::path printer = data / "printer.toml";
  // The key goes in front of the shipped text because TOML would count a key added at the end as
  // part of the last table.
  write_file(printer, "default_cutter = \"no-such-cutter\"\n" +
                          vask_base::read_file(fixture::source_dir() / "printers/rezura-dtf-60.toml"));
  WatchFolder cut;
  cut.printer = printer.string();
  cut.cut = true;
  WatchFolder plain = cut;
  plain.cut = false;
  Hot h({cut, plain});
  // The start succeeds although the cutter can't be found: the fault shows when a job with cut on
  // is made, so the second folder can go on working.
  HotFolder hot(h.config);
  png(h.in(0) / "logo.png");
  png(h.in(1) / "logo.png");
  const PollOutcome o = settle_and_poll(hot);
  EXPECT_EQ(o.ripped, std::vector<std::string>{"logo"});  // the same printer without cut works
  ASSERT_EQ(o.failed.size(), 1u);
  EXPECT_EQ(o.failed[0].first, h.in(0) / "logo.png");
  EXPECT_EQ(o.failed[0].second.rfind("the printer's cutter couldn't be read: ", 0), 0u) << o.failed[0].second;
  // The prefix alone is not enough; the reason must follow it.
  EXPECT_GT(o.failed[0].second.size(), std::string("the printer's cutter couldn't be read: ").size());
}

TEST(HotFolder, AFolderHasOneWatcherAtATime) {
  Hot h({WatchFolder{}, WatchFolder{}});
  // Held in an optional so that reset() below can destroy the watcher, and with it its locks, in
  // the middle of the test.
  std::optional<HotFolder> first(std::in_place, h.config);
  EXPECT_TRUE(fs::exists(h.in(1) / kFolderLock));
  // A second watcher of one of its folders, in this process or another: refused, naming it.
  Hot other;
  // Makes "in2" mean the first watcher's second folder. The output folder differs, so the watched
  // folder is the one thing the two share.
  other.config.config_dir = h.dir.path();
  other.config.output_dir = "other-out";
  other.config.folders[0].path = "in2";
  try {
    HotFolder second(other.config);
    ADD_FAILURE() << "a second watcher started";
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "hot folder in2: another corvel hotfolder is watching it (it holds " +
                               (h.in(1) / kFolderLock).string() + "); stop that one first or watch another folder");
  }
  first.reset();
  // The very configuration refused above starts once the first watcher is gone.
  EXPECT_NO_THROW(HotFolder again(other.config));

  // One configuration listing a folder twice watches it once.
  Hot twice({WatchFolder{}, WatchFolder{}});
  // The second entry must not run into the lock taken for the first, and a.png must give one job,
  // not an a and an a-2.
  twice.config.folders[1].path = "in";
  HotFolder both(twice.config);
  png(twice.in() / "a.png");
  EXPECT_EQ(settle_and_poll(both).ripped, std::vector<std::string>{"a"});
}

TEST(HotFolder, TheOutputFolderIsNoWatchedFolder) {
  // Its jobs' previews (artwork) and sidecars (layouts) would be taken in at the next poll, and
  // the previews of those previews after them, for as long as the watcher runs.
  TempDir other;
  struct Case {
    std::string output_dir;
    bool refused;
  };
  Hot h({WatchFolder{}, WatchFolder{}});
  fs::create_directories(h.in(1));
  // The link lies in another temporary folder, so its path has no text in common with in2:
  // comparing paths as written would miss that they are the same folder.
  fs::create_symlink(h.in(1), other / "link");
  // The first four spell a watched folder in different ways and are refused. "in/out" is accepted:
  // it lies inside a watched folder but is not one itself, and files in subfolders are not taken
  // in.
  for (const Case& c : {Case{"in", true}, Case{"./in2/", true}, Case{(h.dir / "in").string(), true},
                        Case{(other / "link").string(), true}, Case{"out", false}, Case{"in/out", false}}) {
    // Copied for each case. A watcher that does start ends with the try block and frees its locks
    // for the next case.
    HotFolderConfig config = h.config;
    config.output_dir = c.output_dir;
    try {
      HotFolder hot(config);
      EXPECT_FALSE(c.refused) << c.output_dir;
    } catch (const vask_base::Error& e) {
      EXPECT_TRUE(c.refused) << c.output_dir << ": " << e.display();
      // The message names the watched folder as its own entry writes it, so "./in2/" and the link
      // are both reported as in2.
      const std::string folder = c.output_dir == "in" || c.output_dir == (h.dir / "in").string() ? "in" : "in2";
      EXPECT_EQ(e.display(), "hot folder " + folder +
                                 ": it is the output folder too, so its jobs' previews and sidecars would be taken "
                                 "in as new work; give output_dir a folder of its own")
          << c.output_dir;
    }
  }
}

TEST(HotFolder, ASourceHeldElsewhereIsLeftToItsHolder) {
  for (const FolderMode mode : {FolderMode::Single, FolderMode::Gang}) {
    WatchFolder f;
    f.mode = mode;
    // No quiet time, so in gang mode too the second poll can take what has settled.
    f.batch_quiet_seconds = 0;
    Hot h({f});
    HotFolder hot(h.config);
    png(h.in() / "a.png");
    png(h.in() / "b.png");
    {
      std::optional<Hold> elsewhere = claim_file(h.in() / "a.png");  // as another watcher holds it
      ASSERT_TRUE(elsewhere);
      const PollOutcome o = settle_and_poll(hot);
      // The count is compared, not the name, since a gang job's name holds the time. In gang mode
      // this also shows that one held file doesn't stop the batch: b.png goes alone.
      ASSERT_EQ(o.ripped.size(), 1u);
      EXPECT_TRUE(o.failed.empty());
      EXPECT_TRUE(fs::exists(h.in() / "a.png"));
      EXPECT_TRUE(fs::exists(h.in() / "done/b.png"));
      EXPECT_FALSE(fs::exists(h.in() / "done/a.png"));
    }
    // The hold ended with the block above, and a.png, which was skipped rather than failed, is
    // taken as usual.
    EXPECT_EQ(settle_and_poll(hot).ripped.size(), 1u);  // let go: taken now
    EXPECT_TRUE(fs::exists(h.in() / "done/a.png"));
    EXPECT_EQ(jobs::read_queue(h.out()).size(), 2u);
  }
}

// Until the clock's second has changed: the queue's times are whole seconds, and a job is
// told apart from the source's arrival by them.
void next_second() {
  const std::string now = jobs::now_utc();
  // Stops after 4000 tries of at least 1 ms each, so a clock that stands still can't hang the
  // test.
  for (int k = 0; k < 4000 && jobs::now_utc() == now; ++k) std::this_thread::sleep_for(1ms);
}

// Every later pass, an hour apart on the poll clock.
PollOutcome later_passes(HotFolder& hot) {
  PollOutcome all;
  const auto t = Clock::now();
  for (int k = 1; k <= 3; ++k) {
    // Starts an hour ahead, where an earlier settle_and_poll ended, so the poll clock doesn't run
    // backwards between the two.
    PollOutcome o = hot.poll(t + k * 3600s);
    all.ripped.insert(all.ripped.end(), o.ripped.begin(), o.ripped.end());
    all.failed.insert(all.failed.end(), o.failed.begin(), o.failed.end());
    all.unfiled.insert(all.unfiled.end(), o.unfiled.begin(), o.unfiled.end());
  }
  return all;
}

TEST(HotFolder, ASourceThatCantBeFiledIsRippedOnce) {
  for (const bool broken : {false, true}) {
    Hot h;
    HotFolder hot(h.config);
    const char* into = broken ? "failed" : "done";
    // A plain file in the place of the folder makes the move fail for any user, which taking away
    // permissions would not do for root.
    write_file(h.in() / into, "a file where the folder should be");
    if (broken) {
      write_file(h.in() / "logo.png", "not a png");
      age(h.in() / "logo.png");
    } else {
      png(h.in() / "logo.png");
    }
    jobs::testing::LogCapture log;
    const PollOutcome first = settle_and_poll(hot);
    // The job's own result is reported as usual; the failed move is listed separately in unfiled.
    EXPECT_EQ(first.ripped.size(), broken ? 0u : 1u);
    EXPECT_EQ(first.failed.size(), broken ? 1u : 0u);
    const std::string message = fmt::format(
        "couldn't move logo.png to {}/: Not a directory (os error 20); it stays and won't be RIPped again until it "
        "changes",
        into);
    EXPECT_EQ(first.unfiled, (std::vector<std::pair<fs::path, std::string>>{{h.in() / "logo.png", message}}));
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), message), messages.end());

    const PollOutcome later = later_passes(hot);
    // Not even the failed move is reported again: the source is left alone until it changes.
    EXPECT_TRUE(later.ripped.empty() && later.failed.empty() && later.unfiled.empty());
    EXPECT_TRUE(fs::exists(h.in() / "logo.png"));
    EXPECT_EQ(jobs::read_queue(h.out()).size(), 1u);  // the job's line is the one record
    EXPECT_FALSE(fs::exists(h.out() / "logo-2.prn"));

    // Changed, it is a new order.
    if (broken) write_file(h.in() / "logo.png", "still not a png");
    else png(h.in() / "logo.png", 44, 20);
    // Dated back again, so the new content (44 pixels wide instead of 40, or a longer text) is
    // what marks the file as changed, and it needn't wait for the computer's clock.
    age(h.in() / "logo.png");
    const PollOutcome again = settle_and_poll(hot);
    EXPECT_EQ(again.ripped.size() + again.failed.size(), 1u);
    // The blocking file is still there, so the new job's source can't be filed either.
    EXPECT_EQ(again.unfiled.size(), 1u);
    EXPECT_EQ(jobs::read_queue(h.out()).size(), 2u);
  }
}

TEST(HotFolder, AFileDatedAheadIsTakenWithAWarning) {
  Hot h;
  h.config.settle_seconds = 1;
  HotFolder hot(h.config);
  fixture::write_png(h.in() / "ahead.png", 40, 20, {200, 30, 30, 255});
  // By its date alone the file would look freshly written for the next hour.
  fs::last_write_time(h.in() / "ahead.png", fs::file_time_type::clock::now() + 1h);
  jobs::testing::LogCapture log;
  // Taken once it stayed still for the settle time by the watcher's clock, long before this
  // computer's clock reaches its date; the limit is a guard, not a time bound.
  PollOutcome o;
  // Polls with the real clock, as the settle time must really pass. The limit is 600 waits of 50
  // ms, about 30 s.
  for (int k = 0; k < 600 && o.ripped.empty(); ++k) {
    o = hot.poll(Clock::now());
    if (o.ripped.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(o.ripped, std::vector<std::string>{"ahead"});
  EXPECT_TRUE(fs::exists(h.in() / "done/ahead.png"));
  const auto events = log.events();
  const auto warned = std::find_if(events.begin(), events.end(), [](const jobs::LogEvent& e) {
    return e.level == jobs::LogLevel::Warn && e.message.starts_with("ahead.png is dated ");
  });
  ASSERT_NE(warned, events.end());
  // The hour ahead is 3600 s, less the time passed since the date was set; the pattern accepts
  // 3500 to 3699.
  EXPECT_TRUE(std::regex_match(warned->message,
                               std::regex(R"(ahead\.png is dated 3[56]\d\d s ahead of this computer's clock; taken once it stayed unchanged for 1 s)")))
      << warned->message;
}

TEST(HotFolder, ARestartFilesASourceWhoseJobWasMade) {
  Hot h;
  fs::create_directories(h.in());
  png(h.in() / "logo.png");
  next_second();
  {
    // The job is made and logged, but the watcher stops before the source is filed (here:
    // it can't be filed, and the watcher is then stopped).
    write_file(h.in() / "done", "not a folder yet");
    HotFolder first(h.config);
    EXPECT_EQ(settle_and_poll(first).ripped, std::vector<std::string>{"logo"});
    EXPECT_TRUE(fs::exists(h.in() / "logo.png"));
    // Clears the way for the second watcher. The first one isn't polled again, and its locks go at
    // the end of this block.
    fs::remove(h.in() / "done");
  }
  {
    jobs::testing::LogCapture log;
    HotFolder second(h.config);
    // No poll has run yet: the constructor alone filed the source.
    EXPECT_FALSE(fs::exists(h.in() / "logo.png"));
    EXPECT_TRUE(fs::exists(h.in() / "done/logo.png"));
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  "filed logo.png into done/: job logo was made of it before the hot folder stopped"});
    EXPECT_TRUE(settle_and_poll(second).ripped.empty());
    EXPECT_EQ(jobs::read_queue(h.out()).size(), 1u);
    EXPECT_FALSE(fs::exists(h.out() / "logo-2.prn"));
  }

  // The same bytes dropped again after that are a new order: RIPped.
  fs::copy_file(h.in() / "done/logo.png", h.in() / "logo.png");
  age(h.in() / "logo.png");
  // The earlier source was filed, which ended its take record, so the same bytes at the same path
  // are not mistaken for the finished job's.
  HotFolder third(h.config);
  EXPECT_TRUE(fs::exists(h.in() / "logo.png"));
  EXPECT_EQ(settle_and_poll(third).ripped, std::vector<std::string>{"logo-2"});
}

// The job is known by what was recorded of its source (its path and digest), not by dates: a
// file whose status changed after its job (here: its mode) is still the file the job was made of.
TEST(HotFolder, ARestartKnowsTheJobOfAFileWhoseDateChanged) {
  Hot h;
  fs::create_directories(h.in());
  png(h.in() / "logo.png");
  {
    write_file(h.in() / "done", "not a folder yet");
    HotFolder first(h.config);
    EXPECT_EQ(settle_and_poll(first).ripped, std::vector<std::string>{"logo"});
    fs::remove(h.in() / "done");
  }
  // Puts the change of mode in a later second than the job's queue line, so a comparison of times
  // would take the file for a new arrival.
  next_second();
  fs::permissions(h.in() / "logo.png", fs::perms::owner_exec, fs::perm_options::add);
  HotFolder second(h.config);
  EXPECT_TRUE(fs::exists(h.in() / "done/logo.png"));
  EXPECT_TRUE(settle_and_poll(second).ripped.empty());
  EXPECT_EQ(jobs::read_queue(h.out()).size(), 1u);
  EXPECT_FALSE(fs::exists(h.out() / "logo-2.prn"));
}

TEST(HotFolder, ARestartAfterPartOfASplitJobMakesOnlyTheMissingSheets) {
  WatchFolder tiles;
  tiles.max_sheet_length_mm = 12;
  tiles.default_width_mm = 400;
  tiles.default_copies = 3;
  Hot h({tiles});
  fs::create_directories(h.in());
  png(h.in() / "tiles.png", 1000, 20);
  {
    write_file(h.in() / "done", "not a folder yet");
    HotFolder first(h.config);
    EXPECT_EQ(settle_and_poll(first).ripped.size(), 3u);
    fs::remove(h.in() / "done");
  }
  // As if the watcher had stopped before the third sheet was made.
  const std::string queue = read_file(h.out() / "jobs.jsonl");
  // Starts at size - 2 to step over the newline that ends the file, so it finds the one ending the
  // line before. For "A\nB\nC\n" it finds index 3, and the first 4 characters, "A\nB\n", are kept.
  const size_t last = queue.rfind('\n', queue.size() - 2);
  ASSERT_NE(last, std::string::npos);
  write_file(h.out() / "jobs.jsonl", queue.substr(0, last + 1));
  ASSERT_EQ(jobs::read_queue(h.out()).size(), 2u);
  // Goes together with the queue line cut above. The take record is left in place, as it tells the
  // restart which job names belong to this source.
  for (const char* file : {"tiles-3of3.prn", "tiles-3of3.json"}) fs::remove(h.out() / file);
  const std::string first_sheet = read_file(h.out() / "tiles-1of3.prn");
  jobs::testing::LogCapture log;
  HotFolder second(h.config);
  // Unlike a source whose job was complete, this one stays in its folder until the next poll has
  // made the missing sheet.
  EXPECT_TRUE(fs::exists(h.in() / "tiles.png"));
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"tiles.png was RIPped only in part before the hot folder stopped (2 of 3 sheets: "
                                     "tiles-1of3, tiles-2of3); the others are RIPped now"});
  // The outcome lists the whole job, the two sheets found as well as the one made now.
  EXPECT_EQ(settle_and_poll(second).ripped,
            (std::vector<std::string>{"tiles-1of3", "tiles-2of3", "tiles-3of3"}));
  EXPECT_TRUE(fs::exists(h.in() / "done/tiles.png"));
  std::vector<std::string> jobs_made;
  for (const auto& e : jobs::read_queue(h.out())) jobs_made.push_back(e.job);
  // One line per sheet: a sheet RIPped again would have added another line or a new name.
  EXPECT_EQ(jobs_made, (std::vector<std::string>{"tiles-1of3", "tiles-2of3", "tiles-3of3"}));
  EXPECT_EQ(read_file(h.out() / "tiles-1of3.prn"), first_sheet);
}

TEST(HotFolder, RelativePathsAreRecordedAbsolute) {
  // Loaded as "conf/hotfolder.toml" from the working folder: relative entries are taken from
  // conf/, and what the jobs record doesn't depend on where a reader runs.
  TempDir dir;
  const fs::path was = fs::current_path();
  // The working folder belongs to the whole process, so it has to be put back on the way out, also
  // when the setup throws.
  fs::current_path(dir.path());
  fs::create_directories("conf");
  write_file("conf/hotfolder.toml", "output_dir = \"output\"\nsettle_seconds = 0\n[[folders]]\npath = \"hot\"\nprinter = \"" +
                                        (fixture::source_dir() / "printers/rezura-dtf-60.toml").string() +
                                        "\"\nmedia = \"" + (fixture::source_dir() / "media/dtf-standard.toml").string() +
                                        "\"\npreview = false\n");
  std::optional<HotFolder> hot;
  try {
    hot.emplace(HotFolderConfig::load("conf/hotfolder.toml"));
    png(fs::path("conf/hot/logo.png"));
    write_file("conf/hot/broken.png", "not a png");
    age("conf/hot/broken.png");
  } catch (...) {
    fs::current_path(was);
    throw;
  }
  const PollOutcome o = settle_and_poll(*hot);
  // Put back before the checks, because a failing ASSERT returns from the test at once. The paths
  // compared below are absolute and don't depend on it.
  fs::current_path(was);
  const fs::path out = dir / "conf/output";
  ASSERT_EQ(o.ripped, std::vector<std::string>{"logo"});
  EXPECT_EQ(o.failed.at(0).first, dir / "conf/hot/broken.png");
  const auto q = jobs::read_queue(out);
  ASSERT_EQ(q.size(), 2u);
  // The first line is that of broken.png, which sorts before logo.png.
  EXPECT_EQ(q[0].source, "hotfolder:" + (dir / "conf/hot").string());
  EXPECT_EQ(q[1].prn, (out / "logo.prn").string());
  EXPECT_EQ(q[1].sidecar, (out / "logo.json").string());
  const jobs::Sidecar s = jobs::Sidecar::deserialize(vask_base::read_file(out / "logo.json"));
  EXPECT_EQ(s.prn, (out / "logo.prn").string());
  EXPECT_EQ(s.sources.at(0).path, (dir / "conf/hot/logo.png").string());
}

TEST(HotFolder, StartAndStop) {
  // An empty list given outright; the default argument would make one folder.
  Hot none(std::vector<WatchFolder>{});
  jobs::testing::LogCapture log;
  HotFolder hot(none.config);
  std::atomic<bool> stop{true};
  // With the flag already set, run returns without a poll or a pause, so the one event is its
  // start message.
  hot.run(stop);  // the flag is read before each poll
  const auto events = log.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "watching hot folders");
  EXPECT_EQ(events[0].fields[0].key, "folders");
  EXPECT_EQ(events[0].fields[0].value, "0");
  // The log shows the output folder as the configuration writes it, not resolved.
  EXPECT_EQ(events[0].fields[1].value, "out");
  EXPECT_TRUE(fs::is_directory(none.out()));

  WatchFolder bad;
  bad.path = "in";
  // Hot fills in a printer only where none is given, so this missing one reaches the constructor.
  bad.printer = "missing-printer.toml";
  Hot broken({bad});
  try {
    HotFolder never(broken.config);
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display().rfind("hot folder in: ", 0), 0u) << e.display();
  }

  // A folder that can't be made fails the start with mkdir's own error and nothing else.
  struct Case {
    std::string watched, output, expected;
  };
  // "file" exists but is no folder, so making it gives error 17; in "file/in" a plain file stands
  // where a parent folder is needed, which gives error 20.
  for (const Case& c : {Case{"file", "out", "File exists (os error 17)"},
                        Case{"in", "file", "File exists (os error 17)"},
                        Case{"file/in", "out", "Not a directory (os error 20)"}}) {
    Hot h;
    write_file(h.dir / "file", "x");
    h.config.folders[0].path = c.watched;
    h.config.output_dir = c.output;
    try {
      HotFolder never(h.config);
      ADD_FAILURE() << c.watched << ", " << c.output;
    } catch (const vask_base::Error& e) {
      // Compared whole: these errors carry no "hot folder" prefix, unlike the printer error above.
      EXPECT_EQ(e.display(), c.expected) << c.watched << ", " << c.output;
    }
  }
}

}  // namespace
}  // namespace corvel_core::hotfolder
