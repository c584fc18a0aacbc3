// core/cutter/contour/pdf_util.hpp: PDF loading and pages for the contour readers and the
// cut-stroke rewriter.
//
//   pdf_load    a document from a copy of the bytes ("this PDF couldn't be read ({})"); a
//               file that needs a password is refused as PdfNeedsPassword, with that text.
//   page_id     a 0-based page ("this PDF has N pages; there is no page P").
//   damaged     the error for a file the object reader gave up on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vask/artwork/pdf_objects.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::contour {

// A loaded document with the bytes it reads from.
struct LoadedPdf {
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<vask_artwork::pdf::Document> doc;
};

class PdfNeedsPassword : public vask_base::Error {
 public:
  using vask_base::Error::Error;
};

LoadedPdf pdf_load(std::span<const std::uint8_t> bytes);
vask_artwork::pdf::Handle page_id(vask_artwork::pdf::Document& doc, std::uint32_t page);
vask_base::Error damaged();

}  // namespace corvel_core::cutter::contour
