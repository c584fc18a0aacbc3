// core/prn/header.hpp: the PRN header and the records a finished PRN is summed up by.
//
//   PrnHeader        the 48-byte header: twelve little-endian 32-bit fields, no padding
//   to_bytes / header_from_bytes   the header's file form
//   text             the header's text form, "PrnHeader { magic: [65, 66, 67, 68], xdpi: … }"
//   row_bytes_for    bytes of one packed channel row: 4 × ceil(width / 16)
//   DropCounts       per channel, pixels at levels 0..3 (entry 0 stays 0)
//   PrnSummary       the header written, the SHA-256 of the whole file, the drop counts
//   hex              lower-case hexadecimal text of bytes
//   magic_str / magic_from_str   the JSON text of the 4-byte magic
//
// JSON: the records are declared for vask_base::Record (keys in header order; every key is
// required, unknown keys are skipped, a record may be given as an array of its values).
// "magic" is its four characters when they are printable ASCII ("!" to "~"), else "0x" and
// eight hex digits; a printable magic that itself begins with "0x" is written in the hex form
// too, so that every written magic reads back to the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vask/base/record.hpp"

namespace corvel_core::prn {

inline constexpr size_t kHeaderBytes = 48;

struct PrnHeader {
  std::array<uint8_t, 4> magic{};
  uint32_t xdpi = 0;
  uint32_t ydpi = 0;
  uint32_t bytes_per_row = 0;
  uint32_t lines = 0;
  uint32_t width = 0;
  float width_m = 0;
  uint32_t channels = 0;
  uint32_t bpp = 2;
  uint32_t passes = 0;
  uint32_t field_0x28 = 0;
  uint32_t field_0x2c = 0;

  bool operator==(const PrnHeader&) const = default;
};

// 4 × ceil(width / 16), worked out without overflow (at most 2^30 for any 32-bit width).
constexpr uint32_t row_bytes_for(uint32_t width) { return static_cast<uint32_t>((uint64_t{width} + 15) / 16 * 4); }

std::array<uint8_t, kHeaderBytes> to_bytes(const PrnHeader& h);
PrnHeader header_from_bytes(std::span<const uint8_t, kHeaderBytes> bytes);

// "PrnHeader { magic: [65, 66, 67, 68], xdpi: 720, ydpi: 720, bytes_per_row: 252, … }".
std::string text(const PrnHeader& h);

struct DropCounts {
  std::vector<std::array<uint64_t, 4>> per_channel;
  bool operator==(const DropCounts&) const = default;
};

struct PrnSummary {
  PrnHeader header;
  std::string sha256;
  DropCounts drops;
  bool operator==(const PrnSummary&) const = default;
};

std::string hex(std::span<const uint8_t> bytes);
inline std::string hex(std::string_view bytes) {
  return hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string magic_str(const std::array<uint8_t, 4>& magic);
// Throws vask_base::Error "magic must be 4 bytes", or the integer-parse error "invalid digit
// found in string" for a hex form with a character that is not a hex digit.
std::array<uint8_t, 4> magic_from_str(std::string_view text);

}  // namespace corvel_core::prn

template <>
struct vask_base::Record<corvel_core::prn::PrnHeader> {
  static constexpr std::string_view name = "PrnHeader";
  static void fields(Fields<corvel_core::prn::PrnHeader>& f);
};

template <>
struct vask_base::Record<corvel_core::prn::DropCounts> {
  static constexpr std::string_view name = "DropCounts";
  static void fields(Fields<corvel_core::prn::DropCounts>& f);
};

template <>
struct vask_base::Record<corvel_core::prn::PrnSummary> {
  static constexpr std::string_view name = "PrnSummary";
  static void fields(Fields<corvel_core::prn::PrnSummary>& f);
};
