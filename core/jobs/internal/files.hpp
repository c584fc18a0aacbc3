// core/jobs/internal/files.hpp: the plain file operations of jobs and reprints. write_in_place
// and append_line fail naming the file ("writing <path>: No space left on device (os error
// 28)"); the others with the system's message alone, for a caller that names what it wrote.
//
//   write_in_place   create or truncate, write every byte, close (no temporary name)
//   write_synced     the same, put on the device before it is closed (a part file that
//                    is renamed into place next)
//   sync_file        a file written by someone else put on the device
//   copy_bytes       a plain copy of a file's bytes over whatever the target holds
//   write_all_synced every byte to an open file, put on the device
//   append_line      one whole line appended under an advisory lock (see queue.cpp) and put
//                    on the device; one that doesn't get there whole is cut off again, so the
//                    file is as it was. A torn end an earlier writer left (no line feed after
//                    it) is cut off first, with a warning: it is no line, and the new one must
//                    not end it. "appending to <file>: ..."
//   lines_end        the end of a file's last whole line
//   stop_point       the test hook CORVEL_TEST_JOB_STOP=<step> (or <step>*<n>, the n-th time):
//                    the process ends at once (as kill -9 would) when a job or reprint reaches
//                    that step: "ripped", "written", "staged", "appended", "placed", "renamed"
//   path_text        a path as UTF-8 text; "path contains invalid UTF-8 characters" otherwise
//   PlacedFiles      what a job or reprint has put on disk: its part files until it commits and
//                    the final names it gave so far; one that fails (never committed) leaves
//                    none of them
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvel_core::jobs::internal {

void write_in_place(const std::filesystem::path& path, std::string_view bytes);
void write_synced(const std::filesystem::path& path, std::string_view bytes);
void sync_file(const std::filesystem::path& path);
void write_all_synced(int fd, std::string_view bytes);
void stop_point(std::string_view step);
// Where the file's last whole line ends (its size when it ends in a line feed); 0 when it has
// none or can't be read.
uint64_t lines_end(const std::filesystem::path& file);
void copy_bytes(const std::filesystem::path& from, const std::filesystem::path& to);
void append_line(const std::filesystem::path& file, std::string_view line);
std::string path_text(const std::filesystem::path& path);

struct PlacedFiles {
  std::vector<std::filesystem::path> parts;  // files, or a folder of a job's cut files
  std::vector<std::filesystem::path> placed;
  bool committed = false;
  PlacedFiles() = default;
  PlacedFiles(const PlacedFiles&) = delete;
  PlacedFiles& operator=(const PlacedFiles&) = delete;
  ~PlacedFiles() {
    if (committed) return;
    std::error_code ec;
    for (const std::filesystem::path& p : placed) std::filesystem::remove(p, ec);
    for (const std::filesystem::path& p : parts) std::filesystem::remove_all(p, ec);
  }
};

}  // namespace corvel_core::jobs::internal
