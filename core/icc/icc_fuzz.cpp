// Embedded ICC profiles from arbitrary bytes, as artwork files bring them: every use either
// fails with an Error or gives a row converter that converts a row without fault.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/color/builtin.hpp"
#include "core/icc/lcms.hpp"
#include "core/icc/profile.hpp"
#include "core/icc/test_profiles.hpp"
#include "vask/base/error.hpp"

using namespace corvel_core;

namespace {

// One converter for the whole run (building its proof transform costs more than a hundred
// inputs). Its cache is keyed by one hash for every profile, so it holds at most one
// transform per pixel kind: memory stays flat, and each new profile takes the path of a
// hash collision, which must rebuild rather than reuse.
const icc::Lcms& converter() {
  static const icc::Lcms lcms(icc::testing::cmyk_output_profile("Fuzz CMYK"), std::nullopt,
                              config::Intent::Perceptual, true, [](color::Bytes) noexcept -> uint64_t { return 0; });
  return lcms;
}

void run(const color::RowConvert& row, bool cmyk) {
  std::vector<uint8_t> src(16 * (cmyk ? 5 : 4));
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 29);
  std::vector<uint8_t> dst(16 * 4);
  row.convert(src, dst);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const color::Bytes profile(data, size);
  (void)icc::is_srgb(profile);
  const color::Builtin builtin(0.8f);
  for (const bool cmyk : {false, true}) {
    try {
      if (!cmyk) run(*builtin.source(profile, false), false);
    } catch (const vask_base::Error&) {
    }
    try {
      run(*converter().source(profile, cmyk), cmyk);
    } catch (const vask_base::Error&) {
    }
  }
  return 0;
}
