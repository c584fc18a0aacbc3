// bench/proc_status.hpp: this process's memory as /proc/self/status gives it, in KiB.
//
//   status_kib     the value of one line ("VmHWM:" the peak, "VmRSS:" the resident size)
//   peak_rss_kib   the peak since start, or since reset_peak_rss
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace bench_proc {

inline uint64_t status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()));
  return 0;
}
inline uint64_t peak_rss_kib() { return status_kib("VmHWM:"); }
inline uint64_t rss_kib() { return status_kib("VmRSS:"); }
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench_proc
