// Cutter descriptions from arbitrary text: reading fails with an Error or gives a configuration.
// A description that loads still loads, to the same configuration, when its table is written
// back as TOML and when it is merged over itself — the road a user's file takes over a shipped
// one — and the written text is stable.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/cutter/config/config.hpp"
#include "core/packs/overrides.hpp"
#include "vask/base/toml.hpp"

using corvel_core::cutter::config::CutterConfig;

namespace {

// Configurations compare by value, and a NaN field is unequal to itself; their diagnostic
// capabilities text and the written table stand in for them.
std::string fingerprint(const CutterConfig& c) {
  return corvel_core::cutter::caps::debug_text(c.caps) + corvel_core::cutter::filter::debug_text(c.filters) +
         corvel_core::cutter::transport::debug_text(c.transport) +
         fmt::format(" {} {} {} {} {}", c.motion.cut_mm_s, c.motion.travel_mm_s, c.motion.accel_mm_s2, c.motion.pen_down_s,
                     c.motion.pen_up_s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string first;
  try {
    first = fingerprint(CutterConfig::from_toml("fuzz", text));
  } catch (const vask_base::Error&) {
    return 0;
  }
  vask_base::Node table = vask_base::parse_toml(text);
  const std::string written = vask_base::write_toml(table);
  if (vask_base::write_toml(vask_base::parse_toml(written)) != written) std::abort();
  const vask_base::Node copy = table;
  corvel_core::packs::merge(table, copy);
  if (vask_base::write_toml(table) != written) std::abort();
  try {
    if (fingerprint(CutterConfig::from_toml("fuzz", written)) != first) std::abort();
  } catch (const vask_base::Error&) {
    std::abort();
  }
  return 0;
}
