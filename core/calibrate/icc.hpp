// core/calibrate/icc.hpp: ICC output profiles from measurements, built by ArgyllCMS colprof.
//
//   find_argyll   a tool's path: the folder in CORVEL_ARGYLL, then each PATH entry, the first
//                 that holds the tool as a regular file (links followed); empty entries are
//                 passed over, so the working folder is never searched by accident
//   build_icc     the output's folder checked (writable) → measurement file (CGATS with CMYK
//                 and Lab or XYZ columns) → "<stem>.ti3" in a work folder of its own under the
//                 temporary folder → `colprof -v -qm -D <description> -O <work>/<stem>.icc
//                 <work>/<stem>`, run with an argument vector (no shell), inheriting the
//                 working folder, environment, standard input and error; its standard output
//                 (progress) goes line by line to the product log and to `on_line`; blocks
//                 until colprof ends → the profile moved into place with write_atomic
//
// <stem> is the output's file name without its extension; the .ti3 name is it followed by
// ".ti3", the very file colprof reads for that stem. Only the profile is written outside the
// work folder, whole and only once colprof succeeded, and never over the measurement file: a
// failed or stopped run leaves an existing profile as it was. The work folder is removed when
// the call ends, except when colprof is missing: the message then names the .ti3 written there.
// colprof gets the description's ASCII form as it stands (a NUL, which would end the argument,
// as a space); the .ti3 line has its quotes and control characters replaced. Failures:
// "writing P" over the system's error for a folder that can't be written, the readers'
// messages, "reading P", "the profile P would replace the measurement file M", the not-found
// message, "running T" over the system's error, "colprof failed (exit status: N)" or
// "(signal: N (SIGX))", "colprof ended without writing a profile", vask_base::Cancelled.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvel_core::calibrate {

std::optional<std::filesystem::path> find_argyll(std::string_view tool);

// One line of colprof's progress; called on the calling thread.
using LineSink = std::function<void(std::string_view line)>;

// `stop`, when given and set while colprof runs: colprof is ended and the call throws
// vask_base::Cancelled, the profile left as it was.
std::filesystem::path build_icc(const std::filesystem::path& measurements, const std::filesystem::path& output,
                                std::string_view description, const std::atomic<bool>* stop = nullptr,
                                const LineSink& on_line = {});

// "exit status: 3", "signal: 9 (SIGKILL)", as a wait status reads.
std::string exit_status_text(int wait_status);

}  // namespace corvel_core::calibrate
