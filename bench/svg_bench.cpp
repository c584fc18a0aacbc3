// SVG import: a drawing of 50,000 elements (paths, circles and rectangles in layers), read
// into artwork, and its document size alone.
#include <benchmark/benchmark.h>

#include <string>

#include "vask/artwork/svg.hpp"
#include "vask/artwork/svg_size.hpp"

namespace {

// 50,000 shapes: 100 Inkscape layers of 500, a third each of cubic paths, circles and
// rounded rectangles, most without ids so the reader makes them up.
std::string drawing() {
  std::string out =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:inkscape='http://www.inkscape.org/namespaces/inkscape' "
      "width='1000mm' height='1000mm' viewBox='0 0 1000 1000'>\n"
      "<style>.c{fill:none;stroke:#ec008c}</style>\n";
  int n = 0;
  for (int layer = 0; layer < 100; ++layer) {
    out += "<g inkscape:groupmode='layer' inkscape:label='" +
           std::string(layer % 10 == 0 ? "CutContour" : "Layer " + std::to_string(layer)) + "'>\n";
    for (int i = 0; i < 500; ++i, ++n) {
      const std::string x = std::to_string((n % 250) * 4), y = std::to_string((n / 250) * 5);
      switch (n % 3) {
        case 0:
          out += "<path class='c' d='M" + x + " " + y + " c1 0 2 1 2 2 s-1 2 -2 2 l-1 -2 z'/>\n";
          break;
        case 1:
          out += "<circle cx='" + x + "' cy='" + y + "' r='1.5' style='stroke:red;fill:none'/>\n";
          break;
        default:
          out += "<rect id='r" + std::to_string(n) + "' x='" + x + "' y='" + y +
                 "' width='3' height='4' rx='0.5' transform='rotate(5)'/>\n";
      }
    }
    out += "</g>\n";
  }
  return out + "</svg>\n";
}

void BM_SvgImport50k(benchmark::State& state) {
  const std::string text = drawing();
  std::size_t paths = 0;
  for (auto _ : state) {
    const vask_artwork::Artwork art = vask_artwork::svg::import(text);
    paths = art.paths.size();
    benchmark::DoNotOptimize(art.paths.data());
  }
  state.counters["paths"] = static_cast<double>(paths);
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_SvgImport50k)->Unit(benchmark::kMillisecond);

void BM_SvgDocumentSize50k(benchmark::State& state) {
  const std::string text = drawing();
  for (auto _ : state) benchmark::DoNotOptimize(vask_artwork::svg::document_size(text));
}
BENCHMARK(BM_SvgDocumentSize50k)->Unit(benchmark::kMillisecond);

}  // namespace
