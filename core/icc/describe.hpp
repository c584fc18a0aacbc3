// core/icc/describe.hpp: telling whether an ICC profile can be the printer's output profile.
//
//   describe_profile      the profile's English (US) description; "unnamed profile" for empty
//                         bytes, a profile that doesn't open, or one without a description
//   check_output_profile  the description of a CMYK profile at a path that the RIP can build
//                         its transforms through; errors name the file and say what it is
//                         (empty, not a profile, an RGB profile, …); read errors bare
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace corvel_core::icc {

std::string describe_profile(std::span<const uint8_t> bytes);
std::string check_output_profile(const std::filesystem::path& path);

// The whole file; the system's message on failure, with no context.
std::vector<uint8_t> read_profile_bytes(const std::filesystem::path& path);

}  // namespace corvel_core::icc
