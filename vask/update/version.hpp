// vask/update/version.hpp: the two ways the updater compares versions.
//
//   Triple        (major, minor, patch), ordered field by field
//   version       strict: exactly three unsigned 32-bit numbers joined by "." (blanks around
//                 the text allowed, a "+" before a number allowed, nothing else), or nothing
//   newer_loose   loose: numeric pieces cut at ".", "-" and "+", unreadable pieces count as 0,
//                 missing pieces as 0; true when the candidate is the greater
//
// Neither needs the update configuration, and neither fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

namespace vask_update {

struct Triple {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
  friend auto operator<=>(const Triple&, const Triple&) = default;
};

std::optional<Triple> version(std::string_view text);

bool newer_loose(std::string_view candidate, std::string_view reference);

}  // namespace vask_update
