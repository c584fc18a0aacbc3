// core/hotfolder/steps.hpp: the steps of a poll that don't RIP: the settle bookkeeping of a
// watched folder, the names a batch and a filed source get, and filing sources away.
//
//   Clock, FileTime   wall-clock time points; a file's own size and modification time
//   PollOutcome       the jobs a poll RIPped, the sources of the jobs that failed, the sources
//                     that couldn't be filed away, and how many files were left because they
//                     are still settling
//   is_candidate      a regular file the hot folder may take: no leading ".", no ".part" or
//                     ".tmp" ending, a layout file or supported artwork
//   SettleMap         `seen`: per file, its size, modification time and when they were first
//                     seen so; scan lists one folder and says which candidates are ready.
//                     Also the sources whose job is made but that couldn't be moved away:
//                     left out until they change, so a job is never made twice of one file
//   batch_name        "<folder name>-YYYY-MM-DD-HH-MM-SS" from a time stamp text
//   numbered_target   <folder>/<name>, or <stem>-2<ext>, -3 ... when that exists
//   split_sheets      an over-long nesting cut greedily into sheets, each its own job
//   finish            files one job's sources into "done" or "failed" (with the reason beside
//                     each failed one and a "failed" queue line), and records the outcome
//   file_away         moves one source into "done" or "failed"; one that can't be moved is
//                     logged and held back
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
#include "vask/base/file.hpp"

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
  // Sources whose job is made (or failed) but that couldn't be moved into "done" or "failed",
  // with the line that says so: they stay and aren't taken again until they change.
  std::vector<std::pair<std::filesystem::path, std::string>> unfiled;
  size_t settling = 0;  // candidates left for a later pass: changed too recently
  // Watched folders (their path as written) that couldn't be listed, with the system's error:
  // nothing in them was looked at by this pass.
  std::vector<std::pair<std::string, std::string>> unlisted;
  bool operator==(const PollOutcome&) const = default;
};

bool is_candidate(const std::filesystem::path& path);

class SettleMap {
 public:
  using Steady = std::chrono::steady_clock;

  struct Seen {
    uint64_t size = 0;
    FileTime modified;
    Clock::time_point stable_since;
    Steady::time_point still_since;  // the same moment by this watcher's own clock
    bool warned = false;             // the skew of a file dated ahead was logged
  };

  struct Scan {
    std::vector<std::filesystem::path> ready;       // sorted by path
    size_t settling = 0;                            // candidates not ready yet
    size_t held = 0;                                // held back: filed once, couldn't be moved
    std::optional<Clock::time_point> last_change;   // latest stable_since of the candidates
  };

  // Lists the folder at the poll's clock `now`. A candidate is ready when its size and
  // modification time have been the same for at least `settle_seconds` of poll time, and
  // either its modification time lies `settle_seconds` back by the real clock `real_now` or,
  // for a file dated ahead of `real_now` (another machine's clock runs fast), this watcher has
  // seen it unchanged for `settle_seconds` by its own clock `steady_now` (or its status change
  // time, which the file's own system sets, lies that far back). So a caller that
  // moves the poll clock on can't take a file that is still being written, and a file dated
  // ahead is taken once it was seen still that long, with a warning naming the skew.
  // Entries of this folder's files that are gone are forgotten. Errors: the system's, for
  // the listing and for a candidate's own size and time.
  Scan scan(const std::filesystem::path& folder, Clock::time_point now, uint64_t settle_seconds,
            Clock::time_point real_now, Steady::time_point steady_now = Steady::now());

  void forget(const std::filesystem::path& file) { seen_.erase(file); }
  const std::map<std::filesystem::path, Seen>& seen() const { return seen_; }

  // Leaves the file out of every scan until its size or modification time differ from what
  // they are now; one that leaves the folder is let go. A file that can't be read isn't held.
  void hold_back(const std::filesystem::path& file);
  bool held_back(const std::filesystem::path& file) const { return held_.contains(file); }

 private:
  struct Held {
    uint64_t size = 0;
    FileTime modified;
  };
  std::map<std::filesystem::path, Seen> seen_;
  std::map<std::filesystem::path, Held> held_;
};

// Whole seconds from `from` to `to`; 0 when `from` is later.
uint64_t whole_seconds(Clock::time_point from, Clock::time_point to);

// From now_utc's form: every ":" and "T" a "-", the "Z" dropped.
std::string batch_name(const std::filesystem::path& folder, std::string_view stamp);

std::filesystem::path numbered_target(const std::filesystem::path& folder, const std::filesystem::path& name);

// Moves `source` into <watched>/<into> ("done" or "failed"), numbered when the name is taken,
// creating the folder. Gives the target, or none when the move failed: then the source stays,
// is held back in `seen` (not taken again until it changes), the failure is logged as
// "couldn't move logo.png to done/: <reason>; it stays and won't be RIPped again until it
// changes" and added to `outcome.unfiled` when an outcome is given.
std::optional<std::filesystem::path> file_away(const std::filesystem::path& watched, const std::filesystem::path& source,
                                               std::string_view into, SettleMap& seen, PollOutcome* outcome);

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

using Hold = vask_base::HeldFile;

// The lock file a watcher holds in each folder it watches; its leading "." keeps it from
// ever being a candidate.
inline constexpr const char* kFolderLock = ".corvel-hotfolder.lock";

// Takes the lock on <folder>/.corvel-hotfolder.lock, creating the file. None when another
// open lock holds it (another process, or another watcher in this one). Errors: the system's,
// for a lock file that can't be opened; a file system without locks gives an empty Hold.
std::optional<Hold> lock_folder(const std::filesystem::path& folder);

// Locks the file at `file` for this process: none when another holds it, or when the path
// no longer names the file that was locked (another watcher filed it away meanwhile). A file
// that can't be locked (no locks on its file system) or opened (no read permission) is taken
// as before, with an empty Hold.
std::optional<Hold> claim_file(const std::filesystem::path& file);

}  // namespace corvel_core::hotfolder
