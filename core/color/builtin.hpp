// core/color/builtin.hpp: the built-in CMYK model, used when no output profile is set.
//
//   Builtin       the Converter: RGB through grey-component replacement, CMYK unchanged,
//                 proofs by a multiplicative ink model; "built-in placeholder CMYK (GCR 80%)"
//   BuiltinRgb    the RGB row converter: optional pre-conversion of the artwork's own profile
//                 to sRGB, then grey-component replacement with `gcr`
//   gcr_pixel     one sRGB colour to C, M, Y, K bytes
//   GcrTable      gcr_pixel for one gcr, looked up
//   proof_model   device C, M, Y, K bytes to sRGB fractions (not clamped)
//   builtin_proof device rows to proof rows with that model
//   describe_builtin  the built-in model's description for a gcr
//
// The grey-component replacement takes k = gcr × min(c, m, y) of the complementary inks and
// scales the rest by 1 / (1 − k); gcr 0 never uses black, gcr 1 turns neutrals into black
// alone. All in f32, bytes rounded with halves away from zero.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/color/convert.hpp"

namespace corvel_core::color {

std::array<uint8_t, 4> gcr_pixel(uint8_t r, uint8_t g, uint8_t b, float gcr) noexcept;

// An ink's byte depends only on its own source byte and on k, and k only on the brightest of
// the three (1 − v ÷ 255 never rises with v, so the least ink is the brightest byte's): a
// table of 256 × 256 ink bytes and 256 black ones gives gcr_pixel's bytes exactly.
class GcrTable {
 public:
  explicit GcrTable(float gcr);
  std::array<uint8_t, 4> operator()(uint8_t r, uint8_t g, uint8_t b) const noexcept {
    const uint8_t hi = std::max({r, g, b});
    const uint8_t* ink = ink_.data() + size_t{hi} * 256;
    return {ink[r], ink[g], ink[b], black_[hi]};
  }

 private:
  std::vector<uint8_t> ink_;  // [brightest][own byte], own ≤ brightest
  std::array<uint8_t, 256> black_{};
};

std::array<float, 3> proof_model(uint8_t c, uint8_t m, uint8_t y, uint8_t k) noexcept;
void builtin_proof(Bytes cmyk, std::span<uint8_t> rgb) noexcept;

// "built-in placeholder CMYK (GCR 80%)": gcr × 100 with no decimals, ties to even.
std::string describe_builtin(float gcr);

class BuiltinRgb final : public RowConvert {
 public:
  // `to_srgb`, when set, brings the source row to sRGB first (RGBA to RGBA).
  BuiltinRgb(RowConvertPtr to_srgb, float gcr)
      : BuiltinRgb(std::move(to_srgb), gcr, std::make_shared<const GcrTable>(gcr)) {}
  // `table` made for `gcr`.
  BuiltinRgb(RowConvertPtr to_srgb, float gcr, std::shared_ptr<const GcrTable> table)
      : to_srgb_(std::move(to_srgb)), gcr_(gcr), table_(std::move(table)) {}
  void convert(Bytes src, std::span<uint8_t> dst) const noexcept override;

  const RowConvertPtr& to_srgb() const { return to_srgb_; }
  float gcr() const { return gcr_; }

 private:
  RowConvertPtr to_srgb_;
  float gcr_;
  std::shared_ptr<const GcrTable> table_;
};

class Builtin final : public Converter {
 public:
  // `gcr` as given; the pipeline clamps it to 0..1 before.
  explicit Builtin(float gcr) : gcr_(gcr), table_(std::make_shared<const GcrTable>(gcr)) {}

  // CMYK: a Passthrough, with a logged warning when a profile comes along (it can't be
  // used: there is no output profile to convert to). RGB: a BuiltinRgb, with a conversion
  // of the embedded profile to sRGB unless that profile calls itself sRGB.
  RowConvertPtr source(std::optional<Bytes> profile, bool cmyk) const override;
  void proof(Bytes cmyk, std::span<uint8_t> rgb) const noexcept override;
  std::string describe() const override;

  float gcr() const { return gcr_; }

 private:
  float gcr_;
  std::shared_ptr<const GcrTable> table_;  // shared by its row converters
};

}  // namespace corvel_core::color
