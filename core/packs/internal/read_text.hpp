// core/packs/internal/read_text.hpp: a whole file as UTF-8 text, for the packs module.
#pragma once

#include <filesystem>
#include <string>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::packs::internal {

// read_file's errors, and "stream did not contain valid UTF-8" for bytes that are not UTF-8.
inline std::string read_text(const std::filesystem::path& path) {
  std::string bytes = vask_base::read_file(path);
  if (!vask_product::text::valid_utf8(bytes)) throw vask_base::Error("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace corvel_core::packs::internal
