// core/icc/describe.hpp: telling whether an ICC profile can be the printer's output profile.
//
//   describe_profile      the profile's English (US) description; "unnamed profile" for empty
//                         bytes, a profile that doesn't open, or one without a description
//   check_output_profile  the description of a CMYK profile at a path that the RIP can build
//                         its transforms through; errors name the file and say what it is
//                         (empty, not a profile, an RGB profile, …); read errors bare
//   ascii_form            text transliterated to ASCII ("Café ü" → "Cafe u"), for fields and
//                         files that hold only ASCII; what has no such form becomes "?"
//   with_description      a profile with its description replaced: in Unicode, beside an
//                         ASCII form in a version 2 profile's field of its own
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvel_core::icc {

std::string describe_profile(std::span<const uint8_t> bytes);
std::string check_output_profile(const std::filesystem::path& path);

std::string ascii_form(std::string_view utf8);
// Throws "bad ICC profile: …" for bytes that don't open as a profile.
std::vector<uint8_t> with_description(std::span<const uint8_t> profile, std::string_view utf8);

// The whole file; the system's message on failure, with no context.
std::vector<uint8_t> read_profile_bytes(const std::filesystem::path& path);

}  // namespace corvel_core::icc
