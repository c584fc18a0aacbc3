// core/nest/shape.hpp: nesting by printed shape on coarse occupancy grids.
//
//   Mask          cells of 0.5 mm, one byte each (0 free, 1 occupied), row by row from the top.
//     rotated        turned clockwise by a quarter-turn rotation (y grows down the film)
//     tops           per column, the first occupied row
//     grown_bottoms  the bottom profile widened by a disc of g cells: width + 2g entries
//   mask_of       an item's mask from its artwork's alpha.
//   ShapeNester   drops the pieces into a skyline of the strip, two orders of the pieces;
//                 keeps the rectangle nester's result unless the shapes nest shorter.
//
// Every position the shape nester returns is a multiple of 0.5 mm; any of the four rotations
// may come out. Where the shapes cannot be laid at all (a mask rounded up past the grid's
// width) the rectangle result is returned, never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/nest/nester.hpp"

namespace corvel_core::nest {

inline constexpr double kMaskCellMm = 0.5;
// Vector artwork is rasterised for masks at no more than 8 pixels a millimetre.
inline constexpr double kMaxMaskDpi = 203.2;

struct Mask {
  std::vector<uint8_t> cells;
  uint32_t width = 0;
  uint32_t height = 0;

  uint8_t at(uint32_t x, uint32_t y) const { return cells[static_cast<size_t>(y) * width + x]; }
  Mask rotated(Rotation r) const;
  std::vector<std::optional<uint32_t>> tops() const;
  std::vector<std::optional<uint32_t>> grown_bottoms(uint32_t g) const;
  bool operator==(const Mask&) const = default;
};

// The item's mask: max(1, ⌈2·width_mm⌉) × max(1, ⌈2·height_mm⌉) cells, a cell occupied where
// any pixel of the loaded (and cropped) page mapped onto it has a non-zero alpha. An artwork
// with no such pixel gives a wholly occupied mask: it still takes its rectangle on the film.
// Loading errors pass through unchanged.
Mask mask_of(const JobItem& item, double dpi);

class ShapeNester final : public Nester {
 public:
  explicit ShapeNester(double vector_dpi) : vector_dpi_(vector_dpi) {}
  std::vector<Placement> nest(std::span<const JobItem> items, const NestArea& area) const override;

 private:
  double vector_dpi_;
};

}  // namespace corvel_core::nest
