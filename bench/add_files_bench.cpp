// Adding artwork on the UI thread: 20 large PDF, SVG and TIFF files measured, thumbnailed
// and placed by App::add_files, as a drop on the window does it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gui/app/app.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace {

namespace fs = std::filesystem;

// Builds 20 artwork files in memory, writes them to a temporary directory and times App::add_files
// placing them all. The generators return complete files as strings; Files writes them once, keeps
// their paths for the timed loop and removes the directory when the program ends. Each pass resets
// the sheet and the thumbnails with the clock stopped, so it repeats the same work. Files are
// written in binary mode because the PDF and TIFF hold byte offsets that newline translation would
// shift.
void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// An A3 page of many filled shapes.
std::string pdf_text(int seed) {
  std::string draw;
  // The squares stay on the page: x reaches at most 799 + 30 = 829 of 842, and y at most 1149 + 30
  // = 1179 of 1191.
  for (int i = 0; i < 400; ++i)
    draw += fmt::format("{} {} {} rg {} {} 30 30 re f\n", (i % 7) / 7.0, (i % 5) / 5.0, (seed % 3) / 3.0,
                        (i * 37) % 800, (i * 53) % 1150);
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 1191] /Contents 4 0 R >>",
                                   fmt::format("<< /Length {} >>\nstream\n{}\nendstream", draw.size(), draw)};
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> at;
  for (size_t i = 0; i < objs.size(); ++i) {
    // Taken before the object is appended, so it is the offset of its "N 0 obj" line, which the
    // xref table must give.
    at.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objs[i]);
  }
  const size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objs.size() + 1);
  // An entry must be exactly 20 bytes, hence the ten-digit offset and the space before the
  // newline.
  for (size_t a : at) out += fmt::format("{:010} 00000 n \n", a);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objs.size() + 1, xref);
  return out;
}

// 400 × 300 mm of overlapping circles.
std::string svg_text(int seed) {
  std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="400mm" height="300mm" viewBox="0 0 400 300">)";
  for (int i = 0; i < 2000; ++i)
    s += fmt::format(R"(<circle cx="{}" cy="{}" r="6" fill="#{:06x}"/>)", (i * 13 + seed) % 400, (i * 7) % 300,
                     (i * 2654435761u) & 0xffffff);
  return s + "</svg>";
}

// An uncompressed RGB TIFF, one strip, 300 dpi.
std::string tiff_bytes(uint32_t w, uint32_t h, int seed) {
  auto u16 = [](std::string& o, uint16_t v) { o.append({char(v & 255), char(v >> 8)}); };
  auto u32 = [](std::string& o, uint32_t v) { for (int i = 0; i < 4; ++i) o.push_back(char((v >> (8 * i)) & 255)); };
  // Offsets after the 8-byte header: pixels, three 16-bit sample depths, one 8-byte resolution,
  // then the directory. At 3000 × 2400 the pixels take 21,600,000 bytes, so bps = 21,600,008, res
  // = 21,600,014 and ifd = 21,600,022. The appends below must keep this order and these sizes.
  const uint32_t data = 8, size = w * h * 3, bps = data + size, res = bps + 6, ifd = res + 8;
  std::string o = "II";
  u16(o, 42);
  u32(o, ifd);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) o.append({char(x + seed), char(y), char(x ^ y)});
  for (int i = 0; i < 3; ++i) u16(o, 8);
  u32(o, 300);
  u32(o, 1);
  struct E { uint16_t tag, type; uint32_t count, value; };
  // TIFF wants entries in ascending tag order. bps and res are offsets, as three depths or a
  // rational do not fit the four-byte value field.
  const E es[] = {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 3, bps}, {259, 3, 1, 1}, {262, 3, 1, 2},
                  {273, 4, 1, data}, {277, 3, 1, 3}, {278, 4, 1, h}, {279, 4, 1, size}, {282, 5, 1, res},
                  {283, 5, 1, res}, {296, 3, 1, 2}};
  u16(o, static_cast<uint16_t>(std::size(es)));
  for (const E& e : es) {
    u16(o, e.tag);
    u16(o, e.type);
    u32(o, e.count);
    u32(o, e.value);
  }
  u32(o, 0);
  return o;
}

struct Files {
  fs::path dir = fs::temp_directory_path() / fmt::format("corvel-add-files-bench-{}", getpid());
  std::vector<fs::path> paths;
  Files() {
    fs::create_directories(dir / "out");
    for (int i = 0; i < 7; ++i) write(paths.emplace_back(dir / fmt::format("page-{}.pdf", i)), pdf_text(i));
    for (int i = 0; i < 7; ++i) write(paths.emplace_back(dir / fmt::format("art-{}.svg", i)), svg_text(i));
    for (int i = 0; i < 6; ++i) write(paths.emplace_back(dir / fmt::format("photo-{}.tif", i)), tiff_bytes(3000, 2400, i));
  }
  ~Files() { fs::remove_all(dir); }
};

void BM_AddTwentyLargeFiles(benchmark::State& state) {
  static Files files;
  setenv("CORVEL_PDFIUM", CORVEL_BENCH_PDFIUM_DIR, 1);
  vask_toolkit::testing::Harness h({800, 600});
  corvel_gui::app::StartInput in;
  const std::string out = (files.dir / "out").string();
  in.env = [out](std::string_view name) -> std::optional<std::string> {
    if (name == "CORVEL_GUI_OUT") return out;
    return std::nullopt;
  };
  corvel_gui::app::App app(h.ctx(), corvel_gui::app::Saved{}, {}, in);
  app.auto_nest = false;
  for (auto _ : state) {
    state.PauseTiming();
    app.layout = corvel_gui::app::default_sheet();
    app.thumbs.clear();
    state.ResumeTiming();
    app.add_files(files.paths, h.ctx());
    benchmark::DoNotOptimize(app.layout.items.size());
  }
  // Checks the last pass only, since each pass starts from a new sheet.
  if (app.layout.items.size() != files.paths.size()) state.SkipWithError(app.problem.value_or("files missing").c_str());
  // Inverted rate, so seconds per file: 3 passes taking 6 s give 6 / (3 * 20) = 0.1.
  state.counters["s_per_file"] = benchmark::Counter(
      static_cast<double>(files.paths.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddTwentyLargeFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
