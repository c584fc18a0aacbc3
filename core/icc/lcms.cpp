/*
 * Builds Little CMS transforms into and out of one CMYK output profile and hands them out as
 * shared rows. The constructor checks that profile and makes the proof row, so an object that
 * exists can proof at once; input transforms are made on demand by `source` and cached under a
 * lock. Each `LcmsRow` is given the context its transform was made in, so a row can outlive its
 * cache entry.
 */
#include "core/icc/lcms.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/icc/profile.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::icc {

uint64_t profile_hash(color::Bytes bytes) noexcept {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

Lcms::Lcms(std::vector<uint8_t> output, std::optional<std::vector<uint8_t>> rgb, config::Intent intent,
           bool black_point_compensation, Hash hash)
    : output_profile_(std::move(output)),
      intent_(intent),
      black_point_compensation_(black_point_compensation),
      hash_(hash) {
  {
    internal::Context ctx = internal::new_context();
    internal::Profile p = internal::open_profile(ctx.get(), output_profile_, "bad output profile: ");
    const uint32_t space = color_space(output_profile_);
    if (space != cmsSigCmykData)
      throw vask_base::Error(
          fmt::format("the output profile is {}; the printer needs a CMYK profile", color_space_words(space)));
    description_ = icc::description(p.get()).value_or("");
  }
  {
    internal::Context ctx = internal::new_context();
    internal::Profile out = internal::open_profile(ctx.get(), output_profile_, "bad ICC profile: ");
    const std::vector<uint8_t> srgb = srgb_bytes();
    internal::Profile display = internal::open_profile(ctx.get(), srgb, "bad ICC profile: ");
    cmsHTRANSFORM xf =
        cmsCreateTransformTHR(ctx.get(), out.get(), TYPE_CMYK_8, display.get(), TYPE_RGB_8,
                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    if (!xf) throw vask_base::Error(fmt::format("creating proof transform: {}", internal::kCreateFailed));
    // A finished transform no longer needs its profiles. They are closed while `ctx` is still held
    // here, because the row takes the context over once it is moved.
    out.reset();
    display.reset();
    proof_ = std::make_shared<LcmsRow>(std::move(ctx), xf);
  }
  rgb_profile_ = rgb ? std::move(*rgb) : srgb_bytes();
}

color::RowConvertPtr Lcms::source(std::optional<color::Bytes> profile, bool cmyk) const {
  // Here the row has no transform and no cache entry, and the output profile isn't consulted.
  if (cmyk && !profile) return std::make_shared<color::Passthrough>();
  const color::Bytes input = profile ? *profile : color::Bytes(rgb_profile_);
  const std::pair<uint64_t, bool> key{hash_(input), cmyk};
  {
    std::lock_guard lock(mutex_);
    auto it = transforms_.find(key);
    if (it != transforms_.end() && std::ranges::equal(it->second.profile, input)) return it->second.row;
  }

  internal::Context ctx = internal::new_context();
  internal::Profile in = internal::open_profile(ctx.get(), input, "bad ICC profile: ");
  internal::Profile out = internal::open_profile(ctx.get(), output_profile_, "bad ICC profile: ");
  const uint32_t space = color_space(input);
  // A mismatch throws before anything is stored, so a wrong profile is opened and refused again at
  // the next call.
  if (space != static_cast<uint32_t>(cmyk ? cmsSigCmykData : cmsSigRgbData))
    throw vask_base::Error(fmt::format("embedded profile is {} but the pixels are {}", color_space_name(space),
                                       cmyk ? "CMYK" : "RGB"));
  // `cmsFLAGS_NOCACHE` switches off the library's one-pixel cache: callers share the row, so
  // converting keeps no memory of the last pixel in it.
  const cmsUInt32Number flags =
      cmsFLAGS_NOCACHE | (black_point_compensation_ ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
  cmsHTRANSFORM xf = cmsCreateTransformTHR(ctx.get(), in.get(), cmyk ? TYPE_CMYKA_8 : TYPE_RGBA_8, out.get(),
                                           TYPE_CMYK_8, static_cast<cmsUInt32Number>(intent_), flags);
  if (!xf) throw vask_base::Error(fmt::format("creating colour transform: {}", internal::kCreateFailed));
  in.reset();
  out.reset();
  color::RowConvertPtr row = std::make_shared<LcmsRow>(std::move(ctx), xf);

  // Copied because the caller's bytes may be gone by the next lookup, and before the lock so that
  // others don't wait for it.
  std::vector<uint8_t> stored(input.begin(), input.end());
  std::lock_guard lock(mutex_);
  // Replacing an entry leaves its old row alive for whoever still holds it.
  transforms_.insert_or_assign(key, Entry{std::move(stored), row});
  return row;
}

void Lcms::proof(color::Bytes cmyk, std::span<uint8_t> rgb) const noexcept { proof_->convert(cmyk, rgb); }

std::string Lcms::describe() const {
  return fmt::format("ICC: {} ({})", description_, config::display_name(intent_));
}

}  // namespace corvel_core::icc
