// core/input/printed.hpp: a job item's artwork loaded as it prints.
//
//   load_item_printed       the item's page, without its CutContour strokes when the item is
//                           cut along them (SVG and PDF), cropped to the item; what could not
//                           be taken out becomes a warning on the page; on a sheet that
//                           isn't cut, a drawn cut contour prints and is a warning too.
//   cut_contour_print_note  the note for a file whose cut line would print, if any.
//   will_print              the note's text.
//   printed_cut_contour     the warning on an item of a sheet that isn't cut whose SVG or
//                           PDF draws a cut contour: the line prints with the art.
//   WarnLog                 where warnings are logged: the caller's log, or, when it hands
//                           in none, the program's own log as warnings.
//   placed_dpi              the density to render a vector page (SVG, PDF) at so that the
//                           item gets `dpi` pixels an inch at the size it is placed, its crop
//                           included; lowered so the page stays within the decode budget.
//                           `dpi` itself for raster pages, whose pixels are their own, and
//                           for a page whose size can't be read (loading it then says why).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/input/artwork.hpp"
#include "core/layout/layout.hpp"

namespace corvel_core::input {

using WarnLog = std::function<void(std::string_view)>;

double placed_dpi(const layout::JobItem& item, double dpi);
Artwork load_item_printed(const layout::JobItem& item, bool cutting, double dpi, const WarnLog& log = {});
std::optional<std::string> cut_contour_print_note(const std::filesystem::path& path, uint32_t page,
                                                  const WarnLog& log = {});
// `kind` is "SVG" or "PDF".
std::string will_print(std::string_view name, std::string_view kind, uint32_t strokes);
// The warning on a page of a sheet that isn't cut whose file draws a cut contour, and whether
// a warning is one.
std::string printed_cut_contour(std::string_view name);
bool is_printed_cut_contour(std::string_view warning);

}  // namespace corvel_core::input
