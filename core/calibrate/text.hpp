// core/calibrate/text.hpp: the text helpers the measurement files share.
//
//   is_white_space   the Unicode white-space character at the front of `text`: its length in
//                    bytes, or 0 (bytes that begin no valid sequence are not white space)
//   trim             white space cut from both ends
//   parse_number     a decimal number: optional sign, digits with an optional fraction, an
//                    optional exponent; inf, infinity and nan in any letter case; else nothing
//   read_text        a whole file that must be UTF-8 ("reading P" around the cause)
//   write_text       a whole file with one write, created or emptied, no temporary name
//   sanitize_quoted  text that can stand between double quotes on one CGATS line: each `"`
//                    becomes `'` and each control character a space
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvel_core::calibrate {

size_t is_white_space(std::string_view text);
std::string_view trim(std::string_view text);
std::optional<double> parse_number(std::string_view text);
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, std::string_view text);
std::string sanitize_quoted(std::string_view text);

}  // namespace corvel_core::calibrate
