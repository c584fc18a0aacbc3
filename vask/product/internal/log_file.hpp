// vask/product/internal/log_file.hpp: the application log's file handling, shared by
// Product::log and the crash hook (which runs in signal handlers, so nothing here
// allocates, throws or takes a lock that the same thread could already hold).
//
//   kRotateAbove        app.log above this size is renamed to app.log.1 before the next line
//   make_folders        mkdir -p into a caller's buffer
//   append_log_line     one line, written with one write on an O_APPEND descriptor
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vask_product::internal {

inline constexpr long long kRotateAbove = 1048576;  // bytes; a log of exactly 1 MiB stays

// Creates `dir` and its missing ancestors (mode 0777 before the umask); true when it is
// there afterwards. Async-signal-safe.
bool make_folders(const char* dir) noexcept;

// Appends "<stamp> <message>\n" to <log_dir>/app.log. Rotation happens under an exclusive
// flock on the current log and only when the locked file is still the one named app.log, so
// processes that rotate at once never rename twice over the older log. A full log this
// process can't write to is rotated too (one it can't even read, without the lock), so the
// line starts a new one. Async-signal-safe.
void append_log_line(const char* log_dir, uint64_t now, std::string_view message) noexcept;

}  // namespace vask_product::internal
