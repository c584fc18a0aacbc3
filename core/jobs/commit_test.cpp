#include "core/jobs/commit.hpp"

#include <gtest/gtest.h>
#include "core/jobs/names.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/testing.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::jobs {
namespace {

namespace fs = std::filesystem;
using testing::entry;
using testing::LogCapture;
using vask_product::internal::read_file;
using vask_product::internal::TempDir;
using vask_product::internal::write_file;

// A job "job" committed in `dir` up to its line (its PRN and sidecar still under part names),
// then dropped as a killed producer would leave it: the record stays, its lock goes.
void stop_after_the_line(const fs::path& dir) {
  write_file(dir / "job.prn.part", "new prn");
  write_file(dir / "job.json.part", "new sidecar");
  QueueEntry e = entry("job");
  e.prn = (dir / "job.prn").string();
  Commit c(dir, "job");
  c.move(dir / "job.json.part", dir / "job.json");
  c.move(dir / "job.prn.part", dir / "job.prn");
  c.stage(queue_line(e));
  c.append();
}

TEST(FinishCommits, AJobWhoseLineIsInTheQueueIsPutInPlace) {
  TempDir dir;
  write_file(dir / "job.prn", "old prn");
  write_file(dir / "job.preview.png", "old preview");
  stop_after_the_line(dir.path());
  ASSERT_TRUE(fs::exists(dir / "job.commit"));
  EXPECT_TRUE(commit_pending(dir.path(), "job"));
  LogCapture log;
  finish_commits(dir.path());
  EXPECT_EQ(read_file(dir / "job.prn"), "new prn");
  EXPECT_EQ(read_file(dir / "job.json"), "new sidecar");
  // The older job's preview went with it: the new job wrote none.
  EXPECT_FALSE(fs::exists(dir / "job.preview.png"));
  for (const char* gone : {"job.commit", "job.prn.part", "job.json.part"}) EXPECT_FALSE(fs::exists(dir / gone)) << gone;
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"finished job job: it was stopped while its files were put in place"});
  ASSERT_EQ(read_queue(dir.path()).size(), 1u);
  finish_commits(dir.path());  // nothing left to do
  EXPECT_EQ(read_queue(dir.path()).size(), 1u);
}

TEST(FinishCommits, AJobWhoseLineIsNotInTheQueueIsRemoved) {
  TempDir dir;
  write_file(dir / "job.prn", "old prn");
  {
    write_file(dir / "job.prn.part", "new prn");
    QueueEntry e = entry("job");
    Commit c(dir.path(), "job");
    c.move(dir / "job.prn.part", dir / "job.prn");
    c.stage(queue_line(e));
    fs::copy_file(dir / "job.commit", dir / "kept");
  }
  // Its producer died before the line: the record is as it left it.
  EXPECT_FALSE(fs::exists(dir / "job.commit"));  // a live producer that failed removes its own
  fs::rename(dir / "kept", dir / "job.commit");
  LogCapture log;
  finish_commits(dir.path());
  EXPECT_EQ(read_file(dir / "job.prn"), "old prn");
  EXPECT_FALSE(fs::exists(dir / "job.prn.part"));
  EXPECT_FALSE(fs::exists(dir / "job.commit"));
  EXPECT_TRUE(read_queue(dir.path()).empty());
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"removed what job job left: it was stopped before it was in the queue"});
}

TEST(FinishCommits, ALiveProducersCommitIsLeftAlone) {
  TempDir dir;
  write_file(dir / "job.prn.part", "new prn");
  QueueEntry e = entry("job");
  Commit c(dir.path(), "job");
  c.move(dir / "job.prn.part", dir / "job.prn");
  c.stage(queue_line(e));
  c.append();
  finish_commits(dir.path());
  EXPECT_EQ(unique_name(dir.path(), "job"), "job-2");  // the name is taken while it commits
  EXPECT_TRUE(fs::exists(dir / "job.prn.part"));
  EXPECT_FALSE(fs::exists(dir / "job.prn"));
  c.place();
  EXPECT_EQ(read_file(dir / "job.prn"), "new prn");
  EXPECT_FALSE(fs::exists(dir / "job.commit"));
}

}  // namespace
}  // namespace corvel_core::jobs
