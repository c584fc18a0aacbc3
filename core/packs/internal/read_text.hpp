// core/packs/internal/read_text.hpp: a whole file as UTF-8 text, for the packs module.
#pragma once

#include "core/config/internal/read_text.hpp"

namespace corvel_core::packs::internal {

// read_file's errors, and "stream did not contain valid UTF-8" for bytes that are not UTF-8.
using corvel_core::config::internal::read_text;

}  // namespace corvel_core::packs::internal
