// core/input/rows.hpp: an item's artwork whose rows are decoded as they are needed, so that
// the rows at the top can be prepared and printed while the rest are still being decoded.
//
//   ArtworkRows     the page (size, profile, density, warnings and its whole pixel buffer)
//                   of which rows [0, ready()) hold their pixels; decode_to(n) writes the
//                   rows before n, in order. A PNG that the direct read takes (8- or 16-bit
//                   grey, grey + alpha, RGB or RGBA, not interlaced, no colour-key tRNS) has its
//                   header read when opened and its image data read from the file, inflated
//                   and unfiltered as the rows are asked for; every other page is decoded
//                   whole when opened (ready() = height).
//   load_item_reduced   a page reduced to fit a size, read in rows where it can be
//   load_item_rows  load_item_printed's page, opened this way; with `held`, a page read from
//                   its file keeps only a ring of the rows `held` asks for (held(): row y at
//                   y mod held() of the buffer), so its whole image is never held and only
//                   the ring counts against the decode budget
//
// The pixels are the ones load_item_printed gives, byte for byte. A fault in the image data
// is only found when its rows are reached: decode_to then loads the page whole with
// load_item_printed and throws its error, or, if that reads the file, takes the rest of the
// rows from it. The pixel buffer may be moved out of art() (a vector's buffer moves with it):
// decode_to goes on writing the same buffer, which holds at least width × height × channels()
// bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/input/artwork.hpp"
#include "core/input/printed.hpp"

namespace corvel_core::input {

class ArtworkRows {
 public:
  explicit ArtworkRows(Artwork whole);  // every row ready
  ArtworkRows(ArtworkRows&&) noexcept;
  ArtworkRows& operator=(ArtworkRows&&) noexcept;
  ~ArtworkRows();

  Artwork& art() { return art_; }
  const Artwork& art() const { return art_; }
  uint32_t ready() const { return ready_; }
  // Rows the pixel buffer holds: the height, or the ring's.
  uint32_t held() const { return held_; }
  bool whole() const { return ready_ == art_.height; }
  // Rows up to min(rows, height); not to be called from two threads at once. Throws what
  // load_item_printed throws for a page found damaged.
  void decode_to(uint32_t rows);

  struct Lazy;  // the PNG read's state between calls
  ArtworkRows(Artwork art, std::unique_ptr<Lazy> lazy);

 private:
  Artwork art_;
  uint32_t ready_ = 0;
  uint32_t held_ = 0;
  std::unique_ptr<Lazy> lazy_;
};

// The rows to hold at once of a page of the size given (0, or its height or more: all).
using RowsHeld = std::function<uint32_t(uint32_t width, uint32_t height)>;

ArtworkRows load_item_rows(const layout::JobItem& item, bool cutting, double dpi, const WarnLog& log = {},
                           const RowsHeld& held = {});

// Whether load_item_rows opens the item's page in rows (a PNG or TIFF that the direct reads
// take, upright as stored, uncropped and printed as it is), where a ring of its rows is enough.
// Reads the file's header only.
bool reads_in_rows(const layout::JobItem& item, bool cutting);

// load_item_printed(...).downscaled(max_width, max_height), byte for byte, a page read in rows
// reduced as its rows come (a few held at a time), so that a preview of a page of any length
// never holds it whole.
Artwork load_item_reduced(const layout::JobItem& item, bool cutting, double dpi, uint32_t max_width,
                          uint32_t max_height, const WarnLog& log = {});

}  // namespace corvel_core::input
