// The job queue as the frame reads it every 3 s: the whole file, or only what was appended
// since the last reading. 10,000 and 100,000 lines; past 5 ms a whole read is too slow for
// a frame, so the App reads on from the last offset.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/jobs/queue.hpp"

namespace {

namespace fs = std::filesystem;
using corvel_core::jobs::QueueEntry;

QueueEntry job(size_t i) {
  QueueEntry e;
  e.job = "job-" + std::to_string(i);
  e.created_utc = "2026-01-01T00:00:00Z";
  e.prn = "/out/" + e.job + ".prn";
  e.sidecar = "/out/" + e.job + ".json";
  e.film_length_mm = 1234.5;
  e.total_cost = 2.47;
  e.source = "window";
  return e;
}

struct Queue {
  explicit Queue(size_t lines) {
    dir = fs::temp_directory_path() / ("queue-read-bench-" + std::to_string(getpid()) + "-" + std::to_string(lines));
    fs::create_directories(dir);
    std::ofstream out(dir / corvel_core::jobs::kQueueFile, std::ios::binary);
    for (size_t i = 0; i < lines; ++i) out << corvel_core::jobs::queue_line(job(i));
  }
  ~Queue() { fs::remove_all(dir); }
  fs::path dir;
};

void BM_WholeRead(benchmark::State& state) {
  Queue q(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(corvel_core::jobs::read_queue(q.dir));
}
BENCHMARK(BM_WholeRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One job appended between two readings.
void BM_ReadOn(benchmark::State& state) {
  Queue q(static_cast<size_t>(state.range(0)));
  corvel_core::jobs::QueueReader reader;
  reader.read(q.dir);
  size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    corvel_core::jobs::append_queue(q.dir, job(n++));
    state.ResumeTiming();
    benchmark::DoNotOptimize(reader.read(q.dir));
  }
}
BENCHMARK(BM_ReadOn)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A reading with nothing new: the frame's 3 s timer on a quiet queue.
void BM_ReadOnNothingNew(benchmark::State& state) {
  Queue q(static_cast<size_t>(state.range(0)));
  corvel_core::jobs::QueueReader reader;
  reader.read(q.dir);
  for (auto _ : state) benchmark::DoNotOptimize(reader.read(q.dir));
}
BENCHMARK(BM_ReadOnNothingNew)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
