// core/calibrate/icc.hpp: ICC output profiles from measurements, built by ArgyllCMS colprof.
//
//   find_argyll   a tool's path: the folder in CORVEL_ARGYLL, then each PATH entry, the first
//                 that holds the tool as a regular file (links followed); empty entries are
//                 passed over, so the working folder is never searched by accident
//   build_icc     measurement file (CGATS with CMYK and Lab or XYZ columns) → "<stem>.ti3"
//                 beside the output profile → `colprof -v -qm -D <description> -O <output>
//                 <stem>`, run with an argument vector (no shell), inheriting the working
//                 folder, environment and standard streams; blocks until colprof ends
//
// The .ti3 name is the output path without its extension followed by ".ti3", the very file
// colprof reads for that stem (a dot inside the stem cannot pair it with another file). The
// description is sanitised as in the .ti3 file. Failures: the readers' messages, "reading P",
// the not-found message naming the written .ti3, "running T" over the system's error,
// "colprof failed (exit status: N)" or "(signal: N (SIGX))". What was written stays.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvel_core::calibrate {

std::optional<std::filesystem::path> find_argyll(std::string_view tool);

std::filesystem::path build_icc(const std::filesystem::path& measurements, const std::filesystem::path& output,
                                std::string_view description);

// "exit status: 3", "signal: 9 (SIGKILL)", as a wait status reads.
std::string exit_status_text(int wait_status);

}  // namespace corvel_core::calibrate
