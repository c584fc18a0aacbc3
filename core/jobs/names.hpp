// core/jobs/names.hpp: the file-safe form of a job name, which names every file of a job.
//
//   safe_name   ASCII letters, digits, "_" and "-" kept, every other character "-" (one per
//               character, runs kept), "-" trimmed from both ends, "job" when nothing is left
#pragma once

#include <string>
#include <string_view>

namespace corvel_core::jobs {

// Bytes that are not UTF-8 count one "-" per ill-formed byte.
std::string safe_name(std::string_view name);

}  // namespace corvel_core::jobs
