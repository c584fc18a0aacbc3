// core/input/orient.cpp: a raster page turned and mirrored the way its file's Orientation
// says it is shown.
#include <algorithm>
#include <cstring>

#include "core/input/internal/decode.hpp"
#include "core/input/internal/scan.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::input::internal {

uint16_t file_orientation(const std::filesystem::path& path) {
  try {
    const FilePages file(path);
    return orientation_in(file);
  } catch (const vask_base::Error&) {
    return 1;  // the page's own read says what is wrong with the file
  }
}

void orient(Artwork& art, uint16_t orientation, Budget& budget) {
  if (orientation < 2 || orientation > 8 || art.width == 0 || art.height == 0) return;
  const size_t ch = art.channels();
  const size_t w = art.width, h = art.height;
  uint8_t* px = art.pixels.data();
  const auto swap_px = [&](size_t a, size_t b) {
    std::swap_ranges(px + a * ch, px + a * ch + ch, px + b * ch);
  };
  switch (orientation) {
    case 2:  // mirrored left to right
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w / 2; ++x) swap_px(y * w + x, y * w + w - 1 - x);
      return;
    case 3:  // upside down
      for (size_t i = 0; i < w * h / 2; ++i) swap_px(i, w * h - 1 - i);
      return;
    case 4:  // mirrored top to bottom
      for (size_t y = 0; y < h / 2; ++y) std::swap_ranges(px + y * w * ch, px + (y + 1) * w * ch, px + (h - 1 - y) * w * ch);
      return;
    default:
      break;
  }
  // 5 to 8: the shown page is the stored one on its side, its width the stored height.
  budget.take("the turned image", pixel_bytes(art.width, art.height, ch));
  std::vector<uint8_t> out(art.pixels.size());
  const size_t W = h, H = w;
  for (size_t y = 0; y < H; ++y) {
    for (size_t x = 0; x < W; ++x) {
      size_t sx = 0, sy = 0;
      switch (orientation) {
        case 5: sx = y, sy = x; break;                  // transposed
        case 6: sx = y, sy = h - 1 - x; break;          // turned a quarter clockwise
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;  // transversed
        default: sx = w - 1 - y, sy = x; break;         // 8: turned a quarter anticlockwise
      }
      std::memcpy(&out[(y * W + x) * ch], px + (sy * w + sx) * ch, ch);
    }
  }
  art.pixels = std::move(out);
  budget.give_back(pixel_bytes(art.width, art.height, ch));
  std::swap(art.width, art.height);
  if (art.dpi) art.dpi = Dpi{art.dpi->y, art.dpi->x};
}

}  // namespace corvel_core::input::internal
