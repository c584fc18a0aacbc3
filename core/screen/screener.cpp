#include "core/screen/screener.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "vask/base/cpu.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#if defined(VASK_AVX2)
// The threshold form's rows in AVX2 where the machine runs it.
#define CORVEL_WIDE_SCREEN 1
#endif
#endif

#include "core/screen/blue_noise.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

// [SECTION] Index
//   Ladder analysis: the threshold form of the nearest-strength search, blue-noise intervals
//   Construction
//   Error diffusion: the two kernel shapes, each pipelined in registers along the row; stretches
//     that spread nothing skipped; the threshold form's rows in AVX2 (the step picked by blends,
//     or for three rows side by side from candidates by a permute; the value's tests found
//     ahead of the chain and the rows below spread behind it, in stretches, with the row's
//     errors checked within the form's range before they are spread), two or three rows side
//     by side
//   Blue noise
//   row(), rows()

namespace corvel_core::screen {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr ptrdiff_t kPad = 2;  // error rows reach two columns past either end
// The threshold form is exact for |m| ≤ kRange; any other m takes the literal search.
constexpr float kRange = 4.0f;

// The literal rule: walk the allowed steps, keep the nearest strength (the first of equals).
inline void nearest_step(const std::vector<DropStep>& ladder, float v, float m, uint8_t& level, float& strength) {
  float best = kInf;
  level = 0;
  strength = 0;
  for (const DropStep& s : ladder) {
    if (s.start > v) break;
    const float d = std::fabs(m - s.strength);
    if (d < best) {
      best = d;
      level = s.level;
      strength = s.strength;
    }
  }
}

// Floats in their numeric order as unsigned integers.
uint32_t order_key(float f) {
  const uint32_t b = std::bit_cast<uint32_t>(f);
  return (b & 0x80000000u) ? ~b : b | 0x80000000u;
}
float from_key(uint32_t k) { return std::bit_cast<float>((k & 0x80000000u) ? k & 0x7FFFFFFFu : ~k); }

// [SECTION] Ladder analysis

// With increasing strengths well apart, the distances from m to the strengths fall and then
// rise along the ladder with no two equal on either side, so the nearest step (the first of
// equals) is the number of steps i for which step i + 1 is strictly nearer than step i; and
// each of those tests flips once as m grows, at a float found here by bisection. The answer
// is then exactly the literal search's for every m within the range.
bool threshold_form(const std::vector<DropStep>& ladder, Screener::Quantizer& q) {
  if (ladder.size() > 4 || ladder[0].start > 0) return false;
  for (size_t i = 0; i < ladder.size(); ++i) {
    const float s = ladder[i].strength;
    if (!(s >= -1.0f && s <= 2.0f)) return false;
    if (i > 0 && !(s - ladder[i - 1].strength >= 0x1p-12f)) return false;
  }
  q.steps = static_cast<uint32_t>(ladder.size());
  float allowed = -kInf;
  for (size_t i = 0; i < 4; ++i) {
    if (i < ladder.size()) {
      allowed = std::max(allowed, ladder[i].start);
      q.strength[i] = ladder[i].strength;
      q.level[i] = ladder[i].level;
      q.allowed_from[i] = allowed;
    } else {
      q.strength[i] = 0;
      q.level[i] = 0;
      q.allowed_from[i] = kInf;
    }
  }
  for (size_t i = 0; i < 3; ++i) {
    q.up_from[i] = kInf;
    if (i + 1 >= ladder.size()) continue;
    const float lo_s = q.strength[i];
    const float hi_s = q.strength[i + 1];
    auto nearer = [&](float m) { return std::fabs(m - hi_s) < std::fabs(m - lo_s); };
    uint32_t lo = order_key(-kRange), hi = order_key(kRange);
    if (nearer(from_key(lo)) || !nearer(from_key(hi))) return false;
    while (hi - lo > 1) {  // nearer(lo) false, nearer(hi) true
      const uint32_t mid = lo + (hi - lo) / 2;
      (nearer(from_key(mid)) ? hi : lo) = mid;
    }
    q.up_from[i] = from_key(hi);
  }
  // Nearer-than tests that imply one another (which the strengths' spacing gives).
  return q.up_from[0] <= q.up_from[1] && q.up_from[1] <= q.up_from[2];
}

// Whether the ladder suits the AVX2 rows (WideQuant): the threshold form with a first strength of +0 (then every
// threshold is positive, as the next strength lies above it).
bool wide_form(bool fast, const Screener::Quantizer& q) {
  return fast && std::bit_cast<uint32_t>(q.strength[0]) == 0;
}

// The blue-noise walk depends on the value only through the tests start > v and strength ≤ v,
// so it has one outcome per interval between the distinct break values inside (0, 1).
Screener::Intervals blue_noise_intervals(const std::vector<DropStep>& ladder) {
  std::vector<float> breaks;
  for (const DropStep& s : ladder)
    for (float b : {s.start, s.strength})
      if (b > 0 && b < 1) breaks.push_back(b);
  std::sort(breaks.begin(), breaks.end());
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());

  Screener::Intervals iv;
  iv.breaks = static_cast<uint32_t>(breaks.size());
  iv.at.fill(kInf);
  std::copy(breaks.begin(), breaks.end(), iv.at.begin());
  for (uint32_t k = 0; k <= iv.breaks; ++k) {
    // In interval k, v ≥ b holds for the first k breaks, for every b ≤ 0 and for no b ≥ 1.
    auto at_least = [&](float b) {
      if (b <= 0) return true;
      if (b >= 1) return false;
      return static_cast<uint32_t>(std::lower_bound(breaks.begin(), breaks.end(), b) - breaks.begin()) < k;
    };
    Screener::Intervals::Outcome o;
    bool decided = false;
    for (const DropStep& s : ladder) {
      if (!at_least(s.start)) break;
      if (at_least(s.strength)) {
        o.level = s.level;
        o.lower = s.strength;
        continue;
      }
      if (s.level != o.level) {
        o.upper = s.strength;
        o.upper_level = s.level;
        decided = true;
      }
      break;
    }
    if (!decided) {
      o.upper = o.lower + 1;  // any fraction gives the same level
      o.upper_level = o.level;
    }
    iv.outcome[k] = o;
  }
  return iv;
}

// Quantizers give the level and the error m − strength of the nearest allowed step.

// The threshold form, with the value's tests folded into the thresholds (a step not allowed
// at v gets an infinite one). As both kinds of threshold rise along the ladder, each test
// implies the one below, and the step is picked from the four errors m − strength by two
// rounds of selects: nothing between m and its error waits on a table lookup, which is what
// bounds a row's speed (each pixel's m needs the error of the pixel before).
struct ThresholdQuant {
  const Screener::Quantizer& q;
  const std::vector<DropStep>& ladder;
#if defined(__SSE2__)
  // The three tests and four errors side by side, lane i for step i (lane 3 of the tests never
  // passes). The tests rise along the lanes, so the level is that of the count of lanes passed.
  __m128 allowed, up, strength;
  std::array<uint8_t, 16> level_of;  // by the tests' sign bits

  ThresholdQuant(const Screener::Quantizer& quant, const std::vector<DropStep>& steps) : q(quant), ladder(steps) {
    allowed = _mm_setr_ps(q.allowed_from[1], q.allowed_from[2], q.allowed_from[3], kInf);
    up = _mm_setr_ps(q.up_from[0], q.up_from[1], q.up_from[2], kInf);
    strength = _mm_loadu_ps(q.strength.data());
    for (uint32_t bits = 0; bits < 16; ++bits)
      level_of[bits] = q.level[(bits & 1) + ((bits >> 1) & 1) + ((bits >> 2) & 1)];
  }
  static __m128 pick(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
  inline float operator()(float v, float m, uint8_t& level) const {
    if (m >= -kRange && m <= kRange) [[likely]] {
      const __m128 V = _mm_set1_ps(v), M = _mm_set1_ps(m);
      // Lane i: m ≥ (v ≥ allowed_from[i + 1] ? up_from[i] : ∞), false for NaN as in C++.
      const __m128 t = pick(_mm_cmple_ps(allowed, V), up, _mm_set1_ps(kInf));
      const __m128 k = _mm_cmple_ps(t, M);
      level = level_of[static_cast<uint32_t>(_mm_movemask_ps(k)) & 7];
      const __m128 d = _mm_sub_ps(M, strength);
      // k1 ? (k2 ? d3 : d2) : (k0 ? d1 : d0): lanes 0 and 2 first, then between them.
      const __m128 pair = pick(k, _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 3, 1, 1)), d);
      const __m128 k1 = _mm_shuffle_ps(k, k, _MM_SHUFFLE(1, 1, 1, 1));
      return _mm_cvtss_f32(pick(k1, _mm_movehl_ps(pair, pair), pair));
    }
    float s;
    nearest_step(ladder, v, m, level, s);
    return m - s;
  }
#else
  inline float operator()(float v, float m, uint8_t& level) const {
    if (m >= -kRange && m <= kRange) [[likely]] {
      const bool k0 = m >= (v >= q.allowed_from[1] ? q.up_from[0] : kInf);
      const bool k1 = m >= (v >= q.allowed_from[2] ? q.up_from[1] : kInf);
      const bool k2 = m >= (v >= q.allowed_from[3] ? q.up_from[2] : kInf);
      level = q.level[int(k0) + int(k1) + int(k2)];
      const float d0 = m - q.strength[0], d1 = m - q.strength[1], d2 = m - q.strength[2], d3 = m - q.strength[3];
      return k1 ? (k2 ? d3 : d2) : (k0 ? d1 : d0);
    }
    float s;
    nearest_step(ladder, v, m, level, s);
    return m - s;
  }
#endif
};

struct LiteralQuant {
  const std::vector<DropStep>& ladder;
  inline float operator()(float v, float m, uint8_t& level) const {
    float s;
    nearest_step(ladder, v, m, level, s);
    return m - s;
  }
};

}  // namespace

// [SECTION] Construction

std::vector<DropStep> drop_ladder(const config::DropModel& d, const config::InkKind& ink) {
  if (ink == config::InkKind::White) {
    const uint8_t level = std::clamp<uint8_t>(d.white_level, 1, 3);
    return {{0, 0, 0}, {1, level, 0}};
  }
  const float large = d.level_strength[2];
  return {{0, 0, 0},
          {d.level_strength[0] / large, 1, 0},
          {d.level_strength[1] / large, 2, d.medium_start},
          {1, 3, d.large_start}};
}

std::span<const Tap> kernel_taps(config::ScreenAlgorithm algorithm) {
  switch (algorithm) {
    case config::ScreenAlgorithm::FloydSteinberg: return kFloydSteinberg;
    case config::ScreenAlgorithm::Jarvis: return kJarvis;
    case config::ScreenAlgorithm::Stucki: return kStucki;
    case config::ScreenAlgorithm::BlueNoise: break;
  }
  return {};
}

Screener::Screener(uint32_t width, std::vector<DropStep> ladder, std::span<const Tap> taps, bool serpentine,
                   bool aspect_correct, float ratio)
    : width_(width), ladder_(std::move(ladder)), serpentine_(serpentine) {
  if (ladder_.empty()) throw vask_base::Error("the drop ladder is empty");
  for (const DropStep& s : ladder_) {
    if (s.level > 3) throw vask_base::Error(fmt::format("drop level {} is above 3", s.level));
    if (!std::isfinite(s.strength) || !std::isfinite(s.start))
      throw vask_base::Error("drop strengths and starts must be finite numbers");
  }
  top_ = ladder_.back().level;

  if (taps.empty()) {
    shape_ = Shape::BlueNoise;
    intervals_ = blue_noise_intervals(ladder_);
    steps_form_ = true;
    for (size_t i = 1; i < ladder_.size(); ++i)
      if (ladder_[i].level < ladder_[i - 1].level) steps_form_ = false;
    if (steps_form_) {
      for (const DropStep& s : ladder_)
        if (s.level > 0 && (level_steps_ == 0 || step_level_[level_steps_ - 1] < s.level))
          step_level_[level_steps_++] = s.level;
      thresholds_.assign(size_t{kMaskSize} * level_steps_ * kMaskSize, 0.0f);
    }
    return;
  }
  if (aspect_correct && !(ratio > 0 && std::isfinite(ratio)))
    throw vask_base::Error(fmt::format("the resolution ratio must be a positive number, got {}", vask_base::fmt_f32(ratio)));
  taps_ = prepare_taps(taps, aspect_correct, ratio);

  // Small: (1,0) and (−1..1, 1). Large: (1..2, 0) and (−2..2, 1..2). Weights of taps a kernel
  // lacks stay 0, which adds nothing.
  bool small = true;
  for (const Tap& t : taps_) {
    const bool fits_large = (t.dy == 0 && (t.dx == 1 || t.dx == 2)) || ((t.dy == 1 || t.dy == 2) && t.dx >= -2 && t.dx <= 2);
    if (!fits_large) throw vask_base::Error(fmt::format("kernel tap ({}, {}) lies outside the kernel shapes", t.dx, t.dy));
    if (!((t.dy == 0 && t.dx == 1) || (t.dy == 1 && t.dx >= -1 && t.dx <= 1))) small = false;
  }
  shape_ = small ? Shape::Small : Shape::Large;
  for (const Tap& t : taps_) {
    size_t slot;
    if (small) slot = t.dy == 0 ? 0 : static_cast<size_t>(2 + t.dx);
    else if (t.dy == 0) slot = static_cast<size_t>(t.dx - 1);
    else slot = static_cast<size_t>(2 + 5 * (t.dy - 1) + (t.dx + 2));
    w_[slot] += t.weight;
  }
  fast_ = threshold_form(ladder_, quant_);
  wide_form_ = wide_form(fast_, quant_);
  wide_ = wide_form_;

  const size_t stride = size_t{width_} + 2 * kPad;
  err_.assign(4 * stride, 0.0f);
  for (size_t k = 0; k < 3; ++k) rows_ptr_[k] = err_.data() + k * stride + kPad;
  spare_ = err_.data() + 3 * stride + kPad;
#if defined(CORVEL_WIDE_SCREEN)
  if (vask_base::has_avx2()) {
    spread_.assign(stride, 0.0f);
    codes_.assign(width_, 0);
  }
#endif
}

// The old current row becomes the lowest one without being cleared: the next row's pass takes
// the lowest row's cells as zero and writes every one of them (the baseline passes its padding
// too; no pixel reads the padding).
void Screener::rotate_rows() {
  float* old = rows_ptr_[0];
  rows_ptr_[0] = rows_ptr_[1];
  rows_ptr_[1] = rows_ptr_[2];
  rows_ptr_[2] = old;
}

// [SECTION] Error diffusion
//
// Both kernel shapes walk the row in processing order (x moves by Dir) and keep the error
// cells the taps are still adding to in registers: each cell takes its shares in the same
// order as if every share were added to memory as it arose, so the levels are those of the
// plain rule. Cells past either end are the rows' padding, which is never read as a pixel's
// error. The lowest row a kernel reaches (the next one for the small shape, the one after it
// for the large) starts the row holding stale cells: a run takes them as the 0 they stand for
// and writes every cell of that row, padding included. A run is one screener's row, one pixel
// per step(); runs of two screeners stepped side by side keep two chains of errors in flight on
// one core, each as it would run alone.

namespace {

template <int Dir>
constexpr ptrdiff_t first_column(ptrdiff_t w) {
  return Dir > 0 ? 0 : w - 1;
}

// The level of value v with the error c waiting at its pixel; the error to spread in e.
template <class Quant>
inline uint8_t quantize(const Quant& quant, float v, float c, uint8_t top, float& e) {
  e = 0;
  if (v <= 0) return 0;
  if (v >= 1) return top;
  uint8_t level;
  e = quant(v, v + c, level);
  return level;
}

template <int Dir, class Quant>
struct SmallRun {
  const float* in;
  uint8_t* out;
  float* cur;
  float* nxt;
  const Quant& quant;
  float a1;
  uint8_t top;
  float c0;
#if defined(__SSE2__)
  // The next row's three cells the taps are still adding to, in one vector, the nearest ahead
  // in lane 0: [x + 1, x, x − 1] in processing order (lane 3 unused).
  __m128 b, p;
#else
  float bm1, b0, b1, r_m1, r_0;
#endif

  SmallRun(const float* v, uint8_t* o, const std::array<float*, 3>& rows, const std::array<float, 12>& w,
           uint8_t top_level, const Quant& q, ptrdiff_t x)
      : in(v), out(o), cur(rows[0]), nxt(rows[1]), quant(q), a1(w[0]), top(top_level), c0(cur[x]) {
#if defined(__SSE2__)
    b = _mm_setr_ps(w[3], w[2], w[1], 0.0f);
    p = _mm_setzero_ps();
#else
    bm1 = w[1], b0 = w[2], b1 = w[3];
    r_m1 = 0, r_0 = 0;
#endif
    (void)x;
  }

  inline void step(ptrdiff_t x) {
    float e;
    out[x] = quantize(quant, in[x], c0, top, e);
    c0 = cur[x + Dir] + e * a1;
#if defined(__SSE2__)
    const __m128 ps = _mm_add_ps(p, _mm_mul_ps(_mm_set1_ps(e), b));
    _mm_store_ss(nxt + (x - Dir), _mm_shuffle_ps(ps, ps, _MM_SHUFFLE(2, 2, 2, 2)));
    // Lanes 0 and 1 move up one lane and the cell two ahead comes in, still 0, at lane 0.
    p = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(ps), 4));
#else
    const float r_p1 = 0.0f + e * b1;
    nxt[x - Dir] = r_m1 + e * bm1;
    r_m1 = r_0 + e * b0;
    r_0 = r_p1;
#endif
  }

  // x: one step past the last pixel.
  void finish(ptrdiff_t x) {
#if defined(__SSE2__)
    alignas(16) float pl[4];  // lane 0: the cell two past the end, nothing added to it
    _mm_store_ps(pl, p);
    const float r_0 = pl[1], r_m1 = pl[2];
#endif
    nxt[x - Dir] = r_m1;
    nxt[x] = r_0;
  }

  // Pixels [xa, xb) in processing order spread no error (at least kSkipRun of them): the cells
  // in flight go to memory, the next row's cells they would have passed are its fresh zeros.
  void skip(ptrdiff_t xa, ptrdiff_t xb) {
    finish(xa);
    for (ptrdiff_t x = xa + Dir; x != xb; x += Dir) nxt[x] = 0.0f;
#if defined(__SSE2__)
    p = _mm_setzero_ps();
#else
    r_m1 = 0, r_0 = 0;
#endif
    c0 = cur[xb];
  }
};

template <int Dir, class Quant>
struct LargeRun {
  const float* in;
  uint8_t* out;
  float* cur;
  float* nxt;
  float* aft;
  const Quant& quant;
  float a1, a2, b_2, c_2;
  uint8_t top;
  float e0, e1;
#if defined(__SSE2__)
  // The four cells of each lower row the taps are still adding to, in one vector each, the
  // nearest ahead in lane 0: [x + 1, x, x − 1, x − 2] in processing order.
  __m128 b, c, p, q;
#else
  float b_m2, b_m1, b_0, b_1, c_m2, c_m1, c_0, c_1;
  float p_m2, p_m1, p_0, p_1, q_m2, q_m1, q_0, q_1;
#endif

  LargeRun(const float* v, uint8_t* o, const std::array<float*, 3>& rows, const std::array<float, 12>& w,
           uint8_t top_level, const Quant& qu, ptrdiff_t x)
      : in(v),
        out(o),
        cur(rows[0]),
        nxt(rows[1]),
        aft(rows[2]),
        quant(qu),
        a1(w[0]),
        a2(w[1]),
        b_2(w[6]),
        c_2(w[11]),
        top(top_level),
        e0(cur[x]),
        e1(cur[x + Dir]) {
#if defined(__SSE2__)
    b = _mm_setr_ps(w[5], w[4], w[3], w[2]);
    c = _mm_setr_ps(w[10], w[9], w[8], w[7]);
    p = _mm_setr_ps(nxt[x + Dir], nxt[x], nxt[x - Dir], nxt[x - 2 * Dir]);
    q = _mm_setzero_ps();
#else
    b_m2 = w[2], b_m1 = w[3], b_0 = w[4], b_1 = w[5];
    c_m2 = w[7], c_m1 = w[8], c_0 = w[9], c_1 = w[10];
    p_m2 = nxt[x - 2 * Dir], p_m1 = nxt[x - Dir], p_0 = nxt[x], p_1 = nxt[x + Dir];
    q_m2 = 0, q_m1 = 0, q_0 = 0, q_1 = 0;
#endif
  }

#if defined(__SSE2__)
  // The cells in lanes 1..3 move up one lane and the cell two ahead comes in at lane 0.
  static __m128 shift_in(__m128 v, float next) {
    return _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)), _mm_set_ss(next));
  }
#endif

  inline void step(ptrdiff_t x) {
    float e;
    out[x] = quantize(quant, in[x], e0, top, e);
    e0 = e1 + e * a1;
    e1 = cur[x + 2 * Dir] + e * a2;
#if defined(__SSE2__)
    const __m128 ev = _mm_set1_ps(e);
    const __m128 ps = _mm_add_ps(p, _mm_mul_ps(ev, b));
    _mm_store_ss(nxt + (x - 2 * Dir), _mm_shuffle_ps(ps, ps, _MM_SHUFFLE(3, 3, 3, 3)));
    p = shift_in(ps, nxt[x + 2 * Dir] + e * b_2);

    const __m128 qs = _mm_add_ps(q, _mm_mul_ps(ev, c));
    _mm_store_ss(aft + (x - 2 * Dir), _mm_shuffle_ps(qs, qs, _MM_SHUFFLE(3, 3, 3, 3)));
    q = shift_in(qs, 0.0f + e * c_2);
#else
    const float p_2 = nxt[x + 2 * Dir] + e * b_2;
    nxt[x - 2 * Dir] = p_m2 + e * b_m2;
    p_m2 = p_m1 + e * b_m1;
    p_m1 = p_0 + e * b_0;
    p_0 = p_1 + e * b_1;
    p_1 = p_2;

    const float q_2 = 0.0f + e * c_2;
    aft[x - 2 * Dir] = q_m2 + e * c_m2;
    q_m2 = q_m1 + e * c_m1;
    q_m1 = q_0 + e * c_0;
    q_0 = q_1 + e * c_1;
    q_1 = q_2;
#endif
  }

  // x: one step past the last pixel.
  void finish(ptrdiff_t x) {
#if defined(__SSE2__)
    alignas(16) float pl[4], ql[4];
    _mm_store_ps(pl, p);
    _mm_store_ps(ql, q);
#else
    const float pl[4] = {p_1, p_0, p_m1, p_m2}, ql[4] = {q_1, q_0, q_m1, q_m2};
#endif
    for (ptrdiff_t k = 0; k < 4; ++k) {
      nxt[x + (1 - k) * Dir] = pl[k];
      aft[x + (1 - k) * Dir] = ql[k];
    }
  }

  // Pixels [xa, xb) in processing order spread no error (at least kSkipRun of them): the cells
  // in flight go to memory, the row after next gets its fresh zeros, and the run picks up at xb
  // from memory as it starts a row.
  void skip(ptrdiff_t xa, ptrdiff_t xb) {
    finish(xa);
    for (ptrdiff_t x = xa + 2 * Dir; x != xb + 2 * Dir; x += Dir) aft[x] = 0.0f;
    e0 = cur[xb];
    e1 = cur[xb + Dir];
#if defined(__SSE2__)
    p = _mm_setr_ps(nxt[xb + Dir], nxt[xb], nxt[xb - Dir], nxt[xb - 2 * Dir]);
    q = _mm_setzero_ps();
#else
    p_m2 = nxt[xb - 2 * Dir], p_m1 = nxt[xb - Dir], p_0 = nxt[xb], p_1 = nxt[xb + Dir];
    q_m2 = 0, q_m1 = 0, q_0 = 0, q_1 = 0;
#endif
  }
};

// Every run over the same w pixels in the same direction, pixel by pixel.
template <int Dir, class... Runs>
[[gnu::always_inline]] inline void run_rows(ptrdiff_t w, Runs&&... runs) {
  ptrdiff_t x = first_column<Dir>(w);
  for (ptrdiff_t i = 0; i < w; ++i, x += Dir) (runs.step(x), ...);
  (runs.finish(x), ...);
}

// Empty film and solid ink spread no error, so a long stretch of them only passes the cells
// already in flight on: one run steps the pixels between such stretches and skips the stretches.
// Stretches are looked for only from a pixel that spreads nothing, so mid-tones pay one test.
constexpr ptrdiff_t kSkipRun = 16;

inline bool spreads_nothing(float v) { return v <= 0 || v >= 1; }  // NaN spreads

template <int Dir, class Run>
[[gnu::always_inline]] inline void run_row(ptrdiff_t w, const float* in, uint8_t* out, uint8_t top, Run& run) {
  ptrdiff_t x = first_column<Dir>(w);
  const ptrdiff_t end = Dir > 0 ? w : -1;
  while (x != end) {
    if (!spreads_nothing(in[x])) [[likely]] {
      run.step(x);
      x += Dir;
      continue;
    }
    ptrdiff_t k = x, n = 0;
    for (; k != end && n < kSkipRun && spreads_nothing(in[k]); k += Dir) ++n;
    if (n < kSkipRun) {
      for (; x != k; x += Dir) run.step(x);
      continue;
    }
    while (k != end && spreads_nothing(in[k])) k += Dir;
    for (ptrdiff_t i = x; i != k; i += Dir) out[i] = in[i] <= 0 ? 0 : top;
    run.skip(x, k);
    x = k;
  }
  run.finish(x);
}

#if defined(CORVEL_WIDE_SCREEN)
// The threshold form in AVX2: each cell takes the same operations in the same order as above.
// What bounds a row is the chain from one pixel's m to the next one's: − strength, × weight,
// + the cell, + the value, four float operations that nothing can shorten, and the choice of
// the step between the first two. m sits in every lane; its tests give masks in every lane,
// and two rounds of blends (a cycle each) pick the error from the four m − strength, which a
// permute by a lane index (five cycles with its bypasses) would not.
//
// Where the tests and the subtractions meet the float adder, they queue: the tests are made on
// m's bits as integers instead (exact for positive thresholds: a float's bits order the
// non-negative floats as integers do and put every negative one below them; a NaN can pass,
// but its error is NaN and sends the row to the literal search), and the first step's error
// is m itself (its strength is +0). So two adders take three subtractions, and the masks come
// from the integer units.
//
// What depends on the value alone is found for the whole row before its chain (classify): the
// offset of the pixel's tests in `tests` (by how many steps past the first it allows), or a flat
// code. The chain leaves out the test for m within the threshold form's range: a row is checked
// after it is stepped (every error below 2 means every m within it, see row_in_range) and, where
// it is not, screened again by the literal search from the same state.
constexpr uint8_t kFlatEmpty = 64, kFlatFull = 80;  // codes of values at or below 0, at or above 1

struct WideQuant {
  // [steps allowed past the first][test]: m passes where its bits exceed these (a threshold's
  // bits less one; ∞'s where the step is not allowed, which only ∞ and NaN pass).
  alignas(16) int32_t tests[4][4];
  __m128 strength[4];               // step i's in every lane (step 0's is +0)
  std::array<uint8_t, 8> level_of;  // by the tests' bits
  alignas(16) float packed_tests[4][4];  // step_packed: the thresholds as floats
  __m128 by_lane;                   // step_packed: the strengths by lane
  std::array<uint8_t, 4> level_at;  // step_packed: the levels by lane

  VASK_AVX2 explicit WideQuant(const Screener::Quantizer& q) {
    for (size_t a = 0; a < 4; ++a)
      for (size_t i = 0; i < 4; ++i) {
        packed_tests[a][i] = i < 3 && i < a ? q.up_from[i] : kInf;
        tests[a][i] = std::bit_cast<int32_t>(packed_tests[a][i]) - 1;
      }
    for (size_t i = 0; i < 4; ++i) strength[i] = _mm_set1_ps(q.strength[i]);
    for (uint32_t bits = 0; bits < 8; ++bits)
      level_of[bits] = q.level[(bits & 1) + ((bits >> 1) & 1) + ((bits >> 2) & 1)];
    by_lane = _mm_setr_ps(q.strength[0], q.strength[3], q.strength[2], q.strength[1]);
    level_at = {q.level[0], q.level[3], q.level[2], q.level[1]};
  }

  // One pixel of value v (in every lane of V) with tests at `t`, whose error waits in `cell`:
  // its level, and the error it spreads (every lane) as the result. The tests rise along the
  // ladder, so each passed implies the one below and the step is the count of those passed:
  // k1 ? (k2 ? d3 : d2) : (k0 ? d1 : d0).
  VASK_AVX2 inline __m128 step(__m128 V, const int32_t* t, __m128 cell, uint8_t& level) const {
    const __m128 M = _mm_add_ps(V, cell);
    const __m128i bits = _mm_castps_si128(M);
    const auto passes = [&](const int32_t* at) {
      return _mm_castsi128_ps(_mm_cmpgt_epi32(bits, _mm_set1_epi32(*at)));
    };
    const __m128 k0 = passes(t), k1 = passes(t + 1), k2 = passes(t + 2);
    const __m128 lo = _mm_blendv_ps(M, _mm_sub_ps(M, strength[1]), k0);
    const __m128 hi = _mm_blendv_ps(_mm_sub_ps(M, strength[2]), _mm_sub_ps(M, strength[3]), k2);
    const __m128i all = _mm_cmpgt_epi32(bits, _mm_load_si128(reinterpret_cast<const __m128i*>(t)));
    level = level_of[static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(all))) & 7];
    return _mm_blendv_ps(lo, hi, k1);
  }

  // Rows side by side are bound by how many operations the vector units take rather than by
  // one chain's latency, and take fewer this way: the pixel's cell comes as four candidates,
  // one lane per step of the pixel before (step k in lane −k mod 4, so the sum of the tests'
  // masks is the lane), found by one permute by that step's lane `before`; in `next` the next
  // pixel's cell as candidates by this pixel's step, `ahead` plus the error's share a1, and that
  // step's lane in `taken`.
  VASK_AVX2 inline __m128 step_packed(__m128 V, const float* t, __m128 cell, __m128i before, __m128 ahead,
                                      __m128 a1, uint8_t& level, __m128& next, __m128i& taken) const {
    const __m128 Mv = _mm_add_ps(V, cell);
    const __m128 M = _mm_permutevar_ps(Mv, before);
    const __m128i k0 = _mm_castps_si128(_mm_cmple_ps(_mm_broadcast_ss(t), Mv));
    const __m128i k1 = _mm_castps_si128(_mm_cmple_ps(_mm_broadcast_ss(t + 1), Mv));
    const __m128i k2 = _mm_castps_si128(_mm_cmple_ps(_mm_broadcast_ss(t + 2), Mv));
    const __m128i lane = _mm_add_epi32(_mm_add_epi32(k0, k1), k2);
    const __m128i at = _mm_castps_si128(_mm_permutevar_ps(_mm_castsi128_ps(lane), before));
    level = level_at[static_cast<uint32_t>(_mm_cvtsi128_si32(at)) & 3];
    const __m128 d = _mm_sub_ps(M, by_lane);
    next = _mm_add_ps(ahead, _mm_mul_ps(d, a1));
    taken = at;
    return _mm_permutevar_ps(d, at);
  }
};

// The codes of pixels [x, x1) for the chain (see WideQuant), eight at a time.
VASK_AVX2 void classify(ptrdiff_t x, ptrdiff_t x1, const float* in, uint8_t* codes, const Screener::Quantizer& q) {
  const __m256 al1 = _mm256_set1_ps(q.allowed_from[1]), al2 = _mm256_set1_ps(q.allowed_from[2]),
               al3 = _mm256_set1_ps(q.allowed_from[3]), zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256i empty = _mm256_set1_epi32(kFlatEmpty), full = _mm256_set1_epi32(kFlatFull);
  for (; x + 8 <= x1; x += 8) {
    const __m256 v = _mm256_loadu_ps(in + x);
    const __m256i k1 = _mm256_castps_si256(_mm256_cmp_ps(v, al1, _CMP_GE_OQ));
    const __m256i k2 = _mm256_castps_si256(_mm256_cmp_ps(v, al2, _CMP_GE_OQ));
    const __m256i k3 = _mm256_castps_si256(_mm256_cmp_ps(v, al3, _CMP_GE_OQ));
    const __m256i n = _mm256_add_epi32(_mm256_add_epi32(k1, k2), k3);  // minus the steps allowed past the first
    __m256i code = _mm256_slli_epi32(_mm256_sub_epi32(_mm256_setzero_si256(), n), 4);
    code = _mm256_blendv_epi8(code, empty, _mm256_castps_si256(_mm256_cmp_ps(v, zero, _CMP_LE_OQ)));
    code = _mm256_blendv_epi8(code, full, _mm256_castps_si256(_mm256_cmp_ps(v, one, _CMP_GE_OQ)));
    const __m128i w16 = _mm_packs_epi32(_mm256_castsi256_si128(code), _mm256_extracti128_si256(code, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(codes + x), _mm_packus_epi16(w16, w16));
  }
  for (; x < x1; ++x) {
    const float v = in[x];
    codes[x] = v <= 0   ? kFlatEmpty
               : v >= 1 ? kFlatFull
                        : static_cast<uint8_t>(16 * (int{v >= q.allowed_from[1]} + int{v >= q.allowed_from[2]} +
                                                     int{v >= q.allowed_from[3]}));
  }
}

// Whether every error of pixels [x, x1) lies below 2 (NaN does not): then every m did within the
// threshold form's range. An m beyond it lies more than 2 from any strength the form uses
// (between −1 and 2), and the error, rounded, at least 2 from 0.
VASK_AVX2 bool in_range(ptrdiff_t x, ptrdiff_t x1, const float* errs) {
  static_assert(kRange == 4.0f);
  const __m256 two = _mm256_set1_ps(2.0f), abs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  __m256 out = _mm256_setzero_ps();
  for (; x + 8 <= x1; x += 8)
    out = _mm256_or_ps(out, _mm256_cmp_ps(_mm256_and_ps(_mm256_loadu_ps(errs + x), abs), two, _CMP_NLT_UQ));
  bool ok = _mm256_testz_ps(out, out);
  for (; x < x1; ++x) ok = ok && std::fabs(errs[x]) < 2.0f;
  return ok;
}
VASK_AVX2 bool row_in_range(ptrdiff_t w, const float* errs) { return in_range(0, w, errs); }

// The rows below take the row's errors after its pixels are stepped: the chain keeps only the
// row's own cells and notes each pixel's error in `errs` (two zeros of padding either side);
// then each lower cell adds its sources' shares in the order the pixels were stepped, from its
// old value where the row above reaches it too (the large kernel's next row) or else from zero,
// eight cells at a time. Every cell takes exactly the sums the steps would have made, so the
// levels are the same.
// Cells [x, x1) of the rows below; the next row's old cells are read from `nxt` and its new ones
// written to `dst` (the same row, or another that takes its place).
template <int Dir, bool Small>
VASK_AVX2 void spread_cells(ptrdiff_t x, ptrdiff_t x1, const float* errs, const float* nxt, float* dst, float* aft,
                            const std::array<float, 12>& wt) {
  // Shares of the sources c − 2·Dir … c + 2·Dir, in stepping order; the small kernel reaches
  // only the next row, from c − Dir to c + Dir.
  const std::array<float, 5> b = Small ? std::array<float, 5>{0.0f, wt[3], wt[2], wt[1], 0.0f}
                                       : std::array<float, 5>{wt[6], wt[5], wt[4], wt[3], wt[2]};
  const std::array<float, 5> c = {wt[11], wt[10], wt[9], wt[8], wt[7]};
  constexpr ptrdiff_t from = Small ? 1 : 0, to = Small ? 4 : 5;
  const float* src[5];
  __m256 B[5], C[5];
  for (ptrdiff_t k = 0; k < 5; ++k) {
    src[k] = errs + (k - 2) * Dir;
    B[k] = _mm256_set1_ps(b[k]);
    C[k] = _mm256_set1_ps(c[k]);
  }
  for (; x + 8 <= x1; x += 8) {
    __m256 v = Small ? _mm256_setzero_ps() : _mm256_loadu_ps(nxt + x), u = _mm256_setzero_ps();
    for (ptrdiff_t k = from; k < to; ++k) {
      const __m256 e = _mm256_loadu_ps(src[k] + x);
      v = _mm256_add_ps(v, _mm256_mul_ps(e, B[k]));
      if constexpr (!Small) u = _mm256_add_ps(u, _mm256_mul_ps(e, C[k]));
    }
    _mm256_storeu_ps(dst + x, v);
    if constexpr (!Small) _mm256_storeu_ps(aft + x, u);
  }
  for (; x < x1; ++x) {
    float v = Small ? 0.0f : nxt[x], u = 0.0f;
    for (ptrdiff_t k = from; k < to; ++k) {
      v = v + src[k][x] * b[k];
      if constexpr (!Small) u = u + src[k][x] * c[k];
    }
    dst[x] = v;
    if constexpr (!Small) aft[x] = u;
  }
}

template <int Dir, bool Small>
VASK_AVX2 void spread_rows(ptrdiff_t w, const float* errs, float* nxt, float* aft, const std::array<float, 12>& wt) {
  spread_cells<Dir, Small>(0, w, errs, nxt, nxt, aft, wt);
}

// Pixel steps of one row in AVX2 for either kernel shape; the cells a pixel's error reaches
// on its own row are kept in registers, the rows below are left to spread_rows. Packed: by
// WideQuant::step_packed, for rows side by side.
template <int Dir, bool Small, bool Packed = false>
struct WideRun {
  const float* in;
  const uint8_t* codes;
  uint8_t* out;
  float* cur;
  float* errs;
  const WideQuant& quant;
  __m128 A1, A2;
  __m128 e0;       // the pixel's cell, in every lane (Packed: candidates by the step before)
  __m128i before;  // Packed: that step's lane in every lane
  __m128 e1;       // the next pixel's cell so far, in every lane
  uint8_t top;

  VASK_AVX2 WideRun(const float* v, const uint8_t* c, uint8_t* o, const std::array<float*, 3>& rows, float* errors,
                    const std::array<float, 12>& w, uint8_t top_level, const WideQuant& q, ptrdiff_t x)
      : in(v), codes(c), out(o), cur(rows[0]), errs(errors), quant(q), top(top_level) {
    A1 = _mm_set1_ps(w[0]);
    A2 = _mm_set1_ps(w[1]);
    load(x);
  }

  VASK_AVX2 void load(ptrdiff_t x) {
    e0 = _mm_set1_ps(cur[x]);
    before = _mm_setzero_si128();
    e1 = _mm_set1_ps(cur[x + Dir]);
  }

  VASK_AVX2 inline void step(ptrdiff_t x) {
    const uint32_t code = codes[x];
    if (code >= kFlatEmpty) {
      // Nothing spread: the next cell is what waits there.
      out[x] = code == kFlatEmpty ? 0 : top;
      e0 = e1;
      before = _mm_setzero_si128();
      e1 = _mm_set1_ps(cur[x + 2 * Dir]);
      errs[x] = 0.0f;
      return;
    }
    const __m128 V = _mm_broadcast_ss(in + x);
    __m128 E;
    if constexpr (Packed) {
      E = quant.step_packed(V, &quant.packed_tests[0][0] + code / 4, e0, before, e1, A1, out[x], e0, before);
    } else {
      E = quant.step(V, &quant.tests[0][0] + code / 4, e0, out[x]);
      e0 = _mm_add_ps(e1, _mm_mul_ps(E, A1));
    }
    // The small kernel has no tap two ahead: the next pixel's cell is only what waits there.
    if constexpr (Small) e1 = _mm_set1_ps(cur[x + 2 * Dir]);
    else e1 = _mm_add_ps(_mm_set1_ps(cur[x + 2 * Dir]), _mm_mul_ps(E, A2));
    errs[x] = _mm_cvtss_f32(E);
  }

  void finish(ptrdiff_t) {}

  VASK_AVX2 void skip(ptrdiff_t xa, ptrdiff_t xb) {
    for (ptrdiff_t x = xa; x != xb; x += Dir) {
      out[x] = codes[x] == kFlatEmpty ? 0 : top;
      errs[x] = 0.0f;
    }
    load(xb);
  }
};

// run_row for a wide run's pixels from x up to end (in processing order), by their codes: no
// value is tested again.
template <int Dir, class Run>
[[gnu::always_inline]] inline void run_coded(ptrdiff_t x, ptrdiff_t end, const uint8_t* codes, Run& run) {
  while (x != end) {
    if (codes[x] < kFlatEmpty) [[likely]] {
      run.step(x);
      x += Dir;
      continue;
    }
    ptrdiff_t k = x, n = 0;
    for (; k != end && n < kSkipRun && codes[k] >= kFlatEmpty; k += Dir) ++n;
    if (n < kSkipRun) {
      for (; x != k; x += Dir) run.step(x);
      continue;
    }
    while (k != end && codes[k] >= kFlatEmpty) k += Dir;
    run.skip(x, k);
    x = k;
  }
}

// Flattened: the pixel steps inlined keep the chain's cells in registers rather than in the
// run's members, which a call per pixel stores and loads again.
//
// The row goes in stretches of kChunk pixels, and the work beside the chain is done a stretch
// away from it, where it fills the cycles the chain leaves idle: the next stretch's codes before
// a stretch is stepped, and after it the cells below whose every source is stepped. A large
// kernel's next row is added to on its way into `spare`, which takes its place once the row is
// done, so a row found outside the fast range (false: to be screened by the literal search) has
// touched below it only cells that the literal search writes afresh.
constexpr ptrdiff_t kChunk = 16;

template <int Dir, bool Small>
[[gnu::flatten]] VASK_AVX2 bool wide_row_of(ptrdiff_t w, const float* in, uint8_t* codes, uint8_t* out,
                                            const std::array<float*, 3>& rows, float* spare, float* errs,
                                            const std::array<float, 12>& weights, uint8_t top,
                                            const Screener::Quantizer& q) {
  const WideQuant quant(q);
  const ptrdiff_t first = first_column<Dir>(w);
  // The columns of the pixels [i0, i1) in processing order.
  const auto columns = [&](ptrdiff_t i0, ptrdiff_t i1) {
    return Dir > 0 ? std::pair{i0, i1} : std::pair{w - i1, w - i0};
  };
  float* to = Small ? rows[1] : spare;
  {
    const auto [a, b] = columns(0, std::min(w, kChunk));
    classify(a, b, in, codes, q);
  }
  WideRun<Dir, Small> r(in, codes, out, rows, errs, weights, top, quant, first);
  ptrdiff_t spread = 0;  // pixels whose cells below are done
  for (ptrdiff_t i0 = 0; i0 < w; i0 += kChunk) {
    const ptrdiff_t i1 = std::min(w, i0 + kChunk);
    if (i1 < w) {
      const auto [a, b] = columns(i1, std::min(w, i1 + kChunk));
      classify(a, b, in, codes, q);
    }
    run_coded<Dir>(first + i0 * Dir, first + i1 * Dir, codes, r);
    // A cell below takes the errors of the pixels up to two either side of it.
    const ptrdiff_t ready = i1 == w ? w : i1 - 2;
    const auto [a, b] = columns(spread, ready);
    if (!in_range(a, b, errs)) return false;
    spread_cells<Dir, Small>(a, b, errs, rows[1], to, rows[2], weights);
    spread = ready;
  }
  return true;
}

template <int Dir>
VASK_AVX2 bool wide_row(bool small, ptrdiff_t w, const float* in, uint8_t* codes, uint8_t* out,
                        const std::array<float*, 3>& rows, float* spare, float* errs,
                        const std::array<float, 12>& weights, uint8_t top, const Screener::Quantizer& q) {
  if (small) return wide_row_of<Dir, true>(w, in, codes, out, rows, spare, errs, weights, top, q);
  return wide_row_of<Dir, false>(w, in, codes, out, rows, spare, errs, weights, top, q);
}

// Several rows side by side, one pixel of each per step (see run_rows): each side's screener
// state and constants.
struct WideSide {
  const float* in;
  uint8_t* codes;
  uint8_t* out;
  const std::array<float*, 3>* rows;
  float* errs;
  const std::array<float, 12>* weights;
  uint8_t top;
  const Screener::Quantizer* quant;
};

// The sides whose rows are to be screened by the literal search, one bit each.
template <int Dir, bool Small, size_t... I>
[[gnu::flatten]] VASK_AVX2 uint32_t wide_rows_of(ptrdiff_t w, const WideSide* s, std::index_sequence<I...>) {
  const ptrdiff_t x = first_column<Dir>(w);
  const WideQuant q[] = {WideQuant(*s[I].quant)...};
  (classify(0, w, s[I].in, s[I].codes, *s[I].quant), ...);
  run_rows<Dir>(w, WideRun<Dir, Small, (sizeof...(I) > 2)>(s[I].in, s[I].codes, s[I].out, *s[I].rows, s[I].errs, *s[I].weights, s[I].top,
                                       q[I], x)...);
  uint32_t literal = 0;
  const auto spread = [&](size_t k) {
    if (!row_in_range(w, s[k].errs)) literal |= 1u << k;
    else spread_rows<Dir, Small>(w, s[k].errs, (*s[k].rows)[1], (*s[k].rows)[2], *s[k].weights);
  };
  (spread(I), ...);
  return literal;
}

template <int Dir, bool Small>
VASK_AVX2 uint32_t wide_rows_shaped(ptrdiff_t w, const WideSide* s, size_t n) {
  if (n == 2) return wide_rows_of<Dir, Small>(w, s, std::make_index_sequence<2>{});
  return wide_rows_of<Dir, Small>(w, s, std::make_index_sequence<3>{});
}

// Two or three rows of one width, kernel shape and direction.
template <int Dir>
VASK_AVX2 uint32_t wide_rows(bool small, ptrdiff_t w, const WideSide* s, size_t n) {
  if (small) return wide_rows_shaped<Dir, true>(w, s, n);
  return wide_rows_shaped<Dir, false>(w, s, n);
}

#endif

}  // namespace

template <int Dir, class Quant>
void Screener::diffuse(const float* in, uint8_t* out, const Quant& quant) {
  const ptrdiff_t w = width_, x = first_column<Dir>(w);
  if (shape_ == Shape::Small) {
    SmallRun<Dir, Quant> r(in, out, rows_ptr_, w_, top_, quant, x);
    run_row<Dir>(w, in, out, top_, r);
  } else {
    LargeRun<Dir, Quant> r(in, out, rows_ptr_, w_, top_, quant, x);
    run_row<Dir>(w, in, out, top_, r);
  }
}

// Shared: b's ladder and weights are a's, so one set of constants serves both runs (fewer
// registers for the two chains).
template <int Dir, bool Shared, class Quant>
void Screener::diffuse_pair(Screener& a, const float* va, uint8_t* oa, const Quant& qa, Screener& b, const float* vb,
                            uint8_t* ob, const Quant& qb) {
  const ptrdiff_t w = a.width_, x = first_column<Dir>(w);
  const Quant& q2 = Shared ? qa : qb;
  const std::array<float, 12>& w2 = Shared ? a.w_ : b.w_;
  const uint8_t top2 = Shared ? a.top_ : b.top_;
  if (a.shape_ == Shape::Small) {
    SmallRun<Dir, Quant> ra(va, oa, a.rows_ptr_, a.w_, a.top_, qa, x), rb(vb, ob, b.rows_ptr_, w2, top2, q2, x);
    run_rows<Dir>(w, ra, rb);
  } else {
    LargeRun<Dir, Quant> ra(va, oa, a.rows_ptr_, a.w_, a.top_, qa, x), rb(vb, ob, b.rows_ptr_, w2, top2, q2, x);
    run_rows<Dir>(w, ra, rb);
  }
}

// [SECTION] Blue noise

uint8_t Screener::interval_level(const Intervals& iv, uint8_t top, float v, float t) {
  if (v <= 0) return 0;
  if (v >= 1) return top;
  uint32_t k = 0;
  for (uint32_t j = 0; j < iv.breaks; ++j) k += v >= iv.at[j];
  const Intervals::Outcome& o = iv.outcome[k];
  return (v - o.lower) / (o.upper - o.lower) > t ? o.upper_level : o.level;
}

// Each threshold is the least float at which the walk reaches the step's level: with the
// level never falling as the value grows (the walk passes more steps, and between two
// strengths the fraction only grows), comparing against it gives the walk's answer exactly.
void Screener::blue_noise_thresholds(uint32_t mask_row) {
  const float* t = blue_noise().data() + size_t{mask_row} * kMaskSize;
  float* out = thresholds_.data() + size_t{mask_row} * level_steps_ * kMaskSize;
  for (uint32_t j = 0; j < level_steps_; ++j)
    for (uint32_t x = 0; x < kMaskSize; ++x) {
      // level(0) = 0 < the step's level ≤ top = level(1).
      uint32_t lo = order_key(0.0f), hi = order_key(1.0f);
      while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        (interval_level(intervals_, top_, from_key(mid), t[x]) >= step_level_[j] ? hi : lo) = mid;
      }
      out[size_t{j} * kMaskSize + x] = from_key(hi);
    }
  thresholds_ready_[mask_row] = true;
}

namespace {

// Levels by thresholds, 64 columns at a time against one mask row: compares only, so the
// loop runs on vector units.
template <uint32_t Steps>
void threshold_row(const float* in, uint8_t* out, uint32_t width, const float* thr, const std::array<uint8_t, 3>& lv) {
  const uint8_t d0 = lv[0], d1 = Steps > 1 ? lv[1] - lv[0] : 0, d2 = Steps > 2 ? lv[2] - lv[1] : 0;
  for (uint32_t x0 = 0; x0 < width; x0 += kMaskSize) {
    const uint32_t n = std::min(kMaskSize, width - x0);
    const float* v = in + x0;
    uint8_t* o = out + x0;
    for (uint32_t x = 0; x < n; ++x) {
      uint8_t level = v[x] >= thr[x] ? d0 : 0;
      if constexpr (Steps > 1) level += v[x] >= thr[kMaskSize + x] ? d1 : 0;
      if constexpr (Steps > 2) level += v[x] >= thr[2 * kMaskSize + x] ? d2 : 0;
      o[x] = level;
    }
  }
}

}  // namespace

void Screener::blue_noise_row(const float* in, uint8_t* out) {
  const uint32_t mask_row = static_cast<uint32_t>(rows_ % kMaskSize);
  if (steps_form_) {
    if (level_steps_ == 0) {
      std::memset(out, 0, width_);
      return;
    }
    if (!thresholds_ready_[mask_row]) blue_noise_thresholds(mask_row);
    const float* thr = thresholds_.data() + size_t{mask_row} * level_steps_ * kMaskSize;
    switch (level_steps_) {
      case 1: threshold_row<1>(in, out, width_, thr, step_level_); break;
      case 2: threshold_row<2>(in, out, width_, thr, step_level_); break;
      default: threshold_row<3>(in, out, width_, thr, step_level_); break;
    }
    return;
  }
  const float* t = blue_noise().data() + size_t{mask_row} * kMaskSize;
  for (uint32_t x = 0; x < width_; ++x) out[x] = interval_level(intervals_, top_, in[x], t[x % kMaskSize]);
}

// [SECTION] row()

void Screener::check_row(std::span<const float> values, std::span<uint8_t> out) const {
  if (values.size() < width_ || out.size() < width_)
    throw vask_base::Error(fmt::format("screen row of {} values into {} levels, the row is {} pixels wide", values.size(),
                                       out.size(), width_));
}

bool Screener::backwards() const { return serpentine_ && (rows_ & 1) != 0; }

void Screener::row(std::span<const float> values, std::span<uint8_t> out) {
  check_row(values, out);
  const float* v = values.data();
  uint8_t* o = out.data();
  if (shape_ == Shape::BlueNoise) {
    blue_noise_row(v, o);
  } else {
    const auto run = [&](const auto& quant) { backwards() ? diffuse<-1>(v, o, quant) : diffuse<1>(v, o, quant); };
#if defined(CORVEL_WIDE_SCREEN)
    if (fast_ && wide_ && vask_base::has_avx2()) {
      const bool small = shape_ == Shape::Small;
      float* e = spread_.data() + kPad;
      const bool done =
          backwards() ? wide_row<-1>(small, width_, v, codes_.data(), o, rows_ptr_, spare_, e, w_, top_, quant_)
                      : wide_row<1>(small, width_, v, codes_.data(), o, rows_ptr_, spare_, e, w_, top_, quant_);
      if (!done) run(LiteralQuant{ladder_});
      else if (!small) std::swap(rows_ptr_[1], spare_);
    } else
#endif
    if (fast_) run(ThresholdQuant{quant_, ladder_});
    else run(LiteralQuant{ladder_});
    rotate_rows();
  }
  ++rows_;
}

void Screener::row_pair(Screener& a, std::span<const float> va, std::span<uint8_t> oa, Screener& b,
                        std::span<const float> vb, std::span<uint8_t> ob) {
  const Job jobs[] = {{&a, va, oa}, {&b, vb, ob}};
  rows(jobs);
}

// Rows that can be stepped side by side: error diffusion by the threshold form, and on the wide
// path only with others on the wide path.
bool Screener::joins(const Screener& o) const {
  return shape_ != Shape::BlueNoise && fast_ && o.fast_ && shape_ == o.shape_ && width_ == o.width_ &&
         backwards() == o.backwards() && wide_ == o.wide_;
}

void Screener::finish_row() {
  rotate_rows();
  ++rows_;
}

void Screener::rows(std::span<const Job> jobs) {
  for (const Job& j : jobs) j.screener->check_row(j.values, j.out);
  // A screener given twice screens its rows in the order given, each alone.
  for (size_t i = 0; i < jobs.size(); ++i)
    for (size_t k = i + 1; k < jobs.size(); ++k)
      if (jobs[i].screener == jobs[k].screener) {
        for (const Job& j : jobs) j.screener->row(j.values, j.out);
        return;
      }
#if defined(CORVEL_WIDE_SCREEN)
  const bool wide = vask_base::has_avx2();
#else
  const bool wide = false;
#endif
  // Up to three rows that join the first not yet screened go with it; the rest after it.
  constexpr size_t kMost = 3;
  std::array<bool, 16> done{};
  std::array<const Job*, kMost> set{};
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (i < done.size() && done[i]) continue;
    const Screener& first = *jobs[i].screener;
    size_t n = 0;
    set[n++] = &jobs[i];
    const size_t most = wide && first.wide_ ? kMost : 2;
    for (size_t k = i + 1; k < jobs.size() && k < done.size() && n < most; ++k)
      if (!done[k] && first.joins(*jobs[k].screener)) {
        set[n++] = &jobs[k];
        done[k] = true;
      }
    if (n == 1) {
      jobs[i].screener->row(jobs[i].values, jobs[i].out);
      continue;
    }
#if defined(CORVEL_WIDE_SCREEN)
    if (wide && first.wide_) {
      std::array<WideSide, kMost> sides{};
      for (size_t k = 0; k < n; ++k) {
        Screener& sc = *set[k]->screener;
        sides[k] = {set[k]->values.data(), sc.codes_.data(), set[k]->out.data(), &sc.rows_ptr_,
                    sc.spread_.data() + kPad, &sc.w_, sc.top_, &sc.quant_};
      }
      const bool small = first.shape_ == Shape::Small;
      const uint32_t literal = first.backwards() ? wide_rows<-1>(small, first.width_, sides.data(), n)
                                                 : wide_rows<1>(small, first.width_, sides.data(), n);
      for (size_t k = 0; k < n; ++k) {
        Screener& sc = *set[k]->screener;
        if (literal >> k & 1) {
          const float* v = set[k]->values.data();
          uint8_t* o = set[k]->out.data();
          sc.backwards() ? sc.diffuse<-1>(v, o, LiteralQuant{sc.ladder_}) : sc.diffuse<1>(v, o, LiteralQuant{sc.ladder_});
        }
        sc.finish_row();
      }
      continue;
    }
#endif
    Screener& a = *set[0]->screener;
    Screener& b = *set[1]->screener;
    const ThresholdQuant qa{a.quant_, a.ladder_}, qb{b.quant_, b.ladder_};
    const bool shared = a.ladder_ == b.ladder_ && a.w_ == b.w_;
    const float *pa = set[0]->values.data(), *pb = set[1]->values.data();
    uint8_t *la = set[0]->out.data(), *lb = set[1]->out.data();
    if (a.backwards())
      shared ? diffuse_pair<-1, true>(a, pa, la, qa, b, pb, lb, qb) : diffuse_pair<-1, false>(a, pa, la, qa, b, pb, lb, qb);
    else
      shared ? diffuse_pair<1, true>(a, pa, la, qa, b, pb, lb, qb) : diffuse_pair<1, false>(a, pa, la, qa, b, pb, lb, qb);
    a.finish_row();
    b.finish_row();
  }
}

}  // namespace corvel_core::screen
