// Memory and time of a sheet against how often one item is placed: a 20 mm logo placed N
// times at one spot (with and without crop marks), and beside it N copies in a grid of rows of
// 25, on the shipped printer and media. Each iteration reads the layout from its JSON text, as
// `corvel rip` and the job service do, then RIPs it. Counters: peak resident memory during the
// read and the RIP, and the resident memory before them (MiB). The peak is the process's own
// high-water mark, reset before each run; run one case at a time (--benchmark_filter) to read
// it free of the others.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "core/layout/layout.hpp"
#include "core/paths/paths.hpp"
#include "core/pipeline/engine.hpp"
#include "core/testkit/testkit.hpp"
#include "bench/proc_status.hpp"

namespace {

using namespace corvel_core;
namespace fs = std::filesystem;

fs::path work_dir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / fmt::format("corvel-placements-bench-{}", ::getpid());
    fs::create_directories(d);
    testkit::save_png_with_dpi(testkit::logo(236, 236, 0), d / "logo.png", 300);
    return d;
  }();
  return dir;
}

using bench_proc::status_kib;

// The layout text: N copies of the logo, at one spot or in rows of 25.
std::string layout_text(int64_t n, bool grid, bool crop) {
  std::string placements;
  placements.reserve(static_cast<size_t>(n) * 24);
  for (int64_t k = 0; k < n; ++k) {
    const double x = grid ? (k % 25) * 22.0 + 10 : 10, y = grid ? (k / 25) * 22.0 + 10 : 10;
    placements += fmt::format("{}[0,{},{},0]", k ? "," : "", x, y);
  }
  const double length = grid ? (n / 25 + 1) * 22.0 + 20 : 40;
  return fmt::format(
      R"({{"name":"many","sheet_width_mm":580,"sheet_length_mm":{},"items":[{{"id":"logo","source":"{}",)"
      R"("width_mm":20,"height_mm":20}}],"placements":[{}],"marks":{{"crop_marks":{}}}}})",
      length, (work_dir() / "logo.png").string(), placements, crop);
}

void BM_Placements(benchmark::State& state) {
  const int64_t n = state.range(0);
  const bool grid = state.range(1) == 2, crop = state.range(1) == 1;
  const auto home = paths::home();
  if (!home) throw std::runtime_error("no data home with printers/ and media/ found");
  const pipeline::Engine engine =
      pipeline::Engine::make(config::PrinterConfig::load(*home / "printers/rezura-dtf-60.toml"),
                             config::MediaPreset::load(*home / "media/dtf-standard.toml"));
  const std::string text = layout_text(n, grid, crop);
  const fs::path out = work_dir() / "sheet.prn";
  uint64_t peak = 0, base = 0;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";
    base = status_kib("VmRSS:");
    const layout::Layout l = layout::Layout::from_json(text);
    engine.rip_job_to_file(l, out, std::nullopt, {}, {});
    peak = std::max(peak, status_kib("VmHWM:"));
  }
  fs::remove(out);
  state.SetLabel(grid ? "grid" : crop ? "one spot, crop marks" : "one spot");
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["before_MiB"] = static_cast<double>(base) / 1024.0;
}

// Copies: at one spot (0), at one spot with crop marks (1), in a grid (2).
BENCHMARK(BM_Placements)
    ->ArgsProduct({{2'000, 20'000, 100'000}, {0, 1}})
    ->Args({2'000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
