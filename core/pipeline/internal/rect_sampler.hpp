// core/pipeline/internal/rect_sampler.hpp: one placed item sampled row by row, as the RIP
// renders it.
//
//   Pixel         the samples of one device pixel: C, M, Y, K, white and the extended inks,
//                 on the 0..255 scale
//   RectSampler   the item's rectangle on the sheet and its prepared planes. prepare_columns
//                 works out, once per band, where every column of the rectangle falls in the
//                 item (the rotation decides which of the item's axes runs across); sample
//                 then gives, for a row and a column, exactly what Prepared::sample_cmyk,
//                 sample_white and sample_extra give at the pixel centre's place, without
//                 working out the row's and the column's halves again for every pixel.
//
// sample_row gives a whole row's samples with what the row fixes worked out once and the four
// process inks summed side by side in one vector (lane by lane the same sums in the same
// order). The arithmetic is the samplers' own, step for step, so the values are bit for bit
// the same (a test holds them together).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/pipeline/internal/sheet.hpp"
#include "core/prepare/prepare.hpp"
#include "core/separate/separate.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::pipeline {

struct Pixel {
  std::array<float, 4> cmyk{};
  float white = 0;
  std::array<float, separate::kMaxInks> extra{};
};

class RectSampler {
 public:
  struct Axis {
    size_t i0 = 0, i1 = 0;
    float f = 0;
    uint32_t mask = 0;  // mask cell along the same side
  };

  RectSampler(const Rect& rect, const prepare::Prepared& prepared, size_t extras)
      : r_(rect), p_(prepared), extras_(extras < separate::kMaxInks ? extras : separate::kMaxInks) {}

  // Columns [first, end) of the sheet, clipped to the rectangle; `cols` is reused storage.
  void prepare_columns(int64_t first, int64_t end, std::vector<Axis>& cols) const noexcept {
    cols.clear();
    const double span = static_cast<double>(r_.x1 - r_.x0);
    const unsigned q = r_.rotation.quarter_turns();
    for (int64_t i = first; i < end; ++i) {
      const double u = (static_cast<double>(i) + 0.5 - static_cast<double>(r_.x0)) / span;
      // 0: a = u; 90: b = 1 − u; 180: a = 1 − u; 270: b = u.
      const double t = (q == 1 || q == 2) ? 1 - u : u;
      cols.push_back((q & 1) ? along_height(t) : along_width(t));
    }
  }

  // The row's own half of the place: b for 0 and 180 degrees, a for 90 and 270.
  Axis row_axis(uint32_t y) const noexcept {
    const double v = (static_cast<double>(y) + 0.5 - static_cast<double>(r_.y0)) / static_cast<double>(r_.y1 - r_.y0);
    const unsigned q = r_.rotation.quarter_turns();
    const double t = (q == 2 || q == 3) ? 1 - v : v;
    return (q & 1) ? along_width(t) : along_height(t);
  }

  bool swapped() const { return r_.rotation.swaps_sides(); }

  // Returns false when every sample is 0.
  bool sample(const Axis& row, const Axis& col, Pixel& out) const noexcept {
    const bool sw = swapped();
    const Axis& ax = sw ? row : col;
    const Axis& ay = sw ? col : row;
    const prepare::Prepared& p = p_;
    const size_t width = p.width;
    const float w00 = (1 - ax.f) * (1 - ay.f), w10 = ax.f * (1 - ay.f), w01 = (1 - ax.f) * ay.f, w11 = ax.f * ay.f;
    const size_t p00 = ay.i0 * width + ax.i0, p10 = ay.i0 * width + ax.i1;
    const size_t p01 = ay.i1 * width + ax.i0, p11 = ay.i1 * width + ax.i1;
    bool any = false;
    float scale = 1.0f;
    bool clear = false;
    if (p.alpha_mode == config::AlphaMode::Threshold) {
      const float c = (w00 * p.coverage_plane[p00] + w10 * p.coverage_plane[p10] + w01 * p.coverage_plane[p01] +
                       w11 * p.coverage_plane[p11]) /
                      255.0f;
      if (c < 0.5f)
        clear = true;
      else
        scale = 1.0f / c;
    }
    if (clear) {
      out.cmyk = {0, 0, 0, 0};
      for (size_t i = 0; i < extras_; ++i) out.extra[i] = 0;
    } else {
      const uint8_t* cm = p.cmyk_plane.data();
      for (size_t i = 0; i < 4; ++i) {
        const float s = w00 * cm[p00 * 4 + i] + w10 * cm[p10 * 4 + i] + w01 * cm[p01 * 4 + i] + w11 * cm[p11 * 4 + i];
        out.cmyk[i] = std::min(scale * s, 255.0f);
        any = any || out.cmyk[i] != 0;
      }
      const size_t k = p.extra_count;
      const uint8_t* ex = p.extra_planes.data();
      for (size_t i = 0; i < extras_ && i < k; ++i) {
        const float s = w00 * ex[p00 * k + i] + w10 * ex[p10 * k + i] + w01 * ex[p01 * k + i] + w11 * ex[p11 * k + i];
        out.extra[i] = std::min(scale * s, 255.0f);
        any = any || out.extra[i] != 0;
      }
    }
    out.white = 0;
    const white::BitMask& m = p.white_mask;
    if (m.width != 0 && m.height != 0 && m.get(ax.mask, ay.mask)) {
      const uint8_t* wp = p.white_plane.data();
      out.white = w00 * wp[ay.i0 * width + ax.i0] + w10 * wp[ay.i0 * width + ax.i1] + w01 * wp[ay.i1 * width + ax.i0] +
                  w11 * wp[ay.i1 * width + ax.i1];
      any = any || out.white != 0;
    }
    return any;
  }

  // put(j, px) for every column j of `cols` whose samples are not all 0, px as sample()
  // gives it for (row, cols[j]); empty(j) for the others.
  struct Skip {
    void operator()(size_t) const noexcept {}
  };
  template <class Put, class Empty = Skip>
  void sample_row(const Axis& row, std::span<const Axis> cols, Pixel& px, Put&& put, Empty&& empty = Skip{}) const noexcept {
    if (swapped())
      sample_span<true>(row, cols, px, put, empty);
    else
      sample_span<false>(row, cols, px, put, empty);
  }

 private:
  template <bool Swapped, class Put, class Empty>
  void sample_span(const Axis& row, std::span<const Axis> cols, Pixel& out, Put& put, Empty& empty) const noexcept {
    const prepare::Prepared& p = p_;
    const size_t width = p.width;
    const bool threshold = p.alpha_mode == config::AlphaMode::Threshold;
    const white::BitMask& m = p.white_mask;
    const bool masked = m.width != 0 && m.height != 0;
    const uint8_t* cov = p.coverage_plane.data();
    const uint8_t* cm = p.cmyk_plane.data();
    const uint8_t* ex = p.extra_planes.data();
    const uint8_t* wp = p.white_plane.data();
    const size_t k = p.extra_count, extras = extras_, mixed = extras_ < k ? extras_ : k;
    for (size_t j = 0; j < cols.size(); ++j) {
      const Axis& ax = Swapped ? row : cols[j];
      const Axis& ay = Swapped ? cols[j] : row;
      const float w00 = (1 - ax.f) * (1 - ay.f), w10 = ax.f * (1 - ay.f), w01 = (1 - ax.f) * ay.f, w11 = ax.f * ay.f;
      const size_t p00 = ay.i0 * width + ax.i0, p10 = ay.i0 * width + ax.i1;
      const size_t p01 = ay.i1 * width + ax.i0, p11 = ay.i1 * width + ax.i1;
      bool any = false;
      float scale = 1.0f;
      bool clear = false;
      if (threshold) {
        const float c = (w00 * cov[p00] + w10 * cov[p10] + w01 * cov[p01] + w11 * cov[p11]) / 255.0f;
        if (c < 0.5f)
          clear = true;
        else
          scale = 1.0f / c;
      }
      if (clear) {
        out.cmyk = {0, 0, 0, 0};
        for (size_t i = 0; i < extras; ++i) out.extra[i] = 0;
      } else {
#if defined(__SSE2__)
        const __m128 s = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(w00), bytes4(cm + p00 * 4)),
                                                          _mm_mul_ps(_mm_set1_ps(w10), bytes4(cm + p10 * 4))),
                                               _mm_mul_ps(_mm_set1_ps(w01), bytes4(cm + p01 * 4))),
                                    _mm_mul_ps(_mm_set1_ps(w11), bytes4(cm + p11 * 4)));
        // min(x, 255) as std::min(x, 255.0f) takes it: 255 unless it is below.
        const __m128 v = _mm_min_ps(_mm_mul_ps(_mm_set1_ps(scale), s), _mm_set1_ps(255.0f));
        _mm_storeu_ps(out.cmyk.data(), v);
        any = _mm_movemask_ps(_mm_cmpneq_ps(v, _mm_setzero_ps())) != 0;
#else
        for (size_t i = 0; i < 4; ++i) {
          const float s = w00 * cm[p00 * 4 + i] + w10 * cm[p10 * 4 + i] + w01 * cm[p01 * 4 + i] + w11 * cm[p11 * 4 + i];
          out.cmyk[i] = std::min(scale * s, 255.0f);
          any = any || out.cmyk[i] != 0;
        }
#endif
        for (size_t i = 0; i < mixed; ++i) {
          const float s = w00 * ex[p00 * k + i] + w10 * ex[p10 * k + i] + w01 * ex[p01 * k + i] + w11 * ex[p11 * k + i];
          out.extra[i] = std::min(scale * s, 255.0f);
          any = any || out.extra[i] != 0;
        }
      }
      out.white = 0;
      if (masked && m.get(ax.mask, ay.mask)) {
        out.white = w00 * wp[p00] + w10 * wp[p10] + w01 * wp[p01] + w11 * wp[p11];
        any = any || out.white != 0;
      }
      if (any)
        put(j, out);
      else
        empty(j);
    }
  }

#if defined(__SSE2__)
  // Four bytes as four floats.
  static __m128 bytes4(const uint8_t* b) noexcept {
    int32_t word;
    std::memcpy(&word, b, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero));
  }
#endif

 private:
  static Axis axis(double t, uint32_t size, uint32_t mask_size) noexcept {
    double x = t * size - 0.5;
    const double hi = static_cast<double>(size - 1);
    x = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, hi);
    const size_t i0 = static_cast<size_t>(x);
    Axis a{i0, std::min<size_t>(i0 + 1, size - 1), static_cast<float>(x - static_cast<double>(i0)), 0};
    if (mask_size != 0)
      a.mask = std::min(vask_base::saturating_cast<uint32_t>(std::floor(t * mask_size)), mask_size - 1);
    return a;
  }
  Axis along_width(double t) const noexcept { return axis(t, p_.width, p_.white_mask.width); }
  Axis along_height(double t) const noexcept { return axis(t, p_.height, p_.white_mask.height); }

  const Rect& r_;
  const prepare::Prepared& p_;
  size_t extras_;
};

}  // namespace corvel_core::pipeline
