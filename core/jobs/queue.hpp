// core/jobs/queue.hpp: the job queue of an output folder, "jobs.jsonl", one compact JSON
// object per line, append-only.
//
//   QueueEntry      a job line (15 keys); a line with `update` true is a status update
//   CutUpdate       a cut-update line (6 keys)
//   Line, parse_line   one line of the file read as either of the two
//   queue_line      an entry's compact JSON form followed by a line feed
//   read_queue      the file folded into one entry per job line, update lines folded in;
//                   never fails (a missing or unreadable file is an empty queue; a line that
//                   doesn't read, bad UTF-8 or torn, is skipped with a warning; a last line
//                   without its line feed is no line)
//   QueueReader     the same, read on from the last reading's end
//   append_queue    one job line appended
//   set_status      a status update of the last job of that name
//   set_cut_status  a cut update of the last job of that name
//   reprint         the job's files copied under a new name, and its new job line
//
// Writers open the file in append mode, take an advisory lock for their one line, write it
// whole (looping on short writes), put it on the device and close; a line that doesn't get
// there whole is cut off again; any number of threads and processes may append
// at once, on network shares too. Readers take no lock. An operation that reads and then
// appends doesn't see lines appended in between.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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

using Line = std::variant<QueueEntry, CutUpdate>;

// None when the line reads as neither (a cut update counts only with `update` true); the
// reason of the job-line reading in `why` when asked for.
std::optional<Line> parse_line(std::string_view text, std::string* why = nullptr);

// Throws vask_base::Error when a real is not finite (JSON has no form for it).
std::string queue_line(const QueueEntry& entry);
std::string cut_update_line(const CutUpdate& update);

std::vector<QueueEntry> read_queue(const std::filesystem::path& output_dir);

// The queue of a folder as read_queue gives it, read on from where the last reading ended:
// only the lines appended since are parsed. Another folder, or a file that was replaced (another
// file in its place, one that shrank, or one whose first or last bytes read so far differ), is
// read from its start; a last line without its line break is taken once the break is there.
class QueueReader {
 public:
  // Whether the entries changed since the last reading.
  bool read(const std::filesystem::path& output_dir);
  const std::vector<QueueEntry>& entries() const { return entries_; }
  // The first entry the last reading added or changed; those before it are as they were.
  size_t changed_from() const { return changed_from_; }

 private:
  std::filesystem::path dir_;
  // The file read so far: its identity, and the first and last bytes before offset_.
  uint64_t device_ = 0, inode_ = 0;
  std::string head_, tail_;
  uint64_t offset_ = 0;
  size_t line_no_ = 0;
  size_t changed_from_ = 0;
  std::vector<QueueEntry> entries_;
};

// The folder must exist; errors are the system's message alone.
void append_queue(const std::filesystem::path& output_dir, const QueueEntry& entry);

// Errors: "no job named \"x\" in <folder>/jobs.jsonl", then those of append_queue.
void set_status(const std::filesystem::path& output_dir, std::string_view job, JobStatus status,
                std::optional<std::string> error);

// Also: "<job> wasn't RIPped with contour cut: it has nothing to cut", "say why <job>'s cut
// failed" (a failed cut needs a reason that isn't only white space). A reason given with
// any other state is dropped.
void set_cut_status(const std::filesystem::path& output_dir, std::string_view job, CutStatus status,
                    std::optional<std::string> error);

// The new job is unique_name(<safe name>-reprint): its PRN, its sidecar (when the old one
// reads) with the preview, cut file, cut plan and encoded files copied, cut state
// "planned"; then its job line, which is returned. Fails with "<job> has no PRN file to
// print again", "copying <prn>: ...", or the system's message; copies made stay.
QueueEntry reprint(const std::filesystem::path& output_dir, std::string_view job);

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
