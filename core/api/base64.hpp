// core/api/base64.hpp: standard Base64 (RFC 4648 section 4) with the "=" padding required.
//
// Blanks at both ends are ignored; anything else outside the alphabet, a length that is not a
// multiple of four, missing or misplaced padding, or non-zero bits after the last byte fail
// with a plain reason ("invalid length 7", "invalid byte 0x2a at offset 3", …).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvel_core::api {

std::vector<uint8_t> decode_base64(std::string_view text);
// The same decoding into `out`, which may be text.data() itself (the bytes never overtake
// the text); returns the number of bytes written.
size_t decode_base64_to(std::string_view text, uint8_t* out);

}  // namespace corvel_core::api
