#include "core/white/white.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::white {

BitMask::BitMask(uint32_t w, uint32_t h)
    : words(size_t{(w + uint64_t{63}) / 64} * h, 0), width(w), height(h), words_per_row(static_cast<uint32_t>((w + uint64_t{63}) / 64)) {}

// [SECTION] Background removal

namespace {

struct Matcher {
  float key[3];
  float tol2;
  explicit Matcher(std::array<uint8_t, 3> k, float tolerance)
      : key{float(k[0]), float(k[1]), float(k[2])}, tol2(tolerance * tolerance) {}
  bool operator()(const uint8_t* p) const {
    if (p[3] == 0) return false;
    const float dr = float(p[0]) - key[0], dg = float(p[1]) - key[1], db = float(p[2]) - key[2];
    return dr * dr + dg * dg + db * db <= tol2;
  }
};

void flood(std::span<uint8_t> rgba, uint32_t width, uint32_t height, const Matcher& match) {
  const size_t n = size_t{width} * height;
  std::vector<uint8_t> visited(n, 0);
  std::vector<size_t> stack;
  auto visit = [&](size_t i) {
    if (!visited[i] && match(rgba.data() + 4 * i)) {
      visited[i] = 1;
      stack.push_back(i);
    }
  };
  for (uint32_t x = 0; x < width; ++x) {
    visit(x);
    visit(size_t{height - 1} * width + x);
  }
  for (uint32_t y = 0; y < height; ++y) {
    visit(size_t{y} * width);
    visit(size_t{y} * width + width - 1);
  }
  while (!stack.empty()) {
    const size_t i = stack.back();
    stack.pop_back();
    const uint32_t x = static_cast<uint32_t>(i % width), y = static_cast<uint32_t>(i / width);
    if (x > 0) visit(i - 1);
    if (x + 1 < width) visit(i + 1);
    if (y > 0) visit(i - width);
    if (y + 1 < height) visit(i + width);
  }
  for (size_t i = 0; i < n; ++i)
    if (visited[i]) rgba[4 * i + 3] = 0;
}

}  // namespace

void remove_background(std::span<uint8_t> rgba, uint32_t width, uint32_t height, config::BackgroundRemoval mode,
                       std::array<uint8_t, 3> key, float tolerance) {
  const Matcher match(key, tolerance);
  switch (mode) {
    case config::BackgroundRemoval::Off:
      return;
    case config::BackgroundRemoval::Global: {
      const size_t pixels = rgba.size() / 4;
      tbb::parallel_for(tbb::blocked_range<size_t>(0, pixels, size_t{1} << 15), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i)
          if (match(rgba.data() + 4 * i)) rgba[4 * i + 3] = 0;
      });
      return;
    }
    case config::BackgroundRemoval::Flood: {
      if (width == 0 || height == 0) return;
      const unsigned __int128 need = static_cast<unsigned __int128>(width) * height * 4;
      if (need > rgba.size())
        throw vask_base::Error(fmt::format("an RGBA buffer of {} bytes is too short for {} x {} pixels", rgba.size(),
                                           width, height));
      flood(rgba, width, height, match);
      return;
    }
  }
}

// [SECTION] Choke

namespace {

constexpr uint32_t kBandRows = 64;

// One byte per pixel: 0 where unset, else the columns to the nearest unset pixel on the row
// (the row's ends count as unset just outside), saturating at cap.
void run_distances(const BitMask& m, uint32_t y, uint8_t cap, uint8_t* d) {
  const uint64_t* row = m.words.data() + size_t{y} * m.words_per_row;
  uint8_t run = 0;
  for (uint32_t x = 0; x < m.width; ++x) {
    const bool on = (row[x / 64] >> (x % 64)) & 1;
    run = on ? static_cast<uint8_t>(std::min<uint32_t>(run + 1u, cap)) : 0;
    d[x] = run;
  }
  run = 0;
  for (uint32_t x = m.width; x-- > 0;) {
    run = d[x] ? static_cast<uint8_t>(std::min<uint32_t>(run + 1u, cap)) : 0;
    d[x] = std::min(d[x], run);
  }
}

}  // namespace

BitMask choke(const BitMask& in, double rx, double ry) {
  if (rx <= 0 && ry <= 0) return in;
  const uint64_t ky_full = ry > 0 ? vask_base::saturating_cast<uint64_t>(std::floor(ry)) : 0;
  const uint64_t rx_floor = rx > 0 ? vask_base::saturating_cast<uint64_t>(std::floor(rx)) : 0;
  const uint8_t cap = static_cast<uint8_t>(std::min<uint64_t>(rx_floor, 254) + 1);
  const double inf = std::numeric_limits<double>::infinity();
  const double ax = rx > 0 ? 1.0 / (rx * rx) : inf;
  const double ay = ry > 0 ? 1.0 / (ry * ry) : inf;
  // Reaching further than the mask is tall, every row sees the mask's edge within its ellipse.
  if (ky_full > in.height) return BitMask(in.width, in.height);
  const uint32_t ky = static_cast<uint32_t>(ky_full);

  // Per row offset k (index k + ky): the largest run distance that still erodes (F + G ≤ 1;
  // G grows with the distance), or -1 when the offset is ignored (F > 1).
  std::vector<int> erodes_up_to(2 * size_t{ky} + 1, -1);
  for (int64_t k = -int64_t{ky}; k <= int64_t{ky}; ++k) {
    const double f = k == 0 ? 0.0 : ay * (static_cast<double>(k) * static_cast<double>(k));
    if (f > 1) continue;
    int dmax = 0;  // an unset pixel (d = 0) always erodes: F + 0 ≤ 1
    for (int d = 1; d <= cap; ++d)
      if (f + ax * static_cast<double>(d * d) <= 1) dmax = d;
    erodes_up_to[static_cast<size_t>(k + ky)] = dmax;
  }

  BitMask out(in.width, in.height);
  const uint32_t w = in.width, h = in.height;
  const uint32_t bands = (h + kBandRows - 1) / kBandRows;
  tbb::parallel_for(uint32_t{0}, bands, [&](uint32_t band) {
    const uint32_t r0 = band * kBandRows, r1 = std::min(h, r0 + kBandRows);
    const uint32_t in0 = r0 > ky ? r0 - ky : 0;
    const uint32_t in1 = static_cast<uint32_t>(std::min<uint64_t>(h, uint64_t{r1} + ky));
    std::vector<uint8_t> dist(size_t{in1 - in0} * w);
    for (uint32_t y = in0; y < in1; ++y) run_distances(in, y, cap, dist.data() + size_t{y - in0} * w);
    std::vector<uint8_t> keep(w);
    for (uint32_t i = r0; i < r1; ++i) {
      // The pixel's own row must hold it set: offset 0 is never ignored and erodes d = 0.
      bool outside = false;
      std::fill(keep.begin(), keep.end(), 1);
      for (int64_t k = -int64_t{ky}; k <= int64_t{ky} && !outside; ++k) {
        const int dmax = erodes_up_to[static_cast<size_t>(k + ky)];
        if (dmax < 0) continue;
        const int64_t row = int64_t{i} + k;
        if (row < 0 || row >= int64_t{h}) {
          outside = true;  // the mask's edge lies within the ellipse of every pixel of the row
          break;
        }
        const uint8_t* d = dist.data() + size_t(row - in0) * w;
        for (uint32_t x = 0; x < w; ++x) keep[x] &= d[x] > dmax;
      }
      if (outside) continue;
      uint64_t* o = out.words.data() + size_t{i} * out.words_per_row;
      for (uint32_t x = 0; x < w; ++x) o[x / 64] |= uint64_t{keep[x]} << (x % 64);
    }
  });
  return out;
}

}  // namespace corvel_core::white
