// core/jobs/internal/files.hpp: the plain file operations of jobs and reprints, failing with
// the system's message alone ("No such file or directory (os error 2)").
//
//   write_in_place   create or truncate, write every byte, close (no temporary name)
//   copy_bytes       a plain copy of a file's bytes over whatever the target holds
//   append_line      one whole line appended under an advisory lock (see queue.cpp)
//   path_text        a path as UTF-8 text; "path contains invalid UTF-8 characters" otherwise
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvel_core::jobs::internal {

void write_in_place(const std::filesystem::path& path, std::string_view bytes);
void copy_bytes(const std::filesystem::path& from, const std::filesystem::path& to);
void append_line(const std::filesystem::path& file, std::string_view line);
std::string path_text(const std::filesystem::path& path);

}  // namespace corvel_core::jobs::internal
