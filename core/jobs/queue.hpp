// core/jobs/queue.hpp: the job queue of an output folder, "jobs.jsonl", one compact JSON
// object per line, append-only.
//
//   QueueEntry     a job line (15 keys); a line with `update` true is a status update
//   CutUpdate      a cut-update line (6 keys)
//   queue_line     an entry's compact JSON form followed by a line feed
//   read_queue     the file folded into one entry per job line, update lines folded in;
//                  never fails (a missing, unreadable or non-UTF-8 file is an empty queue)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/status.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::jobs {

struct QueueEntry {
  std::string job;
  std::string created_utc;
  JobStatus status = JobStatus::Done;
  std::optional<std::string> prn;      // path
  std::optional<std::string> sidecar;  // path
  double film_length_mm = 0;
  double total_cost = 0;
  std::optional<std::string> error;
  std::string source;
  std::optional<std::string> updated_utc;
  bool update = false;
  std::optional<std::string> reprint_of;
  std::optional<std::string> cut_code;
  std::optional<CutStatus> cut_status;
  std::optional<std::string> cut_error;
  // The updated_utc of the last cut update folded in; never in the file.
  std::optional<std::string> cut_updated_utc;

  bool operator==(const QueueEntry&) const = default;
};

struct CutUpdate {
  std::string job;
  std::optional<std::string> cut_code;
  CutStatus cut_status = CutStatus::Planned;
  std::optional<std::string> cut_error;
  std::string updated_utc;
  bool update = true;

  bool operator==(const CutUpdate&) const = default;
};

inline constexpr const char* kQueueFile = "jobs.jsonl";

// Throws vask_base::Error when a real is not finite (JSON has no form for it).
std::string queue_line(const QueueEntry& entry);

std::vector<QueueEntry> read_queue(const std::filesystem::path& output_dir);

}  // namespace corvel_core::jobs

template <>
struct vask_base::Record<corvel_core::jobs::QueueEntry> {
  static constexpr std::string_view name = "QueueEntry";
  static void fields(Fields<corvel_core::jobs::QueueEntry>& f);
};

template <>
struct vask_base::Record<corvel_core::jobs::CutUpdate> {
  static constexpr std::string_view name = "CutUpdate";
  static void fields(Fields<corvel_core::jobs::CutUpdate>& f);
};
