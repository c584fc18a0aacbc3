// The whole RIP of a sheet on the shipped printer (Rezura DTF 60: C, M, Y, K and white at
// 720 × 720 dpi) and media: one large photographic artwork (a JPEG of 3425 × 5846 px, placed
// at 580 × 990 mm)
// on a 600 × 1000 mm sheet, and three copies of it down a 3000 mm sheet, for each screening
// algorithm. Counters: wall time (the benchmark's real time), CPU time of the process,
// peak resident memory during the RIP and the resident memory before it (MiB), and output
// pixels a second.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "core/paths/paths.hpp"
#include "core/pipeline/engine.hpp"
#include "core/testkit/testkit.hpp"

namespace {

using namespace corvel_core;
namespace fs = std::filesystem;

constexpr uint32_t kArtW = 3425, kArtH = 5846;  // 580 × 990 mm at 150 dpi

// A folder of this run, removed at exit.
struct WorkDir {
  fs::path path = fs::temp_directory_path() / ("rip-bench-" + std::to_string(::getpid()));
  WorkDir() { fs::create_directories(path); }
  ~WorkDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};
fs::path work_dir() {
  static const WorkDir dir;
  return dir.path;
}

// A baseline JPEG at quality 92, as photographs come.
void save_jpeg(const testkit::RgbaImage& img, const fs::path& path) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = img.width;
  c.image_height = img.height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 92, TRUE);
  c.density_unit = 1;  // dots per inch
  c.X_density = c.Y_density = 150;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t{img.width} * 3);
  while (c.next_scanline < c.image_height) {
    const uint8_t* src = img.at(0, c.next_scanline);
    for (uint32_t x = 0; x < img.width; ++x) std::copy(src + x * 4, src + x * 4 + 3, &row[size_t{x} * 3]);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(mem), static_cast<std::streamsize>(size));
  free(mem);
}

// Smooth colour fields with fine detail and a little grain, opaque: what a photograph asks
// of the screens.
const fs::path& artwork() {
  static const fs::path path = [] {
    testkit::RgbaImage img;
    img.width = kArtW;
    img.height = kArtH;
    img.pixels.resize(size_t{kArtW} * kArtH * 4);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < kArtH; ++y)
      for (uint32_t x = 0; x < kArtW; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const double fx = x / double(kArtW), fy = y / double(kArtH);
        const double grain = ((seed >> 24) - 128) / 16.0;
        uint8_t* p = &img.pixels[(size_t{y} * kArtW + x) * 4];
        const auto ch = [&](double v) { return static_cast<uint8_t>(std::clamp(v + grain, 0.0, 255.0)); };
        p[0] = ch(128 + 120 * std::sin(6.0 * fx + 2.0 * std::sin(9.0 * fy)));
        p[1] = ch(128 + 120 * std::sin(5.0 * fy + 3.0 * fx * fx));
        p[2] = ch(128 + 120 * std::cos(40.0 * fx * fy));
        p[3] = 255;
      }
    const fs::path out = work_dir() / "photo.jpg";
    save_jpeg(img, out);
    return out;
  }();
  return path;
}

// build-bench/bench/rip_bench finds the repo root, the data home of the shipped files.
fs::path data_home() {
  const auto home = paths::home();
  if (!home) throw std::runtime_error("no data home with printers/ and media/ found");
  return *home;
}

uint64_t status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string_view(key).size()));
  return 0;
}
uint64_t peak_rss_kib() { return status_kib("VmHWM:"); }
uint64_t rss_kib() { return status_kib("VmRSS:"); }

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_Rip(benchmark::State& state) {
  const auto algorithm = static_cast<config::ScreenAlgorithm>(state.range(0));
  const int copies = static_cast<int>(state.range(1));
  const fs::path art = artwork();
  config::PrinterConfig printer = config::PrinterConfig::load(data_home() / "printers/rezura-dtf-60.toml");
  config::MediaPreset media = config::MediaPreset::load(data_home() / "media/dtf-standard.toml");
  media.screen.algorithm = algorithm;
  const pipeline::Engine engine = pipeline::Engine::with_cutter(printer, media, std::string("no cutter"));

  layout::Layout l;
  l.name = "bench";
  l.sheet_width_mm = 600;
  l.sheet_length_mm = 1000.0 * copies;
  layout::JobItem item;
  item.id = "photo";
  item.source = art;
  item.width_mm = 580;
  item.height_mm = 990;
  l.items.push_back(item);
  for (int i = 0; i < copies; ++i) l.placements.push_back({0, 2, 5 + 1000.0 * i, {}});

  const fs::path out = work_dir() / "sheet.prn";
  uint64_t peak = 0, base = 0;
  double cpu = 0;
  uint64_t pixels = 0;
  for (auto _ : state) {
    reset_peak_rss();
    base = rss_kib();
    const double c0 = cpu_seconds();
    const pipeline::RipResult r = engine.rip_job_to_file(l, out, std::nullopt, {}, {});
    cpu += cpu_seconds() - c0;
    peak = std::max(peak, peak_rss_kib());
    pixels += uint64_t{r.width_px} * r.lines;
    benchmark::DoNotOptimize(r.prn.sha256);
  }
  fs::remove(out);
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["before_MiB"] = static_cast<double>(base) / 1024.0;
  state.counters["px/s"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}

void Args(benchmark::internal::Benchmark* b) {
  for (int copies : {1, 3})
    for (auto a : {config::ScreenAlgorithm::Jarvis, config::ScreenAlgorithm::FloydSteinberg,
                   config::ScreenAlgorithm::Stucki, config::ScreenAlgorithm::BlueNoise})
      b->Args({static_cast<int64_t>(a), copies});
  b->ArgNames({"algorithm", "sheet_m"});
}

BENCHMARK(BM_Rip)->Apply(Args)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
