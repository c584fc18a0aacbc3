// core/layout/write_atomic.hpp: writing a whole file so that a reader never sees half of it.
//
//   write_atomic   writes the bytes to a new temporary file beside the target (opened with
//                  O_EXCL | O_NOFOLLOW), flushes it to storage, gives it the mode of the file it
//                  replaces, and renames it over the target; on failure the temporary file is
//                  removed and the system's error is thrown (io_error text, no context).
#pragma once

#include <filesystem>
#include <string_view>

namespace corvel_core::layout {

void write_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvel_core::layout
