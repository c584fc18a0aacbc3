// core/input/pdf_colour.hpp: what a PDF page paints in, read with the PDF object reader.
//
//   PageInks      whether the page paints in CMYK, and the profile its CMYK values are in.
//   page_inks     one page of a file's bytes (from 0); a file or page the object reader
//                 can't read paints in nothing it can tell.
//
// CMYK means DeviceCMYK (the k and K operators, the colour space by name or abbreviation)
// and ICC-based spaces of four components, directly or under Indexed and Pattern, wherever
// the page draws: its content, the forms and images it draws, shadings, tiling patterns and
// its annotations' appearances. Separation and DeviceN inks (spot colours, a cut contour's
// among them) don't count: their alternate is the printer's business.
//
// The profile: the document's output intent when it is a CMYK profile (the renderer converts
// the page's other colours into it); else the one ICC profile the page's CMYK is drawn in,
// when it draws in exactly one and never in plain DeviceCMYK; else none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvel_core::input {

struct PageInks {
  bool cmyk = false;
  std::optional<std::vector<uint8_t>> profile;
};

PageInks page_inks(std::span<const uint8_t> bytes, uint32_t page);

}  // namespace corvel_core::input
