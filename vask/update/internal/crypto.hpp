// vask/update/internal/crypto.hpp: the checks that signed and downloaded content goes through.
//
//   base64url_decode   RFC 4648 section 5 alphabet, no padding, strict (stray characters, a
//                      length of 4n+1 and non-zero leftover bits refused)
//   ed25519_verify     RFC 8032 verification in its strict form: key and R must be canonical
//                      encodings of points that are not of small order, S below the group order
//   Sha256             incremental SHA-256 with a lower-case hexadecimal result
//   hex                lower-case hexadecimal text of bytes
//   end_thread         frees what OpenSSL keeps for the calling thread (its error queue)
//
// OpenSSL and libsodium stay behind this header.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vask_update::internal {

std::optional<std::vector<uint8_t>> base64url_decode(std::string_view text);

bool ed25519_verify(std::span<const uint8_t, 32> key, std::string_view message,
                    std::span<const uint8_t, 64> signature);

// Whether 32 bytes are the canonical encoding of a curve point that is not of small order.
bool ed25519_usable_point(std::span<const uint8_t, 32> point);

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, size_t size);
  // The digest as 64 lower-case hexadecimal characters; the object is spent afterwards.
  std::string hex_digest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string hex(std::span<const uint8_t> bytes);

// For a thread that may still be ending when the program ends: once the program's exit has
// cleaned OpenSSL up, the library no longer frees the state of a thread that ends later.
void end_thread() noexcept;

}  // namespace vask_update::internal
