#include "core/prepare/prepare.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_reduce.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/color/builtin.hpp"
#include "core/input/internal/budget.hpp"
#include "core/input/rows.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::prepare {
namespace {

using config::AlphaMode;
using config::PrintMode;

// A mask side stays within what the choke's row and column arithmetic handles.
constexpr uint32_t kMaxMaskSide = 1u << 20;

// Rows a step of a preparation in rows decodes and converts: the first are ready within a
// few milliseconds, and a step is long beside handing it out.
constexpr uint32_t kStepRows = 32;

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

uint8_t scale_byte(float v, uint8_t b) {
  const float s = std::floor(v * static_cast<float>(b) + 0.5f);
  return static_cast<uint8_t>(s > 255.0f ? 255.0f : s);
}

struct RowJob {
  const input::Artwork& art;
  const PrepareOptions& opt;
  const color::RowConvert& convert;
  Prepared& out;
  uint8_t threshold;
  uint8_t highlight;
  float density;

  // `copy` (a row of the source's bytes), when the CMYK plane took over the source's buffer:
  // the row is read from its copy while the plane's row is written in its place.
  void operator()(uint32_t y, uint8_t* copy) const noexcept {
    const config::WhiteSettings& ws = opt.white;
    const size_t w = art.width;
    const size_t ch = art.channels();
    const size_t n_extra = out.extra_count;
    const size_t line = out.line(y);  // the row's place in the planes (and the source)
    const uint8_t* src = copy ? copy : art.pixels.data() + line * w * ch;
    if (copy) std::copy_n(out.cmyk_plane.data() + line * w * 4, w * 4, copy);
    uint8_t* cmyk = out.cmyk_plane.data() + line * w * 4;
    uint8_t* extra = out.extra_planes.data() + line * w * n_extra;
    uint8_t* white = out.white_plane.data() + line * w;
    uint8_t* cover = out.coverage_plane.data() + line * w;
    convert.convert(color::Bytes(src, w * ch), std::span<uint8_t>(cmyk, w * 4));
    const bool keep_white = opt.white_channel && ws.mode != PrintMode::ColorOnly;
    const bool keep_color = ws.mode != PrintMode::WhiteOnly;
    for (size_t x = 0; x < w; ++x) {
      const uint8_t* s = src + x * ch;
      uint8_t* c = cmyk + x * 4;
      uint8_t* e = extra + x * n_extra;
      const uint8_t alpha = s[ch - 1];
      float v;
      if (ws.alpha_mode == AlphaMode::Scaled) {
        v = static_cast<float>(alpha) / 255.0f;
        cover[x] = alpha;
      } else {
        v = (alpha != 0 && alpha >= threshold) ? 1.0f : 0.0f;
        cover[x] = v > 0.0f ? 255 : 0;
      }
      if (v == 0.0f) {
        std::fill_n(c, 4, uint8_t{0});
        std::fill_n(e, n_extra, uint8_t{0});
        white[x] = 0;
        continue;
      }
      float lightness;
      if (art.cmyk) {
        const auto p = color::proof_model(s[0], s[1], s[2], s[3]);
        lightness = 0.2126f * color::unit_to_byte(p[0]) + 0.7152f * color::unit_to_byte(p[1]) +
                    0.0722f * color::unit_to_byte(p[2]);
      } else {
        lightness = 0.2126f * s[0] + 0.7152f * s[1] + 0.0722f * s[2];
      }
      if (!art.cmyk && s[0] >= highlight && s[1] >= highlight && s[2] >= highlight) {
        std::fill_n(c, 4, uint8_t{0});
        std::fill_n(e, n_extra, uint8_t{0});
      } else if (n_extra > 0) {
        std::array<float, 4> f{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
        std::array<float, separate::kMaxInks> amounts{};
        opt.separator.split(f, amounts);
        opt.shaper.apply_extended(f, std::span<const float>(amounts.data(), n_extra), std::span<uint8_t>(c, 4),
                                  std::span<uint8_t>(e, n_extra));
      } else {
        const auto shaped = opt.shaper.apply({c[0], c[1], c[2], c[3]});
        std::copy(shaped.begin(), shaped.end(), c);
      }
      float wamt = 1.0f;
      if (ws.boost_enabled) wamt = clamp01(ws.floor + (lightness / 255.0f) * ws.boost);
      wamt *= density;
      if (ws.black_knockout && lightness / 255.0f <= ws.black_knockout_lightness) {
        wamt = 0.0f;
        if (ws.black_knockout_remove_color) {
          std::fill_n(c, 4, uint8_t{0});
          std::fill_n(e, n_extra, uint8_t{0});
        }
      }
      if (v < 1.0f) {
        for (int i = 0; i < 4; ++i) c[i] = scale_byte(v, c[i]);
        for (size_t i = 0; i < n_extra; ++i) e[i] = scale_byte(v, e[i]);
        wamt *= v;
      }
      white[x] = keep_white ? color::unit_to_byte(wamt * opt.white_limit) : 0;
      if (!keep_color) {
        std::fill_n(c, 4, uint8_t{0});
        std::fill_n(e, n_extra, uint8_t{0});
      }
    }
  }
};

// Bilinear position of a fraction along a side of `size` pixels.
struct Axis {
  size_t i0, i1;
  float f;
};
Axis axis(double t, uint32_t size) noexcept {
  double x = t * size - 0.5;
  const double hi = static_cast<double>(size - 1);
  x = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, hi);
  const size_t i0 = static_cast<size_t>(x);
  return {i0, std::min<size_t>(i0 + 1, size - 1), static_cast<float>(x - static_cast<double>(i0))};
}

// Each mask cell takes the lit share of the white plane at its centre, bilinearly: set from
// one half. Where the four pixels around the centre agree the share is (about) 0 or 1 and
// the cell follows them; only cells on an edge of the white work the share out. A word of 64
// cells whose pixel pairs all agree, the same way, is set or cleared whole: the pairs of a row
// are classed once, and counts along the row tell whether a stretch of them agrees.
class MaskFill {
 public:
  MaskFill(const white::BitMask& mask, const Prepared& p)
      : step_y_(static_cast<double>(p.height) / mask.height), cols_(mask.width) {
    const double step_x = static_cast<double>(p.width) / mask.width;
    for (uint32_t mx = 0; mx < mask.width; ++mx) {
      const double sx = std::clamp((mx + 0.5) * step_x - 0.5, 0.0, static_cast<double>(p.width - 1));
      const size_t x0 = static_cast<size_t>(sx);
      cols_[mx] = {x0, std::min<size_t>(x0 + 1, p.width - 1), sx - static_cast<double>(x0)};
    }
  }

  // The plane's rows read by mask row my: y0 and y1, and the centre's fraction between them.
  struct Rows {
    size_t y0, y1;
    double fy;
  };
  Rows rows_of(uint32_t my, const Prepared& p) const {
    const double sy = std::clamp((my + 0.5) * step_y_ - 0.5, 0.0, static_cast<double>(p.height - 1));
    const size_t y0 = static_cast<size_t>(sy);
    return {y0, std::min<size_t>(y0 + 1, p.height - 1), sy - static_cast<double>(y0)};
  }

  // Mask rows [from, to), on the pool.
  void fill(white::BitMask& mask, const Prepared& p, uint32_t from, uint32_t to) const {
    const size_t pw = p.width;
    // Classing a row's pairs pays where cells outnumber the pixels they are read from.
    const bool by_words = pw <= mask.width;
    tbb::parallel_for(tbb::blocked_range<uint32_t>(from, to), [&](const tbb::blocked_range<uint32_t>& r) {
      // Per pixel column x, of the pair (x, x + 1 or the last) in both rows: how many of
      // x and before are all lit, and how many all dark.
      std::vector<uint32_t> lit(by_words ? pw + 1 : 0), dark(by_words ? pw + 1 : 0);
      size_t counted_for = SIZE_MAX;  // the top row the counts are for
      for (uint32_t my = r.begin(); my != r.end(); ++my) {
        const auto [y0, y1, fy] = rows_of(my, p);
        const uint8_t* top = p.white_plane.data() + p.line(y0) * pw;
        const uint8_t* bottom = p.white_plane.data() + p.line(y1) * pw;
        if (by_words && counted_for != y0) {
          for (size_t x = 0; x < pw; ++x) {
            const size_t x1 = std::min(x + 1, pw - 1);
            const int n = (top[x] != 0) + (top[x1] != 0) + (bottom[x] != 0) + (bottom[x1] != 0);
            lit[x + 1] = lit[x] + (n == 4);
            dark[x + 1] = dark[x] + (n == 0);
          }
          counted_for = y0;
        }
        uint64_t* words = mask.words.data() + mask.line(my) * mask.words_per_row;  // each row owns its own words
        for (uint32_t w0 = 0; w0 < mask.width; w0 += 64) {
          const uint32_t n = std::min<uint32_t>(64, mask.width - w0);
          // The cells' pairs start at columns a..b, rising with the cell.
          const size_t a = cols_[w0].x0, b = cols_[w0 + n - 1].x0, span = b + 1 - a;
          if (by_words && lit[b + 1] - lit[a] == span) {
            words[w0 / 64] = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
            continue;
          }
          if (by_words && dark[b + 1] - dark[a] == span) {
            words[w0 / 64] = 0;
            continue;
          }
          uint64_t bits = 0;
          for (uint32_t k = 0; k < n; ++k) {
            const Col& c = cols_[w0 + k];
            const int on_pixels = (top[c.x0] != 0) + (top[c.x1] != 0) + (bottom[c.x0] != 0) + (bottom[c.x1] != 0);
            bool on = on_pixels == 4;
            if (on_pixels != 0 && on_pixels != 4) {
              const auto at = [](const uint8_t* row, size_t x) { return row[x] != 0 ? 1.0 : 0.0; };
              const double fx = c.fx;
              const double val = (1 - fy) * ((1 - fx) * at(top, c.x0) + fx * at(top, c.x1)) +
                                 fy * ((1 - fx) * at(bottom, c.x0) + fx * at(bottom, c.x1));
              on = val >= 0.5;
            }
            bits |= uint64_t{on} << k;
          }
          words[w0 / 64] = bits;
        }
      }
    });
  }

 private:
  struct Col {
    size_t x0, x1;
    double fx;
  };
  double step_y_;
  std::vector<Col> cols_;
};

void fill_mask(white::BitMask& mask, const Prepared& p) { MaskFill(mask, p).fill(mask, p, 0, mask.height); }

}  // namespace

uint32_t mask_size(std::string_view what, double mm, uint32_t dpi) {
  const double cells = mm / 25.4 * static_cast<double>(dpi);
  const auto n = vask_base::checked_round<uint32_t>(cells);
  if (!n || *n > kMaxMaskSide)
    throw vask_base::Error::format("white mask {} of {} cells is too large", what, vask_base::fmt_f64(cells));
  return std::max<uint32_t>(*n, 1);
}

namespace {

// A preparation's record before its planes: the artwork's size and inks checked, and the
// mask's size, so that nothing is allocated for a preparation that can't finish.
struct Start {
  uint32_t mask_w = 0, mask_h = 0;
  uint32_t mask_held = 0;
};

std::pair<double, double> choke_cells(const PrepareOptions& options);

// A mask band of the choke and the rows its ellipses reach below it, at most.
constexpr uint32_t kChokeBand = 64;
uint32_t choke_reach(const PrepareOptions& options) {
  const double cy = choke_cells(options).second;
  return kChokeBand + 1 + (cy > 0 ? vask_base::saturating_cast<uint32_t>(std::ceil(std::min(cy, 1e9))) : 0);
}

// The mask's ring for planes holding `held` of `height` rows: the mask rows those rows cover,
// what the choke reads past them and a band either side.
uint32_t mask_ring(const PrepareOptions& options, uint32_t held, uint32_t height, uint32_t mask_h) {
  const uint64_t covered = (uint64_t{held} * mask_h + height - 1) / height;
  const uint64_t ring =
      (covered + 2 * uint64_t{kChokeBand} + choke_reach(options) + kChokeBand - 1) / kChokeBand * kChokeBand;
  return static_cast<uint32_t>(std::min<uint64_t>(ring, mask_h));
}

// `held` rows of the planes kept (the artwork's buffer holding as many).
Start start(const input::Artwork& artwork, const PrepareOptions& options, Prepared& out, uint32_t held) {
  const config::WhiteSettings& ws = options.white;
  out.warnings = artwork.warnings;
  out.width = artwork.width;
  out.height = artwork.height;
  out.rows_held = held;
  out.extra_count = options.separator.size();
  out.alpha_mode = ws.alpha_mode;
  if (artwork.width == 0 || artwork.height == 0)
    throw vask_base::Error::format("artwork of {}×{} pixels has nothing to print", artwork.width, artwork.height);
  const uint64_t src_bytes = input::internal::pixel_bytes(artwork.width, held, artwork.channels());
  if (artwork.pixels.size() < src_bytes)
    throw vask_base::Error::format("artwork of {}×{} pixels holds only {} of {} bytes", artwork.width, artwork.height,
                                   artwork.pixels.size(), src_bytes);
  if (out.extra_count > separate::kMaxInks)
    throw vask_base::Error::format("{} extended inks; at most {} are supported", out.extra_count, separate::kMaxInks);

  const uint32_t res = ws.effective_mask_dpi();
  Start st;
  st.mask_w = mask_size("width", options.size_mm[0], res);
  st.mask_h = mask_size("height", options.size_mm[1], res);
  st.mask_held = held < artwork.height ? mask_ring(options, held, artwork.height, st.mask_h) : st.mask_h;
  const uint64_t plane_bytes = input::internal::pixel_bytes(artwork.width, held, 6 + out.extra_count);
  const uint64_t mask_bytes = input::internal::pixel_bytes((uint64_t{st.mask_w} + 63) / 64, st.mask_held, 8);
  if (plane_bytes > kPlaneBudgetBytes || mask_bytes > kPlaneBudgetBytes - plane_bytes)
    throw vask_base::Error::format("memory limit exceeded: device planes need {} bytes and the white mask {}, {} allowed",
                                   plane_bytes, mask_bytes, kPlaneBudgetBytes);
  return st;
}

// The planes beside the source: RGBA rows are as long as CMYK ones, so the CMYK plane is
// written over the source, row by row, rather than beside it (the largest buffer of a
// preparation, not held twice); it keeps the source buffer's length.
bool allocate_planes(input::Artwork& artwork, Prepared& out) {
  const size_t px = size_t{artwork.width} * out.rows_held;
  const bool in_place = artwork.channels() == 4;
  if (in_place) out.cmyk_plane = std::move(artwork.pixels);
  else out.cmyk_plane.assign(px * 4, 0);
  out.extra_planes.assign(px * out.extra_count, 0);
  out.white_plane.assign(px, 0);
  out.coverage_plane.assign(px, 0);
  return in_place;
}

std::pair<double, double> choke_cells(const PrepareOptions& options) {
  const config::WhiteSettings& ws = options.white;
  const double res = ws.effective_mask_dpi();
  double cx = ws.choke_x_mm, cy = ws.choke_y_mm;
  if (options.rotation % 2 == 1) std::swap(cx, cy);  // the mask lies in the artwork's orientation
  return {cx / 25.4 * res, cy / 25.4 * res};
}

}  // namespace

Prepared prepare(input::Artwork artwork, const PrepareOptions& options) {
  const config::WhiteSettings& ws = options.white;
  Prepared out;
  const Start st = start(artwork, options, out, artwork.height);
  artwork.warnings.clear();

  if (!artwork.cmyk)
    white::remove_background(artwork.pixels, artwork.width, artwork.height, ws.background_removal,
                             ws.background_key_rgb, ws.background_tolerance);

  const size_t px = size_t{artwork.width} * artwork.height;
  const bool in_place = allocate_planes(artwork, out);
  if (in_place) out.cmyk_plane.resize(px * 4);

  std::optional<color::Bytes> profile;
  if (artwork.icc_profile) profile = color::Bytes(*artwork.icc_profile);
  const color::RowConvertPtr conv = options.pipeline.source(profile, artwork.cmyk);

  const RowJob job{artwork, options, *conv, out, ws.threshold_byte(), ws.highlight_byte(), clamp01(ws.density)};
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, artwork.height), [&](const tbb::blocked_range<uint32_t>& r) {
    std::vector<uint8_t> copy(in_place ? size_t{artwork.width} * 4 : 0);
    for (uint32_t y = r.begin(); y != r.end(); ++y) job(y, in_place ? copy.data() : nullptr);
  });

  // The planes are done; the source pixels go before the mask is built.
  artwork.pixels = {};

  out.white_mask = white::BitMask(st.mask_w, st.mask_h);
  const bool any_white = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, px), false,
      [&](const tbb::blocked_range<size_t>& r, bool found) {
        return found || std::any_of(out.white_plane.begin() + static_cast<ptrdiff_t>(r.begin()),
                                    out.white_plane.begin() + static_cast<ptrdiff_t>(r.end()),
                                    [](uint8_t b) { return b != 0; });
      },
      std::logical_or<>());
  if (any_white) {
    fill_mask(out.white_mask, out);
    const auto [cx, cy] = choke_cells(options);
    out.white_mask = white::choke(std::move(out.white_mask), cx, cy);
  }
  return out;
}

// ---- In rows ----

struct RowPreparation::State {
  input::ArtworkRows rows;
  const PrepareOptions options;
  const std::shared_ptr<Prepared> out = std::make_shared<Prepared>();
  bool in_place = false;
  color::RowConvertPtr conv;
  std::optional<RowJob> job;
  // Both set where the mask has anything to show; else it stays clear.
  std::optional<MaskFill> fill;
  std::optional<white::RowChoke> choke;
  uint32_t converted = 0, filled = 0;
  RowPreparation::StepRows step;  // the rows of the step begun
  std::atomic<uint32_t> rows_ready{0}, mask_ready{0};
  // Rows before these are read no more (rings only).
  std::atomic<uint32_t> done_rows{0}, done_mask{0};

  State(input::ArtworkRows r, const PrepareOptions& o) : rows(std::move(r)), options(o) {}

  // The rows the next conversion would write, and the mask rows the next fill would.
  uint32_t convert_to() const {
    const uint32_t h = out->height;
    if (converted >= h) return converted;
    const uint32_t to = std::min(h, converted + kStepRows);
    // Plane rows still read: the renderer's and the mask fill's.
    uint64_t low = done_rows.load(std::memory_order_acquire);
    if (fill && filled < out->white_mask.height) low = std::min<uint64_t>(low, fill->rows_of(filled, *out).y0);
    return to <= low + out->rows_held ? to : converted;
  }
  uint32_t fill_to() const {
    if (!choke) return filled;
    const white::BitMask& mask = out->white_mask;
    const uint64_t low = std::min(done_mask.load(std::memory_order_acquire), choke->choked());
    uint32_t to = filled;
    while (to < mask.height && to < low + mask.held &&
           (converted == out->height || fill->rows_of(to, *out).y1 < converted))
      ++to;
    return to;
  }
};

bool RowPreparation::takes(const PrepareOptions& options) {
  return options.rotation == 0 && options.white.background_removal != config::BackgroundRemoval::Flood;
}

uint32_t RowPreparation::rows_to_hold(const PrepareOptions& options, uint32_t height, double rows_read) {
  if (!takes(options) || height == 0) return height;
  const uint32_t mask_h = mask_size("height", options.size_mm[1], options.white.effective_mask_dpi());
  const double cells = static_cast<double>(mask_h) / height;  // mask rows a plane row
  // What the renderer reads at once, and the mask rows the choke must have filled below them
  // (a band, its reach and a band's rounding) in plane rows.
  const double lead = (rows_read * cells + 2 * kChokeBand + choke_reach(options) + 2) / cells + 2;
  // With steps to spare, so that the preparation runs ahead of the renderer.
  const double want = std::ceil(rows_read + lead) + 4 * kStepRows + 256;
  if (!(want < height)) return height;
  const uint32_t ring = (static_cast<uint32_t>(want) + kStepRows - 1) / kStepRows * kStepRows;
  return std::min(ring, height);
}

RowPreparation::RowPreparation(input::ArtworkRows rows, const PrepareOptions& options)
    : s_(std::make_unique<State>(std::move(rows), options)) {
  if (!takes(options)) throw vask_base::Error("the artwork can't be prepared row by row");
  State& s = *s_;
  input::Artwork& art = s.rows.art();
  Prepared& out = *s.out;
  const config::WhiteSettings& ws = s.options.white;
  const uint32_t held = s.rows.held();
  // A ring's steps never wrap inside it.
  if (held < art.height && held % kStepRows != 0)
    throw vask_base::Error::format("a ring of {} rows can't be prepared in steps of {}", held, kStepRows);
  const Start st = start(art, s.options, out, held);
  s.in_place = allocate_planes(art, out);
  out.white_mask = white::BitMask(st.mask_w, st.mask_h, st.mask_held);
  std::optional<color::Bytes> profile;
  if (art.icc_profile) profile = color::Bytes(*art.icc_profile);
  s.conv = s.options.pipeline.source(profile, art.cmyk);
  s.job.emplace(RowJob{art, s.options, *s.conv, out, ws.threshold_byte(), ws.highlight_byte(), clamp01(ws.density)});
  if (s.options.white_channel && ws.mode != PrintMode::ColorOnly) {
    s.fill.emplace(out.white_mask, out);
    const auto [cx, cy] = choke_cells(s.options);
    s.choke.emplace(out.white_mask, cx, cy);
  } else {
    s.mask_ready.store(st.mask_h, std::memory_order_release);
  }
}

RowPreparation::~RowPreparation() = default;

std::shared_ptr<const Prepared> RowPreparation::prepared() const { return s_->out; }

uint32_t RowPreparation::rows_ready() const noexcept { return s_->rows_ready.load(std::memory_order_acquire); }

uint32_t RowPreparation::mask_rows_ready() const noexcept { return s_->mask_ready.load(std::memory_order_acquire); }

void RowPreparation::release(uint32_t rows, uint32_t mask_rows) noexcept {
  State& s = *s_;
  if (rows > s.done_rows.load(std::memory_order_relaxed)) s.done_rows.store(rows, std::memory_order_release);
  if (mask_rows > s.done_mask.load(std::memory_order_relaxed)) s.done_mask.store(mask_rows, std::memory_order_release);
}

bool RowPreparation::can_step() const {
  const State& s = *s_;
  return s.convert_to() > s.converted || s.fill_to() > s.filled;
}

bool RowPreparation::step() {
  // Isolated: a thread waiting here for its rows must not take up a long task from outside.
  bool more = false;
  tbb::this_task_arena::isolate([&] {
    const StepRows rows = begin_step();
    tbb::parallel_for(tbb::blocked_range<uint32_t>(rows.from, rows.to, 4),
                      [&](const tbb::blocked_range<uint32_t>& r) { convert(r.begin(), r.end()); });
    more = end_step();
  });
  return more;
}

RowPreparation::StepRows RowPreparation::begin_step() {
  State& s = *s_;
  Prepared& out = *s.out;
  const uint32_t w = out.width;
  const uint32_t from = s.converted, to = s.convert_to();
  s.step = {from, from};
  if (to <= from) return s.step;
  s.rows.decode_to(to);
  const input::Artwork& art = s.rows.art();
  if (!art.cmyk) {  // RGBA, converted in place: its rows wait in the CMYK plane
    uint8_t* rgba = out.cmyk_plane.data() + out.line(from) * w * 4;
    const config::WhiteSettings& ws = s.options.white;
    white::remove_background(std::span<uint8_t>(rgba, size_t{to - from} * w * 4), w, to - from,
                             ws.background_removal, ws.background_key_rgb, ws.background_tolerance);
  }
  s.step.to = to;
  return s.step;
}

void RowPreparation::convert(uint32_t from, uint32_t to) const {
  const State& s = *s_;
  std::vector<uint8_t> copy(s.in_place ? size_t{s.out->width} * 4 : 0);
  for (uint32_t y = from; y < to; ++y) (*s.job)(y, s.in_place ? copy.data() : nullptr);
}

bool RowPreparation::end_step() {
  State& s = *s_;
  Prepared& out = *s.out;
  if (s.step.to > s.step.from) {
    s.converted = s.step.to;
    s.rows_ready.store(s.step.to, std::memory_order_release);
  }
  s.step = {};
  if (s.choke) {
    const uint32_t fill_to = s.fill_to();
    if (fill_to > s.filled) {
      s.fill->fill(out.white_mask, out, s.filled, fill_to);
      s.filled = fill_to;
    }
    s.mask_ready.store(s.choke->advance(s.filled), std::memory_order_release);
  }
  const bool more = s.converted < out.height || mask_rows_ready() < out.white_mask.height;
  if (!more) {
    // Only the planes stay: the source's pixels and the decoder's state go.
    s.job.reset();
    s.rows = input::ArtworkRows(input::Artwork{});
  }
  return more;
}

std::array<float, 4> Prepared::sample_cmyk(double u, double v) const noexcept {
  const Axis ax = axis(u, width), ay = axis(v, height);
  const float w00 = (1 - ax.f) * (1 - ay.f), w10 = ax.f * (1 - ay.f), w01 = (1 - ax.f) * ay.f, w11 = ax.f * ay.f;
  const size_t p00 = ay.i0 * width + ax.i0, p10 = ay.i0 * width + ax.i1;
  const size_t p01 = ay.i1 * width + ax.i0, p11 = ay.i1 * width + ax.i1;
  float scale = 1.0f;
  if (alpha_mode == config::AlphaMode::Threshold) {
    const float c = (w00 * coverage_plane[p00] + w10 * coverage_plane[p10] + w01 * coverage_plane[p01] +
                     w11 * coverage_plane[p11]) /
                    255.0f;
    if (c < 0.5f) return {0, 0, 0, 0};
    scale = 1.0f / c;
  }
  std::array<float, 4> r{};
  for (size_t i = 0; i < 4; ++i) {
    const float s = w00 * cmyk_plane[p00 * 4 + i] + w10 * cmyk_plane[p10 * 4 + i] + w01 * cmyk_plane[p01 * 4 + i] +
                    w11 * cmyk_plane[p11 * 4 + i];
    r[i] = std::min(scale * s, 255.0f);
  }
  return r;
}

void Prepared::sample_extra(double u, double v, std::span<float> out) const noexcept {
  const size_t n = std::min(out.size(), extra_count);
  if (n == 0) return;
  const Axis ax = axis(u, width), ay = axis(v, height);
  const float w00 = (1 - ax.f) * (1 - ay.f), w10 = ax.f * (1 - ay.f), w01 = (1 - ax.f) * ay.f, w11 = ax.f * ay.f;
  const size_t p00 = ay.i0 * width + ax.i0, p10 = ay.i0 * width + ax.i1;
  const size_t p01 = ay.i1 * width + ax.i0, p11 = ay.i1 * width + ax.i1;
  float scale = 1.0f;
  if (alpha_mode == config::AlphaMode::Threshold) {
    const float c = (w00 * coverage_plane[p00] + w10 * coverage_plane[p10] + w01 * coverage_plane[p01] +
                     w11 * coverage_plane[p11]) /
                    255.0f;
    if (c < 0.5f) {
      std::fill_n(out.begin(), n, 0.0f);
      return;
    }
    scale = 1.0f / c;
  }
  const size_t k = extra_count;
  for (size_t i = 0; i < n; ++i) {
    const float s = w00 * extra_planes[p00 * k + i] + w10 * extra_planes[p10 * k + i] +
                    w01 * extra_planes[p01 * k + i] + w11 * extra_planes[p11 * k + i];
    out[i] = std::min(scale * s, 255.0f);
  }
}

float Prepared::sample_white(double u, double v) const noexcept {
  if (white_mask.width == 0 || white_mask.height == 0) return 0.0f;
  const uint32_t mx = std::min(vask_base::saturating_cast<uint32_t>(std::floor(u * white_mask.width)), white_mask.width - 1);
  const uint32_t my =
      std::min(vask_base::saturating_cast<uint32_t>(std::floor(v * white_mask.height)), white_mask.height - 1);
  if (!white_mask.get(mx, my)) return 0.0f;
  const Axis ax = axis(u, width), ay = axis(v, height);
  const float w00 = (1 - ax.f) * (1 - ay.f), w10 = ax.f * (1 - ay.f), w01 = (1 - ax.f) * ay.f, w11 = ax.f * ay.f;
  return w00 * white_plane[ay.i0 * width + ax.i0] + w10 * white_plane[ay.i0 * width + ax.i1] +
         w01 * white_plane[ay.i1 * width + ax.i0] + w11 * white_plane[ay.i1 * width + ax.i1];
}

}  // namespace corvel_core::prepare
