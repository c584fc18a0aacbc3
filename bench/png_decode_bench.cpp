// Decoding the RIP benchmark's artwork PNG (3543 × 5906 px RGBA, written by libpng with its
// default filters and compression) from memory: the whole decode, its image data read
// directly (route 0) and all through libpng (route 1), and its inflate step alone
// through zlib and through libdeflate (the concatenated image data into a buffer of exactly
// height × (1 + row bytes)); opened for its rows, read from the file as they are; and its
// natural size from the header's pages against the whole file's read.
// Single-threaded; take the minimum of several repetitions.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/photo_sheet.hpp"
#include "core/input/internal/decode.hpp"
#include "core/input/pixel_size.hpp"
#include "core/input/sizes.hpp"
#include "vask/base/file.hpp"

namespace {

using namespace corvel_core;
namespace fs = std::filesystem;

constexpr uint32_t kW = bench_sheet::kArtW, kH = bench_sheet::kArtH;

const std::string& png_file() {
  static const std::string bytes = vask_base::read_file(bench_sheet::artwork());
  return bytes;
}

uint32_t be32(const std::string& s, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The zlib stream: every IDAT chunk's data in order.
const std::vector<uint8_t>& idat() {
  static const std::vector<uint8_t> stream = [] {
    const std::string& f = png_file();
    std::vector<uint8_t> out;
    for (size_t at = 8; at + 12 <= f.size();) {
      const uint32_t n = be32(f, at);
      if (f.compare(at + 4, 4, "IDAT") == 0) out.insert(out.end(), f.begin() + at + 8, f.begin() + at + 8 + n);
      at += size_t{n} + 12;
    }
    return out;
  }();
  return stream;
}

constexpr size_t kFiltered = size_t{kH} * (1 + size_t{kW} * 4);

void BM_DecodePng(benchmark::State& state) {
  const std::string& f = png_file();
  const input::internal::Bytes bytes(reinterpret_cast<const uint8_t*>(f.data()), f.size());
  const auto route = static_cast<input::internal::PngRoute>(state.range(0));
  for (auto _ : state) {
    input::internal::Budget budget;
    benchmark::DoNotOptimize(input::internal::decode_png(bytes, budget, route));
  }
  state.counters["MB/s"] = benchmark::Counter(double(kW) * kH * 4, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodePng)->ArgName("route")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The same PNG opened for its rows from its first MiB, the rest read from the file and
// inflated by zlib as the rows are unfiltered, 64 at a time.
void BM_PngRows(benchmark::State& state) {
  const std::string& f = png_file();
  const input::internal::Bytes head(reinterpret_cast<const uint8_t*>(f.data()), std::min<size_t>(f.size(), size_t{1} << 20));
  for (auto _ : state) {
    input::internal::Budget budget;
    std::optional<input::internal::OpenedPng> opened =
        input::internal::open_png_rows(head, budget, bench_sheet::artwork());
    if (!opened) throw std::runtime_error("the PNG could not be opened for its rows");
    for (uint32_t y = 0; y < kH; y += 64)
      if (!input::internal::unfilter_png_rows(opened->rows, y, std::min(y + 64, kH)))
        throw std::runtime_error("the PNG's rows could not be unfiltered");
    benchmark::DoNotOptimize(opened->art.pixels.data());
  }
}
BENCHMARK(BM_PngRows)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The artwork's natural size as an added file takes it: route 0 from the pages of the file
// its header scans walk, route 1 from the whole file read and scanned (as it was done before).
void BM_NaturalSize(benchmark::State& state) {
  const fs::path& path = bench_sheet::artwork();
  for (auto _ : state) {
    if (state.range(0) == 0) {
      benchmark::DoNotOptimize(input::natural_size_mm(path, 150));
    } else {
      const std::string f = vask_base::read_file(path);
      const input::internal::Bytes b(reinterpret_cast<const uint8_t*>(f.data()), f.size());
      benchmark::DoNotOptimize(input::pixel_size(b, path));
      benchmark::DoNotOptimize(input::internal::png_phys_dpi(b));
    }
  }
}
BENCHMARK(BM_NaturalSize)->ArgName("route")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_InflateZlib(benchmark::State& state) {
  const std::vector<uint8_t>& in = idat();
  std::vector<uint8_t> out(kFiltered);
  for (auto _ : state) {
    uLongf n = out.size();
    if (uncompress(out.data(), &n, in.data(), in.size()) != Z_OK || n != out.size())
      throw std::runtime_error("zlib could not inflate the image data");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_InflateLibdeflate(benchmark::State& state) {
  const std::vector<uint8_t>& in = idat();
  std::vector<uint8_t> out(kFiltered);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    if (libdeflate_zlib_decompress(d, in.data(), in.size(), out.data(), out.size(), nullptr) != LIBDEFLATE_SUCCESS)
      throw std::runtime_error("libdeflate could not inflate the image data");
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  state.counters["stream_MB"] = double(in.size()) / 1e6;
}
BENCHMARK(BM_InflateLibdeflate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
