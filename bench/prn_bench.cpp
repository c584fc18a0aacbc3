// PRN writer speed: packing, drop counting and SHA-256 of whole lines (17,008 pixels, five
// channels), in MB/s of PRN written, into a sink that keeps nothing so the disk plays no
// part. Dense lines (every pixel inked) and sparse ones (a tenth inked) on one core and on
// every core (one writer per thread). Beside them packing alone (done on the screening
// threads in a RIP) and counting alone, dense rows on one core.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <thread>
#include <vector>

#include "core/prn/writer.hpp"

namespace {

using namespace corvel_core::prn;

constexpr uint32_t kWidth = 17008;
constexpr uint32_t kChannels = 5;

class NullSink final : public ByteSink {
 public:
  void write(std::span<const uint8_t> bytes) override { benchmark::DoNotOptimize(bytes.data()); }
  void flush() override {}
};

std::vector<std::vector<uint8_t>> line_of(double inked) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<std::vector<uint8_t>> rows(kChannels, std::vector<uint8_t>(kWidth));
  for (auto& r : rows)
    for (auto& v : r) v = u(rng) < inked ? static_cast<uint8_t>(1 + rng() % 3) : 0;
  return rows;
}

void write_lines(benchmark::State& state, double inked) {
  const auto rows = line_of(inked);
  PrnHeader h;
  h.magic = {'A', 'B', 'C', 'D'};
  h.xdpi = h.ydpi = 720;
  h.width = kWidth;
  h.bytes_per_row = row_bytes_for(kWidth);
  h.channels = kChannels;
  h.lines = 0;
  PrnWriter w(std::make_unique<NullSink>(), h);
  int64_t lines = 0;
  for (auto _ : state) {
    w.write_line(rows);
    ++lines;
  }
  state.SetBytesProcessed(lines * h.bytes_per_row * kChannels);
}

void BM_PackRow(benchmark::State& state) {
  const auto rows = line_of(1.0);
  std::vector<uint8_t> packed(row_bytes_for(kWidth));
  for (auto _ : state) {
    pack_row(rows[0].data(), kWidth, packed);
    benchmark::DoNotOptimize(packed.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(packed.size()));
}

void BM_CountRow(benchmark::State& state) {
  const auto rows = line_of(1.0);
  std::vector<uint8_t> packed(row_bytes_for(kWidth));
  pack_row(rows[0].data(), kWidth, packed);
  std::array<uint64_t, 4> counts{};
  for (auto _ : state) {
    count_row(packed, counts);
    benchmark::DoNotOptimize(counts.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(packed.size()));
}

void BM_WriterDense(benchmark::State& s) { write_lines(s, 1.0); }
void BM_WriterSparse(benchmark::State& s) { write_lines(s, 0.1); }

const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(BM_WriterDense)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_WriterSparse)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_PackRow);
BENCHMARK(BM_CountRow);

}  // namespace

