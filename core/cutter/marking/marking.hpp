// core/cutter/marking/marking.hpp: registration marks and QR codes laid out on one sheet.
//
//   PageWindow   the longest page a cutter cuts in one go (absent: no limit), the film it
//                needs between the marks of two pages, and how far its knife's path runs
//                outside the cut line (CutterCaps::blade_outset_mm).
//   cut_reach_mm how far the cut runs outside the pieces' rectangles: the layout's cut offset
//                and the blade's outset. The marks, codes and rooms are measured from there, so
//                the cut stays clear of every mark and code and inside the sheet.
//   Box          a rectangle by its minimum and maximum corners, mm.
//   IndexRange   a half-open run of indices.
//   MarkedPage   one cut page: its mark 1, code text, QR code, pieces' box, stretch along the
//                feed and its own marks.
//   Marking      every mark of the sheet, the pages, the page of each placement, and the
//                per-page, mirrored and system flags; codes() the placed QR codes.
//   QrMatrix     a QR symbol's modules without quiet zone, row after row from the top.
//   qr_matrix    the smallest standard QR symbol of a text at a correction level; results
//                are kept in a small shared cache (the desktop lays marks out every frame).
//   placed_box   the footprint of one placement; pieces_box the bounding box of some.
//   page_spans   per-page stretches along the feed for marks printed page by page.
//   points_qr    the four-points-and-QR-code layout (called by registration::lay_out).
//
// Millimetres on the sheet; above is towards the lead edge (smaller y). Everything here but
// the cache is a pure function of its arguments and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cutter/marking/code_mark.hpp"
#include "core/cutter/plan/plan.hpp"
#include "core/cutter/registration/registration.hpp"
#include "core/layout/layout.hpp"

namespace corvel_core::cutter::marking {

inline constexpr size_t kNoPage = static_cast<size_t>(-1);

struct PageWindow {
  std::optional<double> length_mm;
  double gap_mm = 0;
  double blade_mm = 0;
  bool operator==(const PageWindow&) const = default;
};

double cut_reach_mm(const layout::Layout& layout, const PageWindow& window);

struct Box {
  plan::Point min;
  plan::Point max;
  bool operator==(const Box&) const = default;
};

struct IndexRange {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const IndexRange&) const = default;
};

struct MarkedPage {
  std::optional<size_t> mark_one;  // index into Marking::marks
  std::optional<std::string> code_text;
  std::optional<CodeMark> code;
  Box pieces;
  std::pair<double, double> along;  // start, end along the feed
  IndexRange marks;                 // into Marking::marks
  bool operator==(const MarkedPage&) const = default;
};

struct Marking {
  std::vector<plan::Mark> marks;
  std::vector<MarkedPage> pages;
  std::vector<size_t> page_of;  // per placement
  bool per_page = false;
  bool mirrored = false;
  registration::MarkSystem system = registration::MarkSystem::None;

  std::vector<CodeMark> codes() const;
  bool operator==(const Marking&) const = default;
};

struct QrMatrix {
  uint32_t width = 0;            // modules a side
  std::vector<uint8_t> modules;  // width × width, non-zero for dark
  bool dark(uint32_t x, uint32_t y) const { return modules[static_cast<size_t>(y) * width + x] != 0; }
};

// Fails with "making the QR code for \"payload\": …" and the encoder's reason when the text
// doesn't fit a version-40 symbol at that level.
std::shared_ptr<const QrMatrix> qr_matrix(std::string_view payload, registration::Ecc ecc);

// The placement's footprint on the sheet (rotation 90 and 270 exchange width and height).
// Fails with "placement refers to missing item {}".
Box placed_box(const layout::Layout& layout, size_t placement);

// None when no index is given.
std::optional<Box> pieces_box(const layout::Layout& layout, std::span<const size_t> placements);

// Sorts the spans, joins those closer than the rooms of two pages and the gap, and pages
// them with the cutter's page length; fails when a joined stretch doesn't fit one page
// ("the pieces from {} mm run {} mm with no room between them for page marks: …").
std::vector<std::pair<double, double>> page_spans(std::span<const std::pair<double, double>> spans, double length_mm,
                                                  double top_mm, double bottom_mm, double gap_mm);

Marking points_qr(const registration::Registration::PointsQr& reg, const layout::Layout& layout,
                  const PageWindow& window, bool mirrored, const std::optional<std::string>& code);

}  // namespace corvel_core::cutter::marking
