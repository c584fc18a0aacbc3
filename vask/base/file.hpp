// vask/base/file.hpp: reading whole files with the system's error texts.
//
//   read_file   the bytes of a file; fails with io_error's text ("No such file or directory
//               (os error 2)"), to which callers add their own context ("reading printer config P").
//   read_file_from  the same from an offset on (what was appended since an earlier read)
// Writing files that must survive a crash goes through vask_product::write_atomic.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vask_base {

std::string read_file(const std::filesystem::path& path);
// The bytes from `offset` on (none when the file is shorter).
std::string read_file_from(const std::filesystem::path& path, uint64_t offset);

}  // namespace vask_base
