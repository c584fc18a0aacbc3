#include "core/view/view.hpp"

#include <algorithm>
#include <cmath>

#include "core/prn/reader.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::view {

using vask_base::saturating_cast;

namespace {

// The output of width x height pixels plus any table of `bytes_per_column` per output column.
void check_size(uint64_t width, uint64_t height, uint64_t bytes_per_pixel, uint64_t bytes_per_column = 0) {
  // Width is below 2^64 and the other factors below 2^33: no more than 2^98 in 128 bits.
  const unsigned __int128 w = width;
  const unsigned __int128 bytes = w * height * bytes_per_pixel + w * bytes_per_column;
  if (bytes > kMaxViewBytes) throw vask_base::Error(fmt::format("a view of {} x {} pixels is too large", width, height));
}

uint64_t ceil_div(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

}  // namespace

Scale scale_for(const prn::PrnHeader& h, uint32_t max_side_px) {
  // In integers: the same steps in doubles put 98,000 lines at 2000 pixels into blocks of 50
  // rows instead of 49, and rounded some exact halves of the row factor down.
  using u128 = unsigned __int128;
  // The reader refuses zero resolutions; a header made elsewhere with one gets square pixels.
  const bool square = !h.xdpi || !h.ydpi;
  const u128 xdpi = square ? 1 : h.xdpi, ydpi = square ? 1 : h.ydpi;
  const u128 m = std::max(max_side_px, 1u);
  // The longer side in columns over the longest side allowed, rounded up; at least 1.
  const u128 across = (u128{h.width} + m - 1) / m;
  const u128 along = (u128{h.lines} * xdpi + ydpi * m - 1) / (ydpi * m);
  const u128 fx = std::max<u128>(std::max(across, along), 1);
  // ydpi / xdpi × fx, halves away from zero.
  const u128 fy = std::max<u128>((2 * ydpi * fx + xdpi) / (2 * xdpi), 1);
  constexpr u128 kMax = UINT64_MAX;
  Scale out;
  out.fx = static_cast<uint64_t>(std::min(fx, kMax));
  out.fy = static_cast<uint64_t>(std::min(fy, kMax));
  out.width = ceil_div(h.width, out.fx);
  out.height = ceil_div(h.lines, out.fy);
  return out;
}

Rendered render(const std::filesystem::path& path, std::span<const config::ChannelDef> defs, const ViewOptions& opt) {
  prn::PrnReader reader = prn::open_file(path);
  const prn::PrnHeader& h = reader.header();
  if (defs.size() != h.channels)
    throw vask_base::Error(
        fmt::format("file has {} channels but {} channel definitions were given", h.channels, defs.size()));
  const Scale sc = scale_for(h, opt.max_side_px);
  const size_t nc = h.channels;
  check_size(sc.width, sc.height, 3 + nc);
  const uint32_t W = static_cast<uint32_t>(sc.width);
  const uint32_t H = static_cast<uint32_t>(sc.height);

  Rendered out;
  out.header = h;
  out.composite = {W, H, std::vector<uint8_t>(size_t{W} * H * 3)};
  out.channels.assign(nc, GrayImage{W, H, std::vector<uint8_t>(size_t{W} * H, 255)});

  // Colours in 0..1; the first white channel lightens, every other non-white one darkens.
  std::vector<std::array<float, 3>> ink(nc);
  ptrdiff_t white = -1;
  std::vector<size_t> darkening;
  for (size_t c = 0; c < nc; ++c) {
    const auto rgb = defs[c].rgb();
    for (int k = 0; k < 3; ++k) ink[c][k] = static_cast<float>(rgb[k]) / 255.0f;
    if (defs[c].ink == config::InkKind::White) {
      if (white < 0) white = static_cast<ptrdiff_t>(c);
    } else {
      darkening.push_back(c);
    }
  }
  std::array<float, 3> background;
  for (int k = 0; k < 3; ++k) background[k] = static_cast<float>(opt.background[k]) / 255.0f;

  // Sums in double: a float sum of 25 weights of 0.8 already averages below 0.8f.
  std::vector<double> acc(nc * W, 0.0);
  std::vector<float> cover(nc * W, 0.0f);
  auto emit_row = [&](uint64_t oy, uint64_t rows_in_block) {
    for (size_t c = 0; c < nc; ++c)
      for (uint32_t ox = 0; ox < W; ++ox) {
        const uint64_t cols = std::min<uint64_t>(sc.fx, h.width - ox * sc.fx);
        const float k =
            std::min(static_cast<float>(acc[c * W + ox] / static_cast<double>(cols * rows_in_block)), 1.0f);
        cover[c * W + ox] = k;
        const uint32_t col = opt.mirror ? W - 1 - ox : ox;
        out.channels[c].pixels[oy * W + col] =
            static_cast<uint8_t>(255 - std::min<uint32_t>(saturating_cast<uint32_t>(std::floor(k * 255.0f)), 255));
      }
    for (uint32_t ox = 0; ox < W; ++ox) {
      std::array<float, 3> px = background;
      if (white >= 0) {
        const float w = cover[static_cast<size_t>(white) * W + ox];
        for (int k = 0; k < 3; ++k) px[k] = px[k] * (1 - w) + ink[white][k] * w;
      }
      for (size_t c : darkening) {
        const float k = cover[c * W + ox];
        for (int j = 0; j < 3; ++j) px[j] = px[j] * (1 - k * (1 - ink[c][j]));
      }
      const uint32_t col = opt.mirror ? W - 1 - ox : ox;
      for (int j = 0; j < 3; ++j)
        out.composite.pixels[(oy * W + col) * 3 + j] =
            saturating_cast<uint8_t>(std::round(std::clamp(px[j], 0.0f, 1.0f) * 255.0f));
    }
    std::fill(acc.begin(), acc.end(), 0.0);
  };

  if (reader.line_bytes() == 0) {
    // No pixel data (no channels, or rows of no pixels): nothing to read, nothing inked.
    for (uint64_t oy = 0; oy < H; ++oy) emit_row(oy, std::min(sc.fy, h.lines - oy * sc.fy));
    return out;
  }

  std::vector<uint8_t> line(reader.line_bytes());
  const size_t bpr = h.bytes_per_row;
  for (uint64_t t = 0; reader.read_line(line); ++t) {
    for (size_t c = 0; c < nc; ++c) {
      const uint8_t* row = line.data() + c * bpr;
      double* a = acc.data() + c * W;
      for (size_t b = 0; b < bpr; ++b) {
        const uint8_t byte = row[b];
        if (byte == 0) continue;
        for (size_t j = 0; j < 4; ++j) {
          const size_t x = 4 * b + j;
          if (x >= h.width) break;
          const uint8_t level = (byte >> (6 - 2 * j)) & 3;
          if (level) a[x / sc.fx] += opt.level_weights[level - 1];
        }
      }
    }
    if ((t + 1) % sc.fy == 0 || t + 1 == h.lines) {
      const uint64_t rows_in_block = (t + 1) % sc.fy == 0 ? sc.fy : (t + 1) % sc.fy;
      emit_row(t / sc.fy, rows_in_block);
    }
  }
  return out;
}

GrayImage crop_levels(const std::filesystem::path& path, uint32_t channel, uint32_t x, uint32_t y, uint32_t w,
                      uint32_t h) {
  prn::PrnReader reader = prn::open_file(path);
  const prn::PrnHeader& hd = reader.header();
  if (channel >= hd.channels) throw vask_base::Error(fmt::format("no channel {}", channel));
  const uint64_t x_end = std::min<uint64_t>(hd.width, uint64_t{x} + w);
  const uint64_t y_end = std::min<uint64_t>(hd.lines, uint64_t{y} + h);
  if (x_end <= x || y_end <= y) throw vask_base::Error("crop is outside the file");
  const uint64_t cw = x_end - x, ch = y_end - y;
  // Width times ydpi, then divided: a ratio rounded first can put an exact half just below it.
  const double stretched = (hd.xdpi && hd.ydpi) ? static_cast<double>(cw) * hd.ydpi / hd.xdpi : static_cast<double>(cw);
  const uint64_t out_w = std::max<uint64_t>(saturating_cast<uint64_t>(std::round(stretched)), 1);
  // The picture plus the column map behind it: a ratio far from 1 stretches a small crop wide.
  check_size(out_w, ch, 1, sizeof(uint32_t));

  // Output column j shows the source column under its centre.
  std::vector<uint32_t> src(out_w);
  for (uint64_t j = 0; j < out_w; ++j)
    src[j] = static_cast<uint32_t>(x + std::min((2 * j + 1) * cw / (2 * out_w), cw - 1));
  GrayImage out{static_cast<uint32_t>(out_w), static_cast<uint32_t>(ch), std::vector<uint8_t>(out_w * ch)};
  std::vector<uint8_t> line(reader.line_bytes());
  const uint8_t* row = line.data() + size_t{channel} * hd.bytes_per_row;
  for (uint64_t t = 0; t < y_end && reader.read_line(line); ++t) {
    if (t < y) continue;
    uint8_t* o = out.pixels.data() + (t - y) * out_w;
    for (uint64_t j = 0; j < out_w; ++j) o[j] = static_cast<uint8_t>(255 - 85 * prn::level_at(row, src[j]));
  }
  return out;
}

std::vector<config::ChannelDef> default_channels(uint32_t n) {
  static const config::InkKind kFirst[] = {config::InkKind::Cyan, config::InkKind::Magenta, config::InkKind::Yellow,
                                           config::InkKind::Black};
  std::vector<config::ChannelDef> out;
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    config::ChannelDef d;
    d.name = fmt::format("ch{}", i);
    d.ink = i < 4 ? kFirst[i] : config::InkKind::White;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace corvel_core::view
