// core/hotfolder/steps.hpp: the steps of a poll that don't RIP: the settle bookkeeping of a
// watched folder, the names a batch and a filed source get, and filing sources away.
//
//   Clock, FileTime   wall-clock time points; a file's own size and modification time
//   PollOutcome       the jobs a poll RIPped, the sources of the jobs that failed and how many
//                     files were left because they are still settling
//   is_candidate      a regular file the hot folder may take: no leading ".", no ".part" or
//                     ".tmp" ending, a layout file or supported artwork
//   SettleMap         `seen`: per file, its size, modification time and when they were first
//                     seen so; scan lists one folder and says which candidates are ready
//   batch_name        "<folder name>-YYYY-MM-DD-HH-MM-SS" from a time stamp text
//   numbered_target   <folder>/<name>, or <stem>-2<ext>, -3 ... when that exists
//   split_sheets      an over-long nesting cut greedily into sheets, each its own job
//   finish            files one job's sources into "done" or "failed" (with the reason beside
//                     each failed one and a "failed" queue line), and records the outcome
//   Hold              an flock held on an open file, released when destroyed
//   lock_folder       the watcher's lock of one folder, so a folder has one watcher at a time
//   claim_file        one source taken for this process before it is RIPped, so two watchers
//                     (or a watcher and a sweep) never take the same file
//
// Runs on the watcher's thread; nothing here is shared within the process. The locks are the
// kernel's (flock), so they end with the process however it ends.
#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/layout/layout.hpp"

namespace corvel_core::hotfolder {

using Clock = std::chrono::system_clock;

struct FileTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  auto operator<=>(const FileTime&) const = default;
};

struct PollOutcome {
  std::vector<std::string> ripped;
  std::vector<std::pair<std::filesystem::path, std::string>> failed;
  size_t settling = 0;  // candidates left for a later pass: changed too recently
  bool operator==(const PollOutcome&) const = default;
};

bool is_candidate(const std::filesystem::path& path);

class SettleMap {
 public:
  struct Seen {
    uint64_t size = 0;
    FileTime modified;
    Clock::time_point stable_since;
  };

  struct Scan {
    std::vector<std::filesystem::path> ready;       // sorted by path
    size_t settling = 0;                            // candidates not ready yet
    std::optional<Clock::time_point> last_change;   // latest stable_since of the candidates
  };

  // Lists the folder at the poll's clock `now`. A candidate is ready when its size and
  // modification time have been the same for at least `settle_seconds` of poll time, and
  // its modification time lies `settle_seconds` back by the real clock `real_now`, so a
  // caller that moves the poll clock on can't take a file that is still being written.
  // Entries of this folder's files that are gone are forgotten. Errors: the system's, for
  // the listing and for a candidate's own size and time.
  Scan scan(const std::filesystem::path& folder, Clock::time_point now, uint64_t settle_seconds,
            Clock::time_point real_now);

  void forget(const std::filesystem::path& file) { seen_.erase(file); }
  const std::map<std::filesystem::path, Seen>& seen() const { return seen_; }

 private:
  std::map<std::filesystem::path, Seen> seen_;
};

// Whole seconds from `from` to `to`; 0 when `from` is later.
uint64_t whole_seconds(Clock::time_point from, Clock::time_point to);

// From now_utc's form: every ":" and "T" a "-", the "Z" dropped.
std::string batch_name(const std::filesystem::path& folder, std::string_view stamp);

std::filesystem::path numbered_target(const std::filesystem::path& folder, const std::filesystem::path& name);

// `failure`: none when the job succeeded (its names go to `ripped`), else the one-line
// message. `watched` and `output_dir` are resolved paths.
void finish(const std::filesystem::path& watched, std::span<const std::filesystem::path> sources,
            const std::optional<std::string>& failure, const std::vector<std::string>& ripped,
            const std::filesystem::path& output_dir, SettleMap& seen, PollOutcome& outcome);

// Nests with `nest(name, items)`; the pieces of `layout` fill sheets one after another, a
// sheet closing when the next piece would make it longer than `max_length_mm` (a piece too
// long on its own gets a sheet of its own). Sheets are named "<name>-<n>of<count>".
std::vector<layout::Layout> split_sheets(
    const layout::Layout& layout, const std::string& name, double max_length_mm,
    const std::function<layout::Layout(const std::string&, std::vector<layout::JobItem>)>& nest);

class Hold {
 public:
  Hold() = default;
  explicit Hold(int fd) : fd_(fd) {}
  Hold(Hold&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Hold& operator=(Hold&& o) noexcept;
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold();

 private:
  int fd_ = -1;
};

// The lock file a watcher holds in each folder it watches; its leading "." keeps it from
// ever being a candidate.
inline constexpr const char* kFolderLock = ".corvel-hotfolder.lock";

// Takes the lock on <folder>/.corvel-hotfolder.lock, creating the file. None when another
// open lock holds it (another process, or another watcher in this one). Errors: the system's,
// for a lock file that can't be opened; a file system without locks gives an empty Hold.
std::optional<Hold> lock_folder(const std::filesystem::path& folder);

// Locks the file at `file` for this process: none when another holds it, or when the path
// no longer names the file that was locked (another watcher filed it away meanwhile). A file
// that can't be locked (no locks on its file system) is taken as before, with an empty Hold.
std::optional<Hold> claim_file(const std::filesystem::path& file);

}  // namespace corvel_core::hotfolder
