// The whole RIP of a sheet on the shipped printer (Rezura DTF 60: C, M, Y, K and white at
// 720 × 720 dpi) and media: one large photographic artwork (a PNG of 3543 × 5906 px, placed
// 580 mm wide) on a 600 × 1000 mm sheet, and three copies of it down a 3000 mm sheet, for
// each screening algorithm. Counters: wall time (the benchmark's real time), CPU time of the
// process and CPU ÷ wall (the cores kept busy), peak resident memory during the RIP and the
// resident memory before it (MiB), and output pixels a second; the label is the start of the
// file's SHA-256. Beside them, a contour-cut sheet of PDF pieces: a 36-page PDF the bench
// writes itself (a photograph-like image clipped to a rounded shape and its CutContour line on
// every page), two copies of every page nested on the shipped printer's 600 mm film, Jarvis;
// and the 36 pages alone, loaded as that RIP prints them (without their cut line, at its
// density) all at once on the pool, which shows how far PDF pages render side by side.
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

#include <fmt/format.h>
#include <oneapi/tbb/parallel_for.h>

#include "bench/photo_sheet.hpp"
#include "core/input/printed.hpp"
#include "core/nest/auto_layout.hpp"
#include "core/paths/paths.hpp"
#include "core/pipeline/engine.hpp"
#include "core/testkit/testkit.hpp"
#include "vask/artwork/pdf_test_util.hpp"
#include "bench/proc_status.hpp"

namespace {

using namespace corvel_core;
namespace fs = std::filesystem;
using namespace bench_sheet;

// Pages of 140 × 100 mm: an RGB image of kImgW × kImgH drawn over the page, clipped to a
// rounded rectangle 8 pt inside it, and that outline stroked in the CutContour spot colour.
constexpr int kPages = 36;
constexpr uint32_t kImgW = 280, kImgH = 200;
constexpr double kPageWmm = 140, kPageHmm = 100;

std::string rounded_rect(double x0, double y0, double x1, double y1, double r) {
  const double k = r * 0.5523;  // a quarter circle's control points
  return fmt::format(
      "{0} {1} m {2} {1} l {3} {1} {4} {5} {4} {6} c {4} {7} l {4} {8} {3} {9} {2} {9} c {0} {9} l {10} {9} {11} {8} "
      "{11} {7} c {11} {6} l {11} {5} {10} {1} {0} {1} c h\n",
      x0 + r, y0, x1 - r, x1 - r + k, x1, y0 + r - k, y0 + r, y1 - r, y1 - r + k, y1, x0 + r - k, x0);
}

std::string pdf_pieces() {
  const double pw = kPageWmm / 25.4 * 72, ph = kPageHmm / 25.4 * 72;
  const std::string outline = rounded_rect(8, 8, pw - 8, ph - 8, 30);
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < kPages; ++i) {
    const size_t page = objs.size() + 1;
    kids += fmt::format("{} 0 R ", page);
    objs.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {:.2f} {:.2f}] /Contents {} 0 R /Resources << /XObject << /Im0 {} "
        "0 R >> /ColorSpace << /CS0 [/Separation /CutContour /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 "
        "0] /C1 [0 1 0 0] /N 1 >>] >> >> >>",
        pw, ph, page + 1, page + 2));
    const std::string content =
        fmt::format("q {}W n {:.2f} 0 0 {:.2f} 0 0 cm /Im0 Do Q /CS0 CS 1 SCN 1 w {}S\n", outline, pw, ph, outline);
    objs.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    std::string img(size_t{kImgW} * kImgH * 3, '\0');
    uint32_t seed = 777u + static_cast<uint32_t>(i);
    for (uint32_t y = 0; y < kImgH; ++y)
      for (uint32_t x = 0; x < kImgW; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const double fx = x / double(kImgW), fy = y / double(kImgH), ph0 = i * 0.7;
        const double grain = ((seed >> 24) - 128) / 16.0;
        const auto ch = [&](double v) { return static_cast<char>(static_cast<uint8_t>(std::clamp(v + grain, 0.0, 255.0))); };
        char* p = &img[(size_t{y} * kImgW + x) * 3];
        p[0] = ch(128 + 120 * std::sin(ph0 + 6.0 * fx + 2.0 * std::sin(9.0 * fy)));
        p[1] = ch(128 + 120 * std::sin(5.0 * fy + 3.0 * fx * fx - ph0));
        p[2] = ch(128 + 120 * std::cos(ph0 + 20.0 * fx * fy));
      }
    objs.push_back(fmt::format(
        "<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length {} "
        ">>\nstream\n{}\nendstream",
        kImgW, kImgH, img.size(), img));
  }
  objs[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, kPages);
  return vask_artwork::pdf::testing::pdf_file(objs);
}

const fs::path& pdf_file() {
  static const fs::path path = [] {
    const fs::path out = work_dir() / "pieces.pdf";
    std::ofstream(out, std::ios::binary) << pdf_pieces();
    return out;
  }();
  return path;
}

using bench_proc::peak_rss_kib;
using bench_proc::rss_kib;
using bench_proc::reset_peak_rss;

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the RIP once per iteration and sets the counters.
void measure(benchmark::State& state, const pipeline::Engine& engine, const layout::Layout& l,
             const std::optional<std::string>& code) {
  const fs::path out = work_dir() / "sheet.prn";
  uint64_t peak = 0, base = 0;
  double cpu = 0, wall = 0;
  uint64_t pixels = 0;
  std::string digest;
  for (auto _ : state) {
    reset_peak_rss();
    base = rss_kib();
    const double c0 = cpu_seconds();
    const auto w0 = std::chrono::steady_clock::now();
    const pipeline::RipResult r = engine.rip_job_to_file(l, out, code, {}, {});
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    cpu += cpu_seconds() - c0;
    peak = std::max(peak, peak_rss_kib());
    pixels += uint64_t{r.width_px} * r.lines;
    digest = r.prn.sha256;
  }
  fs::remove(out);
  state.SetLabel(digest.substr(0, 16));  // the file's digest: a faster RIP must give the same
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["cores"] = wall > 0 ? cpu / wall : 0;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["before_MiB"] = static_cast<double>(base) / 1024.0;
  state.counters["px/s"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}


void BM_Rip(benchmark::State& state) {
  const auto algorithm = static_cast<config::ScreenAlgorithm>(state.range(0));
  const int copies = static_cast<int>(state.range(1));
  config::PrinterConfig printer = config::PrinterConfig::load(data_home() / "printers/rezura-dtf-60.toml");
  config::MediaPreset media = config::MediaPreset::load(data_home() / "media/dtf-standard.toml");
  media.screen.algorithm = algorithm;
  const pipeline::Engine engine = pipeline::Engine::with_cutter(printer, media, std::string("no cutter"));
  const layout::Layout l = photo_layout(copies);

  measure(state, engine, l, std::nullopt);
}

void Args(benchmark::internal::Benchmark* b) {
  for (int copies : {1, 3})
    for (auto a : {config::ScreenAlgorithm::Jarvis, config::ScreenAlgorithm::FloydSteinberg,
                   config::ScreenAlgorithm::Stucki, config::ScreenAlgorithm::BlueNoise})
      b->Args({static_cast<int64_t>(a), copies});
  b->ArgNames({"algorithm", "sheet_m"});
}

BENCHMARK(BM_Rip)->Apply(Args)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

std::vector<layout::JobItem> pdf_items(const fs::path& pdf) {
  std::vector<layout::JobItem> items;
  for (int i = 0; i < kPages; ++i) {
    layout::JobItem item;
    item.id = fmt::format("page-{}", i + 1);
    item.source = pdf;
    item.page = static_cast<uint32_t>(i);
    item.width_mm = kPageWmm;
    item.height_mm = kPageHmm;
    item.copies = 2;
    item.cut_source = layout::CutSource::Contour;
    items.push_back(item);
  }
  return items;
}

// The 72 contour-cut PDF pieces, Jarvis, with the printer's own cutter.
void BM_RipPdfPieces(benchmark::State& state) {
  setenv("CORVEL_PDFIUM", CORVEL_BENCH_PDFIUM_DIR, 1);
  const fs::path pdf = pdf_file();
  config::PrinterConfig printer = config::PrinterConfig::load(data_home() / "printers/rezura-dtf-60.toml");
  config::MediaPreset media = config::MediaPreset::load(data_home() / "media/dtf-standard.toml");
  media.screen.algorithm = config::ScreenAlgorithm::Jarvis;
  const std::optional<cutter::config::CutterConfig> cutter = printer.cutter();
  const std::vector<layout::JobItem> items = pdf_items(pdf);
  layout::Marks marks = layout::Marks::none();
  marks.cut = true;
  const layout::Layout l = nest::auto_layout_for("pieces", items, printer, cutter, marks, true, false);
  const pipeline::Engine engine = pipeline::Engine::make(printer, media);
  state.counters["pieces"] = static_cast<double>(l.placements.size());
  state.counters["film_mm"] = l.sheet_length_mm;
  measure(state, engine, l, std::string("BENCH72"));
}
BENCHMARK(BM_RipPdfPieces)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The 36 pages loaded as printed, every one at once on the pool (each dropped when loaded).
void BM_PdfPiecesLoaded(benchmark::State& state) {
  setenv("CORVEL_PDFIUM", CORVEL_BENCH_PDFIUM_DIR, 1);
  const std::vector<layout::JobItem> items = pdf_items(pdf_file());
  const config::PrinterConfig printer = config::PrinterConfig::load(data_home() / "printers/rezura-dtf-60.toml");
  uint64_t peak = 0;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    reset_peak_rss();
    const double c0 = cpu_seconds();
    const auto w0 = std::chrono::steady_clock::now();
    tbb::parallel_for(size_t{0}, items.size(), [&](size_t i) {
      const input::Artwork art = input::load_item_printed(items[i], true, input::placed_dpi(items[i], printer.output.vector_dpi));
      benchmark::DoNotOptimize(art.pixels.data());
    });
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    cpu += cpu_seconds() - c0;
    peak = std::max(peak, peak_rss_kib());
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["cores"] = wall > 0 ? cpu / wall : 0;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["pages"] = static_cast<double>(items.size());
}
BENCHMARK(BM_PdfPiecesLoaded)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
