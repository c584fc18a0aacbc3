/*
 * Converts PRN headers between the struct, their packed binary form and text. to_bytes and
 * header_from_bytes mirror each other field by field, so a change to one layout needs the same
 * change in the other. The magic has its own text form, written by magic_str and read by
 * magic_from_str, and the Record definitions at the end use that pair to map headers, drop counts
 * and summaries to named fields.
 */
#include "core/prn/header.hpp"

#include <cstring>

#include "vask/base/number.hpp"

namespace corvel_core::prn {

namespace {

// Shifting fixes the byte order as least significant first on every host: 720 (0x2D0) is stored as
// D0 02 00 00.
void put_u32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t get_u32(const uint8_t* p) {
  // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The range 33 to 126 leaves out the space and control characters, so a magic holding one of them
// is shown in hex.
bool printable(const std::array<uint8_t, 4>& m) {
  for (uint8_t b : m)
    if (b < 33 || b > 126) return false;
  return true;
}

}  // namespace

std::array<uint8_t, kHeaderBytes> to_bytes(const PrnHeader& h) {
  std::array<uint8_t, kHeaderBytes> out{};
  std::memcpy(out.data(), h.magic.data(), 4);
  uint32_t width_m_bits;
  // The float's bit pattern is copied, not its value converted, so header_from_bytes restores
  // exactly the same width_m.
  std::memcpy(&width_m_bits, &h.width_m, 4);
  const uint32_t fields[11] = {h.xdpi,     h.ydpi, h.bytes_per_row, h.lines,      h.width,     width_m_bits,
                               h.channels, h.bpp,  h.passes,        h.field_0x28, h.field_0x2c};
  // Entry k lands at offset 4 + 4 * k, after the magic: width_m (k = 5) at 24, field_0x28 (k = 9)
  // at 40, which is 0x28. Reordering the array changes the file format.
  for (int k = 0; k < 11; ++k) put_u32(out.data() + 4 + 4 * k, fields[k]);
  return out;
}

// Any bit pattern is accepted; zero resolutions or huge widths come through unchanged, so range
// checks are up to the caller.
PrnHeader header_from_bytes(std::span<const uint8_t, kHeaderBytes> b) {
  PrnHeader h;
  std::memcpy(h.magic.data(), b.data(), 4);
  h.xdpi = get_u32(&b[4]);
  h.ydpi = get_u32(&b[8]);
  h.bytes_per_row = get_u32(&b[12]);
  h.lines = get_u32(&b[16]);
  h.width = get_u32(&b[20]);
  const uint32_t width_m_bits = get_u32(&b[24]);
  std::memcpy(&h.width_m, &width_m_bits, 4);
  h.channels = get_u32(&b[28]);
  h.bpp = get_u32(&b[32]);
  h.passes = get_u32(&b[36]);
  h.field_0x28 = get_u32(&b[40]);
  h.field_0x2c = get_u32(&b[44]);
  return h;
}

std::string text(const PrnHeader& h) {
  // Doubled braces print as single ones, and the magic appears as four decimal numbers, unlike in
  // magic_str.
  return fmt::format(
      "PrnHeader {{ magic: [{}, {}, {}, {}], xdpi: {}, ydpi: {}, bytes_per_row: {}, lines: {}, width: {}, "
      "width_m: {}, channels: {}, bpp: {}, passes: {}, field_0x28: {}, field_0x2c: {} }}",
      h.magic[0], h.magic[1], h.magic[2], h.magic[3], h.xdpi, h.ydpi, h.bytes_per_row, h.lines, h.width,
      vask_base::debug_f32(h.width_m), h.channels, h.bpp, h.passes, h.field_0x28, h.field_0x2c);
}

std::string hex(std::span<const uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (size_t k = 0; k < bytes.size(); ++k) {
    // High nibble first, so 0xAF gives "af"; an empty span gives an empty string.
    out[2 * k] = digits[bytes[k] >> 4];
    out[2 * k + 1] = digits[bytes[k] & 15];
  }
  return out;
}

std::string magic_str(const std::array<uint8_t, 4>& magic) {
  // A printable magic such as "0x1A" would read back as hex digits, so it takes the hex form.
  if (printable(magic) && !(magic[0] == '0' && magic[1] == 'x')) return std::string(magic.begin(), magic.end());
  return "0x" + hex(std::span<const uint8_t>(magic));
}

// Reads back both forms of magic_str: "0x30783141" yields the bytes of "0x1A", whereas "0x1A"
// itself is taken as two hex digits and rejected.
std::array<uint8_t, 4> magic_from_str(std::string_view s) {
  std::array<uint8_t, 4> out{};
  if (s.size() > 1 && s.substr(0, 2) == "0x") {
    const std::string_view digits = s.substr(2);
    // Digits are checked before the length, so "0xzz" reports a bad digit rather than a wrong
    // size, and the loop below never sees -1.
    for (char c : digits)
      if (hex_digit(c) < 0) throw vask_base::Error("invalid digit found in string");
    if (digits.size() != 8) throw vask_base::Error("magic must be 4 bytes");
    for (size_t k = 0; k < 4; ++k)
      out[k] = static_cast<uint8_t>(hex_digit(digits[2 * k]) << 4 | hex_digit(digits[2 * k + 1]));
    return out;
  }
  // Unprefixed text is taken byte for byte without the printable test, so "ab c" is accepted but
  // magic_str writes it back as hex.
  if (s.size() != 4) throw vask_base::Error("magic must be 4 bytes");
  std::memcpy(out.data(), s.data(), 4);
  return out;
}

}  // namespace corvel_core::prn

namespace vask_base {

using corvel_core::prn::DropCounts;
using corvel_core::prn::PrnHeader;
using corvel_core::prn::PrnSummary;

void Record<PrnHeader>::fields(Fields<PrnHeader>& f) {
  f.custom(
      "magic", true,
      [](const Node& n, PrnHeader& h, const Reader& r) {
        std::string s;
        Codec<std::string>::read(n, s, r);
        // magic_from_str knows nothing of the document, so its error is caught here and reported
        // again with the node's position.
        try {
          h.magic = corvel_core::prn::magic_from_str(s);
        } catch (const Error& e) {
          r.fail(n.pos, e.root());
        }
      },
      [](const PrnHeader& h) { return Node::string(corvel_core::prn::magic_str(h.magic)); });
  f.req("xdpi", &PrnHeader::xdpi);
  f.req("ydpi", &PrnHeader::ydpi);
  f.req("bytes_per_row", &PrnHeader::bytes_per_row);
  f.req("lines", &PrnHeader::lines);
  f.req("width", &PrnHeader::width);
  f.req("width_m", &PrnHeader::width_m);
  f.req("channels", &PrnHeader::channels);
  f.req("bpp", &PrnHeader::bpp);
  f.req("passes", &PrnHeader::passes);
  f.req("field_0x28", &PrnHeader::field_0x28);
  f.req("field_0x2c", &PrnHeader::field_0x2c);
  f.accept_array();
}

void Record<DropCounts>::fields(Fields<DropCounts>& f) {
  f.req("per_channel", &DropCounts::per_channel);
  f.accept_array();
}

void Record<PrnSummary>::fields(Fields<PrnSummary>& f) {
  f.req("header", &PrnSummary::header);
  f.req("sha256", &PrnSummary::sha256);
  f.req("drops", &PrnSummary::drops);
  f.accept_array();
}

}  // namespace vask_base
