// core/icc/internal/handles.hpp: owning handles around Little CMS objects, and the few steps
// every ICC operation repeats.
//
//   Context / Profile   unique owners (cmsDeleteContext, cmsCloseProfile)
//   new_context         a fresh context; throws when none can be made. Its allocator
//                       refuses any one block over kMaxBlockBytes
//   open_profile        a profile from bytes in a context; the failure message is
//                       prefix + the text for empty data or for a failed creation
//   kEmptyData / kCreateFailed   those two texts
//
// A context must outlive everything made in it: declare the Context before the Profiles and
// transforms that use it, so they are released first.
#pragma once

#include <lcms2.h>

#include <memory>
#include <string_view>
#include <type_traits>

#include "core/color/convert.hpp"

namespace corvel_core::icc::internal {

inline constexpr std::string_view kEmptyData = "Requested data is empty or does not exist.";
inline constexpr std::string_view kCreateFailed =
    "Could not create the object.\nThe reason is not known, but it's usually caused by wrong "
    "input parameters.";

// No sane profile or transform needs a block near this (a 33-point CMYK table of 16-bit
// samples is 7 MB), but a few hundred bytes of profile can claim one of hundreds of MB.
inline constexpr size_t kMaxBlockBytes = size_t{64} << 20;

struct ContextDeleter {
  void operator()(cmsContext c) const noexcept { cmsDeleteContext(c); }
};
using Context = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter>;

struct ProfileDeleter {
  void operator()(void* p) const noexcept { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileDeleter>;

Context new_context();
Profile open_profile(cmsContext ctx, color::Bytes bytes, std::string_view prefix);

}  // namespace corvel_core::icc::internal
