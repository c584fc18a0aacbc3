// PDF artwork from arbitrary bytes down the path a RIP takes, through the PDFium stand-in
// built beside the target: opening fails with an Error or gives a document whose first page
// renders, at a density that keeps it within 64 pixels a side, to a page of the size its
// points give, or fails with an Error.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/input/pdf.hpp"
#include "vask/base/error.hpp"

using namespace corvel_core::input;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool bound = [] { return ::setenv("CORVEL_PDFIUM", CORVEL_FUZZ_PDFIUM_DIR, 1) == 0; }();
  check(bound);
  // poppler builds its global tables (encodings, glyph names) when its first document opens
  // and drops them with its last: one document held open keeps them for the whole run,
  // instead of a rebuild per input that costs more than the input itself.
  static const PdfDocument held = PdfDocument::from_bytes(
      "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
      "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
      "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 1 1]>> endobj\n"
      "trailer <</Root 1 0 R>>\n%%EOF\n");
  check(held.page_count() == 1);
  try {
    const PdfDocument doc = PdfDocument::from_bytes(std::string(reinterpret_cast<const char*>(data), size));
    if (doc.page_count() == 0) return 0;
    // 64 pixels along the longer side whatever the page's size (a page of no size, or of no
    // number, at 1 dpi): a huge page at a fixed density would paint hundreds of megabytes.
    const PagePoints points = pdf_page_points(doc, 0);
    const double longer = std::max(points.width, points.height);
    const double dpi = longer > 0 && std::isfinite(longer) ? 64 * 72 / longer : 1;
    const Artwork art = render_pdf_page("fuzz.pdf", doc, 0, dpi);
    check(art.pixels.size() == size_t{art.width} * art.height * art.channels());
    check(art.width <= 65 && art.height <= 65);
    (void)render_pdf_page("fuzz.pdf", doc, doc.page_count(), 1);  // past the last page
    std::abort();
  } catch (const vask_base::Error&) {
  }
  return 0;
}
