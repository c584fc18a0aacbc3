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
// order). render_row puts a row's C, M, Y, K and white values (÷ 255, unit) straight into the
// channels' planes, upright items sixteen columns at a time in AVX-512 and the rest eight at a
// time in AVX2 on a machine that runs them, four in SSE2, the rest pixel by pixel: each lane
// does the scalar sums in the scalar order, and nothing is fused (the build keeps
// -ffp-contract=off and the wide targets have no FMA). The arithmetic is
// the samplers' own, step for step, so the values are bit for bit the same (tests hold them
// together).
//
//   unit          v ÷ 255 as the RIP's values take it
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "vask/base/cpu.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#if defined(VASK_AVX2)
// Rows eight columns at a time in AVX2 where the machine runs it, sixteen in AVX-512.
#define CORVEL_WIDE_ROWS 1
#endif
#if defined(VASK_AVX512)
#define CORVEL_WIDEST_ROWS 1
#endif
#endif

#include "core/pipeline/internal/sheet.hpp"
#include "core/prepare/prepare.hpp"
#include "core/separate/separate.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::pipeline {

// v ÷ 255 in 64-bit floats, as a 32-bit float. Multiplying by the reciprocal gives the same
// 32-bit result as the division for every float from 0 to 255 (checked over all of them),
// and samples never leave that range.
inline float unit(float v) { return static_cast<float>(static_cast<double>(v) * (1.0 / 255.0)); }

#if defined(CORVEL_WIDE_ROWS)
// unit() of eight lanes: one 32-bit division gives unit()'s value for every float from 0 to
// 255 (checked over all of them), and samples never leave that range.
VASK_AVX2 inline __m256 unit8(__m256 v) noexcept { return _mm256_div_ps(v, _mm256_set1_ps(255.0f)); }
#endif
#if defined(CORVEL_WIDEST_ROWS)
// GCC 12's AVX-512 intrinsics start many results from a self-initialised "undefined" vector,
// which -Wmaybe-uninitialized reports wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// unit() of sixteen lanes, as unit8(): one 32-bit division gives unit()'s value for every
// float from 0 to 256 (checked over all of them).
VASK_AVX512 inline __m512 unit16(__m512 v) noexcept { return _mm512_div_ps(v, _mm512_set1_ps(255.0f)); }
#pragma GCC diagnostic pop
#endif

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

  // A band's columns as render_row reads them: the axes, and beside them, column by column,
  // f, 1 − f, the mask cell and the plane offsets (in pixels) of the column's two source
  // pixels along its axis, whole lines of the item when the sides are swapped.
  struct Columns {
    std::vector<Axis> axes;
    std::vector<float> f, g;  // f and 1 − f
    std::vector<uint32_t> o0, o1;
    std::vector<uint32_t> mask;
  };
  void prepare_columns(int64_t first, int64_t end, Columns& cols) const {
    prepare_columns(first, end, cols.axes);
    const size_t n = cols.axes.size(), line = swapped() ? p_.width : 1;
    cols.f.resize(n);
    cols.g.resize(n);
    cols.o0.resize(n);
    cols.o1.resize(n);
    cols.mask.resize(n);
    for (size_t j = 0; j < n; ++j) {
      const Axis& a = cols.axes[j];
      cols.f[j] = a.f;
      cols.g[j] = 1 - a.f;
      // Only read when every offset fits (see vectors_fit).
      cols.o0[j] = static_cast<uint32_t>(a.i0 * line);
      cols.o1[j] = static_cast<uint32_t>(a.i1 * line);
      cols.mask[j] = a.mask;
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
    const size_t y0 = p.line(ay.i0), y1 = p.line(ay.i1);
    const size_t p00 = y0 * width + ax.i0, p10 = y0 * width + ax.i1;
    const size_t p01 = y1 * width + ax.i0, p11 = y1 * width + ax.i1;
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
      out.white = w00 * wp[p00] + w10 * wp[p10] + w01 * wp[p01] + w11 * wp[p11];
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

  // Where render_row puts a row's values: ink[i] is the plane of the channel that takes
  // process ink src[i] (0 to 3: C, M, Y, K), white the white channel's plane or null. Each
  // points at the span's first column; column j lies at [j], or at [-j] when mirrored.
  struct Planes {
    std::array<float*, 4> ink{};
    std::array<uint32_t, 4> src{};
    float* white = nullptr;
    bool mirrored = false;
  };

  // How render_row goes: the widest vectors the machine runs (AVX-512, sixteen columns at a
  // time, AVX2, eight, or SSE2, four), at most AVX2, SSE2 only, or pixel by pixel. All give
  // the same bits.
  enum class RowPath : uint8_t { Widest, Avx2, Sse2, Plain };

  // unit() of what sample() gives for (row, cols[j]) into `out`, for every column j. A column
  // whose samples are all 0 gets zeros like the rest (every value of such a pixel is +0: the
  // weights, the samples and the scale are never negative) or, with keep_empty, keeps what
  // its planes hold, as where a later item lies over an earlier one.
  void render_row(const Axis& row, const Columns& cols, const Planes& out, bool keep_empty,
                  RowPath path = RowPath::Widest) const noexcept {
    size_t done = 0;
#if defined(__SSE2__)
    // Whether a pixel is all 0 also depends on its extended inks, which the vectors don't sum.
    if (path != RowPath::Plain && !(keep_empty && mixed() != 0) && vectors_fit()) {
      const size_t n = cols.axes.size();
      const bool threshold = p_.alpha_mode == config::AlphaMode::Threshold;
#if defined(CORVEL_WIDEST_ROWS)
      // Upright only: the sixteen columns' pixels come from one load of each line (a width of
      // sixteen keeps that load within the line after the one read).
      if (path == RowPath::Widest && vask_base::has_avx512() && !swapped() && p_.width >= 16) {
        done = n / 16 * 16;
        with_switches<>(16, row, cols, 0, done, out, false, threshold, out.mirrored, keep_empty);
      }
#endif
#if defined(CORVEL_WIDE_ROWS)
      if ((path == RowPath::Widest || path == RowPath::Avx2) && vask_base::has_avx2() &&
          p_.width * size_t{held_rows()} >= 4) {
        const size_t eight = done + (n - done) / 8 * 8;
        with_switches<>(8, row, cols, done, eight, out, swapped(), threshold, out.mirrored, keep_empty);
        done = eight;
      }
#endif
      const size_t four = done + (n - done) / 4 * 4;
      with_switches<>(4, row, cols, done, four, out, swapped(), threshold, out.mirrored, keep_empty);
      done = four;
    }
#else
    (void)path;
#endif
    // What is left (all of it, or the last 1 to 3 columns) pixel by pixel.
    const std::span<const Axis> rest = std::span<const Axis>(cols.axes).subspan(done);
    const auto cell = [&](float* plane, size_t j) { return out.mirrored ? plane - (done + j) : plane + (done + j); };
    const auto put = [&](size_t j, const Pixel& px) {
      for (size_t i = 0; i < 4; ++i) *cell(out.ink[i], j) = unit(px.cmyk[out.src[i]]);
      if (out.white) *cell(out.white, j) = unit(px.white);
    };
    const auto empty = [&](size_t j) {
      for (size_t i = 0; i < 4; ++i) *cell(out.ink[i], j) = 0.0f;
      if (out.white) *cell(out.white, j) = 0.0f;
    };
    Pixel px;
    if (keep_empty)
      sample_row(row, rest, px, put);
    else
      sample_row(row, rest, px, put, empty);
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
    // Upright, the row's lines in the planes (a ring holds only some); swapped, whole planes.
    const size_t row_y0 = p.line(row.i0), row_y1 = p.line(row.i1);
    for (size_t j = 0; j < cols.size(); ++j) {
      const Axis& ax = Swapped ? row : cols[j];
      const Axis& ay = Swapped ? cols[j] : row;
      const float w00 = (1 - ax.f) * (1 - ay.f), w10 = ax.f * (1 - ay.f), w01 = (1 - ax.f) * ay.f, w11 = ax.f * ay.f;
      const size_t y0 = Swapped ? ay.i0 : row_y0, y1 = Swapped ? ay.i1 : row_y1;
      const size_t p00 = y0 * width + ax.i0, p10 = y0 * width + ax.i1;
      const size_t p01 = y1 * width + ax.i0, p11 = y1 * width + ax.i1;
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
  // Columns [j0, j1) of the row, a multiple of 4, four at a time: lane q of every vector is
  // column j + q, and each lane does sample()'s sums, in its order, then unit(). One loop for
  // each combination of the switches, so that none is tested per group of columns.
  template <bool Swapped, bool Threshold, bool Mirrored, bool KeepEmpty>
  void vector_row(const Axis& row, const Columns& cols, size_t j0, size_t j1, const Planes& out) const noexcept {
    const prepare::Prepared& p = p_;
    const white::BitMask& m = p.white_mask;
    // White counts for its plane and, keeping empty pixels, for whether a pixel is all 0.
    const bool white = m.width != 0 && m.height != 0 && (out.white != nullptr || KeepEmpty);
    // The row's two source lines (columns, when swapped) in each plane, and its weights.
    const size_t line = Swapped ? 1 : p.width;
    const size_t r0 = (Swapped ? row.i0 : p.line(row.i0)) * line, r1 = (Swapped ? row.i1 : p.line(row.i1)) * line;
    const uint8_t* const cm0 = p.cmyk_plane.data() + r0 * 4;
    const uint8_t* const cm1 = p.cmyk_plane.data() + r1 * 4;
    const uint8_t* const cov0 = p.coverage_plane.data() + r0;
    const uint8_t* const cov1 = p.coverage_plane.data() + r1;
    const uint8_t* const wp0 = p.white_plane.data() + r0;
    const uint8_t* const wp1 = p.white_plane.data() + r1;
    const __m128 fr = _mm_set1_ps(row.f), gr = _mm_set1_ps(1 - row.f);
    const uint64_t* mask_line = white ? m.words.data() + (Swapped ? row.mask / 64 : m.line(row.mask) * m.words_per_row) : nullptr;
    const size_t mask_step = Swapped ? m.words_per_row : 0;
    const unsigned mask_bit = row.mask % 64;
    const __m128 k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    const __m128d k = _mm_set1_pd(1.0 / 255.0);
    const __m128i low = _mm_set1_epi32(0xff);
    std::array<float*, 4> ink = out.ink;
    float* white_plane = out.white;
    for (size_t j = j0; j < j1; j += 4) {
      const __m128 fc = _mm_loadu_ps(cols.f.data() + j), gc = _mm_loadu_ps(cols.g.data() + j);
      const uint32_t* const o0 = cols.o0.data() + j;
      const uint32_t* const o1 = cols.o1.data() + j;
      // (1 − fx)(1 − fy), fx(1 − fy), (1 − fx)fy and fx·fy, x along the item's width.
      const __m128 w00 = Swapped ? _mm_mul_ps(gr, gc) : _mm_mul_ps(gc, gr);
      const __m128 w10 = Swapped ? _mm_mul_ps(fr, gc) : _mm_mul_ps(fc, gr);
      const __m128 w01 = Swapped ? _mm_mul_ps(gr, fc) : _mm_mul_ps(gc, fr);
      const __m128 w11 = Swapped ? _mm_mul_ps(fr, fc) : _mm_mul_ps(fc, fr);
      // The corners 00, 10, 01 and 11 from the two lines: x runs across the columns unless swapped.
      const auto mix = [&](__m128 a, __m128 b, __m128 c, __m128 d) {
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, a), _mm_mul_ps(w10, b)), _mm_mul_ps(w01, c)),
                          _mm_mul_ps(w11, d));
      };
      const auto mix_bytes = [&](const uint8_t* l0, const uint8_t* l1) {
        return Swapped ? mix(bytes(l0, o0), bytes(l1, o0), bytes(l0, o1), bytes(l1, o1))
                       : mix(bytes(l0, o0), bytes(l0, o1), bytes(l1, o0), bytes(l1, o1));
      };
      __m128 scale = one, kept = one;
      if (Threshold) {
        const __m128 c = _mm_div_ps(mix_bytes(cov0, cov1), k255);
        kept = _mm_cmpnlt_ps(c, half);  // lanes not cleared
        scale = _mm_div_ps(one, c);      // cleared lanes may divide by 0: masked off below
      }
      const __m128i a = words(cm0, o0), d = words(cm1, o1);
      const __m128i b = Swapped ? words(cm1, o0) : words(cm0, o1);
      const __m128i c = Swapped ? words(cm0, o1) : words(cm1, o0);
      const auto ink_of = [&](__m128i x) { return _mm_cvtepi32_ps(_mm_and_si128(x, low)); };
      __m128 v[4];
      v[0] = mix(ink_of(a), ink_of(b), ink_of(c), ink_of(d));
      v[1] = mix(ink_of(_mm_srli_epi32(a, 8)), ink_of(_mm_srli_epi32(b, 8)), ink_of(_mm_srli_epi32(c, 8)),
                 ink_of(_mm_srli_epi32(d, 8)));
      v[2] = mix(ink_of(_mm_srli_epi32(a, 16)), ink_of(_mm_srli_epi32(b, 16)), ink_of(_mm_srli_epi32(c, 16)),
                 ink_of(_mm_srli_epi32(d, 16)));
      v[3] = mix(_mm_cvtepi32_ps(_mm_srli_epi32(a, 24)), _mm_cvtepi32_ps(_mm_srli_epi32(b, 24)),
                 _mm_cvtepi32_ps(_mm_srli_epi32(c, 24)), _mm_cvtepi32_ps(_mm_srli_epi32(d, 24)));
      for (__m128& x : v) {
        // min(x, 255) as std::min(x, 255.0f) takes it: 255 unless it is below (x is never NaN
        // in a kept lane).
        x = Threshold ? _mm_and_ps(_mm_min_ps(_mm_mul_ps(scale, x), k255), kept) : _mm_min_ps(x, k255);
      }
      __m128 wv = _mm_setzero_ps();
      if (white) {
        int32_t on[4];
        for (size_t q = 0; q < 4; ++q) {
          const uint32_t cell = cols.mask[j + q];
          const uint64_t word = Swapped ? mask_line[size_t{cell} * mask_step] : mask_line[cell / 64];
          on[q] = -static_cast<int32_t>((word >> (Swapped ? mask_bit : cell % 64)) & 1);
        }
        if ((on[0] | on[1] | on[2] | on[3]) != 0)
          wv = _mm_and_ps(mix_bytes(wp0, wp1), _mm_castsi128_ps(_mm_setr_epi32(on[0], on[1], on[2], on[3])));
      }
      __m128 any = _mm_setzero_ps();
      if (KeepEmpty) {
        const __m128 zero = _mm_setzero_ps();
        any = _mm_or_ps(_mm_or_ps(_mm_cmpneq_ps(v[0], zero), _mm_cmpneq_ps(v[1], zero)),
                        _mm_or_ps(_mm_or_ps(_mm_cmpneq_ps(v[2], zero), _mm_cmpneq_ps(v[3], zero)),
                                  _mm_cmpneq_ps(wv, zero)));
        if (Mirrored) any = _mm_shuffle_ps(any, any, _MM_SHUFFLE(0, 1, 2, 3));
      }
      const auto store = [&](float* plane, __m128 x) {
        float* const at = Mirrored ? plane - j - 3 : plane + j;
        if (Mirrored) x = _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3));
        if (KeepEmpty) x = _mm_or_ps(_mm_and_ps(any, x), _mm_andnot_ps(any, _mm_loadu_ps(at)));
        _mm_storeu_ps(at, x);
      };
      for (size_t i = 0; i < 4; ++i) store(ink[i], units(v[out.src[i]], k));
      if (white_plane) store(white_plane, units(wv, k));
    }
  }
  // vector_row (lanes 4), wide_row (8) or widest_row (16) with the switches given as its
  // template arguments.
  template <bool... Fixed, class... Switches>
  void with_switches(unsigned lanes, const Axis& row, const Columns& cols, size_t j0, size_t j1, const Planes& out,
                     bool next, Switches... rest) const noexcept {
    if (next)
      with_switches<Fixed..., true>(lanes, row, cols, j0, j1, out, rest...);
    else
      with_switches<Fixed..., false>(lanes, row, cols, j0, j1, out, rest...);
  }
  template <bool... Fixed>
  void with_switches([[maybe_unused]] unsigned lanes, const Axis& row, const Columns& cols, size_t j0, size_t j1,
                     const Planes& out) const noexcept {
#if defined(CORVEL_WIDEST_ROWS)
    if (lanes == 16) return widest_row<Fixed...>(row, cols, j0, j1, out);
#endif
#if defined(CORVEL_WIDE_ROWS)
    if (lanes == 8) return wide_row<Fixed...>(row, cols, j0, j1, out);
#endif
    vector_row<Fixed...>(row, cols, j0, j1, out);
  }

  // The vectors take the planes' offsets as 32-bit lanes.
  bool vectors_fit() const noexcept {
    constexpr uint64_t kLanes = uint64_t{1} << 30;
    return uint64_t{p_.width} * held_rows() * 4 < kLanes && p_.white_mask.words.size() * 2 < kLanes;
  }

#if defined(CORVEL_WIDE_ROWS)
  // vector_row eight columns at a time, lane for lane the same operations in the same order.
  // Bytes come from 32-bit gathers of the word holding them that stay inside the plane.
  template <bool Swapped, bool Threshold, bool Mirrored, bool KeepEmpty>
  VASK_AVX2 void wide_row(const Axis& row, const Columns& cols, size_t j0, size_t j1, const Planes& out) const noexcept {
    const prepare::Prepared& p = p_;
    const white::BitMask& m = p.white_mask;
    const bool white = m.width != 0 && m.height != 0 && (out.white != nullptr || KeepEmpty);
    const size_t line = Swapped ? 1 : p.width;
    const __m256i r0 = _mm256_set1_epi32(static_cast<int32_t>((Swapped ? row.i0 : p.line(row.i0)) * line));
    const __m256i r1 = _mm256_set1_epi32(static_cast<int32_t>((Swapped ? row.i1 : p.line(row.i1)) * line));
    const int32_t* const cm = reinterpret_cast<const int32_t*>(p.cmyk_plane.data());
    const uint8_t* const cov = p.coverage_plane.data();
    const uint8_t* const wp = p.white_plane.data();
    const size_t held = size_t{p.width} * held_rows();
    const __m256i last = _mm256_set1_epi32(static_cast<int32_t>(held - 4));
    // The row's two lines, in pixels (upright).
    const size_t line0 = Swapped ? 0 : p.line(row.i0) * line, line1 = Swapped ? 0 : p.line(row.i1) * line;
    const __m256i zero_i = _mm256_setzero_si256(), not_seven = _mm256_set1_epi32(~7);
    const __m256 fr = _mm256_set1_ps(row.f), gr = _mm256_set1_ps(1 - row.f);
    // The 32-bit words of the mask: cell x of a mask line is bit x % 32 of word x / 32.
    const int32_t* const mask_words = reinterpret_cast<const int32_t*>(m.words.data());
    const size_t mask_at = Swapped ? row.mask / 32 : m.line(row.mask) * m.words_per_row * 2;
    const __m256i mask_line = _mm256_set1_epi32(static_cast<int32_t>(mask_at));
    const __m256i mask_step = _mm256_set1_epi32(static_cast<int32_t>(m.words_per_row * 2));
    const __m256i mask_bit = _mm256_set1_epi32(static_cast<int32_t>(row.mask % 32));
    const __m256 k255 = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256i low = _mm256_set1_epi32(0xff), bit = _mm256_set1_epi32(1), thirty_one = _mm256_set1_epi32(31);
    for (size_t j = j0; j < j1; j += 8) {
      const __m256 fc = _mm256_loadu_ps(cols.f.data() + j), gc = _mm256_loadu_ps(cols.g.data() + j);
      const __m256i o0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols.o0.data() + j));
      const __m256i o1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols.o1.data() + j));
      const __m256 w00 = Swapped ? _mm256_mul_ps(gr, gc) : _mm256_mul_ps(gc, gr);
      const __m256 w10 = Swapped ? _mm256_mul_ps(fr, gc) : _mm256_mul_ps(fc, gr);
      const __m256 w01 = Swapped ? _mm256_mul_ps(gr, fc) : _mm256_mul_ps(gc, fr);
      const __m256 w11 = Swapped ? _mm256_mul_ps(fr, fc) : _mm256_mul_ps(fc, fr);
      // Pixel indices of the corners 00, 10, 01 and 11.
      const __m256i a = _mm256_add_epi32(r0, o0), d = _mm256_add_epi32(r1, o1);
      const __m256i b = Swapped ? _mm256_add_epi32(r1, o0) : _mm256_add_epi32(r0, o1);
      const __m256i c = Swapped ? _mm256_add_epi32(r0, o1) : _mm256_add_epi32(r1, o0);
      // Corner 10 lies 0 or 1 pixel past 00 in the plane, and 11 as far past 01: one gathered
      // word holds the bytes of both.
      const __m256i next = Swapped ? _mm256_sub_epi32(r1, r0) : _mm256_sub_epi32(o1, o0);
      // Upright and enlarged (as artwork mostly is), eight columns read a few neighbouring
      // pixels of each line: one load of the eight pixels from the leftmost, each lane's pixel
      // permuted out of it, gives the bytes the gathers would.
      bool window = false;
      __m256i at0 = zero_i, at1 = zero_i;
      size_t base = 0;
      if constexpr (!Swapped) {
        base = std::min(cols.o0[j], cols.o0[j + 7]);  // the offsets rise or fall along the row
        at0 = _mm256_sub_epi32(o0, _mm256_set1_epi32(static_cast<int32_t>(base)));
        at1 = _mm256_sub_epi32(o1, _mm256_set1_epi32(static_cast<int32_t>(base)));
        window = _mm256_testz_si256(_mm256_or_si256(at0, at1), not_seven) && line0 + base + 8 <= held &&
                 line1 + base + 8 <= held;
      }
      __m256 scale = one, kept = one;
      if (Threshold) {
        __m256 ca, cb, cc, cd;
        if (window) {
          byte_window8(cov + line0 + base, at0, at1, ca, cb);
          byte_window8(cov + line1 + base, at0, at1, cc, cd);
        } else {
          byte_pair8(cov, a, next, last, ca, cb);
          byte_pair8(cov, c, next, last, cc, cd);
        }
        const __m256 sum = mix8(w00, w10, w01, w11, ca, cb, cc, cd);
        const __m256 cv = _mm256_div_ps(sum, k255);
        kept = _mm256_cmp_ps(cv, half, _CMP_NLT_US);
        scale = _mm256_div_ps(one, cv);
      }
      __m256i ga, gb, gc4, gd;
      if (window) {
        const __m256i l0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cm + line0 + base));
        const __m256i l1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cm + line1 + base));
        ga = _mm256_permutevar8x32_epi32(l0, at0);
        gb = _mm256_permutevar8x32_epi32(l0, at1);
        gc4 = _mm256_permutevar8x32_epi32(l1, at0);
        gd = _mm256_permutevar8x32_epi32(l1, at1);
      } else {
        ga = _mm256_i32gather_epi32(cm, a, 4);
        gb = _mm256_i32gather_epi32(cm, b, 4);
        gc4 = _mm256_i32gather_epi32(cm, c, 4);
        gd = _mm256_i32gather_epi32(cm, d, 4);
      }
      __m256 v[4];
      v[0] = mix8(w00, w10, w01, w11, low8(ga, low), low8(gb, low), low8(gc4, low), low8(gd, low));
      v[1] = mix8(w00, w10, w01, w11, low8(_mm256_srli_epi32(ga, 8), low), low8(_mm256_srli_epi32(gb, 8), low),
                  low8(_mm256_srli_epi32(gc4, 8), low), low8(_mm256_srli_epi32(gd, 8), low));
      v[2] = mix8(w00, w10, w01, w11, low8(_mm256_srli_epi32(ga, 16), low), low8(_mm256_srli_epi32(gb, 16), low),
                  low8(_mm256_srli_epi32(gc4, 16), low), low8(_mm256_srli_epi32(gd, 16), low));
      v[3] = mix8(w00, w10, w01, w11, _mm256_cvtepi32_ps(_mm256_srli_epi32(ga, 24)),
                  _mm256_cvtepi32_ps(_mm256_srli_epi32(gb, 24)), _mm256_cvtepi32_ps(_mm256_srli_epi32(gc4, 24)),
                  _mm256_cvtepi32_ps(_mm256_srli_epi32(gd, 24)));
      for (size_t i = 0; i < 4; ++i)
        v[i] = Threshold ? _mm256_and_ps(_mm256_min_ps(_mm256_mul_ps(scale, v[i]), k255), kept)
                         : _mm256_min_ps(v[i], k255);
      __m256 wv = zero;
      if (white) {
        const __m256i cell = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols.mask.data() + j));
        const __m256i word = Swapped ? _mm256_add_epi32(mask_line, _mm256_mullo_epi32(cell, mask_step))
                                     : _mm256_add_epi32(mask_line, _mm256_srli_epi32(cell, 5));
        const __m256i shift = Swapped ? mask_bit : _mm256_and_si256(cell, thirty_one);
        // Upright, the eight cells mostly lie in one word of the mask line.
        const uint32_t first_word = cols.mask[j] / 32;
        const __m256i words = !Swapped && first_word == cols.mask[j + 7] / 32
                                  ? _mm256_set1_epi32(mask_words[mask_at + first_word])
                                  : _mm256_i32gather_epi32(mask_words, word, 4);
        const __m256i on = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_srlv_epi32(words, shift), bit), bit);
        if (!_mm256_testz_si256(on, on)) {
          __m256 wa, wb, wc, wd;
          if (window) {
            byte_window8(wp + line0 + base, at0, at1, wa, wb);
            byte_window8(wp + line1 + base, at0, at1, wc, wd);
          } else {
            byte_pair8(wp, a, next, last, wa, wb);
            byte_pair8(wp, c, next, last, wc, wd);
          }
          wv = _mm256_and_ps(mix8(w00, w10, w01, w11, wa, wb, wc, wd), _mm256_castsi256_ps(on));
        }
      }
      __m256 any = zero;
      if (KeepEmpty) {
        any = _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(v[0], zero, _CMP_NEQ_UQ), _mm256_cmp_ps(v[1], zero, _CMP_NEQ_UQ)),
                           _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(v[2], zero, _CMP_NEQ_UQ),
                                                     _mm256_cmp_ps(v[3], zero, _CMP_NEQ_UQ)),
                                        _mm256_cmp_ps(wv, zero, _CMP_NEQ_UQ)));
      }
      for (size_t i = 0; i < 4; ++i) store8<Mirrored, KeepEmpty>(out.ink[i], j, unit8(v[out.src[i]]), any);
      if (out.white) store8<Mirrored, KeepEmpty>(out.white, j, unit8(wv), any);
    }
  }
  VASK_AVX2 static __m256 mix8(__m256 w00, __m256 w10, __m256 w01, __m256 w11, __m256 a, __m256 b, __m256 c,
                               __m256 d) noexcept {
    return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w00, a), _mm256_mul_ps(w10, b)), _mm256_mul_ps(w01, c)),
                         _mm256_mul_ps(w11, d));
  }
  VASK_AVX2 static __m256 low8(__m256i x, __m256i low) noexcept { return _mm256_cvtepi32_ps(_mm256_and_si256(x, low)); }
  // The bytes at `at` and at + next (next 0 or 1) as floats, both from the word at
  // min(at, last), last the plane's size − 4, so that no read leaves the plane.
  VASK_AVX2 static void byte_pair8(const uint8_t* plane, __m256i at, __m256i next, __m256i last, __m256& lo,
                                   __m256& hi) noexcept {
    const __m256i from = _mm256_min_epi32(at, last);
    const __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(at, from), 3);
    const __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int32_t*>(plane), from, 1);
    const __m256i low = _mm256_set1_epi32(0xff);
    lo = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srlv_epi32(word, shift), low));
    hi = _mm256_cvtepi32_ps(
        _mm256_and_si256(_mm256_srlv_epi32(word, _mm256_add_epi32(shift, _mm256_slli_epi32(next, 3))), low));
  }
  // Bytes at0[q] and at1[q] (each below 8) of the eight from `from`, as floats.
  VASK_AVX2 static void byte_window8(const uint8_t* from, __m256i at0, __m256i at1, __m256& lo, __m256& hi) noexcept {
    const __m256i bytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
    lo = _mm256_cvtepi32_ps(_mm256_permutevar8x32_epi32(bytes, at0));
    hi = _mm256_cvtepi32_ps(_mm256_permutevar8x32_epi32(bytes, at1));
  }
  template <bool Mirrored, bool KeepEmpty>
  VASK_AVX2 static void store8(float* plane, size_t j, __m256 x, __m256 any) noexcept {
    float* const at = Mirrored ? plane - j - 7 : plane + j;
    if (Mirrored) {
      const __m256i back = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
      x = _mm256_permutevar8x32_ps(x, back);
      any = _mm256_permutevar8x32_ps(any, back);
    }
    if (KeepEmpty) x = _mm256_blendv_ps(_mm256_loadu_ps(at), x, any);
    _mm256_storeu_ps(at, x);
  }
#endif

#if defined(CORVEL_WIDEST_ROWS)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // as for unit16
  // wide_row sixteen columns at a time for upright items, lane for lane the same operations in
  // the same order. Each of the row's two lines gives its sixteen pixels from the leftmost in
  // one load, each lane's pixel permuted out of it; a group whose pixels lie farther apart (a
  // reduction) or whose load would pass the plane's end goes through wide_row.
  template <bool Swapped, bool Threshold, bool Mirrored, bool KeepEmpty>
  VASK_AVX512 void widest_row(const Axis& row, const Columns& cols, size_t j0, size_t j1,
                              const Planes& out) const noexcept {
    if constexpr (Swapped) {
      wide_row<Swapped, Threshold, Mirrored, KeepEmpty>(row, cols, j0, j1, out);
    } else {
      const prepare::Prepared& p = p_;
      const white::BitMask& m = p.white_mask;
      const bool white = m.width != 0 && m.height != 0 && (out.white != nullptr || KeepEmpty);
      const size_t line0 = p.line(row.i0) * p.width, line1 = p.line(row.i1) * p.width;
      const int32_t* const cm = reinterpret_cast<const int32_t*>(p.cmyk_plane.data());
      const uint8_t* const cov = p.coverage_plane.data();
      const uint8_t* const wp = p.white_plane.data();
      const size_t held = size_t{p.width} * held_rows();
      const __m512 fr = _mm512_set1_ps(row.f), gr = _mm512_set1_ps(1 - row.f);
      // The 32-bit words of the mask: cell x of a mask line is bit x % 32 of word x / 32.
      const int32_t* const mask_words = reinterpret_cast<const int32_t*>(m.words.data());
      const size_t mask_at = white ? m.line(row.mask) * m.words_per_row * 2 : 0;
      const __m512i mask_line = _mm512_set1_epi32(static_cast<int32_t>(mask_at));
      const __m512 k255 = _mm512_set1_ps(255.0f), half = _mm512_set1_ps(0.5f), one = _mm512_set1_ps(1.0f);
      const __m512 zero = _mm512_setzero_ps();
      const __m512i low = _mm512_set1_epi32(0xff), bit = _mm512_set1_epi32(1), thirty_one = _mm512_set1_epi32(31);
      const __m512i not_fifteen = _mm512_set1_epi32(~15);
      for (size_t j = j0; j < j1; j += 16) {
        const size_t base = std::min(cols.o0[j], cols.o0[j + 15]);  // the offsets rise or fall along the row
        const __m512i from = _mm512_set1_epi32(static_cast<int32_t>(base));
        const __m512i at0 = _mm512_sub_epi32(_mm512_loadu_si512(cols.o0.data() + j), from);
        const __m512i at1 = _mm512_sub_epi32(_mm512_loadu_si512(cols.o1.data() + j), from);
        if (_mm512_test_epi32_mask(_mm512_or_si512(at0, at1), not_fifteen) != 0 || line0 + base + 16 > held ||
            line1 + base + 16 > held) {
          wide_row<false, Threshold, Mirrored, KeepEmpty>(row, cols, j, j + 16, out);
          continue;
        }
        const __m512 fc = _mm512_loadu_ps(cols.f.data() + j), gc = _mm512_loadu_ps(cols.g.data() + j);
        const __m512 w00 = _mm512_mul_ps(gc, gr), w10 = _mm512_mul_ps(fc, gr);
        const __m512 w01 = _mm512_mul_ps(gc, fr), w11 = _mm512_mul_ps(fc, fr);
        __m512 scale = one;
        __mmask16 kept = 0xffff;
        if (Threshold) {
          __m512 ca, cb, cc, cd;
          byte_window16(cov + line0 + base, at0, at1, ca, cb);
          byte_window16(cov + line1 + base, at0, at1, cc, cd);
          const __m512 cv = _mm512_div_ps(mix16(w00, w10, w01, w11, ca, cb, cc, cd), k255);
          kept = _mm512_cmp_ps_mask(cv, half, _CMP_NLT_US);
          scale = _mm512_div_ps(one, cv);
        }
        const __m512i l0 = _mm512_loadu_si512(cm + line0 + base), l1 = _mm512_loadu_si512(cm + line1 + base);
        const __m512i ga = _mm512_permutexvar_epi32(at0, l0), gb = _mm512_permutexvar_epi32(at1, l0);
        const __m512i gc4 = _mm512_permutexvar_epi32(at0, l1), gd = _mm512_permutexvar_epi32(at1, l1);
        __m512 v[4];
        v[0] = mix16(w00, w10, w01, w11, low16(ga, low), low16(gb, low), low16(gc4, low), low16(gd, low));
        v[1] = mix16(w00, w10, w01, w11, low16(_mm512_srli_epi32(ga, 8), low), low16(_mm512_srli_epi32(gb, 8), low),
                     low16(_mm512_srli_epi32(gc4, 8), low), low16(_mm512_srli_epi32(gd, 8), low));
        v[2] = mix16(w00, w10, w01, w11, low16(_mm512_srli_epi32(ga, 16), low), low16(_mm512_srli_epi32(gb, 16), low),
                     low16(_mm512_srli_epi32(gc4, 16), low), low16(_mm512_srli_epi32(gd, 16), low));
        v[3] = mix16(w00, w10, w01, w11, _mm512_cvtepi32_ps(_mm512_srli_epi32(ga, 24)),
                     _mm512_cvtepi32_ps(_mm512_srli_epi32(gb, 24)), _mm512_cvtepi32_ps(_mm512_srli_epi32(gc4, 24)),
                     _mm512_cvtepi32_ps(_mm512_srli_epi32(gd, 24)));
        for (size_t i = 0; i < 4; ++i)
          v[i] = Threshold ? _mm512_maskz_min_ps(kept, _mm512_mul_ps(scale, v[i]), k255) : _mm512_min_ps(v[i], k255);
        __m512 wv = zero;
        if (white) {
          const __m512i cell = _mm512_loadu_si512(cols.mask.data() + j);
          // Upright, the sixteen cells mostly lie in one word of the mask line.
          const uint32_t first_word = cols.mask[j] / 32;
          const __m512i words =
              first_word == cols.mask[j + 15] / 32
                  ? _mm512_set1_epi32(mask_words[mask_at + first_word])
                  : _mm512_i32gather_epi32(_mm512_add_epi32(mask_line, _mm512_srli_epi32(cell, 5)), mask_words, 4);
          const __mmask16 on =
              _mm512_test_epi32_mask(_mm512_srlv_epi32(words, _mm512_and_si512(cell, thirty_one)), bit);
          if (on != 0) {
            __m512 wa, wb, wc, wd;
            byte_window16(wp + line0 + base, at0, at1, wa, wb);
            byte_window16(wp + line1 + base, at0, at1, wc, wd);
            wv = _mm512_maskz_mov_ps(on, mix16(w00, w10, w01, w11, wa, wb, wc, wd));
          }
        }
        __mmask16 any = 0xffff;
        if (KeepEmpty) {
          any = static_cast<__mmask16>(
              _mm512_cmp_ps_mask(v[0], zero, _CMP_NEQ_UQ) | _mm512_cmp_ps_mask(v[1], zero, _CMP_NEQ_UQ) |
              _mm512_cmp_ps_mask(v[2], zero, _CMP_NEQ_UQ) | _mm512_cmp_ps_mask(v[3], zero, _CMP_NEQ_UQ) |
              _mm512_cmp_ps_mask(wv, zero, _CMP_NEQ_UQ));
          if (Mirrored) any = reversed16(any);
        }
        for (size_t i = 0; i < 4; ++i) store16<Mirrored, KeepEmpty>(out.ink[i], j, unit16(v[out.src[i]]), any);
        if (out.white) store16<Mirrored, KeepEmpty>(out.white, j, unit16(wv), any);
      }
    }
  }
  VASK_AVX512 static __m512 mix16(__m512 w00, __m512 w10, __m512 w01, __m512 w11, __m512 a, __m512 b, __m512 c,
                                  __m512 d) noexcept {
    return _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(w00, a), _mm512_mul_ps(w10, b)), _mm512_mul_ps(w01, c)),
                         _mm512_mul_ps(w11, d));
  }
  VASK_AVX512 static __m512 low16(__m512i x, __m512i low) noexcept {
    return _mm512_cvtepi32_ps(_mm512_and_si512(x, low));
  }
  // Bytes at0[q] and at1[q] (each below 16) of the sixteen from `from`, as floats.
  VASK_AVX512 static void byte_window16(const uint8_t* from, __m512i at0, __m512i at1, __m512& lo,
                                        __m512& hi) noexcept {
    const __m512i bytes = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    lo = _mm512_cvtepi32_ps(_mm512_permutexvar_epi32(at0, bytes));
    hi = _mm512_cvtepi32_ps(_mm512_permutexvar_epi32(at1, bytes));
  }
  static __mmask16 reversed16(__mmask16 m) noexcept {
    unsigned b = m;
    b = ((b & 0xff00u) >> 8) | ((b & 0x00ffu) << 8);
    b = ((b & 0xf0f0u) >> 4) | ((b & 0x0f0fu) << 4);
    b = ((b & 0xccccu) >> 2) | ((b & 0x3333u) << 2);
    b = ((b & 0xaaaau) >> 1) | ((b & 0x5555u) << 1);
    return static_cast<__mmask16>(b);
  }
  // `any` already in the plane's order.
  template <bool Mirrored, bool KeepEmpty>
  VASK_AVX512 static void store16(float* plane, size_t j, __m512 x, __mmask16 any) noexcept {
    float* const at = Mirrored ? plane - j - 15 : plane + j;
    if (Mirrored)
      x = _mm512_permutexvar_ps(_mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), x);
    if (KeepEmpty)
      _mm512_mask_storeu_ps(at, any, x);
    else
      _mm512_storeu_ps(at, x);
  }
#pragma GCC diagnostic pop
#endif

  // unit() of four lanes: the same widening, product and narrowing.
  static __m128 units(__m128 v, __m128d k) noexcept {
    const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(v), k));
    const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), k));
    return _mm_movelh_ps(lo, hi);
  }
  // The four bytes of pixel at[q] of a line (its C, M, Y, K), lane by lane.
  static __m128i words(const uint8_t* line, const uint32_t* at) noexcept {
    int32_t w[4];
    for (size_t q = 0; q < 4; ++q) std::memcpy(&w[q], line + size_t{at[q]} * 4, 4);
    return _mm_setr_epi32(w[0], w[1], w[2], w[3]);
  }
  // The bytes of pixel at[q] of a line as floats, lane by lane.
  static __m128 bytes(const uint8_t* line, const uint32_t* at) noexcept {
    return _mm_cvtepi32_ps(_mm_setr_epi32(line[at[0]], line[at[1]], line[at[2]], line[at[3]]));
  }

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

  // The rows the planes hold.
  uint32_t held_rows() const noexcept { return p_.rows_held != 0 ? p_.rows_held : p_.height; }

  // The extended inks sampled.
  size_t mixed() const noexcept { return extras_ < p_.extra_count ? extras_ : p_.extra_count; }

  const Rect& r_;
  const prepare::Prepared& p_;
  size_t extras_;
};

}  // namespace corvel_core::pipeline
