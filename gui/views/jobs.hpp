// gui/views/jobs.hpp: what the Jobs tab shows of each job beyond its queue line, and the
// rules of its rows (App::jobs_view in jobs_view.cpp draws them).
//
//   JobInfo        a job's facts from its sidecar: thumbnail, printer, film, sheet
//   load_job_info  reads a sidecar of at most kMaxSidecarBytes and the preview it names
//                  (a regular raster file of at most kMaxPreviewBytes whose header declares
//                  at most kMaxPreviewPixels); never fails: what can't be read is left out
//   ShownJobs      the listed entries, kept while neither the filter nor the queue changed
//   JobFacts       the facts cache by sidecar path. Each frame `update` reads at most
//                  kFactsPerFrame sidecars, only for rows in or near view, reads a
//                  sidecar again when its modification time changed, and frees the thumbnails
//                  of rows far off screen, so a long queue costs bounded memory. Previews are
//                  decoded on a thread of its own, at most kThumbsInFlight asked at once, the
//                  rows in view first; the frame only loads the finished pictures
//   local_time     a queue time stamp ("2024-03-05T14:03:12Z", UTC) as its short and long
//                  local texts; none when it doesn't read. Local means the TZ in force
//   row_buttons    the action buttons a row offers, in order, with their commands
//   state_chip, cut_chip   a row's chips: label, tone and hover text
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/jobs/queue.hpp"
#include "core/layout/layout.hpp"
#include "gui/panels/job_list.hpp"
#include "vask/toolkit/context.hpp"
#include "vask/toolkit/ui.hpp"

namespace corvel_gui::views {

inline constexpr uint64_t kMaxSidecarBytes = 16ull << 20;
inline constexpr uint64_t kMaxPreviewBytes = 64ull << 20;
inline constexpr uint64_t kMaxPreviewPixels = 50'000'000;
inline constexpr uint32_t kThumbWidth = 160, kThumbHeight = 120;
inline constexpr size_t kFactsPerFrame = 6, kThumbsInFlight = 4;

struct JobInfo {
  std::optional<uint64_t> thumb;  // texture "job-{preview path}"
  vask_toolkit::Vec2 thumb_pixels;
  std::string printer, media;
  std::optional<corvel_core::layout::Layout> layout;
  // The sidecar's modification time when it was read (none: it could not be looked at), and
  // the preview file the thumbnail is made from again after it was freed.
  std::optional<std::filesystem::file_time_type> modified;
  std::optional<std::filesystem::path> preview;
  bool thumb_freed = false;  // a thumbnail is wanted: never made yet, or freed
  uint64_t thumb_asked = 0;  // the decode asked for it, while it runs (0: none)
};

JobInfo load_job_info(const std::filesystem::path& sidecar, vask_toolkit::Context& ctx);
// Whether a preview may be decoded: a regular PNG, JPEG, WebP or TIFF file of at most
// kMaxPreviewBytes whose header declares at most kMaxPreviewPixels.
bool decodable_preview(const std::filesystem::path& preview);

class JobFacts {
 public:
  JobFacts();
  ~JobFacts();
  JobFacts(const JobFacts&) = delete;
  JobFacts& operator=(const JobFacts&) = delete;
  // `rows` the listed entries in order, `in_view` the rows laid out this frame. Returns true
  // when rows in or near view still wait for their facts or thumbnails (ask for another frame).
  bool update(const std::vector<const corvel_core::jobs::QueueEntry*>& rows, panels::RowRange in_view,
              vask_toolkit::Context& ctx);
  const JobInfo* find(const std::string& sidecar) const;
  size_t size() const { return cache_.size(); }
  size_t thumbs() const;
  // Forgets every job's facts, freeing their thumbnails: each is read again when next shown.
  void clear(vask_toolkit::Context& ctx);

 private:
  std::unordered_map<std::string, JobInfo> cache_;
  std::vector<const std::string*> thumbed_;         // the keys of the entries with a thumbnail
  std::unordered_set<std::string_view> keep_;       // this frame's rows near view
  uint64_t frame_ = 0;
  size_t spent_ = 0;  // of this frame's budget (a re-run pass shares it)
  struct Decoder;
  std::unique_ptr<Decoder> decoder_;
};

// The entries the tab lists (as panels::shown_jobs gives them), kept while neither the
// filter nor the queue (its version or storage) changed; the job names are kept folded in
// one buffer, so a filter typed into a long queue is one search, not a walk of its entries.
class ShownJobs {
 public:
  const std::vector<const corvel_core::jobs::QueueEntry*>& of(const std::vector<corvel_core::jobs::QueueEntry>& queue,
                                                            uint64_t version, std::string_view filter);
  // Whether any job of the queue last given has a cut (its rows keep room for a cut chip).
  bool any_cut() const { return any_cut_; }

 private:
  std::vector<const corvel_core::jobs::QueueEntry*> rows_;
  std::string names_;         // folded, newest first, each ended by a NUL
  std::vector<size_t> ends_;  // where each name's NUL ends
  std::string filter_;
  const corvel_core::jobs::QueueEntry* data_ = nullptr;
  size_t size_ = 0;
  std::optional<uint64_t> version_;
  bool any_cut_ = false;
};

struct LocalTime {
  std::string short_text, long_text;
};
std::optional<LocalTime> local_time(std::string_view utc, std::chrono::year_month_day today);
// Today's date in the local time zone.
std::chrono::year_month_day local_today();
// The short text, or the stamp as stored when it doesn't read.
std::string short_time(std::string_view utc, std::chrono::year_month_day today);

// Where a row's button stands, the same for every row: a button never takes another's place.
enum class RowSlot : uint8_t { Reopen, Reprint, MarkPrinted, MarkCut, Cut, ShowInFolder, Inspect };
struct RowButton {
  std::string icon, name, hover, command;
  bool enabled = true;
  RowSlot slot = RowSlot::Reopen;
  // A click that follows another closely (the second of a double click) doesn't count: it
  // would queue another print or replace the sheet.
  bool deliberate = false;
};
// The position of a slot among a row's buttons, with or without the two cut buttons.
size_t slot_position(RowSlot slot, bool cuts);
std::vector<RowButton> row_buttons(const corvel_core::jobs::QueueEntry& entry, const JobInfo* info, bool prn_exists);

// Rows of a fixed pitch (kJobRowHeight and the item spacing) in a scroll area of their own,
// only those in view and one more laid out (jobs_view.cpp); `ahead` hears which before.
panels::RowRange fixed_rows(vask_toolkit::Ui& ui, vask_toolkit::Id id, size_t rows,
                            const std::function<void(panels::RowRange)>& ahead,
                            const std::function<void(vask_toolkit::Ui&, size_t)>& row);

enum class Tone : uint8_t { Muted, Accent, Success, Error };
struct Chip {
  std::string label;
  Tone tone = Tone::Muted;
  std::string hover;  // empty: none
};
Chip state_chip(const corvel_core::jobs::QueueEntry& entry, std::chrono::year_month_day today);
Chip cut_chip(const corvel_core::jobs::QueueEntry& entry, std::chrono::year_month_day today);

}  // namespace corvel_gui::views
