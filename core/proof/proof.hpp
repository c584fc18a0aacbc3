// core/proof/proof.hpp: how a sheet will look once printed and transferred.
//
//   ProofOptions   the resolution asked for, the most pixels along the longer side, the
//                  garment colour, and whether to show white coverage instead of colours
//   ProofImage     8-bit RGB, rows top to bottom
//   proof_resolution   the resolution a proof of a sheet is drawn at
//   proof_layout   the whole layout as one RGB image: every piece prepared as the RIP
//                  prepares it (at twice the proof's resolution), converted back to display
//                  colours over the garment, with the crop marks and label drawn at the
//                  proof's own scale
//
// No screening, no PRN. Rows of each piece run on the shared pool; the image does not depend
// on the pool's size. Nothing is kept between proofs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/layout/layout.hpp"
#include "core/pipeline/engine.hpp"

namespace corvel_core::proof {

struct ProofOptions {
  double dpi = 150;
  uint32_t max_side_px = 4000;
  std::array<uint8_t, 3> background{255, 255, 255};
  bool white_mask = false;
};

struct ProofImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel
  const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(size_t{y} * width + x) * 3]; }
};

// The most bytes a proof image may take.
inline constexpr uint64_t kImageBudgetBytes = uint64_t{1} << 30;

double proof_resolution(const layout::Layout& layout, const ProofOptions& options);

// Errors: the artwork's loading or preparation (as they come), "the printer's cutter couldn't
// be read: …", the overlay's, and an image beyond kImageBudgetBytes.
ProofImage proof_layout(const pipeline::Engine& engine, const layout::Layout& layout, const ProofOptions& options);

}  // namespace corvel_core::proof
