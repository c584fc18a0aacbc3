/*
 * Does the byte arithmetic behind progress reports, and builds the cancellation error that keeps
 * both byte counts as numbers as well as in its message.
 */
#include "core/cutter/transport/transport.hpp"

#include <fmt/format.h>

namespace corvel_core::cutter::transport {

Cancelled::Cancelled(uint64_t sent, uint64_t total)
    : vask_base::Cancelled(fmt::format("cancelled after {} of {} bytes", sent, total)), sent_(sent), total_(total) {}

uint64_t cut_bytes(const EncodedCut& cut) {
  uint64_t total = 0;
  for (const auto& f : cut.files) total += f.data.size();
  return total;
}

float progress_fraction(uint64_t sent, uint64_t total) {
  // Without this, a cut with no data would divide 0 by 0 and report NaN.
  if (total == 0) return 1.0F;
  return static_cast<float>(static_cast<double>(sent) / static_cast<double>(total));
}

}  // namespace corvel_core::cutter::transport
