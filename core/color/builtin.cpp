/*
 * Converts RGB to CMYK with a simple black-replacement formula and CMYK back to RGB with a
 * multiplying ink model, for use without an output profile. Builtin::source picks the row
 * converter: CMYK passes through, while RGB is brought to sRGB if needed and then looked up in a
 * table precomputed from gcr_pixel.
 */
#include "core/color/builtin.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/icc/profile.hpp"
#include "core/jobs/log.hpp"

namespace corvel_core::color {

std::array<uint8_t, 4> gcr_pixel(uint8_t r, uint8_t g, uint8_t b, float gcr) noexcept {
  const float c = 1.0f - static_cast<float>(r) / 255.0f;
  const float m = 1.0f - static_cast<float>(g) / 255.0f;
  const float y = 1.0f - static_cast<float>(b) / 255.0f;
  // Black replaces the gcr share of the grey common to all three inks, and the rest is rescaled by
  // 1/(1 - k). With gcr 0.5, inks 1, 0.4, 0.4 give k 0.2 and s 1.25, so 1, 0.25, 0.25. At k = 1
  // nothing remains, and s = 0 avoids dividing by zero.
  const float k = gcr * std::min({c, m, y});
  const float s = k < 1.0f ? 1.0f / (1.0f - k) : 0.0f;
  return {unit_to_byte((c - k) * s), unit_to_byte((m - k) * s), unit_to_byte((y - k) * s),
          unit_to_byte(k)};
}

// An ink depends only on its own RGB value and the pixel's highest one, since min(c, m, y) comes
// from the maximum. A 256 × 256 table therefore covers every colour. Cells with own above hi can't
// occur and aren't computed.
GcrTable::GcrTable(float gcr) : ink_(size_t{256} * 256) {
  for (unsigned hi = 0; hi < 256; ++hi) {
    const auto b = static_cast<uint8_t>(hi);
    for (unsigned own = 0; own <= hi; ++own) ink_[hi * 256 + own] = gcr_pixel(static_cast<uint8_t>(own), b, b, gcr)[0];
    black_[hi] = gcr_pixel(b, b, b, gcr)[3];
  }
}

// Each ink multiplies white by its own colour in proportion to its amount: cyan (0, 158, 224),
// magenta (224, 0, 132), yellow (255, 230, 0), black (30, 30, 30). The factors are 31/255,
// 97/255, 25/255, 123/255 and 225/255 as f32.
std::array<float, 3> proof_model(uint8_t cb, uint8_t mb, uint8_t yb, uint8_t kb) noexcept {
  const float c = static_cast<float>(cb) / 255.0f;
  const float m = static_cast<float>(mb) / 255.0f;
  const float y = static_cast<float>(yb) / 255.0f;
  const float k = static_cast<float>(kb) / 255.0f;
  // Full black alone leaves 1 - 0.88235 = 0.11765, which is 30/255.
  const float black = 1.0f - 0.88235295f * k;
  const float r = (1.0f - c) * (1.0f - 0.12156862f * m) * black;
  const float g = (1.0f - 0.38039213f * c) * (1.0f - m) * (1.0f - 0.09803921f * y) * black;
  const float b = (1.0f - 0.12156862f * c) * (1.0f - 0.48235291f * m) * (1.0f - y) * black;
  return {r, g, b};
}

void builtin_proof(Bytes cmyk, std::span<uint8_t> rgb) noexcept {
  // Only pixels complete in both buffers are converted; surplus bytes are left alone.
  const size_t n = std::min(cmyk.size() / 4, rgb.size() / 3);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* s = &cmyk[4 * i];
    const auto v = proof_model(s[0], s[1], s[2], s[3]);
    uint8_t* d = &rgb[3 * i];
    d[0] = unit_to_byte(v[0]);
    d[1] = unit_to_byte(v[1]);
    d[2] = unit_to_byte(v[2]);
  }
}

std::string describe_builtin(float gcr) {
  return fmt::format("built-in placeholder CMYK (GCR {:.0f}%)", gcr * 100.0f);
}

void BuiltinRgb::convert(Bytes src, std::span<uint8_t> dst) const noexcept {
  const size_t n = std::min(src.size() / 4, dst.size() / 4);
  // With a pre-conversion the sRGB values land in dst, which is then converted in place.
  const uint8_t* from = src.data();
  if (to_srgb_) {
    to_srgb_->convert(src, dst);
    from = dst.data();
  }
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* s = from + 4 * i;
    // All four inks are held in out before the pixel is written, which matters when from points
    // into dst. The fourth source byte isn't used.
    const auto out = (*table_)(s[0], s[1], s[2]);
    std::copy(out.begin(), out.end(), &dst[4 * i]);
  }
}

RowConvertPtr Builtin::source(std::optional<Bytes> profile, bool cmyk) const {
  if (cmyk) {
    if (profile)
      jobs::log_event({jobs::LogLevel::Warn, "corvel_core::color",
                       "CMYK artwork has an embedded profile but the output is the built-in model; passing CMYK "
                       "through unchanged",
                       {}});
    return std::make_shared<Passthrough>();
  }
  RowConvertPtr to_srgb;
  // to_srgb stays null for artwork without a profile or already in sRGB, and convert then reads
  // the source directly.
  if (profile && !icc::is_srgb(*profile)) to_srgb = icc::rgb_to_srgb(*profile);
  return std::make_shared<BuiltinRgb>(std::move(to_srgb), gcr_, table_);
}

void Builtin::proof(Bytes cmyk, std::span<uint8_t> rgb) const noexcept { builtin_proof(cmyk, rgb); }

std::string Builtin::describe() const { return describe_builtin(gcr_); }

}  // namespace corvel_core::color
