// vask/artwork/svg_size.hpp: the size of an SVG document, one rule for printing and cutting.
//
//   ParseError      a refusal of the SVG parser, with its message as the whole text.
//   Size            a document size in CSS pixels (1/96 inch).
//   check_text      the checks every SVG text passes first (not gzip, UTF-8).
//   document_size   the root viewport's size: width and height of the root <svg>, with
//                   percentages taken of the viewBox (or of 100 without one), and the
//                   viewBox's size where they are missing.
//
// The print raster and the cut lines of an SVG must come from the same size, or the cut
// drifts from the print: the raster side sizes its canvas from document_size and renders the
// document's viewport into it; the vector reader maps y through the same height.
#pragma once

#include <string_view>

#include "vask/base/error.hpp"

namespace vask_artwork::svg {

class ParseError : public vask_base::Error {
 public:
  using vask_base::Error::Error;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(Size, Size) = default;
};

// Throws ParseError "compressed SVG data can't be decoded" for gzip data (1F 8B) and
// "provided data has not an UTF-8 encoding" for text that is not UTF-8.
void check_text(std::string_view text);

// Throws ParseError: the check_text refusals, "SVG data parsing failed cause {}" when the XML
// is refused, "this isn't an SVG: its root element is <{}>, not <svg>" (or its root <svg> is
// in another namespace), "SVG has an invalid size" when its size is not a finite number above
// 0. A root <svg> in no namespace is SVG.
Size document_size(std::string_view text);

}  // namespace vask_artwork::svg
