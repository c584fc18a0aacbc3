// core/cutter/contour/without_cut.hpp: artwork copies whose cut-contour strokes do not paint.
//
//   Rewrite                  the new bytes, the cut strokes taken out, those that still paint.
//   svg_without_cut_strokes  the SVG text with "stroke:none !important" put on every cut
//                            element (in its style attribute, or a new one); the text
//                            is edited in place, never written out anew.
//   pdf_without_cut_strokes  the PDF with the painting operators of cut strokes (spot colours
//                            and optional-content layers named as the cut contour) turned
//                            into their non-stroking forms, in the page and its forms.
//   TextEdit, splice         byte-range edits applied in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvel_core::cutter::contour {

struct Rewrite {
  std::vector<std::uint8_t> bytes;
  std::uint32_t removed = 0;
  std::uint32_t left = 0;
};

struct TextEdit {
  std::size_t start = 0;
  std::size_t end = 0;  // == start for an insertion
  std::string text;
};

// Applies non-overlapping edits, sorted stably by (start, end).
std::string splice(std::string_view text, std::vector<TextEdit> edits);

// Throws vask_base::Error with the user's message; a file without cut strokes comes back
// unchanged with 0 and 0.
Rewrite svg_without_cut_strokes(std::span<const std::uint8_t> bytes);
inline Rewrite svg_without_cut_strokes(std::string_view text) {
  return svg_without_cut_strokes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// `page` is 0-based. Throws vask_base::Error with the user's message; a file without cut
// strokes comes back unchanged with 0 and 0.
Rewrite pdf_without_cut_strokes(std::span<const std::uint8_t> bytes, std::uint32_t page);

}  // namespace corvel_core::cutter::contour
