// core/jobs/commit.hpp: a job's files and its queue line made one step, which a restart
// finishes or undoes whatever moment the producer died at.
//
//   Commit          what one job puts in place: its part files with the names they take, the
//                   PRN's last, and its queue line
//     stage         "<safe>.commit" written whole (the line, the moves) and held while the
//                   producer lives
//     append        the line appended to "jobs.jsonl": from here on the job is made
//     place         files of an older job of this name that the new one doesn't write removed,
//                   every part under its name (the PRN last), the record removed
//   finish_commits  every "<safe>.commit" in the folder that no live producer holds: when its
//                   line is in the queue, what place() had left to do is done; otherwise its
//                   parts and the record go. Each is logged. Never fails: a record that can't
//                   be finished now stays for the next start.
//
// Every producer (the runner, the reprint, the hot folders, the job service, the desktop
// program) calls finish_commits before it names a job; a name with a record is taken.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vask/base/file.hpp"

namespace corvel_core::jobs {

inline constexpr std::string_view kCommitSuffix = ".commit";

// True when `dir` holds "<name>.commit": a job of that name is being put in place.
bool commit_pending(const std::filesystem::path& dir, std::string_view name);

class Commit {
 public:
  // `keep`: the job's inputs, never removed as an older job's file.
  Commit(std::filesystem::path output_dir, std::string safe, std::vector<std::filesystem::path> keep = {});
  Commit(const Commit&) = delete;
  Commit& operator=(const Commit&) = delete;
  // A commit staged and never appended removes its record (the parts are the caller's).
  ~Commit();

  // `from` lies in the output folder or a folder of its own there; `to` in the output folder.
  void move(const std::filesystem::path& from, const std::filesystem::path& to);
  // A part folder removed once its files are in place.
  void scratch(const std::filesystem::path& folder);

  // `line`: the job's queue line, with its line feed.
  void stage(std::string line);
  void append();
  void place();

 private:
  std::filesystem::path dir_;
  std::string safe_;
  std::vector<std::filesystem::path> keep_;
  std::vector<std::string> from_, to_, scratch_, drop_;
  std::string line_;
  vask_base::HeldFile held_;
  bool appended_ = false;
};

void finish_commits(const std::filesystem::path& output_dir);

}  // namespace corvel_core::jobs
