// core/white/white.hpp: shaping where the white underbase prints.
//
//   BitMask            a 1-bit mask, 64 pixels to a word: pixel (x, y) is bit x mod 64 (from
//                      the least significant) of word y × words_per_row + x / 64; bits past
//                      the width stay 0. A set bit prints white. A value: operations return
//                      a new mask. A mask made in rows may hold only a ring of `held` rows,
//                      row y at y mod held (line(y)); a whole mask holds every row.
//   remove_background  makes the key colour of RGBA artwork transparent: everywhere (global)
//                      or where it reaches the image's edge through key-coloured pixels
//                      (flood). A pixel matches when its alpha is not 0 and its RGB distance
//                      to the key is at most the tolerance (32-bit floats). Only alpha changes.
//   choke              erodes a mask by an ellipse of radii rx (columns) and ry (rows): a set
//                      pixel stays only when no unset pixel, and no edge of the mask, lies
//                      within the ellipse around it
//   RowChoke           the same choke made in place top to bottom while the mask's rows are
//                      still being filled: advance(n), rows [0, n) being final, chokes every
//                      row whose ellipse lies within them and returns the rows choked so far.
//                      In a ring, the rows it has not choked yet must still be held: it reads
//                      them and up to reach() rows below them
//
// Both use the shared pool (the global removal by independent pieces of the buffer, the choke
// by bands of 64 output rows); their results do not depend on the pool's size. The flood
// removal and RowChoke run on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/config/white.hpp"

namespace corvel_core::white {

struct BitMask {
  std::vector<uint64_t> words;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t words_per_row = 0;
  uint32_t held = 0;  // rows in `words`: height (or 0, the same), or a ring's

  BitMask() = default;
  // All clear; `held` rows kept (0 or past the height: all of them).
  BitMask(uint32_t width, uint32_t height, uint32_t held = 0);

  // Where row y lies in `words`, in rows.
  size_t line(uint32_t y) const { return y < held || held == 0 ? y : y % held; }
  bool get(uint32_t x, uint32_t y) const {
    return (words[line(y) * words_per_row + x / 64] >> (x % 64)) & 1;
  }
  void set(uint32_t x, uint32_t y, bool on) {
    uint64_t& w = words[line(y) * words_per_row + x / 64];
    const uint64_t bit = uint64_t{1} << (x % 64);
    w = on ? (w | bit) : (w & ~bit);
  }

  bool operator==(const BitMask&) const = default;
};

// Throws vask_base::Error when the buffer holds some but fewer than width × height pixels and
// the mode needs them (flood); an empty buffer is left as it is. Global removal takes the
// buffer's whole pixels as they come.
void remove_background(std::span<uint8_t> rgba, uint32_t width, uint32_t height, config::BackgroundRemoval mode,
                       std::array<uint8_t, 3> key, float tolerance);

BitMask choke(BitMask mask, double rx, double ry);  // a mask moved in is choked in place

class RowChoke {
 public:
  RowChoke(BitMask& mask, double rx, double ry);  // the mask outlives it; its size stays
  ~RowChoke();
  RowChoke(const RowChoke&) = delete;
  RowChoke& operator=(const RowChoke&) = delete;
  uint32_t advance(uint32_t filled);
  uint32_t choked() const { return choked_; }
  // Rows past the choked ones a band of it reads.
  uint32_t reach() const;

 private:
  struct State;
  BitMask& mask_;
  std::unique_ptr<State> state_;
  uint32_t choked_ = 0;
};

}  // namespace corvel_core::white
