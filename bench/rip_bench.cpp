// The whole RIP of a sheet on the shipped printer (Rezura DTF 60: C, M, Y, K and white at
// 720 × 720 dpi) and media: one large photographic artwork (a PNG of 3543 × 5906 px, placed
// 580 mm wide) on a 600 × 1000 mm sheet, and three copies of it down a 3000 mm sheet, for
// each screening algorithm. Counters: wall time (the benchmark's real time), CPU time of the
// process and CPU ÷ wall (the cores kept busy), peak resident memory during the RIP and the
// resident memory before it (MiB), and output pixels a second.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/paths/paths.hpp"
#include "core/pipeline/engine.hpp"
#include "core/testkit/testkit.hpp"

namespace {

using namespace corvel_core;
namespace fs = std::filesystem;

constexpr uint32_t kArtW = 3543, kArtH = 5906;  // 580 mm wide at 155 dpi
constexpr double kArtWidthMm = 580, kArtHeightMm = kArtWidthMm * kArtH / kArtW;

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
    const fs::path out = work_dir() / "photo.png";
    testkit::save_png_with_dpi(img, out, kArtW / (kArtWidthMm / 25.4));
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
  item.width_mm = kArtWidthMm;
  item.height_mm = kArtHeightMm;
  l.items.push_back(item);
  for (int i = 0; i < copies; ++i) l.placements.push_back({0, 2, 5 + 1000.0 * i, {}});

  const fs::path out = work_dir() / "sheet.prn";
  uint64_t peak = 0, base = 0;
  double cpu = 0, wall = 0;
  uint64_t pixels = 0;
  for (auto _ : state) {
    reset_peak_rss();
    base = rss_kib();
    const double c0 = cpu_seconds();
    const auto w0 = std::chrono::steady_clock::now();
    const pipeline::RipResult r = engine.rip_job_to_file(l, out, std::nullopt, {}, {});
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    cpu += cpu_seconds() - c0;
    peak = std::max(peak, peak_rss_kib());
    pixels += uint64_t{r.width_px} * r.lines;
    benchmark::DoNotOptimize(r.prn.sha256);
  }
  fs::remove(out);
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["cores"] = wall > 0 ? cpu / wall : 0;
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
