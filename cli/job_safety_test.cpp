// A job's files and its queue line under crashes, full disks and torn lines, and the paths its
// records hold: the built corvel run as a child process on the shipped printer and media.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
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

// A job killed at any step leaves only part files, which the next run in the folder removes
// with whatever the dead job had already put in place; the next job's files are whole.
TEST(CorvelJobSafety, AJobKilledAtAnyStepLeavesNoFinalName) {
  for (const char* step : {"ripped", "written", "placed"}) {
    SCOPED_TRACE(step);
    TempDir dir;
    safety_logo(dir / "art.png");
    const auto killed = safety_corvel({"rip", "art.png", "-o", "out/crash.prn", "--preview"}, dir.path(),
                                      {std::string("CORVEL_TEST_JOB_STOP=") + step});
    ASSERT_EQ(killed.status, 86) << killed.err;
    const std::vector<std::string> left = names_in(dir / "out");
    EXPECT_NE(std::find(left.begin(), left.end(), "crash.prn.part"), left.end());
    EXPECT_EQ(std::find(left.begin(), left.end(), "crash.prn"), left.end());
    EXPECT_EQ(std::find(left.begin(), left.end(), "jobs.jsonl"), left.end());
    if (std::string_view(step) != "placed") {
      for (const std::string& name : left) EXPECT_TRUE(name.ends_with(".part")) << name;
    }

    const auto next = safety_corvel({"rip", "art.png", "-o", "out/next.prn", "--preview"}, dir.path());
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(names_in(dir / "out"),
              (std::vector<std::string>{"jobs.jsonl", "next.json", "next.preview.png", "next.prn"}));
    ASSERT_EQ(corvel_core::jobs::read_queue(dir / "out").size(), 1u);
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

}  // namespace
}  // namespace corvel
