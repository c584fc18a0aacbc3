// core/api/base64.cpp: the strict standard Base64 decoder of the job service's uploads.
#include "core/api/base64.hpp"

#include <array>

#include "vask/base/error.hpp"

namespace corvel_core::api {

namespace {

// Maps each byte to its symbol value, 0 to 63, or -1 when it is outside the alphabet. '=' maps to
// -1 too, so it fails wherever it isn't counted as padding.
constexpr std::array<int8_t, 256> kValues = [] {
  std::array<int8_t, 256> v{};
  v.fill(-1);
  const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return v;
}();

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// Offsets in errors count from the first byte that isn't blank. When it throws, `out` may already
// hold the bytes of earlier groups.
size_t decode_base64_to(std::string_view text, uint8_t* out) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.size() % 4 != 0) throw vask_base::Error::format("invalid length {}", text.size());
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  size_t o = 0;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    uint32_t acc = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      int v;
      // With "TWE=" pad is 1, so only k = 3 skips the table; with "QQ==" it is k = 2 and 3.
      if (last && k >= 4 - pad) {
        v = 0;  // padding, checked to be where it may be
      } else {
        v = kValues[static_cast<unsigned char>(c)];
        if (v < 0) throw vask_base::Error::format("invalid byte 0x{:02x} at offset {}", static_cast<unsigned char>(c), i + k);
      }
      acc = (acc << 6) | static_cast<uint32_t>(v);
    }
    // All four symbols are read before any of their bytes is written.
    out[o++] = static_cast<uint8_t>(acc >> 16);
    if (!last || pad < 2) out[o++] = static_cast<uint8_t>(acc >> 8);
    if (!last || pad < 1) out[o++] = static_cast<uint8_t>(acc);
    // "QR==" gives acc 0x411000: 0x41 is written, but the low 16 bits hold 0x1000, so it fails at
    // offset 1. "QQ==" gives 0x410000 and passes.
    if (last && pad > 0 && (acc & (pad == 2 ? 0xFFFFu : 0xFFu)) != 0)
      throw vask_base::Error::format("invalid last symbol at offset {}", i + 3 - pad);
  }
  return o;
}

std::vector<uint8_t> decode_base64(std::string_view text) {
  // Sized from the untrimmed text, so blanks only make it larger than needed.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  out.resize(decode_base64_to(text, out.data()));
  return out;
}

}  // namespace corvel_core::api
