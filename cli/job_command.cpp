// job list, job mark and job reprint: the job queue of an output folder.
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "cli/commands.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/status.hpp"
#include "core/paths/paths.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/base/utf8.hpp"

namespace corvel {
namespace {

namespace jobs = corvel_core::jobs;

// Without an explicit folder, all three subcommands fall back to the same default, so they work on
// one queue.
std::filesystem::path out_dir(const std::optional<std::filesystem::path>& out) {
  return out ? *out : corvel_core::paths::default_output_dir();
}

// Rows keep the order read_queue returns; a film_length_mm of 1250 prints as 1.25 m.
void list(const JobCmd::List& c) {
  for (const auto& e : jobs::read_queue(out_dir(c.out))) {
    const std::string reprint = e.reprint_of ? fmt::format("  (reprint of {})", *e.reprint_of) : std::string();
    std::string cut;
    // The cut code shows only beside a cut status: Sent with code "A1" gives "  [Sent to cutter,
    // A1]", while a code alone prints nothing.
    if (e.cut_status)
      cut = fmt::format("  [{}{}]", cut_status_name(*e.cut_status), e.cut_code ? ", " + *e.cut_code : std::string());
    // The name column counts characters, not terminal columns.
    fmt::print("{:<8} {} {:>7.2f} m  ${:>7.2f}  {}{}{}\n", job_status_name(e.status),
               vask_base::pad_to_chars(e.job, 32), e.film_length_mm / 1000.0, e.total_cost, e.created_utc, reprint, cut);
    std::fflush(stdout);
  }
}

void mark(const JobCmd::Mark& c) {
  const auto state = jobs::parse_job_status(c.state);
  // Checked before set_status, so a mistyped state throws without touching the queue.
  if (!state)
    throw vask_base::Error::format("unknown state {}: queued, ripped, sent, printed or failed",
                                   vask_base::quoted(c.state));
  jobs::set_status(out_dir(c.out), c.job, *state, c.note);
  // Echoes the parsed state's label rather than the typed word, and only once set_status has
  // returned.
  fmt::print("{}: {}\n", c.job, job_status_name(*state));
}

void reprint(const JobCmd::Reprint& c) {
  const auto entry = jobs::reprint(out_dir(c.out), c.job);
  // Shown in the folder as typed; the queue holds the absolute path.
  fmt::print("reprint ready: {}\n",
             entry.prn ? (out_dir(c.out) / std::filesystem::path(*entry.prn).filename()).string() : std::string());
}

}  // namespace

// Labels must stay within 8 characters to keep list's first column aligned; the longest now has 7.
std::string_view job_status_name(jobs::JobStatus s) {
  switch (s) {
    case jobs::JobStatus::Queued: return "Queued";
    case jobs::JobStatus::Done: return "Ripped";
    case jobs::JobStatus::Sent: return "Sent";
    case jobs::JobStatus::Printed: return "Printed";
    case jobs::JobStatus::Failed: return "Failed";
  }
  // Reached only by a value outside the enumerators above.
  return "";
}

// Printed in the same row as the job status, so "Cut failed" stays distinct from a job's "Failed".
std::string_view cut_status_name(jobs::CutStatus s) {
  switch (s) {
    case jobs::CutStatus::Planned: return "Cut planned";
    case jobs::CutStatus::Written: return "Cut file ready";
    case jobs::CutStatus::Sent: return "Sent to cutter";
    case jobs::CutStatus::Cut: return "Cut";
    case jobs::CutStatus::Failed: return "Cut failed";
  }
  return "";
}

void job_command(const Job& cmd) {
  std::visit([](const auto& c) {
    using T = std::decay_t<decltype(c)>;
    // Each alternative compiles only its own branch; a new one would land in reprint(c) and not
    // compile unless it converts to JobCmd::Reprint.
    if constexpr (std::is_same_v<T, JobCmd::List>) list(c);
    else if constexpr (std::is_same_v<T, JobCmd::Mark>) mark(c);
    else reprint(c);
  }, cmd.cmd.cmd);
}

}  // namespace corvel
