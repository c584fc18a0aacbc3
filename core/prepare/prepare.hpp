// core/prepare/prepare.hpp: one artwork page turned into the device planes the RIP samples.
//
//   PrepareOptions   what the engine gives besides the artwork: printed size, its colour
//                    pipeline, ink shaper and separator, the media's white settings and
//                    limit, the item's rotation and whether the printer has white ink
//   Prepared         the planes at the artwork's own pixel size (CMYK after separation,
//                    curves and limits; one byte a pixel per extended ink; white; coverage)
//                    and the choked white mask at the media's mask resolution
//     sample_cmyk / sample_extra / sample_white   bilinear values at fractions (u, v) of
//                    the artwork's width and height, on the 0..255 scale, not rounded
//   prepare          builds a Prepared; rows run on the shared pool and the result does not
//                    depend on the number of threads
//   RowPreparation   the same Prepared made top to bottom in steps of rows while the
//                    artwork's rows are still being decoded (input::ArtworkRows), for an
//                    upright item without a flood-filled background (takes): after a step,
//                    rows [0, rows_ready()) of every plane and [0, mask_rows_ready()) of the
//                    mask are final and may be read while later steps write the rows below.
//                    An artwork read into a ring of rows is prepared into rings too (planes
//                    and mask), which the reader releases as it moves down (release).
//                    The planes and mask are prepare's, byte for byte; the CMYK plane may be
//                    longer than its pixels (the source buffer's length).
//   mask_size        the mask's cells along one side for a length in mm at a resolution
//   kPlaneBudgetBytes   the most the planes and the mask of one artwork may take
//
// Failures (vask_base::Error): the pipeline's refusal to convert the artwork, pixels fewer
// than its size needs, planes or a mask past the budget. Nothing in the row loops throws or
// allocates.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/color/pipeline.hpp"
#include "core/config/white.hpp"
#include "core/curves/shaper.hpp"
#include "core/input/artwork.hpp"
#include "core/separate/separate.hpp"
#include "core/white/white.hpp"

namespace corvel_core::input {
class ArtworkRows;
}

namespace corvel_core::prepare {

inline constexpr uint64_t kPlaneBudgetBytes = uint64_t{4} << 30;

struct PrepareOptions {
  std::array<double, 2> size_mm{};  // printed width, height
  const color::Pipeline& pipeline;
  const curves::InkShaper& shaper;
  const separate::Separator& separator;
  config::WhiteSettings white;
  float white_limit = 1.0f;  // white_percent / 100, clamped to 0..1
  uint8_t rotation = 0;      // quarter turns: 0°, 90°, 180°, 270°
  bool white_channel = true;
};

struct Prepared {
  std::vector<uint8_t> cmyk_plane;      // 4 a pixel
  std::vector<uint8_t> extra_planes;    // extra_count a pixel, in the separator's order
  std::vector<uint8_t> white_plane;     // 1 a pixel
  std::vector<uint8_t> coverage_plane;  // 1 a pixel
  white::BitMask white_mask;            // over the whole item, mask_dpi cells an inch
  std::vector<std::string> warnings;
  uint32_t width = 0;
  uint32_t height = 0;
  // Rows the planes hold: height (or 0, the same), or, made in rows with a window, a ring of
  // them, row y at line(y) (the mask keeps its own ring).
  uint32_t rows_held = 0;
  size_t extra_count = 0;
  config::AlphaMode alpha_mode = config::AlphaMode::Threshold;

  size_t line(size_t y) const noexcept { return y < rows_held || rows_held == 0 ? y : y % rows_held; }

  // Whole planes only.
  std::array<float, 4> sample_cmyk(double u, double v) const noexcept;
  // Writes min(out.size(), extra_count) values.
  void sample_extra(double u, double v, std::span<float> out) const noexcept;
  float sample_white(double u, double v) const noexcept;
};

Prepared prepare(input::Artwork artwork, const PrepareOptions& options);

class RowPreparation {
 public:
  static bool takes(const PrepareOptions& options);
  // The sizes are checked and the planes and mask allocated as prepare does, with its errors.
  RowPreparation(input::ArtworkRows rows, const PrepareOptions& options);
  ~RowPreparation();
  RowPreparation(const RowPreparation&) = delete;
  RowPreparation& operator=(const RowPreparation&) = delete;

  // Sizes, warnings and the planes' buffers are set from the start; rows fill in.
  std::shared_ptr<const Prepared> prepared() const;
  // The next rows (on the shared pool); false once everything is made. One thread at a time.
  // Throws what the artwork's rows throw for a page found damaged (ArtworkRows::decode_to).
  bool step();
  // A step in parts, for a caller whose own threads convert the rows: begin_step() decodes the
  // rows [from, to) the step converts (none: the step only fills the mask), convert() converts
  // rows of them from any thread, each row once, and end_step(), once they all are, makes them
  // ready, fills the mask and returns what step() returns. One step at a time.
  struct StepRows {
    uint32_t from = 0, to = 0;
  };
  StepRows begin_step();
  void convert(uint32_t from, uint32_t to) const;
  bool end_step();
  uint32_t rows_ready() const noexcept;
  uint32_t mask_rows_ready() const noexcept;

  // Made with a ring (the artwork's rows held, fewer than its height): the planes' rows
  // before `rows` and the mask's before `mask_rows` are read no more, so later steps may
  // write theirs over them. A step only writes where nothing still read lies; can_step says
  // whether the next one has anything to do (under the caller's own ordering with step).
  void release(uint32_t rows, uint32_t mask_rows) noexcept;
  bool can_step() const;
  // The rows of its artwork to hold (input::RowsHeld) for a reader of at most `rows_read`
  // rows at once, from the top down, so that the steps never wait on rows still read: the
  // height when no ring is smaller, else a multiple of the step.
  static uint32_t rows_to_hold(const PrepareOptions& options, uint32_t height, double rows_read);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// round(mm / 25.4 × dpi), halves away from zero, at least 1; throws when it is not finite or
// passes a mask side's limit.
uint32_t mask_size(std::string_view what, double mm, uint32_t dpi);

}  // namespace corvel_core::prepare
