// DXF import: parsing and joining drawings of 100,000 LINEs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "vask/artwork/dxf.hpp"
#include "vask/artwork/dxf_test_util.hpp"

namespace {

using namespace vask_artwork::dxf::testing;

// 25,000 squares of 4 LINEs each, the lines shuffled and half of them drawn backwards.
std::string squares() {
  std::vector<std::string> lines;
  lines.reserve(100'000);
  std::mt19937 rng(7);
  for (int i = 0; i < 25'000; ++i) {
    // Squares of 10 on a pitch of 12 leave a gap of 2, so no two share a corner and joining has to
    // give exactly one path per square.
    const double x = (i % 500) * 12.0;
    const double y = (i / 500) * 12.0;
    // The first corner is repeated at the end, so side k runs from c[k] to c[k + 1] without
    // wrapping the index.
    const double c[5][2] = {{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}, {x, y}};
    for (int k = 0; k < 4; ++k) {
      // Swaps the two ends of this side: for k = 0 a backward line runs from c[1] to c[0], so the
      // joiner can't rely on direction.
      const bool back = rng() & 1;
      const auto& a = c[back ? k + 1 : k];
      const auto& b = c[back ? k : k + 1];
      lines.push_back(line(a[0], a[1], b[0], b[1], "CutContour"));
    }
  }
  std::shuffle(lines.begin(), lines.end(), rng);
  std::string entities;
  for (const std::string& l : lines) entities += l;
  return drawing(entities);
}

// One zig-zag path of 100,000 LINEs, shuffled: a single long chain built both ways.
std::string zigzag() {
  std::vector<std::string> lines;
  lines.reserve(100'000);
  for (int i = 0; i < 100'000; ++i) lines.push_back(line(i, (i % 2) * 5.0, i + 1, ((i + 1) % 2) * 5.0));
  std::shuffle(lines.begin(), lines.end(), std::mt19937(11));
  std::string entities;
  for (const std::string& l : lines) entities += l;
  return drawing(entities);
}

// The caller passes the path count its drawing must give. A mismatch marks the benchmark as
// failed, so an import that joins wrongly isn't reported as a fast one.
void run(benchmark::State& state, const std::string& text, std::size_t paths) {
  for (auto _ : state) {
    const vask_artwork::Artwork art = vask_artwork::dxf::import(text);
    if (art.paths.size() != paths) state.SkipWithError("unexpected path count");
    benchmark::DoNotOptimize(art.paths.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ImportSquaresOf100kLines(benchmark::State& state) {
  // Static because the library may call a benchmark function several times while it settles on an
  // iteration count; the drawing is generated on the first call alone.
  static const std::string text = squares();
  run(state, text, 25'000);
}
BENCHMARK(BM_ImportSquaresOf100kLines)->Unit(benchmark::kMillisecond);

void BM_ImportZigzagOf100kLines(benchmark::State& state) {
  static const std::string text = zigzag();
  run(state, text, 1);
}
BENCHMARK(BM_ImportZigzagOf100kLines)->Unit(benchmark::kMillisecond);

// Joining alone: 100,000 LINE pieces of the shuffled squares.
void BM_Join100kLinePieces(benchmark::State& state) {
  // The same geometry as squares(), built directly as pieces so that neither writing nor parsing
  // DXF text enters the time.
  std::vector<vask_artwork::dxf::Piece> pieces;
  std::mt19937 rng(3);
  for (int i = 0; i < 25'000; ++i) {
    const double x = (i % 500) * 12.0;
    const double y = (i / 500) * 12.0;
    const double c[5][2] = {{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}, {x, y}};
    for (int k = 0; k < 4; ++k) {
      vask_artwork::dxf::Piece p;
      p.nodes.resize(2);
      p.nodes[0].at = {c[k][0], c[k][1]};
      p.nodes[1].at = {c[k + 1][0], c[k + 1][1]};
      // Exchanging the two nodes reverses the piece, as a line drawn backwards would be.
      if (rng() & 1) std::swap(p.nodes[0], p.nodes[1]);
      p.layer = "CutContour";
      pieces.push_back(std::move(p));
    }
  }
  std::shuffle(pieces.begin(), pieces.end(), rng);
  for (auto _ : state) {
    const std::vector<vask_artwork::dxf::Joined> paths = vask_artwork::dxf::join(pieces);
    if (paths.size() != 25'000) state.SkipWithError("unexpected path count");
    benchmark::DoNotOptimize(paths.data());
  }
}
BENCHMARK(BM_Join100kLinePieces)->Unit(benchmark::kMillisecond);

}  // namespace
