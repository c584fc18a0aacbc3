// core/icc/profile.hpp: ICC profiles and single transforms on Little CMS.
//
//   LcmsRow           a RowConvert around one Little CMS transform (made with the no-cache
//                     flag, so one object converts rows on many threads at once)
//   srgb_bytes        Little CMS's built-in sRGB profile, serialised
//   rgb_to_srgb       a row converter from an RGB profile to sRGB, RGBA to RGBA
//   is_srgb           whether a profile's description names sRGB
//   color_space       the colour-space signature of a profile that opened, from its header
//   color_space_name  a colour-space signature as messages spell it ("RgbData", "GrayData")
//   color_space_words the kind of profile it makes, in words ("an RGB profile")
//   description       a profile's description: a version 2 description's Unicode part, else
//                     the en-US one (Little CMS falls back to another language when that one
//                     is missing), nothing when it has none
//
// Errors carry the fixed texts of the ICC layer: "bad ICC profile: Requested data is empty or
// does not exist." for empty bytes, "bad ICC profile: Could not create the object.\n…" for
// bytes that are no profile.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/color/convert.hpp"
#include "core/icc/internal/handles.hpp"

namespace corvel_core::icc {

class LcmsRow final : public color::RowConvert {
 public:
  // Takes over the transform and the context it was made in.
  LcmsRow(internal::Context context, cmsHTRANSFORM transform);
  ~LcmsRow() override;
  LcmsRow(const LcmsRow&) = delete;
  LcmsRow& operator=(const LcmsRow&) = delete;

  // min(src pixels, dst pixels) pixels, the pixel sizes being those of the transform's
  // input and output formats.
  void convert(color::Bytes src, std::span<uint8_t> dst) const noexcept override;

  size_t input_pixel_bytes() const { return in_bytes_; }
  size_t output_pixel_bytes() const { return out_bytes_; }

 private:
  internal::Context context_;
  cmsHTRANSFORM transform_;
  size_t in_bytes_;
  size_t out_bytes_;
};

// Built once per process and kept (immutable). Throws vask_base::Error should Little CMS
// fail to make or save it.
std::vector<uint8_t> srgb_bytes();

color::RowConvertPtr rgb_to_srgb(color::Bytes profile);

bool is_srgb(color::Bytes profile) noexcept;

// Read from the bytes (offset 16, big-endian) rather than through cmsGetColorSpace: the
// header may hold any value, which is no valid value of Little CMS's enumeration type.
// Call only for bytes that opened as a profile (so the 128-byte header is there).
uint32_t color_space(color::Bytes profile) noexcept;

// Names the signatures Little CMS knows; any other value is written in hexadecimal.
std::string color_space_name(uint32_t space);

// The kind of profile a colour space makes, in words: "an RGB profile", "a grey profile",
// "a Lab profile", "a 6-colour profile"; color_space_name's text for the rest.
std::string color_space_words(uint32_t space);

std::optional<std::string> description(cmsHPROFILE profile);

}  // namespace corvel_core::icc
