// Gang sheets RIPped whole, as a DTF shop's everyday files: 22 in wide RGBA PNGs at 300 dpi,
// 40, 80 and 200 in long (bench/gang_sheet.hpp writes them), on the shipped printer (C, M, Y,
// K and white at 720 × 720 dpi) and media, placed once at their own size; beside them two
// photographic 1 m sheets: the bench's own photograph (3543 × 5906 px, 8-bit RGBA) placed
// 580 mm wide on a 600 mm sheet, and the reference sheet, the 16-bit RGB plasma photograph
// ../shared/bench/photo-sheet.sh writes (ImageMagick, seed 7, written here the same way
// unless CORVEL_BENCH_PHOTO names a PNG), RIPped as `corvel rip art.png --width-mm 580` lays
// it out (16,440 × 27,375 device pixels). The counters: the wall time (the benchmark's real
// time), the process's CPU and cores busy, and its peak resident memory during the RIP (the
// peak is reset before each), and the machine's load (its one-minute average as the RIP
// starts: on a shared machine the figures mean little without it). Their areas are about
// equal for the 40 in sheet and the photo sheets, so the wall and CPU per area compare
// directly; the longer sheets show how both grow with the length while memory stays flat. The
// label is the PRN's whole SHA-256.
//
//   build/bench/gang_bench --benchmark_filter=ReferenceSheet            (every core)
//   taskset -c 2 build/bench/gang_bench --benchmark_filter=ReferenceSheet   (one core)
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/gang_sheet.hpp"
#include "bench/photo_sheet.hpp"
#include "core/config/media.hpp"
#include "core/config/printer.hpp"
#include "core/pipeline/engine.hpp"
#include "bench/proc_status.hpp"

namespace {

using namespace corvel_core;
using namespace bench_sheet;

using bench_proc::peak_rss_kib;

// The one-minute load average, or -1 where it can't be read.
double load_now() {
  std::ifstream in("/proc/loadavg");
  double load = -1;
  in >> load;
  return in ? load : -1;
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

pipeline::Engine shipped_engine() {
  return pipeline::Engine::with_cutter(config::PrinterConfig::load(data_home() / "printers/rezura-dtf-60.toml"),
                                       config::MediaPreset::load(data_home() / "media/dtf-standard.toml"),
                                       std::string("no cutter"));
}

void measure(benchmark::State& state, const layout::Layout& l) {
  const pipeline::Engine engine = shipped_engine();
  const fs::path out = work_dir() / "sheet.prn";
  double cpu = 0, wall = 0;
  uint64_t peak = 0;
  std::string digest;
  double load = 0;
  for (auto _ : state) {
    load = std::max(load, load_now());
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on
    const double c0 = cpu_seconds();
    const auto w0 = std::chrono::steady_clock::now();
    const pipeline::RipResult r = engine.rip_job_to_file(l, out, std::nullopt, {}, {});
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    cpu += cpu_seconds() - c0;
    peak = std::max(peak, peak_rss_kib());
    digest = r.prn.sha256;
  }
  fs::remove(out);
  state.SetLabel(digest);
  state.counters["load"] = load;
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["cores"] = wall > 0 ? cpu / wall : 0;
  state.counters["peak_MB"] = static_cast<double>(peak) * 1024.0 / 1e6;
  state.counters["film_m"] = l.sheet_length_mm / 1000;
}

void BM_GangSheet(benchmark::State& state) {
  const int64_t inches = state.range(0);
  const fs::path art = work_dir() / ("gang" + std::to_string(inches) + ".png");
  if (!fs::exists(art)) bench_gang::write_gang_sheet(art, static_cast<double>(inches));
  layout::Layout l;
  l.name = "gang";
  layout::JobItem item;
  item.id = "gang";
  item.source = art;
  item.width_mm = bench_gang::kWidth * 25.4 / bench_gang::kDpi;
  item.height_mm = static_cast<double>(inches) * 25.4;
  l.items.push_back(item);
  l.sheet_width_mm = item.width_mm + 4;
  l.sheet_length_mm = item.height_mm + 10;
  l.placements.push_back({0, 2, 5, {}});
  measure(state, l);
}

void BM_PhotoSheet(benchmark::State& state) { measure(state, photo_layout(1)); }

// The reference photograph: CORVEL_BENCH_PHOTO, or written once as photo-sheet.sh writes it.
fs::path reference_photo() {
  if (const char* photo = std::getenv("CORVEL_BENCH_PHOTO")) return photo;
  const fs::path out = work_dir() / "photo-sheet.png";
  if (!fs::exists(out)) {
    const std::string command =
        "/usr/bin/convert -seed 7 -size 3543x5906 plasma:fractal -units PixelsPerInch -density 150 '" +
        out.string() + "'";
    if (std::system(command.c_str()) != 0 || !fs::exists(out))
      throw std::runtime_error("couldn't write the reference photograph (ImageMagick's convert)");
  }
  return out;
}

void BM_ReferenceSheet(benchmark::State& state) {
  constexpr double kWidthMm = 580, kHeightMm = kWidthMm * 5906 / 3543;  // 150 dpi art at 580 mm
  const fs::path photo = reference_photo();
  const layout::Layout l = layout::Layout::single("photo-sheet", photo, kWidthMm, kHeightMm,
                                                  shipped_engine().printer().roll.printable_width_mm);
  measure(state, l);
}

BENCHMARK(BM_ReferenceSheet)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PhotoSheet)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GangSheet)
    ->ArgName("inches")
    ->Arg(40)
    ->Arg(80)
    ->Arg(200)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
