// core/nest/nester.hpp: placing the copies of job items on a strip of film.
//
//   NestArea     what a nester fills: usable width, gap between pieces, the y the strip
//                starts at, and whether pieces may be turned at all.
//   Nester       the one-operation interface of a nesting strategy (`nest`).
//   RectNester   every piece as its bounding rectangle, packed with maximal free rectangles:
//                four orders of the pieces times three placement rules, shortest packing kept.
//   along_mm     a placed copy's extent along the film.
//   entries      each item's index repeated `copies` times (0 copies count as 1).
//
// Lengths are millimetres; x runs across the strip, y along it. The result holds one
// placement for every copy of every item, in the order they were placed. Nesters hold no
// state that changes: one instance may serve any number of calls and threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/layout/layout.hpp"

namespace corvel_core::nest {

using layout::JobItem;
using layout::Placement;
using layout::Rotation;

struct NestArea {
  double width_mm = 0;
  double gap_mm = 0;
  double start_y_mm = 0;  // added to every y of the result
  bool rotate = true;     // false: no piece is turned, whatever the item allows
};

class Nester {
 public:
  virtual ~Nester() = default;
  // Fails (one message) when a piece fits the width in no allowed orientation, or, for the
  // shape nester, when an artwork cannot be loaded. The items are not changed.
  virtual std::vector<Placement> nest(std::span<const JobItem> items, const NestArea& area) const = 0;
};

class RectNester final : public Nester {
 public:
  // Only 0° and 90° come out; a turned piece lies height_mm across and width_mm along.
  std::vector<Placement> nest(std::span<const JobItem> items, const NestArea& area) const override;
};

// Lengths within this of each other are equal in every nesting comparison.
inline constexpr double kNestTolMm = 1e-9;

inline double along_mm(const JobItem& item, Rotation r) { return r.swaps_sides() ? item.width_mm : item.height_mm; }

// The largest (y + extent − start_y) over the placements, at least 0.
double nested_height(std::span<const JobItem> items, std::span<const Placement> placements, double start_y_mm);

std::vector<size_t> entries(std::span<const JobItem> items);

}  // namespace corvel_core::nest
