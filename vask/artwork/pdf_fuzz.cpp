// Fuzz target for the PDF reader and the content-stream tokenizer: any bytes give an artwork
// or a vask_artwork::Error, an artwork keeps the model's promises, and content the tokenizer
// accepts encodes to bytes that read back as the same operations.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "vask/artwork/content_stream.hpp"
#include "vask/artwork/pdf.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool finite(vask_artwork::geom::Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

void content_round_trip(std::string_view bytes) {
  namespace content = vask_artwork::content;
  std::vector<content::Operation> ops;
  try {
    ops = content::parse(bytes);
  } catch (const content::SyntaxError&) {
    return;
  }
  const std::string encoded = content::encode(ops);
  std::vector<content::Operation> again;
  try {
    again = content::parse(encoded);
  } catch (const content::SyntaxError&) {
    // Inline image data holding "EI" after white space can't be written back; nothing else.
    for (const content::Operation& op : ops) {
      if (op.op == "BI") return;
    }
    std::abort();
  }
  bool images = false;
  for (const content::Operation& op : ops) images = images || op.op == "BI";
  check(images || again == ops);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  content_round_trip(std::string_view(reinterpret_cast<const char*>(data), size));
  vask_artwork::pdf::Limits limits;
  limits.operations = 200'000;
  limits.nodes = 200'000;
  try {
    const vask_artwork::Artwork art = vask_artwork::pdf::import(std::span(data, size), 1, limits);
    for (const vask_artwork::ArtPath& path : art.paths) {
      check(path.nodes.size() >= 2);
      check(path.layer <= art.layers.size());
      for (const vask_artwork::geom::Node& n : path.nodes) {
        check(finite(n.at) && std::isfinite(n.bulge));
        check(!n.in || finite(*n.in));
        check(!n.out || finite(*n.out));
      }
    }
  } catch (const vask_artwork::Error& e) {
    check(!e.words("Tavelon").empty());
  }
  return 0;
}
