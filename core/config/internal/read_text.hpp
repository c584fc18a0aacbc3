// core/config/internal/read_text.hpp: a whole description file as UTF-8 text.
#pragma once

#include <filesystem>
#include <string>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/utf8.hpp"

namespace corvel_core::config::internal {

// read_file's errors, and "stream did not contain valid UTF-8" for bytes that are not UTF-8:
// a file in another encoding is a reading failure, not a TOML mistake.
inline std::string read_text(const std::filesystem::path& path) {
  std::string bytes = vask_base::read_file(path);
  if (!vask_base::valid_utf8(bytes)) throw vask_base::Error("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace corvel_core::config::internal
