#include "core/hotfolder/hotfolder.hpp"

#include <sys/stat.h>

#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/cutter/config/config.hpp"
#include "core/cutter/contour/lines.hpp"
#include "core/input/artwork.hpp"
#include "core/input/pdf.hpp"
#include "core/input/sizes.hpp"
#include "core/jobs/log.hpp"
#include "core/jobs/names.hpp"
#include "core/jobs/runner.hpp"
#include "core/nest/auto_layout.hpp"
#include "vask/base/error.hpp"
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
}  // namespace

// [SECTION] Start and loop

HotFolder::HotFolder(HotFolderConfig config) : config_(std::move(config)) {
  std::set<std::pair<dev_t, ino_t>> locked;  // a folder listed twice is locked once
  for (size_t i = 0; i < config_.folders.size(); ++i) {
    const WatchFolder& f = config_.folders[i];
    pipeline::Engine engine = vask_base::with_context(fmt::format("hot folder {}", f.path), [&] {
      return pipeline::Engine::load(config_.resolve(f.printer), config_.resolve(f.media));
    });
    const fs::path watched = config_.resolve(f.path);
    make_folder(watched);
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
  make_folder(config_.resolve(config_.output_dir));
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
  const fs::path output_dir = config_.resolve(config_.output_dir);
  PollOutcome outcome;
  for (size_t i = 0; i < config_.folders.size(); ++i) {
    try {
      poll_folder(i, output_dir, now, outcome);
    } catch (const std::exception& e) {
      // One folder that can't be listed must not stop the others.
      log(LogLevel::Error, fmt::format("poll failed: {}", one_line(e)),
          {{"folder", config_.folders[i].path}});
    }
  }
  return outcome;
}

void HotFolder::poll_folder(size_t i, const fs::path& output_dir, Clock::time_point now, PollOutcome& outcome) {
  const WatchFolder& folder = config_.folders[i];
  const fs::path watched = config_.resolve(folder.path);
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
  const fs::path output_dir = config_.resolve(config_.output_dir);
  layout.name = jobs::unique_name(output_dir, layout.name);
  const jobs::Sidecar s = jobs::run_job(engines_.at(i), layout, output_dir, config_.folders[i].preview,
                                        [](const pipeline::Progress&) {}, nullptr);
  log(LogLevel::Info, fmt::format("ripped {}", s.job),
      {{"job", s.job}, {"film_mm", vask_base::fmt_f64(s.film_length_mm)},
       {"cost", vask_base::fmt_f64(s.result.ink.total_cost)}});
  return s.job;
}

}  // namespace corvel_core::hotfolder
