// vask/product/internal/system_name.hpp: the build's system and processor names, as crash
// reports and support notes print them ("linux x86_64", "macos aarch64").
#pragma once

namespace vask_product::internal {

#if defined(__APPLE__)
inline constexpr const char* kOs = "macos";
#elif defined(_WIN32)
inline constexpr const char* kOs = "windows";
#elif defined(__linux__)
inline constexpr const char* kOs = "linux";
#else
inline constexpr const char* kOs = "unknown";
#endif

#if defined(__aarch64__)
inline constexpr const char* kArch = "aarch64";
#elif defined(__x86_64__)
inline constexpr const char* kArch = "x86_64";
#else
inline constexpr const char* kArch = "unknown";
#endif

}  // namespace vask_product::internal
