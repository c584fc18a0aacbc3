#include "core/jobs/commit.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/jobs/internal/files.hpp"
#include "core/jobs/log.hpp"
#include "core/jobs/queue.hpp"
#include "vask/base/error.hpp"
#include "vask/base/record.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::jobs {
namespace {
// The record of a job being put in place: its queue line and its moves, the names relative to
// the output folder, so it holds when the folder is reached by another path.
struct CommitRecord {
  std::string line;  // without its line feed
  std::vector<std::string> drop;
  std::vector<std::string> from;
  std::vector<std::string> to;
  std::vector<std::string> scratch;
};
}  // namespace
}  // namespace corvel_core::jobs

template <>
struct vask_base::Record<corvel_core::jobs::CommitRecord> {
  static constexpr std::string_view name = "CommitRecord";
  static void fields(auto& f) {
    using R = corvel_core::jobs::CommitRecord;
    f.req("line", &R::line);
    f.req("drop", &R::drop);
    f.req("from", &R::from);
    f.req("to", &R::to);
    f.req("scratch", &R::scratch);
  }
};

namespace corvel_core::jobs {

namespace fs = std::filesystem;

namespace {
constexpr const char* kCommitTarget = "corvel_core::jobs";

std::string commit_shown(const fs::path& p) { return vask_product::text::utf8_lossy(p.native()); }

fs::path record_path(const fs::path& dir, std::string_view safe) {
  return dir / (std::string(safe) + std::string(kCommitSuffix));
}

struct RecordFd {
  int fd;
  ~RecordFd() {
    if (fd >= 0) ::close(fd);
  }
};

bool commit_exists(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Removes `file` only while its name still holds the file open as `fd`.
void unlink_held(const fs::path& file, int fd) {
  struct stat held {}, named {};
  if (::fstat(fd, &held) == 0 && ::lstat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino)
    ::unlink(file.c_str());
}

// Whether the queue holds `line` as a whole line of its own (its line feed included: a last line
// without one is no line).
bool in_queue(const fs::path& dir, std::string_view line) {
  std::string text;
  try {
    text = vask_base::read_file(dir / kQueueFile);
  } catch (const std::exception&) {
    return false;
  }
  const std::string whole = std::string(line) + "\n";
  for (size_t at = text.find(whole); at != std::string::npos; at = text.find(whole, at + 1))
    if (at == 0 || text[at - 1] == '\n') return true;
  return false;
}

// The rest of a commit whose line is in the queue: files of an older job of the name that the
// new one doesn't write go, then every part not yet moved takes its name, in order (the PRN is
// last). `before_last` and `after_last` run around the last move.
void put_in_place(const fs::path& dir, const CommitRecord& r, void (*before_last)(), void (*after_last)()) {
  for (const std::string& d : r.drop) ::unlink((dir / d).c_str());
  for (size_t i = 0; i < r.from.size() && i < r.to.size(); ++i) {
    const bool last = i + 1 == r.from.size();
    if (last && before_last) before_last();
    const fs::path from = dir / r.from[i];
    if (commit_exists(from)) vask_product::rename_into_place(from, dir / r.to[i]);
    if (last && after_last) after_last();
  }
  std::error_code ec;
  for (const std::string& s : r.scratch) fs::remove_all(dir / s, ec);
}

void undo_commit(const fs::path& dir, const CommitRecord& r) {
  std::error_code ec;
  for (const std::string& f : r.from) fs::remove(dir / f, ec);
  for (const std::string& s : r.scratch) fs::remove_all(dir / s, ec);
}

std::string job_of(const std::string& line) {
  if (const std::optional<Line> l = parse_line(line))
    if (const auto* e = std::get_if<QueueEntry>(&*l)) return e->job;
  return "?";
}

// `p` as a name inside `dir`: both are built on the same folder text.
std::string inside_dir(const fs::path& dir, const fs::path& p) {
  const fs::path rel = p.lexically_relative(dir);
  if (rel.empty() || *rel.begin() == "..")
    throw vask_base::Error(fmt::format("{} isn't in {}", commit_shown(p), commit_shown(dir)));
  return rel.native();
}
}  // namespace

bool commit_pending(const fs::path& dir, std::string_view name) { return commit_exists(record_path(dir, name)); }

Commit::Commit(fs::path output_dir, std::string safe, std::vector<fs::path> keep)
    : dir_(std::move(output_dir)), safe_(std::move(safe)), keep_(std::move(keep)) {}

Commit::~Commit() {
  if (held_.fd() >= 0 && !appended_) unlink_held(record_path(dir_, safe_), held_.fd());
}

void Commit::move(const fs::path& from, const fs::path& to) {
  from_.push_back(inside_dir(dir_, from));
  to_.push_back(inside_dir(dir_, to));
}

void Commit::scratch(const fs::path& folder) { scratch_.push_back(inside_dir(dir_, folder)); }

void Commit::stage(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  line_ = std::move(line);
  // An older job of this name (a rip onto an existing output) is replaced whole: the files of
  // it that this job doesn't write go with it. The job's own inputs stay whatever their name.
  for (std::string_view suffix : {".preview.png", ".cut.json", ".cut.svg", ".plt", ".gpgl", ".dmpl", ".json"}) {
    const std::string name = safe_ + std::string(suffix);
    if (std::find(to_.begin(), to_.end(), name) != to_.end()) continue;
    const fs::path p = dir_ / name;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool input = std::any_of(keep_.begin(), keep_.end(), [&](const fs::path& k) {
      std::error_code ec;
      return fs::equivalent(k, p, ec);
    });
    if (!input) drop_.push_back(name);
  }
  CommitRecord r{line_, drop_, from_, to_, scratch_};
  const fs::path record = record_path(dir_, safe_);
  const fs::path part(record.native() + ".part");
  vask_base::with_context("writing " + commit_shown(record), [&] {
    // Held from before its first byte: a record under its name is whole, and held while its
    // producer lives.
    const int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw vask_base::os_error(errno);
    vask_base::HeldFile held(fd);
    if (::flock(fd, LOCK_EX) != 0) throw vask_base::os_error(errno);
    try {
      internal::write_all_synced(fd, vask_base::to_json(r, false));
      vask_product::rename_into_place(part, record);
    } catch (...) {
      ::unlink(part.c_str());
      throw;
    }
    held_ = std::move(held);
  });
  internal::stop_point("staged");
}

void Commit::append() {
  internal::append_line(dir_ / kQueueFile, line_ + "\n");
  appended_ = true;
  internal::stop_point("appended");
}

void Commit::place() {
  const CommitRecord r{line_, drop_, from_, to_, scratch_};
  put_in_place(dir_, r, [] { internal::stop_point("placed"); }, [] { internal::stop_point("renamed"); });
  unlink_held(record_path(dir_, safe_), held_.fd());
  held_ = vask_base::HeldFile();
}

void finish_commits(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (name.size() > kCommitSuffix.size() && name.ends_with(kCommitSuffix)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const fs::path record = dir / name;
    const RecordFd f{::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) continue;
    struct stat held {}, named {};
    if (::fstat(f.fd, &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) continue;  // its producer is alive
    if (::lstat(record.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) continue;
    CommitRecord r;
    try {
      r = vask_base::from_json<CommitRecord>(vask_base::read_file(record));
    } catch (const std::exception& e) {
      log_event({LogLevel::Warn, kCommitTarget,
                 fmt::format("removing {}: it doesn't read as a job's commit ({})", commit_shown(record), e.what()),
                 {{"file", commit_shown(record)}}});
      unlink_held(record, f.fd);
      continue;
    }
    const std::string job = job_of(r.line);
    if (in_queue(dir, r.line)) {
      try {
        put_in_place(dir, r, nullptr, nullptr);
      } catch (const std::exception& e) {
        const auto* err = dynamic_cast<const vask_base::Error*>(&e);
        log_event({LogLevel::Error, kCommitTarget,
                   fmt::format("job {} is in the queue but its files couldn't be put in place: {}", job,
                               err ? err->display() : std::string(e.what())),
                   {{"job", job}}});
        continue;
      }
      log_event({LogLevel::Info, kCommitTarget,
                 fmt::format("finished job {}: it was stopped while its files were put in place", job),
                 {{"job", job}}});
    } else {
      undo_commit(dir, r);
      log_event({LogLevel::Info, kCommitTarget,
                 fmt::format("removed what job {} left: it was stopped before it was in the queue", job),
                 {{"job", job}}});
    }
    unlink_held(record, f.fd);
  }
}

}  // namespace corvel_core::jobs
