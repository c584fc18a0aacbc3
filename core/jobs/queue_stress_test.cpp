// Several processes, each with several threads, append to one queue while a reader reads
// it: no line may tear, interleave or go missing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "core/jobs/internal/files.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/testing.hpp"
#include "vask/base/file.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::jobs {
namespace {

constexpr int kProcesses = 4;
constexpr int kThreads = 4;
constexpr int kLines = 2000;

// Line k of a writer: a job line, a status update, a cut update, and every 50th line one
// longer than 4 KiB (more than a pipe's atomic write, a page, a small network packet).
void write_lines(const std::filesystem::path& dir, int process, int thread) {
  const std::string job = "p" + std::to_string(process) + "t" + std::to_string(thread);
  for (int k = 0; k < kLines; ++k) {
    if (k % 3 == 2) {
      CutUpdate u;
      u.job = job;
      u.cut_status = CutStatus::Sent;
      u.cut_error = std::to_string(k);
      u.updated_utc = "2025-01-31T08:05:09Z";
      internal::append_line(dir / kQueueFile, cut_update_line(u));
      continue;
    }
    QueueEntry e = testing::entry(job);
    e.total_cost = k;
    e.update = k % 3 == 1;
    if (k % 50 == 0) e.error = std::string(5000, static_cast<char>('a' + k % 26));
    append_queue(dir, e);
  }
}

TEST(QueueStress, ConcurrentAppendersNeverTearOrLoseALine) {
  vask_product::internal::TempDir dir;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back(write_lines, dir.path(), p, t);
        for (auto& t : threads) t.join();
      } catch (...) {
        status = 1;
      }
      _exit(status);
    }
    children.push_back(pid);
  }

  // The reader, alongside: every line that is complete must read.
  std::atomic<bool> done{false};
  std::atomic<int> passes{0}, torn{0};
  std::thread reader([&] {
    while (!done) {
      std::string text;
      try {
        text = vask_base::read_file(dir / kQueueFile);
      } catch (const std::exception&) {
        continue;  // not created yet
      }
      size_t start = 0;
      for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (!parse_line(std::string_view(text).substr(start, end - start))) ++torn;
      (void)read_queue(dir.path());
      ++passes;
    }
  });
  for (pid_t pid : children) {
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(passes, 0);

  const std::string text = vask_base::read_file(dir / kQueueFile);
  ASSERT_EQ(text.back(), '\n');
  std::map<std::string, std::vector<int>> seen;  // per writer: how often each k came
  size_t lines = 0, start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    ++lines;
    const auto line = parse_line(std::string_view(text).substr(start, end - start));
    ASSERT_TRUE(line) << "line " << lines;
    std::string job;
    int k = -1;
    if (const auto* e = std::get_if<QueueEntry>(&*line)) {
      job = e->job;
      k = static_cast<int>(e->total_cost);
      if (k % 50 == 0) {
        EXPECT_EQ(e->error, std::string(5000, static_cast<char>('a' + k % 26)));
      }
    } else {
      const auto& u = std::get<CutUpdate>(*line);
      job = u.job;
      k = std::stoi(*u.cut_error);
    }
    auto& counts = seen[job];
    counts.resize(kLines);
    ASSERT_TRUE(k >= 0 && k < kLines);
    ++counts[k];
  }
  EXPECT_EQ(lines, size_t{kProcesses} * kThreads * kLines);
  ASSERT_EQ(seen.size(), size_t{kProcesses} * kThreads);
  for (const auto& [job, counts] : seen)
    for (int k = 0; k < kLines; ++k) EXPECT_EQ(counts[k], 1) << job << " line " << k;

  // Folded, each writer is one job with its last updates in.
  const auto q = read_queue(dir.path());
  EXPECT_EQ(q.size(), size_t{kProcesses} * kThreads * (kLines / 3 + 1));
}

}  // namespace
}  // namespace corvel_core::jobs
