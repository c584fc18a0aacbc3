// SVG artwork from arbitrary bytes down the path a RIP takes: parsing fails with an Error or
// gives a size above 0, and the page rendered at a density that keeps it within
// 64 × 64 pixels has the size the size rule promises. No file is linked: the document has
// no folder.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/input/svg.hpp"
#include "vask/base/error.hpp"

using namespace corvel_core::input;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  double w = 0, h = 0;
  try {
    const SvgTree tree = svg_tree_from({}, text);
    w = tree.width();
    h = tree.height();
  } catch (const vask_base::Error&) {
    return 0;
  }
  // Single precision: a size past its range is infinite, and the page then too large to render.
  check(w > 0 && h > 0);
  for (const double dpi : {96.0 * 64 / std::max(w, h), 0.0}) {
    try {
      const Artwork art = load_svg_data({}, text, dpi);
      check(art.width >= 1 && art.height >= 1 && art.width <= 65 && art.height <= 65);
      check(art.pixels.size() == size_t{art.width} * art.height * 4);
    } catch (const vask_base::Error&) {
    }
  }
  return 0;
}
