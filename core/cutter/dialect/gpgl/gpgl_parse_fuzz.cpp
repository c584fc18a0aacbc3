// Cut files from other software through the GPGL reader: never a crash, a read past the
// buffer or undefined behaviour, whatever the bytes; what it reads is checked by check_parsed.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/cutter/dialect/gpgl/gpgl.hpp"
#include "core/cutter/dialect/parse/fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvel_core::cutter::dialect;
  using parse::check_parsed;
  const std::span<const uint8_t> bytes(data, size);
  check_parsed(gpgl::parse(bytes));
  return 0;
}
