#include "core/cutter/contour/pdf_util.hpp"

namespace corvel_core::cutter::contour {

vask_base::Error damaged() { return vask_base::Error("this PDF couldn't be read: it's damaged"); }

LoadedPdf pdf_load(std::span<const std::uint8_t> bytes) {
  LoadedPdf out;
  out.bytes.assign(bytes.begin(), bytes.end());
  try {
    out.doc = std::make_unique<vask_artwork::pdf::Document>(out.bytes);
  } catch (const vask_artwork::pdf::PasswordNeeded& e) {
    throw PdfNeedsPassword(fmt::format("this PDF couldn't be read ({})", e.display()));
  } catch (const vask_artwork::pdf::Refused& e) {
    throw vask_base::Error::format("this PDF couldn't be read ({})", e.display());
  }
  return out;
}

vask_artwork::pdf::Handle page_id(vask_artwork::pdf::Document& doc, std::uint32_t page) {
  // The page tree is read only now: a tree the reader refuses is a file it couldn't read.
  const std::vector<vask_artwork::pdf::Handle>& pages = [&]() -> const std::vector<vask_artwork::pdf::Handle>& {
    try {
      return doc.pages();
    } catch (const vask_artwork::pdf::Refused& e) {
      throw vask_base::Error::format("this PDF couldn't be read ({})", e.display());
    }
  }();
  if (page >= pages.size()) {
    throw vask_base::Error::format("this PDF has {} pages; there is no page {}", pages.size(),
                                   std::uint64_t{page} + 1);
  }
  return pages[page];
}

}  // namespace corvel_core::cutter::contour
