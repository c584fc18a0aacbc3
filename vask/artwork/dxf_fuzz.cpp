// Fuzz target for the DXF reader: any bytes give an artwork or a vask_artwork::Error, and an
// artwork always satisfies the model's promises.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vask/artwork/dxf.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool finite(vask_artwork::geom::Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Smaller limits than a real import keep each run short; the paths they guard are the same.
  vask_artwork::dxf::Limits limits;
  limits.nodes = 50'000;
  limits.entity_reads = 100'000;
  limits.cubics = 50'000;
  limits.spline_work = 5'000'000;
  limits.join_scans = 500'000;
  try {
    const vask_artwork::Artwork art = vask_artwork::dxf::import(std::span(data, size), limits);
    check(!art.paths.empty());
    for (const vask_artwork::ArtPath& path : art.paths) {
      check(path.nodes.size() >= 2);
      check(path.layer <= art.layers.size());
      for (const vask_artwork::geom::Node& n : path.nodes) {
        check(finite(n.at) && std::isfinite(n.bulge));
        check(!n.in || finite(*n.in));
        check(!n.out || finite(*n.out));
      }
      // Flattening takes at most 4096 points a segment; short paths are flattened here to run
      // the geometry on whatever the reader hands out (long ones would only test memory).
      if (path.nodes.size() <= 64) {
        for (const vask_artwork::geom::Pt& p : vask_artwork::geom::flatten(path.nodes, path.closed, 0.005)) {
          (void)p;
        }
      }
    }
  } catch (const vask_artwork::Error& e) {
    check(!e.words("Tavelon").empty());
  }
  return 0;
}
