// core/nest/auto_layout.hpp: a whole sheet laid out from job items.
//
//   CutBands        the film a printer's own cutter marks take above and below the pieces
//                   (what the printer description's cut bands give).
//   CutterRoom      what the room calculation reads of a cutter description: its
//                   capabilities (registration, bed) and the filter settings tile_mm and
//                   page_gap_mm.
//   CutRoom         the free film registration marks need above, below and beside the
//                   pieces, and the page length of a cutter that reads its marks page by page.
//   cut_room        the room for a printer and an optional cutter description (without one,
//                   the printer's own cut bands); also from the bands and a CutterRoom. Never
//                   fails.
//   cut_reach_mm    how far the cut runs outside the pieces: the marks' cut offset and the
//                   cutter's blade outset. A cut sheet's rooms above, below and beside the
//                   pieces grow by it, so the marks stand clear of the cut and the cut on the film.
//   auto_layout_for nests the items (by rectangle or by shape) inside the room that crop
//                   marks, the label and the registration marks need, splits them into pages
//                   for a paged cutter, and returns the validated Layout.
//
// Lengths are millimetres. Runs on the calling thread and keeps nothing between calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/config/printer.hpp"
#include "core/cutter/caps.hpp"
#include "core/cutter/config/config.hpp"
#include "core/layout/layout.hpp"

namespace corvel_core::nest {

struct CutBands {
  double above_mm = 0;
  double below_mm = 0;
};

struct CutterRoom {
  const cutter::caps::CutterCaps& caps;
  std::optional<double> tile_mm;  // the filter setting; absent when not set
  double page_gap_mm = 0;         // the filter setting
};

struct CutRoom {
  double above_mm = 0;
  double below_mm = 0;
  double side_mm = 0;              // at the left and at the right, each
  std::optional<double> page_mm;   // paged cutters only
  double page_gap_mm = 0;
  bool operator==(const CutRoom&) const = default;
};

CutRoom cut_room(const config::PrinterConfig& printer, const std::optional<cutter::config::CutterConfig>& cutter);
CutRoom cut_room(CutBands bands, const std::optional<CutterRoom>& cutter);
double cut_reach_mm(const layout::Marks& marks, const cutter::caps::CutterCaps* caps);

// Fails with one message: a cut reaching so far out that no film is left across the sheet, a
// nester's (a piece too wide, an artwork that cannot be loaded), a piece longer than a page of
// a paged cutter, or the layout check's.
layout::Layout auto_layout_for(std::string name, std::vector<layout::JobItem> items,
                               const config::PrinterConfig& printer,
                               const std::optional<cutter::config::CutterConfig>& cutter, const layout::Marks& marks,
                               bool rotate, bool shape);
// The same with the printer's bands given (used when there is no cutter and the marks cut).
layout::Layout auto_layout_for(std::string name, std::vector<layout::JobItem> items,
                               const config::PrinterConfig& printer, const std::optional<CutterRoom>& cutter,
                               CutBands bands, const layout::Marks& marks, bool rotate, bool shape);

}  // namespace corvel_core::nest
