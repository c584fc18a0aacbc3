// Nesting speed and density: the desktop re-nests while the user works, and every millimetre
// of film the nest wastes is paid for. Random rectangles (50, 200, 1000 pieces) through the
// rectangle nester, and shaped PNG pieces (50, 200: triangles, discs, rings, L and cross
// shapes) through both nesters, on a 600 mm strip with a 3 mm gap. Counters: the strip length
// (length_mm), the area lower bound Σ area / width (bound_mm), their ratio, and for shapes
// the rectangle nester's length beside the shape nester's.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include <unistd.h>

#include "core/nest/shape.hpp"

namespace {

using namespace corvel_core::nest;
namespace fs = std::filesystem;

constexpr NestArea kArea{600, 3, 0, true};

std::vector<JobItem> random_rects(size_t n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> side(10, 150);
  std::vector<JobItem> items;
  for (size_t i = 0; i < n; ++i) {
    JobItem it;
    it.id = "r" + std::to_string(i);
    it.width_mm = side(rng);
    it.height_mm = side(rng);
    items.push_back(it);
  }
  return items;
}

void write_png(const fs::path& path, uint32_t w, uint32_t h, const std::function<bool(double, double)>& on) {
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(4 * w);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const bool o = on((x + 0.5) / w, (y + 0.5) / h);
      row[4 * x] = 200, row[4 * x + 1] = 40, row[4 * x + 2] = 40, row[4 * x + 3] = o ? 255 : 0;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// Twenty shaped items in a temporary folder; their copies make up n pieces.
struct Shapes {
  fs::path dir = fs::temp_directory_path() / ("nest-bench-" + std::to_string(::getpid()));
  std::vector<JobItem> base;
  Shapes() {
    fs::create_directories(dir);
    const std::vector<std::function<bool(double, double)>> kinds = {
        [](double x, double y) { return x + y <= 1; },
        [](double x, double y) { return (x - .5) * (x - .5) + (y - .5) * (y - .5) <= .25; },
        [](double x, double y) {
          const double r = (x - .5) * (x - .5) + (y - .5) * (y - .5);
          return r <= .25 && r >= .09;
        },
        [](double x, double y) { return x < .35 || y > .65; },
        [](double x, double y) { return std::fabs(x - .5) < .17 || std::fabs(y - .5) < .17; },
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> side(20, 120);
    for (size_t i = 0; i < 20; ++i) {
      JobItem it;
      it.id = "s" + std::to_string(i);
      it.width_mm = side(rng);
      it.height_mm = side(rng);
      it.source = dir / (it.id + ".png");
      // About 4 pixels a millimetre, as a 100 dpi sticker would come.
      write_png(it.source, static_cast<uint32_t>(it.width_mm * 4), static_cast<uint32_t>(it.height_mm * 4),
                kinds[i % kinds.size()]);
      base.push_back(it);
    }
  }
  ~Shapes() { fs::remove_all(dir); }
  std::vector<JobItem> pieces(size_t n) const {
    std::vector<JobItem> items = base;
    for (size_t i = 0; i < items.size(); ++i) items[i].copies = static_cast<uint32_t>(n / 20 + (i < n % 20 ? 1 : 0));
    return items;
  }
};

double bound_mm(const std::vector<JobItem>& items) {
  double area = 0;
  for (const auto& it : items) area += it.width_mm * it.height_mm * std::max<uint32_t>(it.copies, 1);
  return area / kArea.width_mm;
}

void report(benchmark::State& state, const std::vector<JobItem>& items, const std::vector<Placement>& p) {
  const double len = nested_height(items, p, 0), bound = bound_mm(items);
  state.counters["length_mm"] = len;
  state.counters["bound_mm"] = bound;
  state.counters["ratio"] = len / bound;
}

void BM_RectRandom(benchmark::State& state) {
  const auto items = random_rects(static_cast<size_t>(state.range(0)));
  std::vector<Placement> p;
  for (auto _ : state) benchmark::DoNotOptimize(p = RectNester().nest(items, kArea));
  report(state, items, p);
}

void BM_RectShapes(benchmark::State& state) {
  static const Shapes shapes;
  const auto items = shapes.pieces(static_cast<size_t>(state.range(0)));
  std::vector<Placement> p;
  for (auto _ : state) benchmark::DoNotOptimize(p = RectNester().nest(items, kArea));
  report(state, items, p);
}

void BM_ShapeShapes(benchmark::State& state) {
  static const Shapes shapes;
  const auto items = shapes.pieces(static_cast<size_t>(state.range(0)));
  std::vector<Placement> p;
  for (auto _ : state) benchmark::DoNotOptimize(p = ShapeNester(300).nest(items, kArea));
  report(state, items, p);
  state.counters["rect_length_mm"] = nested_height(items, RectNester().nest(items, kArea), 0);
}

BENCHMARK(BM_RectRandom)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectShapes)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeShapes)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
