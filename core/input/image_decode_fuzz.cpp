// Fuzz target: the raster decoders and density scans over arbitrary bytes. A decode may
// fail with vask_base::Error; anything else (a crash, another exception) is a finding.
#include <cstddef>
#include <cstdint>

#include "core/input/internal/decode.hpp"
#include "vask/base/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvel_core::input::internal;
  const Bytes bytes(data, size);
  png_phys_dpi(bytes);
  jfif_dpi(bytes);
  try {
    // A small budget keeps hostile sizes cheap while still reaching every allocation check.
    Budget budget(64 << 20);
    const corvel_core::input::Artwork art = decode_image(bytes, budget);
    if (art.pixels.size() != size_t{art.width} * art.height * art.channels()) __builtin_trap();
  } catch (const vask_base::Error&) {
  }
  return 0;
}
