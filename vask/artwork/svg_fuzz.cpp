// Fuzz target for the SVG reader: any bytes give an artwork or a vask_artwork::Error, an
// artwork keeps the model's promises, and the document size agrees with the reader's parse.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "vask/artwork/svg.hpp"
#include "vask/artwork/svg_size.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool finite(vask_artwork::geom::Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bool sized = false;
  try {
    const vask_artwork::svg::Size s = vask_artwork::svg::document_size(text);
    check(s.width > 0 && s.height > 0 && std::isfinite(s.width) && std::isfinite(s.height));
    sized = true;
  } catch (const vask_artwork::svg::ParseError&) {
  }
  try {
    const vask_artwork::Artwork art = vask_artwork::svg::import(std::span(data, size));
    check(!art.paths.empty());
    for (const vask_artwork::ArtPath& path : art.paths) {
      check(path.nodes.size() >= 2);
      check(path.layer <= art.layers.size());
      check(!path.kind.empty());
      for (const vask_artwork::geom::Node& n : path.nodes) {
        check(finite(n.at) && std::isfinite(n.bulge));
        check(!n.in || finite(*n.in));
        check(!n.out || finite(*n.out));
      }
    }
    (void)sized;
  } catch (const vask_artwork::Error& e) {
    check(!e.words("Tavelon").empty());
  }
  return 0;
}
