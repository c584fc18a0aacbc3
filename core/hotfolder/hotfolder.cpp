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
#include "core/jobs/log.hpp"
#include "core/jobs/names.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/runner.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/nest/auto_layout.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::hotfolder {

namespace fs = std::filesystem;
using jobs::LogLevel;

namespace {
constexpr const char* kTarget = "corvel_core::hotfolder";

void log(LogLevel level, std::string message, std::vector<jobs::LogField> fields = {}) {
  jobs::log_event({level, kTarget, std::move(message), std::move(fields)});
}

std::string one_line(const std::exception& e) {
  const auto* err = dynamic_cast<const vask_base::Error*>(&e);
  return err ? err->display() : e.what();
}

void make_folder(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) throw vask_base::os_error(ec.value());
}

// A time stamp in now_utc's form, for comparing with the queue's.
std::string utc_text(int64_t seconds) {
  struct tm t {};
  const time_t s = static_cast<time_t>(std::max<int64_t>(seconds, 0));
  gmtime_r(&s, &t);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                     t.tm_min, t.tm_sec);
}

// "<name>-<k>of<n>", perhaps with unique_name's "-<m>" after it: sheet k of a split job.
std::optional<std::pair<uint64_t, uint64_t>> sheet_of(std::string_view job) {
  auto number_before = [](std::string_view s, size_t& end) -> std::optional<uint64_t> {
    size_t b = end;
    while (b > 0 && s[b - 1] >= '0' && s[b - 1] <= '9') --b;
    if (b == end || end - b > 9) return std::nullopt;
    const uint64_t v = std::stoull(std::string(s.substr(b, end - b)));
    end = b;
    return v;
  };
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
    if (!k || end == 0 || s[end - 1] != '-' || *k < 1 || *k > *n) continue;
    return std::pair{*k, *n};
  }
  return std::nullopt;
}
}  // namespace

// [SECTION] Start and loop

HotFolder::HotFolder(HotFolderConfig config) : config_(std::move(config)) {
  std::set<std::pair<dev_t, ino_t>> locked;  // a folder listed twice is locked once
  for (size_t i = 0; i < config_.folders.size(); ++i) {
    const WatchFolder& f = config_.folders[i];
    pipeline::Engine engine = vask_base::with_context(fmt::format("hot folder {}", f.path), [&] {
      return pipeline::Engine::load(config_.resolve(f.printer), config_.resolve(f.media));
    });
    const fs::path watched = jobs::recorded_path(config_.resolve(f.path));
    make_folder(watched);
    watched_.push_back(watched);
    struct stat st {};
    if (::stat(watched.c_str(), &st) == 0 && locked.emplace(st.st_dev, st.st_ino).second) {
      std::optional<Hold> lock =
          vask_base::with_context(fmt::format("locking hot folder {}", f.path), [&] { return lock_folder(watched); });
      if (!lock)
        throw vask_base::Error::format(
            "hot folder {}: another corvel hotfolder is watching it (it holds {}); stop that one first or watch "
            "another folder",
            f.path, vask_product::text::utf8_lossy((watched / kFolderLock).native()));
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

void HotFolder::file_committed() {
  // The candidates of every folder, with when each arrived (its status change time, which
  // coming into the folder sets and a failed move leaves alone): a job made of a file is
  // newer than its arrival, and an older job of the same bytes was made of an earlier copy
  // that was filed away, so this one is a new order.
  struct Candidate {
    size_t folder = 0;
    std::string arrived;  // now_utc's form
  };
  std::map<fs::path, Candidate> candidates;
  std::optional<int64_t> oldest;
  for (size_t i = 0; i < watched_.size(); ++i) {
    std::error_code ec;
    for (fs::directory_iterator it(watched_[i], ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path p = watched_[i] / it->path().filename();
      struct stat st {};
      if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !is_candidate(p)) continue;
      candidates.emplace(p, Candidate{i, utc_text(st.st_ctim.tv_sec)});
      oldest = oldest ? std::min<int64_t>(*oldest, st.st_ctim.tv_sec) : st.st_ctim.tv_sec;
    }
  }
  if (candidates.empty()) return;
  const std::string since = utc_text(*oldest);
  // Per source: the jobs made of it as it is now, by name.
  std::map<fs::path, std::set<std::string>> made;
  std::map<fs::path, std::optional<std::string>> digests;
  for (const jobs::QueueEntry& e : jobs::read_queue(output_dir_)) {
    if (e.status == jobs::JobStatus::Failed || !e.sidecar || e.created_utc < since) continue;
    fs::path sidecar_path(*e.sidecar);
    if (sidecar_path.is_relative()) sidecar_path = output_dir_ / sidecar_path;
    jobs::Sidecar sidecar;
    try {
      sidecar = jobs::Sidecar::deserialize(vask_base::read_file(sidecar_path));
    } catch (const std::exception&) {
      continue;  // no sidecar to tell what the job was made of
    }
    for (const jobs::SourceInfo& source : sidecar.sources) {
      const fs::path p = jobs::recorded_path(fs::path(source.path));
      const auto c = candidates.find(p);
      // Whole seconds: a job of the same second as the arrival can't be told from an older
      // one, and is made again (with settle_seconds above 0 the job comes a second later).
      if (!source.sha256 || c == candidates.end() || e.created_utc <= c->second.arrived) continue;
      auto digest = digests.find(p);
      if (digest == digests.end()) digest = digests.emplace(p, jobs::file_sha256(p)).first;
      if (digest->second == source.sha256) made[p].insert(e.job);
    }
  }
  for (const auto& [source, names] : made) {
    // A split job whose later sheets were never made is made again whole: a sheet printed
    // twice costs less than sheets never printed.
    std::map<uint64_t, std::set<uint64_t>> sheets;
    for (const std::string& name : names)
      if (const auto sheet = sheet_of(name)) sheets[sheet->second].insert(sheet->first);
    const bool whole = std::all_of(sheets.begin(), sheets.end(), [](const auto& s) { return s.second.size() == s.first; });
    const std::string file = vask_product::text::utf8_lossy(source.filename().native());
    if (!whole) {
      log(LogLevel::Warn, fmt::format("{} was RIPped only in part before the hot folder stopped; it is RIPped again",
                                      file));
      continue;
    }
    const size_t i = candidates.at(source).folder;
    PollOutcome unfiled;
    if (file_away(watched_[i], source, "done", seen_, &unfiled)) {
      log(LogLevel::Info, fmt::format("filed {} into done/: job {} was made of it before the hot folder stopped", file,
                                      *names.begin()),
          {{"folder", config_.folders[i].path}, {"job", *names.begin()}});
    }
    start_unfiled_.insert(start_unfiled_.end(), unfiled.unfiled.begin(), unfiled.unfiled.end());
  }
}

void HotFolder::run(const std::atomic<bool>& stop) {
  log(LogLevel::Info, "watching hot folders",
      {{"folders", std::to_string(config_.folders.size())}, {"output", config_.output_dir}});
  while (!stop.load()) {
    try {
      poll(Clock::now());
    } catch (const std::exception& e) {
      log(LogLevel::Error, fmt::format("poll failed: {}", one_line(e)));
    }
    // sleep_for resumes after an interruption for the time that is left.
    std::this_thread::sleep_for(std::chrono::seconds(std::max<uint64_t>(config_.poll_seconds, 1)));
  }
}

// [SECTION] One poll

PollOutcome HotFolder::poll(Clock::time_point now) {
  PollOutcome outcome;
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
    if (sources.empty()) return;
    std::optional<std::string> failure;
    std::vector<std::string> names;
    try {
      names = make(std::span<const fs::path>(sources));
    } catch (const std::exception& e) {
      failure = one_line(e);
    }
    finish(watched, sources, failure, names, output_dir, seen_, outcome);
  };

  for (const fs::path& p : layouts) {
    job({p}, [&](std::span<const fs::path>) {
      layout::Layout l = layout::Layout::load(p);
      // A dropped layout names its artwork; only files of this watched folder are taken.
      std::error_code ec;
      const fs::path root = fs::canonical(watched, ec);
      layout::confine_paths(l, std::span(ec ? &watched : &root, 1));
      return std::vector<std::string>{rip(i, std::move(l))};
    });
  }

  if (folder.mode == FolderMode::Single) {
    for (const fs::path& p : artwork) {
      job({p}, [&](std::span<const fs::path> one) { return nest_and_rip(i, stem(p), items_for(i, one)); });
    }
  } else if (!artwork.empty()) {
    if (scan.last_change && whole_seconds(*scan.last_change, now) < folder.batch_quiet_seconds) return;
    const std::string name = batch_name(folder.path, jobs::now_utc());
    job(artwork, [&](std::span<const fs::path> batch) { return nest_and_rip(i, name, items_for(i, batch)); });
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
    for (uint32_t k = 0; k < std::max<uint32_t>(pages, 1); ++k) {
      const std::optional<uint32_t> page = pages > 1 ? std::optional<uint32_t>(k) : std::nullopt;
      const input::NaturalItem natural = input::natural_item(source, page, folder.trim, raster_dpi);
      layout::JobItem item;
      item.id = pages > 1 ? fmt::format("{} p{}", base, k + 1) : base;
      item.source = source;
      item.width_mm = hints.width_mm ? *hints.width_mm : folder.default_width_mm.value_or(natural.width_mm);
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

std::vector<std::string> HotFolder::nest_and_rip(size_t i, const std::string& name, std::vector<layout::JobItem> items) {
  const WatchFolder& folder = config_.folders[i];
  const pipeline::Engine& engine = engines_.at(i);
  std::shared_ptr<const cutter::config::CutterConfig> cutter;
  if (folder.cut) {
    if (const auto* failed = std::get_if<std::string>(&engine.cutter()))
      throw vask_base::Error(fmt::format("the printer's cutter couldn't be read: {}", *failed));
    cutter = std::get<std::shared_ptr<const cutter::config::CutterConfig>>(engine.cutter());
  }
  layout::Marks marks;
  marks.crop_marks = folder.crop_marks;
  marks.label = folder.label;
  marks.label_height_mm = 6;
  marks.cut = folder.cut;
  marks.cut_offset_mm = folder.cut_offset_mm;
  marks.qr_off = false;
  const auto [above, below] = engine.printer().cut_bands_mm();
  const nest::CutBands bands{above, below};
  auto nest = [&](const std::string& n, std::vector<layout::JobItem> its, bool shapes) {
    std::optional<nest::CutterRoom> room;
    if (cutter) room.emplace(nest::CutterRoom{cutter->caps, cutter->filters.tile_mm, cutter->filters.page_gap_mm});
    return nest::auto_layout_for(n, std::move(its), engine.printer(), room, bands, marks,
                                 folder.allow_rotate, shapes);
  };
  const layout::Layout first = nest(name, std::move(items), folder.shapes);
  std::vector<layout::Layout> sheets;
  if (first.sheet_length_mm <= folder.max_sheet_length_mm) {
    sheets.push_back(first);
  } else {
    sheets = split_sheets(first, name, folder.max_sheet_length_mm,
                          [&](const std::string& n, std::vector<layout::JobItem> its) { return nest(n, std::move(its), false); });
  }
  std::vector<std::string> names;
  for (layout::Layout& sheet : sheets) names.push_back(rip(i, std::move(sheet)));
  return names;
}

std::string HotFolder::rip(size_t i, layout::Layout layout) {
  const fs::path& output_dir = output_dir_;
  layout.name = jobs::unique_name(output_dir, layout.name);
  const jobs::Sidecar s = jobs::run_job(engines_.at(i), layout, output_dir, config_.folders[i].preview,
                                        [](const pipeline::Progress&) {}, nullptr);
  log(LogLevel::Info, fmt::format("ripped {}", s.job),
      {{"job", s.job}, {"film_mm", vask_base::fmt_f64(s.film_length_mm)},
       {"cost", vask_base::fmt_f64(s.result.ink.total_cost)}});
  return s.job;
}

}  // namespace corvel_core::hotfolder
