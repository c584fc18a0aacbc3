// core/screen/screener.hpp: screening one channel's rows into drop levels.
//
//   DropStep   one rung of a channel's drop ladder: strength (relative to a large drop), the
//              level written to the file (0..3), the lowest channel value it may be used at
//   drop_ladder  a channel's ladder from the printer's drop model: levels 0..3 with strengths
//              relative to the large drop (medium from `medium_start`, large from
//              `large_start`), or for a white channel level 0 and its one white level
//   kernel_taps  the taps of a screen algorithm (none for blue noise)
//   Screener   one channel of one job: rows in order from the top, by error diffusion (a
//              kernel's taps, optionally serpentine and aspect-corrected) or by the blue-noise
//              mask (no taps)
//
// Channel values are the wanted ink as a fraction of full coverage by large drops: 0 or less
// gives level 0, 1 or more the ladder's top level, whatever error waits there.
// A ladder is walked in order and stops at the first step whose `start` is above the value.
//
// Construction checks everything (an empty ladder, a level above 3, a kernel it cannot run, a
// ratio that is not a positive number when aspect correction is on all throw
// vask_base::Error), so row() runs no checks per pixel and allocates nothing. row() throws
// only when its spans are shorter than the width, before it touches any state.
// A screener is used by one thread at a time; screeners of different channels run in parallel.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/config/ink.hpp"
#include "core/config/media.hpp"
#include "core/config/printer.hpp"
#include "core/screen/kernel.hpp"

namespace corvel_core::screen {

struct DropStep {
  float strength = 0;
  uint8_t level = 0;
  float start = 0;
  bool operator==(const DropStep&) const = default;
};

std::vector<DropStep> drop_ladder(const config::DropModel& drops, const config::InkKind& ink);

std::span<const Tap> kernel_taps(config::ScreenAlgorithm algorithm);

class Screener {
 public:
  // The media's screen settings; `ratio` is the PRN's xdpi ÷ ydpi.
  Screener(uint32_t width, std::vector<DropStep> ladder, const config::ScreenSettings& settings, float ratio)
      : Screener(width, std::move(ladder), kernel_taps(settings.algorithm), settings.serpentine,
                 settings.aspect_correct, ratio) {}
  // `taps` empty: blue noise. `ratio` is xdpi ÷ ydpi.
  Screener(uint32_t width, std::vector<DropStep> ladder, std::span<const Tap> taps, bool serpentine,
           bool aspect_correct, float ratio);
  // Its row pointers point into its own error rows: a copy would share them. A move keeps
  // the buffer, so the pointers stay right.
  Screener(const Screener&) = delete;
  Screener& operator=(const Screener&) = delete;
  Screener(Screener&&) noexcept = default;
  Screener& operator=(Screener&&) noexcept = default;

  // Writes one level per pixel into out[0, width) and moves on to the next row.
  void row(std::span<const float> values, std::span<uint8_t> out);
  // One row of each job's screener, with the same levels and state as row() on each in turn:
  // error-diffusion rows of the same width, kernel shape and direction are screened side by
  // side, pixel by pixel, up to three at a time (two on the baseline path), so one core keeps
  // their chains of errors in flight together. Of more than 16 jobs, those past the 16th are
  // screened alone.
  struct Job {
    Screener* screener;
    std::span<const float> values;
    std::span<uint8_t> out;
  };
  static void rows(std::span<const Job> jobs);
  // rows() of the two.
  static void row_pair(Screener& a, std::span<const float> va, std::span<uint8_t> oa, Screener& b,
                       std::span<const float> vb, std::span<uint8_t> ob);

  // Which code screens the rows: the widest vectors the machine runs (AVX2 where it has it, for
  // ladders whose first strength is 0) or the baseline ones; the same levels either way.
  enum class Path : uint8_t { Widest, Baseline };
  void set_path(Path p) { wide_ = p == Path::Widest && wide_form_; }

  uint32_t width() const { return width_; }
  uint64_t rows_screened() const { return rows_; }
  uint8_t top_level() const { return top_; }
  // The kernel as used: weights corrected and normalised (empty for blue noise).
  const std::vector<Tap>& taps() const { return taps_; }

  // Kernel shapes the error rows are laid out for.
  enum class Shape : uint8_t { Small, Large, BlueNoise };

  // Where the ladder allows a nearest-strength search by thresholds (strengths increasing).
  struct Quantizer {
    uint32_t steps = 0;
    std::array<float, 4> strength{};
    std::array<uint8_t, 4> level{};
    std::array<float, 4> allowed_from{};  // step i is allowed for v ≥ allowed_from[i]
    std::array<float, 3> up_from{};       // step i + 1 is nearer than step i for m ≥ up_from[i]
  };

  // Blue noise: the walk's outcome over intervals of the value.
  struct Intervals {
    uint32_t breaks = 0;
    std::array<float, 8> at{};   // interval k is [at[k-1], at[k])
    struct Outcome {
      float lower = 0;
      float upper = 0;  // strength of the step the mask decides on; equal to lower: none
      uint8_t level = 0;
      uint8_t upper_level = 0;
    };
    std::array<Outcome, 9> outcome{};
  };

  // The blue-noise level of value v at mask value t, by the walk's intervals.
  static uint8_t interval_level(const Intervals& iv, uint8_t top, float v, float t);

 private:
  void check_row(std::span<const float> values, std::span<uint8_t> out) const;
  bool backwards() const;  // this row runs right to left
  bool joins(const Screener& o) const;  // its row and o's can be stepped side by side
  void finish_row();                    // error rows rotated, the row counted
  template <int Dir, class Quant>
  void diffuse(const float* v, uint8_t* out, const Quant& q);
  template <int Dir, bool Shared, class Quant>
  static void diffuse_pair(Screener& a, const float* va, uint8_t* oa, const Quant& qa, Screener& b, const float* vb,
                           uint8_t* ob, const Quant& qb);
  void blue_noise_row(const float* v, uint8_t* out);
  void blue_noise_thresholds(uint32_t mask_row);
  void rotate_rows();

  uint32_t width_;
  std::vector<DropStep> ladder_;
  std::vector<Tap> taps_;
  Shape shape_;
  bool serpentine_;
  uint8_t top_;
  bool fast_ = false;
  bool wide_form_ = false;  // the ladder suits the AVX2 rows
  bool wide_ = false;
  Quantizer quant_;
  Intervals intervals_;
  std::array<float, 12> w_{};  // weights laid out per shape
  std::vector<float> err_;     // three error rows and a spare, with room for the taps on both sides
  std::array<float*, 3> rows_ptr_{};
  float* spare_ = nullptr;     // the AVX2 rows' next row on its way (large kernels)
  std::vector<float> spread_;  // the AVX2 rows' errors of one row, padded like the error rows
  std::vector<uint8_t> codes_;  // the AVX2 rows' tests of one row's values
  // Blue noise with levels that never fall along the ladder: at a fixed mask cell the level
  // only grows with the value, so it is the sum of the steps whose value threshold is reached.
  // Thresholds are found per mask row on its first use.
  bool steps_form_ = false;
  uint32_t level_steps_ = 0;
  std::array<uint8_t, 3> step_level_{};  // the levels reached, ascending
  std::vector<float> thresholds_;        // [mask row][step][mask column]
  std::array<bool, 64> thresholds_ready_{};
  uint64_t rows_ = 0;
};

}  // namespace corvel_core::screen
