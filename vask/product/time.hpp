// vask/product/time.hpp: UTC time stamps for logs, crash reports and support notes.
//
//   stamp_utc       seconds since 1970-01-01T00:00:00Z as YYYY-MM-DDTHH:MM:SSZ
//   file_stamp      the same with every ':' as '-' (for file names)
//   now_seconds     the system clock in whole seconds; a clock before 1970 gives 0
//   format_stamp    stamp_utc into a caller's buffer, without allocating (signal handlers)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vask_product::time {

// The year has at least four digits (10000-01-01T00:00:00Z is five).
std::string stamp_utc(uint64_t seconds);
std::string file_stamp(uint64_t seconds);
uint64_t now_seconds() noexcept;

// Room for any stamp of a 64-bit second count, with its terminating NUL.
inline constexpr size_t kStampBuffer = 40;
// Writes the stamp and a NUL into out (kStampBuffer bytes); returns its length. With
// `for_file`, colons are hyphens. Async-signal-safe.
size_t format_stamp(uint64_t seconds, bool for_file, char* out) noexcept;

}  // namespace vask_product::time
