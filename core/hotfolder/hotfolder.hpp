// core/hotfolder/hotfolder.hpp: the hot-folder watcher.
//
//   HotFolder      built from a HotFolderConfig: one RIP engine per watched folder, the
//                  watched and output folders created
//     run          polls until the stop flag is seen set before a poll, pausing
//                  poll_seconds (at least 1) after each
//     poll         one pass over every folder at the clock value `now`: settled files are
//                  taken, layouts RIPped as they are, artwork nested one job per file or, in
//                  gang mode once the folder has been quiet, all together; each source is
//                  filed into "done" or "failed"
//
// Each watched folder is locked for the watcher's life (Hold, lock_folder): a second watcher
// of it fails to start. Each source is claimed (claim_file) before it is RIPped and held until
// it is filed away, so a source another process has taken is left to it.
//
// Jobs from layout files get a name unique_name makes free in the output folder like every
// other job, and their items must lie inside the watched folder. A folder that can't be
// listed is logged ("poll failed: ...") and skipped; the others are still polled.
//
// The configuration's paths are resolved once, at start, onto config_dir and then the working
// folder, so every path the jobs record is absolute. On start, jobs that a producer died
// committing are finished or undone (jobs::finish_commits); then a source still in its folder
// whose take record names jobs made of it (TakeRecord) is filed into "done" instead of being
// RIPped again: the watcher stopped between the job and the move. A split job stopped between
// sheets keeps the sheets made, and only the others are made, under the names the first run
// gave them. A source that can't be moved after its job stays and is left alone until it
// changes (SettleMap::hold_back).
// Everything runs on the thread that calls run or poll; the engines are read only.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/hotfolder/config.hpp"
#include "core/hotfolder/steps.hpp"
#include "core/layout/layout.hpp"
#include "core/pipeline/engine.hpp"

namespace corvel_core::hotfolder {

// The record of a take, ".hotfolder-take-<digest of the path>.json" in the output folder:
// which source, its SHA-256, where the queue's lines ended when it was taken, and the names of
// the jobs made of it so far (each written before its job is RIPped). Kept until the source is
// filed away, so a restart tells the jobs made of this very file (their lines come after that
// end, their sidecars name it and its digest) from older jobs of the same bytes.
struct TakeRecord {
  std::string source;
  std::optional<std::string> sha256;
  uint64_t queue_end = 0;
  std::vector<std::string> jobs;
};

class HotFolder {
 public:
  // Errors: "hot folder <path as written>: <engine's error>", the system's error for a
  // folder that can't be created or locked, and "hot folder <path>: another corvel hotfolder
  // is watching it (it holds <lock file>); stop that one first or watch another folder", and
  // "hot folder <path>: it is the output folder too, ...; give output_dir a folder of its own".
  explicit HotFolder(HotFolderConfig config);

  // `after_poll`, when given, hears each pass's outcome (the desktop program shows and logs
  // the sources it couldn't file away).
  void run(const std::atomic<bool>& stop, const std::function<void(const PollOutcome&)>& after_poll = {});
  PollOutcome poll(Clock::time_point now);

  const HotFolderConfig& config() const { return config_; }

 private:
  // A source whose split job a restart found stopped between sheets: its sheets made, by
  // number, and its take record to go on with.
  struct Resume {
    std::string base;
    size_t sheets = 0;
    std::map<uint64_t, std::string> made;
    TakeRecord take;
  };

  std::vector<layout::JobItem> items_for(size_t folder, std::span<const std::filesystem::path> sources) const;
  std::vector<std::string> nest_and_rip(size_t folder, const std::string& name, std::vector<layout::JobItem> items,
                                        const Resume* resume = nullptr);
  std::string rip(size_t folder, layout::Layout layout);
  void poll_folder(size_t folder, Clock::time_point now, PollOutcome& outcome);
  void file_committed();

  HotFolderConfig config_;
  std::filesystem::path output_dir_;           // absolute
  std::vector<std::filesystem::path> watched_;  // absolute, one per folder
  std::vector<std::pair<std::filesystem::path, std::string>> start_unfiled_;  // for the first poll
  std::map<size_t, pipeline::Engine> engines_;
  SettleMap seen_;
  std::vector<Hold> locks_;
  std::map<std::filesystem::path, Resume> resume_;
  std::vector<TakeRecord> takes_;  // of the job being made
};

}  // namespace corvel_core::hotfolder
