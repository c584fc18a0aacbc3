/*
 * Watches folders and turns the files dropped there into print jobs. The constructor loads an
 * engine for each folder, takes the locks, finishes interrupted commits and calls file_committed,
 * which fills resume_ and start_unfiled_ for the first poll. After that run calls poll, and
 * poll_folder claims settled files, has them nested into sheets and RIPped, and files them away.
 * Take records in the output folder tie a source to the names of its jobs, so a restart can tell
 * finished, half-finished and untouched sources apart.
 */
#include "core/hotfolder/hotfolder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/cutter/config/config.hpp"
#include "core/cutter/contour/lines.hpp"
#include "core/input/artwork.hpp"
#include "core/input/pdf.hpp"
#include "core/input/sizes.hpp"
#include "core/jobs/commit.hpp"
#include "core/jobs/internal/files.hpp"
#include "core/jobs/log.hpp"
#include "core/jobs/names.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/runner.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/nest/auto_layout.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/base/record.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::hotfolder {

namespace fs = std::filesystem;
using jobs::LogLevel;

namespace {
constexpr const char* kTarget = "corvel_core::hotfolder";

void log(LogLevel level, std::string message, std::vector<jobs::LogField> fields = {}) {
  jobs::log_event({level, kTarget, std::move(message), std::move(fields)});
}

// A vask_base::Error gives its display() text, which includes the context added on the way up;
// other exceptions have only what().
std::string one_line(const std::exception& e) {
  const auto* err = dynamic_cast<const vask_base::Error*>(&e);
  return err ? err->display() : e.what();
}

// mkdir's own error: the library's create_directories says "Not a directory" for a file in
// the way, where mkdir says "File exists".
void make_folder(const fs::path& p) {
  // make_folders returns an error number, and 0 means success.
  if (const int err = vask_base::make_folders(p)) throw vask_base::os_error(err);
}

// "<name>-<k>of<n>", perhaps with unique_name's "-<m>" after it: sheet k of n of a split job
// whose sheets are named from <name>.
struct Sheet {
  uint64_t k = 0, n = 0;
  std::string base;
};
std::optional<Sheet> sheet_of(std::string_view job) {
  auto number_before = [](std::string_view s, size_t& end) -> std::optional<uint64_t> {
    size_t b = end;
    while (b > 0 && s[b - 1] >= '0' && s[b - 1] <= '9') --b;
    // At most nine digits count as a number, which keeps stoull within range. On failure end stays
    // where it was; on success it moves to the first digit, so the caller goes on reading
    // leftwards.
    if (b == end || end - b > 9) return std::nullopt;
    const uint64_t v = std::stoull(std::string(s.substr(b, end - b)));
    end = b;
    return v;
  };
  // The first pass reads the name as it stands, the second strips a "-<m>" first. "poster-2of3"
  // matches at once as k 2, n 3, base "poster". "poster-2of3-4" fails the first pass, since no
  // "of" stands before the 4, and gives the same sheet in the second.
  for (int numbered = 0; numbered < 2; ++numbered) {
    std::string_view s = job;
    size_t end = s.size();
    if (numbered) {
      if (!number_before(s, end) || end == 0 || s[end - 1] != '-') return std::nullopt;
      --end;
    }
    const auto n = number_before(s, end);
    if (!n || end < 2 || s.substr(end - 2, 2) != "of") continue;
    end -= 2;
    const auto k = number_before(s, end);
    // Sheets count from 1 to n, so "a-0of3" and "a-4of3" are ordinary job names.
    if (!k || end == 0 || s[end - 1] != '-' || *k < 1 || *k > *n) continue;
    return Sheet{*k, *n, std::string(s.substr(0, end - 1))};
  }
  return std::nullopt;
}

}  // namespace
}  // namespace corvel_core::hotfolder

template <>
struct vask_base::Record<corvel_core::hotfolder::TakeRecord> {
  static constexpr std::string_view name = "TakeRecord";
  static void fields(auto& f) {
    using R = corvel_core::hotfolder::TakeRecord;
    f.req("source", &R::source);
    // The digest may be absent. Such a record still loads, but file_committed drops it, since
    // nothing then proves that the source is the same file.
    f.opt("sha256", &R::sha256);
    f.req("queue_end", &R::queue_end);
    f.req("jobs", &R::jobs);
  }
};

namespace corvel_core::hotfolder {
namespace {
constexpr std::string_view kTakePrefix = ".hotfolder-take-";

// The take record of a source: named by a digest of its path (FNV-1a, the same in every build).
fs::path take_path(const fs::path& output_dir, const fs::path& source) {
  // The standard 64-bit FNV offset basis, with the matching prime in the loop. Other constants
  // would give other file names, and file_committed removes a record whose name doesn't match its
  // source.
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : source.native()) h = (h ^ c) * 1099511628211ull;
  return output_dir / fmt::format("{}{:016x}.json", kTakePrefix, h);
}

// Called again for each job of a take, so the record at this path is replaced by one with a longer
// job list.
void write_take(const fs::path& output_dir, const TakeRecord& r) {
  vask_product::write_atomic(take_path(output_dir, fs::path(r.source)), vask_base::to_json(r, false));
}

void drop_take(const fs::path& output_dir, const fs::path& source) {
  // Errors are ignored: the record may never have been written, and one left behind is judged
  // again at the next start.
  std::error_code ec;
  fs::remove(take_path(output_dir, source), ec);
}

// The jobs done since `from` in the queue, by name.
std::set<std::string> done_since(const fs::path& output_dir, uint64_t from) {
  std::set<std::string> names;
  std::string text;
  try {
    // from is the queue's end as noted before the take began, so older jobs of the same name
    // aren't seen. A queue that can't be read counts as holding no finished jobs.
    text = vask_base::read_file_from(output_dir / jobs::kQueueFile, from);
  } catch (const std::exception&) {
    return names;
  }
  size_t start = 0;
  // Only text closed by a newline is parsed; an unfinished last line is left out.
  for (size_t nl = text.find('\n'); nl != std::string::npos; start = nl + 1, nl = text.find('\n', start)) {
    const std::optional<jobs::Line> line = jobs::parse_line(std::string_view(text).substr(start, nl - start));
    if (!line) continue;
    // Update entries and failed jobs don't prove that a job was made, so they are passed over.
    if (const auto* e = std::get_if<jobs::QueueEntry>(&*line); e && !e->update && e->status != jobs::JobStatus::Failed)
      names.insert(e->job);
  }
  return names;
}
}  // namespace

// [SECTION] Start and loop

HotFolder::HotFolder(HotFolderConfig config) : config_(std::move(config)) {
  std::set<std::pair<dev_t, ino_t>> locked;  // a folder listed twice is locked once
  for (size_t i = 0; i < config_.folders.size(); ++i) {
    const WatchFolder& f = config_.folders[i];
    // The index i is shared by config_.folders, watched_ and engines_; the other methods rely on
    // it to find a folder's engine and path.
    pipeline::Engine engine = vask_base::with_context(fmt::format("hot folder {}", f.path), [&] {
      return pipeline::Engine::load(config_.resolve(f.printer), config_.resolve(f.media));
    });
    const fs::path watched = jobs::recorded_path(config_.resolve(f.path));
    make_folder(watched);
    watched_.push_back(watched);
    struct stat st {};
    // Device and inode identify the folder itself, so two spellings of its path, or a link to it,
    // count as one. A repeated listing still gets its own engine.
    if (::stat(watched.c_str(), &st) == 0 && locked.emplace(st.st_dev, st.st_ino).second) {
      std::optional<Hold> lock =
          vask_base::with_context(fmt::format("locking hot folder {}", f.path), [&] { return lock_folder(watched); });
      if (!lock)
        throw vask_base::Error::format(
            "hot folder {}: another corvel hotfolder is watching it (it holds {}); stop that one first or watch "
            "another folder",
            f.path, vask_product::text::utf8_lossy((watched / kFolderLock).native()));
      // Kept in a member so that the lock outlasts the constructor.
      locks_.push_back(std::move(*lock));
    }
    engines_.emplace(i, std::move(engine));
  }
  output_dir_ = jobs::recorded_path(config_.resolve(config_.output_dir));
  make_folder(output_dir_);
  // The jobs' previews are artwork and their sidecars layouts: written into a watched folder,
  // each poll would take them in as new work, and the previews of previews after them.
  struct stat out {};
  if (::stat(output_dir_.c_str(), &out) == 0)
    for (size_t i = 0; i < watched_.size(); ++i) {
      struct stat st {};
      if (::stat(watched_[i].c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino)
        throw vask_base::Error::format(
            "hot folder {}: it is the output folder too, so its jobs' previews and sidecars would be taken in as "
            "new work; give output_dir a folder of its own",
            config_.folders[i].path);
    }
  // Jobs a producer died committing are finished or undone before any source is judged.
  jobs::finish_commits(output_dir_);
  file_committed();
}

// Settles each take record left by an earlier run. The record is dropped if its source is gone or
// changed, or if none of its jobs was finished. If some sheets of a split job are missing, the
// source goes into resume_ for a later poll. If the work is complete, the source is moved to
// done/, or reported through start_unfiled_ when it can't be moved.
void HotFolder::file_committed() {
  // The candidates of every folder, by path.
  std::map<fs::path, size_t> candidates;
  for (size_t i = 0; i < watched_.size(); ++i) {
    std::error_code ec;
    for (fs::directory_iterator it(watched_[i], ec), end; !ec && it != end; it.increment(ec)) {
      // Built on watched_[i] because the lookup below needs exactly the path text that the record
      // holds.
      const fs::path p = watched_[i] / it->path().filename();
      struct stat st {};
      if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !is_candidate(p)) continue;
      // emplace keeps the first entry, so a file in a folder listed twice belongs to the earlier
      // listing.
      candidates.emplace(p, i);
    }
  }
  std::vector<fs::path> records;
  std::error_code ec;
  for (fs::directory_iterator it(output_dir_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (name.starts_with(kTakePrefix) && name.ends_with(".json")) records.push_back(output_dir_ / name);
  }
  // The names are gathered before any record is removed, so the listing isn't changed under the
  // iterator; sorting gives a fixed order.
  std::sort(records.begin(), records.end());
  for (const fs::path& record : records) {
    TakeRecord r;
    try {
      r = vask_base::from_json<TakeRecord>(vask_base::read_file(record));
    } catch (const std::exception&) {
      fs::remove(record, ec);
      continue;
    }
    const fs::path source(r.source);
    const auto c = candidates.find(source);
    // Filed away or gone since, or another file now: nothing was made of what lies there.
    if (c == candidates.end() || take_path(output_dir_, source) != record || !r.sha256 ||
        jobs::file_sha256(source) != r.sha256) {
      // Without its record the source, if it still lies there, is new work for a later poll.
      fs::remove(record, ec);
      continue;
    }
    // The jobs of this take that are in the queue, each made of this very file: its sidecar
    // names it and its digest (a layout file's jobs name the layout's artwork instead).
    const std::set<std::string> done = done_since(output_dir_, r.queue_end);
    const bool layout_source = layout::is_layout_file(source);
    std::vector<std::string> made;
    for (const std::string& job : r.jobs) {
      if (!done.contains(job)) continue;
      // For a layout a readable sidecar is enough. For artwork, one of the sidecar's sources must
      // match in both path and digest.
      bool of_it = layout_source;
      try {
        const jobs::Sidecar car = jobs::Sidecar::deserialize(vask_base::read_file(output_dir_ / (jobs::safe_name(job) + ".json")));
        for (const jobs::SourceInfo& src : car.sources)
          if (jobs::recorded_path(fs::path(src.path)) == source && src.sha256 == r.sha256) of_it = true;
      } catch (const std::exception&) {
        of_it = false;
      }
      if (of_it) made.push_back(job);
    }
    if (made.empty()) {
      fs::remove(record, ec);
      continue;
    }
    const std::string file = vask_product::text::utf8_lossy(source.filename().native());
    std::optional<Sheet> split;
    std::map<uint64_t, std::string> sheets;
    for (const std::string& job : made)
      if (const std::optional<Sheet> sheet = sheet_of(job)) {
        split = sheet;
        // Keyed by sheet number, so two jobs made for the same sheet count once and can't make the
        // set look complete.
        sheets[sheet->k] = job;
      }
    // With "poster-1of3" and "poster-3of3" done, two sheets stand against n = 3, and only sheet 2
    // is still to be made.
    if (split && sheets.size() < split->n) {
      // The sheets made stay; the others are made under the names the first run gave them.
      std::string list;
      for (const auto& [k, job] : sheets) list += (list.empty() ? "" : ", ") + job;
      log(LogLevel::Warn,
          fmt::format("{} was RIPped only in part before the hot folder stopped ({} of {} sheets: {}); the others "
                      "are RIPped now",
                      file, sheets.size(), split->n, list));
      // The old take goes along with its queue_end and job names, so the remaining sheets are
      // added to the same record. That record stays on disk, in case this run stops early too.
      resume_[source] = Resume{split->base, split->n, std::move(sheets), std::move(r)};
      continue;
    }
    const size_t i = c->second;
    PollOutcome unfiled;
    if (file_away(watched_[i], source, "done", seen_, &unfiled)) {
      fs::remove(record, ec);
      log(LogLevel::Info, fmt::format("filed {} into done/: job {} was made of it before the hot folder stopped", file,
                                      made.front()),
          {{"folder", config_.folders[i].path}, {"job", made.front()}});
    }
    // These sources keep their records, so the next start recognises them as already made.
    start_unfiled_.insert(start_unfiled_.end(), unfiled.unfiled.begin(), unfiled.unfiled.end());
  }
}

void HotFolder::run(const std::atomic<bool>& stop, const std::function<void(const PollOutcome&)>& after_poll) {
  log(LogLevel::Info, "watching hot folders",
      {{"folders", std::to_string(config_.folders.size())}, {"output", config_.output_dir}});
  // stop is read once a round, so a request takes effect after the current poll and its wait. With
  // poll_seconds at 0 the wait is still one second, which keeps the loop from spinning.
  while (!stop.load()) {
    try {
      const PollOutcome outcome = poll(Clock::now());
      if (after_poll) after_poll(outcome);
    } catch (const std::exception& e) {
      // Also catches what after_poll throws; the loop goes on with the next round.
      log(LogLevel::Error, fmt::format("poll failed: {}", one_line(e)));
    }
    // sleep_for resumes after an interruption for the time that is left.
    std::this_thread::sleep_for(std::chrono::seconds(std::max<uint64_t>(config_.poll_seconds, 1)));
  }
}

// [SECTION] One poll

PollOutcome HotFolder::poll(Clock::time_point now) {
  PollOutcome outcome;
  // Emptied as it is handed over, so the leftovers of the start are reported by one poll only.
  outcome.unfiled = std::exchange(start_unfiled_, {});
  for (size_t i = 0; i < config_.folders.size(); ++i) {
    try {
      poll_folder(i, now, outcome);
    } catch (const std::exception& e) {
      // One folder that can't be listed must not stop the others.
      log(LogLevel::Error, fmt::format("poll failed: {}", one_line(e)),
          {{"folder", config_.folders[i].path}});
      outcome.unlisted.emplace_back(config_.folders[i].path, one_line(e));
    }
  }
  return outcome;
}

// Layout files are taken one by one in either mode. Artwork makes one job per file in Single mode,
// and otherwise one batch out of all that is ready. Each goes through the job helper, which
// handles claims, take records, failures and filing.
void HotFolder::poll_folder(size_t i, Clock::time_point now, PollOutcome& outcome) {
  const WatchFolder& folder = config_.folders[i];
  const fs::path& watched = watched_[i];
  const fs::path& output_dir = output_dir_;
  const SettleMap::Scan scan = seen_.scan(watched, now, config_.settle_seconds, Clock::now());
  outcome.settling += scan.settling;
  std::vector<fs::path> layouts, artwork;
  for (const fs::path& p : scan.ready) (layout::is_layout_file(p) ? layouts : artwork).push_back(p);

  // A job's sources are claimed first and held until they are filed away; a source another
  // process holds is left to it.
  auto job = [&](std::vector<fs::path> sources, const auto& make) {
    std::vector<Hold> claims;
    std::erase_if(sources, [&](const fs::path& p) {
      std::optional<Hold> hold = claim_file(p);
      if (hold) claims.push_back(std::move(*hold));
      return !hold;
    });
    // Nothing is left when other processes hold all the sources.
    if (sources.empty()) return;
    // A take that a restart found made in part goes on where it stopped (every source of the
    // job must have been of that take).
    const Resume* resume = nullptr;
    if (const auto r = resume_.find(sources.front()); r != resume_.end()) {
      resume = &r->second;
      // If a batch of a and b is ready but only a belonged to the earlier take, the old sheets
      // can't match the new nesting, so resume is dropped and the whole batch is made.
      for (const fs::path& p : sources) {
        const auto other = resume_.find(p);
        if (other == resume_.end() || other->second.base != resume->base) resume = nullptr;
      }
    }
    // Noted before any job is made: done_since reads from here after a restart and must find the
    // lines of this take.
    const uint64_t queue_end = jobs::internal::lines_end(output_dir / jobs::kQueueFile);
    takes_.clear();
    for (const fs::path& p : sources) {
      const auto r = resume ? resume_.find(p) : resume_.end();
      if (r != resume_.end()) {
        // A resumed source keeps its old take. A new one would start at the present end of the
        // queue and lose the sheets already made.
        takes_.push_back(r->second.take);
      } else if (vask_product::text::valid_utf8(p.native())) {  // a record's text; others go without
        takes_.push_back(TakeRecord{p.native(), jobs::file_sha256(p), queue_end, {}});
      }
    }
    std::optional<std::string> failure;
    std::vector<std::string> names;
    try {
      // names is set only when make returns, so finish gets either the job names or a failure
      // text.
      names = make(std::span<const fs::path>(sources), resume);
    } catch (const std::exception& e) {
      failure = one_line(e);
    }
    // rip adds its job to whatever takes_ holds, so the list is filled only while make runs.
    takes_.clear();
    finish(watched, sources, failure, names, output_dir, seen_, outcome);
    // A source filed away has no take left; one that couldn't be moved keeps it, so a restart
    // knows its job is made.
    for (const fs::path& p : sources) {
      // A resume serves one attempt, whatever its outcome.
      resume_.erase(p);
      std::error_code ec;
      // symlink_status looks at the link itself, so a link whose target is gone still counts as a
      // source lying there.
      if (!fs::exists(fs::symlink_status(p, ec))) drop_take(output_dir, p);
    }
  };

  for (const fs::path& p : layouts) {
    job({p}, [&](std::span<const fs::path>, const Resume*) {
      // A layout is RIPped as it stands, without nesting.
      layout::Layout l = layout::Layout::load(p);
      // A dropped layout names its artwork; only files of this watched folder are taken.
      std::error_code ec;
      const fs::path root = fs::canonical(watched, ec);
      // canonical resolves links in the watched folder's path; if that fails, the path as
      // configured serves as the root.
      layout::confine_paths(l, std::span(ec ? &watched : &root, 1));
      return std::vector<std::string>{rip(i, std::move(l))};
    });
  }

  if (folder.mode == FolderMode::Single) {
    for (const fs::path& p : artwork) {
      job({p}, [&](std::span<const fs::path> one, const Resume* resume) {
        // A resumed job keeps its first base name, so the missing sheets are named in line with
        // those already made.
        return nest_and_rip(i, resume ? resume->base : stem(p), items_for(i, one), resume);
      });
    }
  } else if (!artwork.empty()) {
    // A batch waits until the folder has been quiet long enough: with batch_quiet_seconds at 10
    // and a change 4 seconds ago, nothing is ganged in this poll. Layout files were dealt with
    // above and don't wait.
    if (scan.last_change && whole_seconds(*scan.last_change, now) < folder.batch_quiet_seconds) return;
    const std::string name = batch_name(folder.path, jobs::now_utc());
    job(artwork, [&](std::span<const fs::path> batch, const Resume* resume) {
      return nest_and_rip(i, resume ? resume->base : name, items_for(i, batch), resume);
    });
  }
}

// [SECTION] Items, sheets and jobs

std::vector<layout::JobItem> HotFolder::items_for(size_t i, std::span<const fs::path> sources) const {
  const WatchFolder& folder = config_.folders[i];
  const double raster_dpi = engines_.at(i).printer().output.default_raster_dpi;
  std::vector<layout::JobItem> items;
  for (const fs::path& source : sources) {
    const std::string base = stem(source);
    const NameHints hints = parse_name_hints(base);
    const uint32_t pages = input::page_count(source);
    // A page count of 0 still gives one item. The page number is set, and " p1", " p2" added to
    // the id, only when there are several pages.
    for (uint32_t k = 0; k < std::max<uint32_t>(pages, 1); ++k) {
      const std::optional<uint32_t> page = pages > 1 ? std::optional<uint32_t>(k) : std::nullopt;
      const input::NaturalItem natural = input::natural_item(source, page, folder.trim, raster_dpi);
      layout::JobItem item;
      item.id = pages > 1 ? fmt::format("{} p{}", base, k + 1) : base;
      item.source = source;
      // A width in the file name wins over the folder's default, which wins over the natural
      // width.
      item.width_mm = hints.width_mm ? *hints.width_mm : folder.default_width_mm.value_or(natural.width_mm);
      // The height follows the width in proportion: artwork of 100 by 50 mm at a width of 120
      // becomes 60 mm high. A natural width of 0 would divide by zero, so the height is then left
      // as it is.
      item.height_mm = natural.width_mm > 0 ? natural.height_mm * item.width_mm / natural.width_mm : natural.height_mm;
      item.copies = hints.copies.value_or(folder.default_copies);
      item.allow_rotate = folder.allow_rotate;
      item.page = page;
      if (natural.crop) item.crop = std::array<double, 4>{natural.crop->left, natural.crop->top, natural.crop->right,
                                                          natural.crop->bottom};
      if (cutter::contour::has_lines(source, page.value_or(0))) item.cut_source = layout::CutSource::Contour;
      items.push_back(std::move(item));
    }
  }
  return items;
}

std::vector<std::string> HotFolder::nest_and_rip(size_t i, const std::string& name, std::vector<layout::JobItem> items,
                                                 const Resume* resume) {
  const WatchFolder& folder = config_.folders[i];
  const pipeline::Engine& engine = engines_.at(i);
  std::shared_ptr<const cutter::config::CutterConfig> cutter;
  // Stays null unless the folder cuts; nest then passes no cutter room.
  if (folder.cut) cutter = engine.cutter();
  layout::Marks marks;
  marks.crop_marks = folder.crop_marks;
  marks.label = folder.label;
  marks.label_height_mm = 6;
  marks.cut = folder.cut;
  marks.cut_offset_mm = folder.cut_offset_mm;
  marks.qr_off = false;
  const auto [above, below] = engine.printer().cut_bands_mm();
  const nest::CutBands bands{above, below};
  // Used for the first nesting and for the split sheets, so both follow the same printer, marks
  // and cutter limits.
  auto nest = [&](const std::string& n, std::vector<layout::JobItem> its, bool shapes) {
    std::optional<nest::CutterRoom> room;
    if (cutter) room.emplace(nest::CutterRoom{cutter->caps, cutter->filters.tile_mm, cutter->filters.page_gap_mm});
    return nest::auto_layout_for(n, std::move(its), engine.printer(), room, bands, marks,
                                 folder.allow_rotate, shapes);
  };
  const layout::Layout first = nest(name, std::move(items), folder.shapes);
  std::vector<layout::Layout> sheets;
  // The limit is inclusive: at 5000 mm allowed, a sheet of exactly 5000 stays whole. Sheets that
  // come from a split are nested with shapes off, whatever the folder says.
  if (first.sheet_length_mm <= folder.max_sheet_length_mm) {
    sheets.push_back(first);
  } else {
    sheets = split_sheets(first, name, folder.max_sheet_length_mm,
                          [&](const std::string& n, std::vector<layout::JobItem> its) { return nest(n, std::move(its), false); });
  }
  // Another sheet count means that the items are spread differently, so sheet k of the earlier run
  // needn't hold what sheet k holds now.
  if (resume && resume->sheets != sheets.size()) {
    log(LogLevel::Warn, fmt::format("{} nests into {} sheets now, not {}: every sheet is RIPped", name, sheets.size(),
                                    resume->sheets));
    resume = nullptr;
  }
  std::vector<std::string> names;
  for (size_t k = 0; k < sheets.size(); ++k) {
    // made counts sheets from 1, k from 0. A sheet found there isn't RIPped again, but its name is
    // returned with the others.
    if (resume)
      if (const auto made = resume->made.find(k + 1); made != resume->made.end()) {
        names.push_back(made->second);
        continue;
      }
    names.push_back(rip(i, std::move(sheets[k])));
  }
  return names;
}

std::string HotFolder::rip(size_t i, layout::Layout layout) {
  const fs::path& output_dir = output_dir_;
  // The final name must be settled before the takes are written, since a restart looks for exactly
  // this name in the queue.
  layout.name = jobs::unique_name(output_dir, layout.name);
  // The take names the job before it is made: a restart finds its line by that name.
  for (TakeRecord& take : takes_) {
    take.jobs.push_back(layout.name);
    try {
      write_take(output_dir, take);
    } catch (const std::exception& e) {
      // A record that can't be written costs only the knowledge a restart would have; the job is
      // made all the same.
      log(LogLevel::Warn, fmt::format("writing the hot folder's record of {}: {}", take.source, one_line(e)));
    }
  }
  const jobs::Sidecar s = jobs::run_job(engines_.at(i), layout, output_dir, config_.folders[i].preview,
                                        [](const pipeline::Progress&) {}, nullptr);
  log(LogLevel::Info, fmt::format("ripped {}", s.job),
      {{"job", s.job}, {"film_mm", vask_base::fmt_f64(s.film_length_mm)},
       {"cost", vask_base::fmt_f64(s.result.ink.total_cost)}});
  // The name comes from the sidecar that run_job returned, and it reaches finish through the job
  // helper.
  return s.job;
}

}  // namespace corvel_core::hotfolder
