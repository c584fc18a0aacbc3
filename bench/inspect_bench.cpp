// Recount of an existing PRN (inspect-prn --drops): throughput and peak memory on a large file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>

#include "core/prn/reader.hpp"
#include "core/prn/recount.hpp"
#include "core/prn/sink.hpp"
#include "core/prn/test_util.hpp"

namespace {

namespace prn = corvel_core::prn;

// 720 dpi, a 1.6 m wide row, 4 channels, 3000 lines (about 130 MiB, in the page cache after
// the first pass); a third of the bytes hold drops.
const std::filesystem::path& big_file() {
  static prn::testing::TempDir dir;
  static const std::filesystem::path path = [] {
    const auto p = dir / "big.prn";
    const prn::PrnHeader h = prn::testing::header_for(45000, 3000, 4);
    prn::FileSink sink(p);
    const auto head = prn::to_bytes(h);
    sink.write(head);
    std::mt19937 rng(3);
    std::vector<uint8_t> line(size_t{h.bytes_per_row} * h.channels);
    for (uint32_t y = 0; y < h.lines; ++y) {
      for (auto& b : line) b = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : 0;
      sink.write(line);
    }
    sink.close();
    return p;
  }();
  return path;
}

long max_rss_kib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void BM_Recount(benchmark::State& state) {
  const auto& path = big_file();
  const uint64_t bytes = std::filesystem::file_size(path);
  const long rss_before = max_rss_kib();
  for (auto _ : state) {
    prn::PrnReader r = prn::open_file(path);
    benchmark::DoNotOptimize(prn::recount(r));
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  // Growth of the peak resident size while recounting: one line and the reader's buffer.
  state.counters["peak_growth_MiB"] = static_cast<double>(max_rss_kib() - rss_before) / 1024.0;
  state.counters["file_MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_Recount)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
