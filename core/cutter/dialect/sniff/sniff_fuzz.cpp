// Any bytes through the language sniffer: never a crash or a read past the buffer; the answer
// depends on the first 4096 bytes only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/cutter/dialect/sniff/sniff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using corvel_core::cutter::dialect::sniff;
  const std::span<const uint8_t> bytes(data, size);
  const auto kind = sniff(bytes);
  if (size > 4096 && sniff(bytes.first(4096)) != kind) std::abort();
  return 0;
}
