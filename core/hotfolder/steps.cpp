#include "core/hotfolder/steps.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include <fmt/format.h>

#include "core/hotfolder/config.hpp"
#include "core/input/artwork.hpp"
#include "core/jobs/internal/files.hpp"
#include "core/jobs/log.hpp"
#include "core/jobs/names.hpp"
#include "core/jobs/queue.hpp"
#include "core/layout/layout.hpp"
#include "vask/base/error.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::hotfolder {

namespace fs = std::filesystem;

namespace {
constexpr const char* kStepsTarget = "corvel_core::hotfolder";

std::string shown(const fs::path& p) { return vask_product::text::utf8_lossy(p.native()); }

void steps_log(jobs::LogLevel level, std::string message, std::vector<jobs::LogField> fields = {}) {
  jobs::log_event({level, kStepsTarget, std::move(message), std::move(fields)});
}

FileTime own_time(const struct stat& st) { return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec}; }
}  // namespace

bool is_candidate(const fs::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name.front() == '.' || name.ends_with(".part") || name.ends_with(".tmp")) return false;
  return layout::is_layout_file(path) || input::is_supported(path);
}

uint64_t whole_seconds(Clock::time_point from, Clock::time_point to) {
  if (from >= to) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(to - from).count());
}

void SettleMap::hold_back(const fs::path& file) {
  struct stat own {};
  if (::lstat(file.c_str(), &own) != 0) return;
  held_[file] = Held{static_cast<uint64_t>(own.st_size), own_time(own)};
}

SettleMap::Scan SettleMap::scan(const fs::path& folder, Clock::time_point now, uint64_t settle_seconds,
                                Clock::time_point real_now, Steady::time_point steady_now) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) throw vask_base::os_error(ec.value());
  Scan out;
  std::set<fs::path> listed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw vask_base::os_error(ec.value());
    const fs::path p = folder / it->path().filename();
    struct stat followed {};
    if (::stat(p.c_str(), &followed) != 0 || !S_ISREG(followed.st_mode)) continue;
    if (!is_candidate(p)) continue;
    struct stat own {};
    if (::lstat(p.c_str(), &own) != 0) throw vask_base::os_error(errno);
    Seen now_seen;
    now_seen.size = static_cast<uint64_t>(own.st_size);
    now_seen.modified = own_time(own);
    now_seen.stable_since = now;
    now_seen.still_since = steady_now;
    listed.insert(p);
    // A source whose job is made but that couldn't be moved away waits for a change.
    if (const auto h = held_.find(p); h != held_.end()) {
      if (h->second.size == now_seen.size && h->second.modified == now_seen.modified) {
        ++out.held;
        continue;
      }
      held_.erase(h);
    }
    auto [at, fresh] = seen_.try_emplace(p, now_seen);
    Seen& s = at->second;
    if (!fresh && (s.size != now_seen.size || s.modified != now_seen.modified)) s = now_seen;
    if (!out.last_change || s.stable_since > *out.last_change) out.last_change = s.stable_since;
    // The real clock too: a file whose time is recent is still being written, however far
    // the poll clock was moved on. A file dated ahead of this computer's clock says nothing
    // by its time: what this watcher saw of it, by its own clock, decides.
    const auto modified = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(s.modified.seconds) + std::chrono::nanoseconds(s.modified.nanoseconds)));
    const bool ahead = modified > real_now;
    // Every change sets the status change time by the clock of the file's own system, so one
    // that lies settle_seconds back tells the file is still even when its date runs ahead.
    const auto changed = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(own.st_ctim.tv_sec) + std::chrono::nanoseconds(own.st_ctim.tv_nsec)));
    const uint64_t still_seconds =
        steady_now > s.still_since
            ? static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(steady_now - s.still_since).count())
            : 0;
    const bool settled = whole_seconds(s.stable_since, now) >= settle_seconds &&
                         (ahead ? still_seconds >= settle_seconds || whole_seconds(changed, real_now) >= settle_seconds
                                : whole_seconds(modified, real_now) >= settle_seconds);
    if (!settled) {
      ++out.settling;
      continue;
    }
    if (const uint64_t skew = whole_seconds(real_now, modified); ahead && skew > 0 && !s.warned) {
      steps_log(jobs::LogLevel::Warn,
                fmt::format("{} is dated {} s ahead of this computer's clock; taken once it stayed unchanged for {} s",
                            shown(p.filename()), skew, settle_seconds),
                {{"folder", shown(folder)}, {"skew_s", std::to_string(skew)}});
      s.warned = true;
    }
    out.ready.push_back(p);
  }
  // Files that left the folder are forgotten, so the maps can't grow without bound.
  for (auto e = seen_.begin(); e != seen_.end();) {
    if (e->first.parent_path() == folder && !listed.contains(e->first)) e = seen_.erase(e);
    else ++e;
  }
  for (auto e = held_.begin(); e != held_.end();) {
    if (e->first.parent_path() == folder && !listed.contains(e->first)) e = held_.erase(e);
    else ++e;
  }
  std::sort(out.ready.begin(), out.ready.end());
  return out;
}

std::string batch_name(const fs::path& folder, std::string_view stamp) {
  std::string name;
  for (const fs::path& part : folder)
    if (!part.empty() && part != "." && part != "/") name = shown(part);
  std::string when(stamp);
  if (!when.empty() && when.back() == 'Z') when.pop_back();
  std::replace(when.begin(), when.end(), ':', '-');
  std::replace(when.begin(), when.end(), 'T', '-');
  return name + "-" + when;
}

fs::path numbered_target(const fs::path& folder, const fs::path& name) {
  fs::path target = folder / name;
  std::error_code ec;
  if (!fs::exists(target, ec)) return target;
  const std::string whole = name.native();
  const std::string base = name.stem().native();
  const std::string ext = whole.substr(base.size());  // with its dot; empty without one
  for (uint64_t n = 2;; ++n) {
    target = folder / fmt::format("{}-{}{}", base, n, ext);
    if (!fs::exists(target, ec)) return target;
  }
}

std::optional<fs::path> file_away(const fs::path& watched, const fs::path& source, std::string_view into,
                                  SettleMap& seen, PollOutcome* outcome) {
  const fs::path folder = watched / into;
  std::error_code ec;
  fs::create_directories(folder, ec);  // a failure shows in the move
  const fs::path target = numbered_target(folder, source.filename());
  if (::rename(source.c_str(), target.c_str()) == 0) return target;
  const int err = errno;
  // Left where it is, it would be taken again at every poll: one job is made of it, once.
  const std::string message =
      fmt::format("couldn't move {} to {}/: {}; it stays and won't be RIPped again until it changes",
                  shown(source.filename()), into, vask_base::io_error(err));
  seen.forget(source);
  seen.hold_back(source);
  steps_log(jobs::LogLevel::Error, message, {{"folder", shown(watched)}});
  if (outcome) outcome->unfiled.emplace_back(source, message);
  return std::nullopt;
}

void finish(const fs::path& watched, std::span<const fs::path> sources, const std::optional<std::string>& failure,
            const std::vector<std::string>& ripped, const fs::path& output_dir, SettleMap& seen,
            PollOutcome& outcome) {
  for (const fs::path& source : sources) {
    seen.forget(source);
    const std::optional<fs::path> target = file_away(watched, source, failure ? "failed" : "done", seen, &outcome);
    if (failure) {
      // The reason goes into failed/ even when the source couldn't follow it there (gone
      // meanwhile, or on another file system): that is where the failures are looked for.
      fs::path reason = target ? *target : numbered_target(watched / "failed", source.filename());
      reason.replace_extension("error.txt");
      try {
        jobs::internal::write_in_place(reason, *failure);
      } catch (const std::exception&) {  // the move and the queue line still tell
      }
    }
  }
  if (!failure) {
    outcome.ripped.insert(outcome.ripped.end(), ripped.begin(), ripped.end());
    return;
  }
  steps_log(jobs::LogLevel::Error, fmt::format("hot folder job failed: {}", *failure));
  jobs::QueueEntry e;
  e.job = sources.empty() ? std::string() : stem(sources.front());
  e.created_utc = jobs::now_utc();
  e.status = jobs::JobStatus::Failed;
  e.error = *failure;
  e.source = "hotfolder:" + shown(watched);
  try {
    jobs::append_queue(output_dir, e);
  } catch (const std::exception&) {
  }
  for (const fs::path& source : sources) outcome.failed.emplace_back(source, *failure);
}

std::vector<layout::Layout> split_sheets(
    const layout::Layout& layout, const std::string& name, double max_length_mm,
    const std::function<layout::Layout(const std::string&, std::vector<layout::JobItem>)>& nest) {
  std::vector<layout::JobItem> pieces;
  for (const layout::JobItem& item : layout.items) {
    layout::JobItem one = item;
    one.copies = 1;
    for (uint32_t k = 0; k < std::max<uint32_t>(item.copies, 1); ++k) pieces.push_back(one);
  }
  std::vector<std::vector<layout::JobItem>> closed;
  std::vector<layout::JobItem> current;
  for (const layout::JobItem& piece : pieces) {
    current.push_back(piece);
    const layout::Layout trial = nest("trial", current);
    if (trial.sheet_length_mm > max_length_mm && current.size() > 1) {
      current.pop_back();
      closed.push_back(std::move(current));
      current = {piece};
    }
  }
  if (!current.empty()) closed.push_back(std::move(current));
  std::vector<layout::Layout> sheets;
  for (size_t k = 0; k < closed.size(); ++k)
    sheets.push_back(nest(fmt::format("{}-{}of{}", name, k + 1, closed.size()), std::move(closed[k])));
  return sheets;
}

// [SECTION] Locks and claims

using vask_base::Lock;
using vask_base::try_lock_exclusive;

std::optional<Hold> lock_folder(const fs::path& folder) {
  const fs::path file = folder / kFolderLock;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw vask_base::os_error(errno);
  Hold hold(fd);
  switch (try_lock_exclusive(fd)) {
    case Lock::Held: return hold;
    case Lock::Taken: return std::nullopt;
    case Lock::Unsupported: {
      const std::string why = vask_base::io_error(errno);
      steps_log(jobs::LogLevel::Warn,
          fmt::format("{} can't be locked ({}): a second watcher of the folder would go unnoticed", shown(file), why));
      return Hold();
    }
  }
  return std::nullopt;
}

std::optional<Hold> claim_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;  // gone: filed away by another watcher
    // There but unreadable (no read permission): taken unclaimed, so its job fails with the
    // reason and it is filed into failed/ rather than left there unsaid at every poll.
    return Hold();
  }
  Hold hold(fd);
  const Lock locked = try_lock_exclusive(fd);
  if (locked == Lock::Taken) return std::nullopt;
  if (locked == Lock::Unsupported) return Hold();
  // Locked, but the path may have moved on: the holder filed this file away and let go.
  struct stat held {}, now {};
  if (::fstat(fd, &held) != 0 || ::stat(file.c_str(), &now) != 0) return std::nullopt;
  if (held.st_dev != now.st_dev || held.st_ino != now.st_ino) return std::nullopt;
  return hold;
}

}  // namespace corvel_core::hotfolder
