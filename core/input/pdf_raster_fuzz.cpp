// PDF artwork from arbitrary bytes down the path a RIP takes, through the PDFium stand-in
// built beside the target: opening fails with an Error or gives a document whose first page
// renders, at densities that keep it small, to a page of the size its points give, or fails
// with an Error.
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
  try {
    const PdfDocument doc = PdfDocument::from_bytes(std::string(reinterpret_cast<const char*>(data), size));
    if (doc.page_count() == 0) return 0;
    // One pixel per inch first: its size bounds the second, at most 64 pixels a side.
    const Artwork tiny = render_pdf_page("fuzz.pdf", doc, 0, 1);
    check(tiny.pixels.size() == size_t{tiny.width} * tiny.height * 4);
    const double side = std::max(tiny.width, tiny.height);
    if (side > 64) return 0;
    const Artwork art = render_pdf_page("fuzz.pdf", doc, 0, 64 / side);
    check(art.pixels.size() == size_t{art.width} * art.height * 4);
    check(art.width <= 130 && art.height <= 130);
    (void)render_pdf_page("fuzz.pdf", doc, doc.page_count(), 1);  // past the last page
    std::abort();
  } catch (const vask_base::Error&) {
  }
  return 0;
}
