// core/icc/lcms.hpp: the ICC converter, artwork into the printer's CMYK output profile.
//
//   Lcms           the Converter on Little CMS
//     Lcms(...)    checks the output profile (CMYK, readable) and builds the proof transform
//     source       a transform per input profile and pixel kind, built once and shared;
//                  CMYK artwork without a profile keeps its inks (a Passthrough)
//     proof        device CMYK to sRGB: relative colorimetric with black-point compensation
//     describe     "ICC: <profile description> (<intent>)"
//   profile_hash   the 64-bit key of a profile's bytes (FNV-1a)
//
// The transform cache is one map behind one lock, held only to look up and to store; the
// transforms are built outside it, so two threads may build the same one and the later
// store wins (both work). A hit is taken only when the stored profile's bytes equal the
// asked-for ones: a hash collision can cost a rebuild, never a wrong colour.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/color/convert.hpp"
#include "core/config/media.hpp"

namespace corvel_core::icc {

uint64_t profile_hash(color::Bytes bytes) noexcept;

class Lcms final : public color::Converter {
 public:
  using Hash = uint64_t (*)(color::Bytes) noexcept;

  // `rgb`: the default input profile of RGB artwork without one; nothing for the built-in
  // sRGB profile. `hash` keys the transform cache. Throws vask_base::Error: "bad output
  // profile: …", "the output profile is an RGB profile; the printer needs a CMYK profile", "bad ICC profile:
  // …", "creating proof transform: …".
  Lcms(std::vector<uint8_t> output, std::optional<std::vector<uint8_t>> rgb, config::Intent intent,
       bool black_point_compensation, Hash hash = profile_hash);

  // Throws "bad ICC profile: …", "embedded profile is GrayData but the pixels are CMYK",
  // "creating colour transform: …".
  color::RowConvertPtr source(std::optional<color::Bytes> profile, bool cmyk) const override;
  void proof(color::Bytes cmyk, std::span<uint8_t> rgb) const noexcept override;
  std::string describe() const override;

  const std::string& description() const { return description_; }
  config::Intent intent() const { return intent_; }
  bool black_point_compensation() const { return black_point_compensation_; }

 private:
  struct Entry {
    std::vector<uint8_t> profile;
    color::RowConvertPtr row;
  };

  std::vector<uint8_t> output_profile_;
  std::vector<uint8_t> rgb_profile_;
  std::string description_;
  color::RowConvertPtr proof_;
  config::Intent intent_;
  bool black_point_compensation_;
  Hash hash_;
  mutable std::mutex mutex_;
  mutable std::map<std::pair<uint64_t, bool>, Entry> transforms_;
};

}  // namespace corvel_core::icc
