// The shape nester: masks from artwork alpha, rotations, and the skyline drop.
//
// [SECTION] Mask
// [SECTION] Masks from artwork
// [SECTION] Skyline drop
// [SECTION] ShapeNester::nest
#include "core/nest/shape.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/cutter/total_order.hpp"
#include "core/input/artwork.hpp"
#include "core/input/rows.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::nest {

// [SECTION] Mask

Mask Mask::rotated(Rotation r) const {
  const uint32_t w0 = width, h0 = height;
  Mask out;
  out.width = r.swaps_sides() ? h0 : w0;
  out.height = r.swaps_sides() ? w0 : h0;
  out.cells.resize(cells.size());
  for (uint32_t y = 0; y < out.height; ++y)
    for (uint32_t x = 0; x < out.width; ++x) {
      uint32_t sx = x, sy = y;
      switch (r.quarter_turns()) {
        case 1: sx = y, sy = h0 - 1 - x; break;
        case 2: sx = w0 - 1 - x, sy = h0 - 1 - y; break;
        case 3: sx = w0 - 1 - y, sy = x; break;
        default: break;
      }
      out.cells[static_cast<size_t>(y) * out.width + x] = at(sx, sy);
    }
  return out;
}

std::vector<std::optional<uint32_t>> Mask::tops() const {
  std::vector<std::optional<uint32_t>> out(width);
  for (uint32_t x = 0; x < width; ++x)
    for (uint32_t y = 0; y < height; ++y)
      if (at(x, y)) {
        out[x] = y;
        break;
      }
  return out;
}

std::vector<std::optional<uint32_t>> Mask::grown_bottoms(uint32_t g) const {
  std::vector<std::optional<uint32_t>> out(static_cast<size_t>(width) + 2 * static_cast<size_t>(g));
  const int64_t gi = g;
  for (uint32_t j = 0; j < width; ++j) {
    std::optional<uint32_t> bottom;
    for (uint32_t y = height; y-- > 0;)
      if (at(j, y)) {
        bottom = y + 1;
        break;
      }
    if (!bottom) continue;
    for (int64_t dx = -gi; dx <= gi; ++dx) {
      const auto reach = static_cast<uint32_t>(std::floor(std::sqrt(static_cast<double>(std::max<int64_t>(gi * gi - dx * dx, 0)))));
      auto& e = out[static_cast<size_t>(j + gi + dx)];
      e = std::max(e.value_or(0), *bottom + reach);
    }
  }
  return out;
}

// [SECTION] Masks from artwork

Mask mask_of(const JobItem& item, double dpi) {
  // An uncropped PNG is read in a ring of rows, its pixels never held whole (a gang sheet's
  // may be past what a decode may take); any other page is loaded whole.
  constexpr uint32_t kHeld = 64;
  std::optional<input::ArtworkRows> read;
  if (!item.crop && input::ext(item.source) == "png") {
    read.emplace(input::load_item_rows(item, false, std::min(dpi, kMaxMaskDpi), {},
                                       [](uint32_t, uint32_t) { return kHeld; }));
  } else {
    input::Artwork whole = input::load_page(item.source, item.page.value_or(0), std::min(dpi, kMaxMaskDpi));
    if (item.crop)
      whole = std::move(whole).cropped({(*item.crop)[0], (*item.crop)[1], (*item.crop)[2], (*item.crop)[3]});
    read.emplace(std::move(whole));
  }
  input::ArtworkRows& page = *read;
  const input::Artwork& art = page.art();

  Mask m;
  m.width = std::max<uint32_t>(1, vask_base::saturating_cast<uint32_t>(std::ceil(item.width_mm / kMaskCellMm)));
  m.height = std::max<uint32_t>(1, vask_base::saturating_cast<uint32_t>(std::ceil(item.height_mm / kMaskCellMm)));
  m.cells.assign(static_cast<size_t>(m.width) * m.height, 0);

  // Each pixel marks the cell it starts in. A page with fewer pixels than the mask has cells
  // along that axis instead marks every cell the pixel covers, or the mask would be full of
  // holes that other pieces could nest into.
  struct Span {
    uint32_t first, last;
  };
  auto spans = [](uint64_t pixels, uint64_t cells) {
    std::vector<Span> out(pixels);
    for (uint64_t p = 0; p < pixels; ++p) {
      const uint64_t first = std::min(p * cells / pixels, cells - 1);
      uint64_t last = first;
      if (pixels < cells) last = std::max(first, std::min(((p + 1) * cells + pixels - 1) / pixels, cells) - 1);
      out[p] = {static_cast<uint32_t>(first), static_cast<uint32_t>(last)};
    }
    return out;
  };
  const size_t ch = art.channels();
  const uint64_t iw = art.width, ih = art.height;
  const std::vector<Span> cols = spans(iw, m.width), rows = spans(ih, m.height);
  bool any = false;
  for (uint64_t py = 0; py < ih; ++py) {
    if (py % kHeld == 0) page.decode_to(static_cast<uint32_t>(py + kHeld));
    const uint8_t* row = art.pixels.data() + (py % page.held()) * iw * ch;
    for (uint64_t px = 0; px < iw; ++px) {
      if (row[px * ch + ch - 1] == 0) continue;
      any = true;
      for (uint32_t cy = rows[py].first; cy <= rows[py].last; ++cy) {
        uint8_t* cells = m.cells.data() + static_cast<size_t>(cy) * m.width;
        std::fill(cells + cols[px].first, cells + cols[px].last + 1, uint8_t{1});
      }
    }
  }
  // A wholly transparent artwork would constrain nothing and pile up at the strip's origin.
  if (!any) std::fill(m.cells.begin(), m.cells.end(), uint8_t{1});
  return m;
}

namespace {

// [SECTION] Skyline drop

constexpr int64_t kNone = std::numeric_limits<int64_t>::min() / 4;

struct Candidate {
  Rotation rotation;
  int64_t width = 0, height = 0;
  std::vector<std::pair<int64_t, int64_t>> tops;  // (column, top) of the columns that have one
  std::vector<int64_t> bottoms;                   // grown bottoms, kNone where absent
};

std::vector<Candidate> candidates_of(const Mask& mask, bool turn, uint32_t g, int64_t cols) {
  std::vector<Candidate> out;
  for (unsigned q = 0; q < (turn ? 4u : 1u); ++q) {
    const Rotation r = Rotation::quarters(q);
    const Mask m = mask.rotated(r);
    if (static_cast<int64_t>(m.width) > cols) continue;
    Candidate c{r, m.width, m.height, {}, {}};
    const auto tops = m.tops();
    for (size_t x = 0; x < tops.size(); ++x)
      if (tops[x]) c.tops.emplace_back(static_cast<int64_t>(x), *tops[x]);
    for (const auto& b : m.grown_bottoms(g)) c.bottoms.push_back(b ? static_cast<int64_t>(*b) : kNone);
    out.push_back(std::move(c));
  }
  return out;
}

struct Pass {
  std::vector<Placement> placements;
  double height = 0;
};

// nullopt when an item has no candidate.
std::optional<Pass> drop_all(std::span<const JobItem> items, const std::vector<std::vector<Candidate>>& cands,
                             std::span<const size_t> order, int64_t cols, int64_t g, double start_y) {
  std::vector<int64_t> sky(static_cast<size_t>(cols + 2 * g), 0);
  Pass pass;
  for (size_t item : order) {
    const auto& cs = cands[item];
    if (cs.empty()) return std::nullopt;
    struct Key {
      int64_t bottom, y, x;
      bool operator<(const Key& o) const {
        return bottom != o.bottom ? bottom < o.bottom : y != o.y ? y < o.y : x < o.x;
      }
    };
    std::optional<Key> best;
    const Candidate* best_c = nullptr;
    for (const Candidate& c : cs) {
      for (int64_t x = 0; x + c.width <= cols; ++x) {
        const int64_t* s = sky.data() + g + x;
        int64_t y = 0;
        // Past this y the key cannot beat the best so far.
        const int64_t limit = best ? best->bottom - c.height : std::numeric_limits<int64_t>::max();
        bool beaten = false;
        for (const auto& [col, top] : c.tops) {
          y = std::max(y, s[col] - top);
          if (y > limit) {
            beaten = true;
            break;
          }
        }
        if (beaten) continue;
        const Key k{y + c.height, y, x};
        if (!best || k < *best) {
          best = k;
          best_c = &c;
        }
      }
    }
    const Candidate& c = *best_c;
    for (size_t k = 0; k < c.bottoms.size(); ++k)
      if (c.bottoms[k] != kNone) {
        int64_t& s = sky[static_cast<size_t>(best->x) + k];
        s = std::max(s, best->y + c.bottoms[k]);
      }
    Placement p{item, static_cast<double>(best->x) * kMaskCellMm, start_y + static_cast<double>(best->y) * kMaskCellMm,
                c.rotation};
    pass.height = std::max(pass.height, p.y_mm - start_y + along_mm(items[item], p.rotation));
    pass.placements.push_back(p);
  }
  return pass;
}

}  // namespace

// [SECTION] ShapeNester::nest

std::vector<Placement> ShapeNester::nest(std::span<const JobItem> items, const NestArea& area) const {
  std::vector<Placement> rect = RectNester().nest(items, area);
  const double rect_height = nested_height(items, rect, area.start_y_mm);

  const auto cols = vask_base::saturating_cast<int64_t>(std::floor(area.width_mm / kMaskCellMm));
  const auto g = vask_base::saturating_cast<uint32_t>(std::ceil(area.gap_mm / kMaskCellMm));
  std::vector<std::vector<Candidate>> cands;
  cands.reserve(items.size());
  for (const JobItem& it : items)
    cands.push_back(candidates_of(mask_of(it, vector_dpi_), area.rotate && it.allow_rotate, g, cols));

  const std::vector<size_t> listed = entries(items);
  std::optional<Pass> best;
  for (int by_side = 0; by_side < 2; ++by_side) {
    std::vector<size_t> order = listed;
    auto key = [&](size_t i) {
      const JobItem& it = items[i];
      return cutter::total_order_key(by_side ? std::max(it.width_mm, it.height_mm) : it.width_mm * it.height_mm);
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) > key(b); });
    std::optional<Pass> pass = drop_all(items, cands, order, cols, g, area.start_y_mm);
    // A piece whose mask cannot lie in the grid: the rectangles, which did fit, stand.
    if (!pass) return rect;
    if (!best || pass->height < best->height - kNestTolMm) best = std::move(pass);
  }
  if (best->height < rect_height - kNestTolMm) return std::move(best->placements);
  return rect;
}

}  // namespace corvel_core::nest
