// core/color/convert.hpp: the two interfaces of colour conversion and the plain row converters.
//
//   Bytes         a read-only byte slice (profiles, source rows)
//   RowConvert    converts one source row into one device row; shared by all worker threads
//   RowConvertPtr a shared, immutable row converter (atomic reference count)
//   Converter     the output side of one engine: a row converter per artwork, proofs, a name
//   Passthrough   CMYK source rows to device rows unchanged (alpha dropped)
//   Wrapped       another row converter followed by the pure-colour rule
//   unit_to_byte  a fraction to a byte: clamped to 0..1, × 255, halves rounded away from zero
//
// Rows, 8-bit samples, pixels one after another:
//   RGB source    4 bytes a pixel: R, G, B, alpha (not premultiplied)
//   CMYK source   5 bytes a pixel: C, M, Y, K, alpha (0 = no ink)
//   device        4 bytes a pixel: C, M, Y, K (0 = no ink, 255 = full)
//   proof         3 bytes a pixel: sRGB R, G, B
// A conversion handles the smaller of the whole pixels in its source and in its destination;
// trailing bytes that make no whole pixel, and destination pixels past that count, are left
// as they were. Conversions never throw and never allocate: whatever can fail fails when the
// converter is built.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace corvel_core::color {

using Bytes = std::span<const uint8_t>;

// NaN gives 0. The product is rounded in double, where adding one half is exact, so a value
// just under a half never rounds up as it would with a float addition.
inline uint8_t unit_to_byte(float v) noexcept {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(static_cast<double>(v * 255.0f) + 0.5);
}

class RowConvert {
 public:
  virtual ~RowConvert() = default;
  // Called concurrently on one object from several threads, each with its own rows.
  virtual void convert(Bytes src, std::span<uint8_t> dst) const noexcept = 0;
};

using RowConvertPtr = std::shared_ptr<const RowConvert>;

class Converter {
 public:
  virtual ~Converter() = default;
  // The row converter for an artwork whose rows are CMYK (`cmyk`) or RGB, with its embedded
  // ICC profile if it has one. Throws vask_base::Error when that converter can't be built.
  virtual RowConvertPtr source(std::optional<Bytes> profile, bool cmyk) const = 0;
  // Device rows to proof rows: min(cmyk.size() / 4, rgb.size() / 3) pixels.
  virtual void proof(Bytes cmyk, std::span<uint8_t> rgb) const noexcept = 0;
  // One line naming the conversion, shown in RIP results.
  virtual std::string describe() const = 0;
};

class Passthrough final : public RowConvert {
 public:
  void convert(Bytes src, std::span<uint8_t> dst) const noexcept override;
};

// Pure colours: with `pure_colors` on, a CMYK source pixel with at most one ink keeps exactly
// that ink, and an RGB grey (R = G = B) prints with black alone, K = 255 − R, whatever the
// inner converter made of them.
class Wrapped final : public RowConvert {
 public:
  Wrapped(RowConvertPtr inner, bool pure_colors, bool cmyk)
      : inner_(std::move(inner)), pure_colors_(pure_colors), cmyk_(cmyk) {}
  void convert(Bytes src, std::span<uint8_t> dst) const noexcept override;

  const RowConvertPtr& inner() const { return inner_; }

 private:
  RowConvertPtr inner_;
  bool pure_colors_;
  bool cmyk_;
};

}  // namespace corvel_core::color
