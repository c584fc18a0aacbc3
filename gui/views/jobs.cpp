#include "gui/views/jobs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unordered_set>

#include "core/input/artwork.hpp"
#include "core/input/pixel_size.hpp"
#include "core/jobs/sidecar.hpp"
#include "gui/app/app.hpp"
#include "vask/toolkit/textures.hpp"

namespace corvel_gui::views {

namespace fs = std::filesystem;
namespace chr = std::chrono;
using corvel_core::jobs::CutStatus;
using corvel_core::jobs::JobStatus;
using corvel_core::jobs::QueueEntry;

// [SECTION] Reading a sidecar and its preview

namespace {

std::optional<fs::file_time_type> modified(const fs::path& path) {
  std::error_code ec;
  const auto t = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return t;
}

// A regular file no larger than `limit`: a FIFO or a device named here would stall the window.
bool small_regular_file(const fs::path& path, uint64_t limit) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ec) return false;
  const uintmax_t size = fs::file_size(path, ec);
  return !ec && size <= limit;
}

// At most `limit` bytes; none when there are more, since the file may have grown after the
// size was looked at.
std::optional<std::string> read_at_most(const fs::path& path, uint64_t limit) {
  if (!small_regular_file(path, limit)) return std::nullopt;
  std::error_code ec;
  const uint64_t size = fs::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in) return std::nullopt;
  // Room for what the file holds and one byte more, to see whether it grew past the limit.
  std::string text(std::min(size, limit) + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  auto got = static_cast<uint64_t>(in.gcount());
  // Grown since: read on up to the limit.
  while (got == text.size() && got <= limit) {
    text.resize(std::min<uint64_t>(2 * text.size(), limit + 1));
    in.read(text.data() + got, static_cast<std::streamsize>(text.size() - got));
    got += static_cast<uint64_t>(in.gcount());
  }
  if (got > limit || in.bad()) return std::nullopt;
  text.resize(got);
  return text;
}

bool raster_name(const fs::path& path) {
  const auto e = corvel_core::input::ext(path);
  return e && (*e == "png" || *e == "jpg" || *e == "jpeg" || *e == "webp" || *e == "tif" || *e == "tiff");
}

// Each target pixel the mean of the source pixels under it (the nearest one when enlarging),
// premultiplied as textures are.
std::vector<uint8_t> resized_premultiplied(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, uint32_t tw,
                                           uint32_t th) {
  std::vector<uint8_t> out(size_t{tw} * th * 4);
  const auto span = [](uint32_t t, uint32_t n, uint32_t tn) {
    const uint32_t a = static_cast<uint32_t>(uint64_t{t} * n / tn);
    const uint32_t b = static_cast<uint32_t>(uint64_t{t + 1} * n / tn);
    return std::pair{a, std::max(b, a + 1)};
  };
  for (uint32_t ty = 0; ty < th; ++ty) {
    const auto [y0, y1] = span(ty, h, th);
    for (uint32_t tx = 0; tx < tw; ++tx) {
      const auto [x0, x1] = span(tx, w, tw);
      uint64_t sum[4] = {0, 0, 0, 0};
      for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
          const uint8_t* s = &rgba[(size_t{y} * w + x) * 4];
          sum[0] += uint64_t{s[0]} * s[3];
          sum[1] += uint64_t{s[1]} * s[3];
          sum[2] += uint64_t{s[2]} * s[3];
          sum[3] += s[3];
        }
      const uint64_t n = uint64_t{y1 - y0} * (x1 - x0);
      uint8_t* d = &out[(size_t{ty} * tw + tx) * 4];
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((sum[c] + n * 255 / 2) / (n * 255));
      d[3] = static_cast<uint8_t>((sum[3] + n / 2) / n);
    }
  }
  return out;
}

}  // namespace

// A preview shrunk to a thumbnail's pixels; made on any thread. Outside the anonymous
// namespace: the preview decoder of JobFacts holds them.
struct ThumbPixels {
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
};

namespace {

std::optional<ThumbPixels> decode_thumb(const fs::path& preview) {
  if (!decodable_preview(preview)) return std::nullopt;
  try {
    const corvel_core::input::Artwork art = corvel_core::input::load_page(preview, 0, 96);
    const std::vector<uint8_t> rgba = app::thumb_rgba(art);
    if (rgba.size() != size_t{art.width} * art.height * 4) return std::nullopt;
    const double s = std::min(double{kThumbWidth} / art.width, double{kThumbHeight} / art.height);
    const auto side = [&](uint32_t n) { return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(n * s))); };
    ThumbPixels t;
    t.width = side(art.width);
    t.height = side(art.height);
    t.rgba = resized_premultiplied(rgba, art.width, art.height, t.width, t.height);
    return t;
  } catch (const std::exception&) {
    return std::nullopt;  // the cell stays a bare checkerboard
  }
}

// The thumbnail's texture, on the UI thread.
void put_thumb(JobInfo& info, ThumbPixels pixels, vask_toolkit::Context& ctx) {
  info.thumb = ctx.load_texture("job-" + info.preview->string(), static_cast<int>(pixels.width),
                                static_cast<int>(pixels.height), std::move(pixels.rgba));
  info.thumb_pixels = {static_cast<float>(pixels.width), static_cast<float>(pixels.height)};
}

void set_thumb(JobInfo& info, vask_toolkit::Context& ctx) {
  info.thumb.reset();
  info.thumb_freed = false;
  if (!info.preview) return;
  if (auto t = decode_thumb(*info.preview)) put_thumb(info, std::move(*t), ctx);
}

}  // namespace

bool decodable_preview(const fs::path& preview) {
  if (!raster_name(preview) || !small_regular_file(preview, kMaxPreviewBytes)) return false;
  try {
    const auto [w, h] = corvel_core::input::pixel_size(preview);
    return uint64_t{w} * h <= kMaxPreviewPixels;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {
// The sidecar's facts and the preview it names, the thumbnail not made yet.
JobInfo read_job_info(const fs::path& sidecar) {
  JobInfo info;
  info.modified = modified(sidecar);
  const std::optional<std::string> text = read_at_most(sidecar, kMaxSidecarBytes);
  if (!text) return info;
  corvel_core::jobs::Sidecar car;
  try {
    car = corvel_core::jobs::Sidecar::deserialize(*text);
  } catch (const std::exception&) {
    return info;
  }
  car.resolve_paths(sidecar.parent_path());  // an older sidecar's relative paths
  info.printer = car.printer;
  info.media = car.media;
  info.layout = std::move(car.layout);
  if (car.preview) {
    fs::path preview(*car.preview);
    std::error_code ec;
    if (!fs::exists(preview, ec)) preview = sidecar.parent_path() / preview.filename();
    info.preview = preview;
  }
  return info;
}
}  // namespace

JobInfo load_job_info(const fs::path& sidecar, vask_toolkit::Context& ctx) {
  JobInfo info = read_job_info(sidecar);
  set_thumb(info, ctx);
  return info;
}

// [SECTION] The listed entries and the facts cache

const std::vector<const QueueEntry*>& ShownJobs::of(const std::vector<QueueEntry>& queue, uint64_t version,
                                                    std::string_view filter) {
  const bool queue_changed = version_ != version || data_ != queue.data() || size_ != queue.size();
  if (!queue_changed && filter_ == filter) return rows_;
  if (queue_changed) {
    // The names newest first, folded, each ended by a NUL: one search runs over them all.
    names_.clear();
    ends_.clear();
    ends_.reserve(queue.size());
    any_cut_ = false;
    for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
      names_ += panels::folded(it->job);
      names_ += '\0';
      ends_.push_back(names_.size());
      any_cut_ = any_cut_ || it->cut_status.has_value();
    }
    version_ = version;
    data_ = queue.data();
    size_ = queue.size();
  }
  filter_ = filter;
  const std::string want = panels::folded(filter);
  if (want.empty() || want.find('\0') != std::string::npos) {
    panels::shown_jobs(queue, filter, rows_);  // a NUL in the filter would match across names
    return rows_;
  }
  rows_.clear();
  const size_t n = queue.size();
  size_t row = 0, from = 0;
  while (row < n) {
    const size_t at = names_.find(want, from);
    if (at == std::string::npos) break;
    while (ends_[row] <= at) ++row;  // the name holding the match
    rows_.push_back(&queue[n - 1 - row]);
    from = ends_[row++];  // on from the next name: one row a job
  }
  return rows_;
}

// Previews decoded beside the frame, one at a time in the order asked: a preview may be
// large, and the window must not wait for it.
struct JobFacts::Decoder {
  struct Ask {
    uint64_t id;
    std::string key;
    fs::path preview;
  };
  struct Made {
    uint64_t id;
    std::string key;
    std::optional<ThumbPixels> pixels;
  };

  std::mutex mu;
  std::condition_variable_any wake;
  std::deque<Ask> asks;
  std::vector<Made> made;
  size_t running = 0;
  uint64_t last_id = 0;
  std::jthread worker{[this](std::stop_token stop) { run(stop); }};  // last: it stops first

  void run(std::stop_token stop) {
    std::unique_lock lock(mu);
    while (wake.wait(lock, stop, [&] { return !asks.empty(); })) {
      Ask ask = std::move(asks.front());
      asks.pop_front();
      ++running;
      lock.unlock();
      std::optional<ThumbPixels> pixels = decode_thumb(ask.preview);
      lock.lock();
      --running;
      made.push_back({ask.id, std::move(ask.key), std::move(pixels)});
    }
  }
  uint64_t ask(std::string key, fs::path preview) {
    std::lock_guard lock(mu);
    asks.push_back({++last_id, std::move(key), std::move(preview)});
    wake.notify_one();
    return last_id;
  }
  // What was asked and not begun, taken back; and what is finished.
  std::pair<std::deque<Ask>, std::vector<Made>> take() {
    std::lock_guard lock(mu);
    return {std::exchange(asks, {}), std::exchange(made, {})};
  }
  size_t in_flight() {
    std::lock_guard lock(mu);
    return asks.size() + running + made.size();
  }
};

JobFacts::JobFacts() : decoder_(std::make_unique<Decoder>()) {}
JobFacts::~JobFacts() = default;

const JobInfo* JobFacts::find(const std::string& sidecar) const {
  const auto it = cache_.find(sidecar);
  return it == cache_.end() ? nullptr : &it->second;
}

size_t JobFacts::thumbs() const {
  return static_cast<size_t>(std::count_if(cache_.begin(), cache_.end(), [](const auto& e) { return e.second.thumb; }));
}

void JobFacts::clear(vask_toolkit::Context& ctx) {
  for (auto& [path, info] : cache_)
    if (info.thumb) vask_toolkit::free_texture(ctx, *info.thumb);
  cache_.clear();
  thumbed_.clear();
  decoder_->take();  // what comes in later finds no entry asking for it
}

bool JobFacts::update(const std::vector<const QueueEntry*>& rows, panels::RowRange in_view,
                      vask_toolkit::Context& ctx) {
  if (ctx.frame_nr() != frame_) {
    frame_ = ctx.frame_nr();
    spent_ = 0;
  }
  const size_t n = rows.size();
  const size_t shown = std::max<size_t>(in_view.last - std::min(in_view.first, in_view.last), 1);
  // Near: a screenful either side, loaded ahead of a scroll. Kept: further out, so rows
  // scrolled a little away and back don't decode their thumbnails again.
  const size_t near = std::max<size_t>(2 * shown, 8), kept = std::max<size_t>(6 * shown, 64);
  const auto window = [&](size_t margin) {
    return std::pair{in_view.first > margin ? in_view.first - margin : 0, std::min(n, in_view.last + margin)};
  };
  const auto [near_first, near_last] = window(near);
  const size_t first = std::min(in_view.first, n), last = std::min(in_view.last, n);
  const auto [kept_first, kept_last] = window(kept);
  keep_.clear();
  for (size_t i = kept_first; i < kept_last; ++i)
    if (rows[i]->sidecar) keep_.insert(*rows[i]->sidecar);

  // The decodes asked for and not begun are taken back, to be asked again below in this
  // frame's order; the finished ones become textures while their rows are still kept.
  auto [unstarted, made] = decoder_->take();
  for (const Decoder::Ask& a : unstarted)
    if (auto it = cache_.find(a.key); it != cache_.end() && it->second.thumb_asked == a.id) it->second.thumb_asked = 0;
  for (Decoder::Made& m : made) {
    auto it = cache_.find(m.key);
    if (it == cache_.end() || it->second.thumb_asked != m.id) continue;  // read again or forgotten since
    JobInfo& info = it->second;
    info.thumb_asked = 0;
    if (!m.pixels) {
      info.thumb_freed = false;  // no picture to be had: a bare checkerboard
    } else if (keep_.contains(m.key)) {
      put_thumb(info, std::move(*m.pixels), ctx);
      info.thumb_freed = false;
      thumbed_.push_back(&it->first);
    }
  }

  bool waiting = false;
  size_t asked = decoder_->in_flight();
  // The rows in view first, then those below and above it, each in list order.
  const auto visit = [&](size_t i) {
    if (!rows[i]->sidecar) return;
    const std::string& path = *rows[i]->sidecar;
    auto it = cache_.find(path);
    const bool visible = i >= first && i < last;
    const bool stale = it != cache_.end() && visible && modified(path) != it->second.modified;
    if (it == cache_.end() || stale) {
      if (spent_ >= kFactsPerFrame) {
        waiting = true;
        return;
      }
      ++spent_;
      if (it == cache_.end()) {
        it = cache_.emplace(path, read_job_info(path)).first;
      } else {
        if (it->second.thumb) vask_toolkit::free_texture(ctx, *it->second.thumb);
        it->second = read_job_info(path);
      }
      it->second.thumb_freed = it->second.preview.has_value();
    }
    JobInfo& info = it->second;
    if (!info.thumb_freed || !info.preview) return;
    waiting = true;
    if (info.thumb_asked == 0 && asked < kThumbsInFlight) {
      info.thumb_asked = decoder_->ask(path, *info.preview);
      ++asked;
    }
  };
  for (size_t i = first; i < last; ++i) visit(i);
  for (size_t i = last; i < near_last; ++i) visit(i);
  for (size_t i = near_first; i < first; ++i) visit(i);
  // Thumbnails of rows far from view (or no longer listed) are let go: only the jobs holding
  // one are looked at, not every job whose facts were read.
  std::erase_if(thumbed_, [&](const std::string* path) {
    auto it = cache_.find(*path);
    if (it == cache_.end() || !it->second.thumb) return true;
    if (keep_.contains(*path)) return false;
    vask_toolkit::free_texture(ctx, *it->second.thumb);
    it->second.thumb.reset();
    it->second.thumb_freed = true;
    return true;
  });
  return waiting;
}

// [SECTION] Time stamps

namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Digits at `at`: at least `min` and at most `max` of them; none when fewer.
std::optional<int> digits(std::string_view s, size_t& at, size_t min, size_t max) {
  size_t n = 0;
  int v = 0;
  while (at + n < s.size() && n < max && s[at + n] >= '0' && s[at + n] <= '9') v = v * 10 + (s[at + n++] - '0');
  if (n < min) return std::nullopt;
  at += n;
  return v;
}

bool take(std::string_view s, size_t& at, char c) {
  if (at >= s.size() || s[at] != c) return false;
  ++at;
  return true;
}

// "%Y-%m-%dT%H:%M:%S" and nothing after it, as seconds since the epoch. The year has at least
// four digits, as the stamps are written; one past the calendar's range doesn't read.
std::optional<std::time_t> parse_utc(std::string_view s) {
  size_t at = 0;
  const auto y = digits(s, at, 4, 9);
  if (!y || *y > static_cast<int>(chr::year::max()) || !take(s, at, '-')) return std::nullopt;
  const auto mo = digits(s, at, 1, 2);
  if (!mo || !take(s, at, '-')) return std::nullopt;
  const auto d = digits(s, at, 1, 2);
  if (!d || !take(s, at, 'T')) return std::nullopt;
  const auto h = digits(s, at, 1, 2);
  if (!h || !take(s, at, ':')) return std::nullopt;
  const auto mi = digits(s, at, 1, 2);
  if (!mi || !take(s, at, ':')) return std::nullopt;
  const auto sec = digits(s, at, 1, 2);
  if (!sec || at != s.size()) return std::nullopt;
  const chr::year_month_day date{chr::year(*y), chr::month(static_cast<unsigned>(*mo)),
                                 chr::day(static_cast<unsigned>(*d))};
  if (!date.ok() || *h > 23 || *mi > 59 || *sec > 59) return std::nullopt;
  const int64_t days = chr::sys_days(date).time_since_epoch().count();
  return static_cast<std::time_t>(days * 86400 + *h * 3600 + *mi * 60 + *sec);
}

chr::year_month_day date_of(const std::tm& tm) {
  return {chr::year(tm.tm_year + 1900), chr::month(static_cast<unsigned>(tm.tm_mon + 1)),
          chr::day(static_cast<unsigned>(tm.tm_mday))};
}

std::optional<std::tm> local(std::time_t t) {
  tzset();  // TZ may have changed since the last look
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  return tm;
}

}  // namespace

chr::year_month_day local_today() {
  const auto tm = local(std::time(nullptr));
  return tm ? date_of(*tm) : chr::year_month_day{chr::floor<chr::days>(chr::system_clock::now())};
}

std::optional<LocalTime> local_time(std::string_view utc, chr::year_month_day today) {
  while (!utc.empty() && utc.back() == 'Z') utc.remove_suffix(1);
  const auto t = parse_utc(utc);
  if (!t) return std::nullopt;
  const auto tm = local(*t);
  if (!tm) return std::nullopt;
  const chr::year_month_day date = date_of(*tm);
  const std::string hm = fmt::format("{:02}:{:02}", tm->tm_hour, tm->tm_min);
  const std::string_view month = kMonths[tm->tm_mon];
  LocalTime out;
  if (date == today) {
    out.short_text = "Today " + hm;
  } else if (chr::sys_days(date) + chr::days(1) == chr::sys_days(today)) {
    out.short_text = "Yesterday " + hm;
  } else if (date.year() == today.year()) {
    out.short_text = fmt::format("{} {}, {}", month.substr(0, 3), tm->tm_mday, hm);
  } else {
    out.short_text = fmt::format("{} {} {:04}, {}", month.substr(0, 3), tm->tm_mday, tm->tm_year + 1900, hm);
  }
  const long offset = tm->tm_gmtoff;
  const long minutes = std::labs(offset) / 60;
  out.long_text = fmt::format("{} {} {} {:04}, {}:{:02} (UTC{}{:02}:{:02})", kWeekdays[tm->tm_wday], tm->tm_mday, month,
                              tm->tm_year + 1900, hm, tm->tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return out;
}

std::string short_time(std::string_view utc, chr::year_month_day today) {
  if (auto t = local_time(utc, today)) return std::move(t->short_text);
  return std::string(utc);
}

// [SECTION] Row buttons and chips

std::vector<RowButton> row_buttons(const QueueEntry& e, const JobInfo* info, bool prn_exists) {
  std::vector<RowButton> out;
  if (e.sidecar) {
    const std::string reopen = "Reopen this sheet on the Layout tab (for a reprint or a fix)";
    out.push_back({"history", reopen, reopen, "jobs.reopen", info && info->layout, RowSlot::Reopen, true});
  }
  // What a click makes unavailable stays in its place, disabled, so that the second click of a
  // double click lands on it rather than on the button that would slide in.
  const bool printable = e.prn && prn_exists;
  if (printable) {
    out.push_back({"printer", fmt::format("Reprint {}", e.job),
                   "Print again: copies the PRN under a new name for PrintExp (no re-RIP)", "jobs.reprint", true,
                   RowSlot::Reprint, true});
    const std::string mark = fmt::format("Mark {} printed", e.job);
    out.push_back({"check_circle", mark, mark, "jobs.mark_printed",
                   e.status == JobStatus::Done || e.status == JobStatus::Sent, RowSlot::MarkPrinted});
  }
  if (e.cut_status)
    out.push_back({"check_circle", fmt::format("Mark {} cut", e.job), "Note that the cutter has cut it", "jobs.mark_cut",
                   e.cut_status == CutStatus::Written || e.cut_status == CutStatus::Sent, RowSlot::MarkCut});
  if (e.cut_status)
    out.push_back({"cut", fmt::format("Cut {}", e.job),
                   "Show its cut on the Cut tab: send it, write it, re-encode it, mark it", "jobs.cut", true,
                   RowSlot::Cut});
  if (e.prn) {
    out.push_back({"folder", "Show in folder", "Show in folder", "jobs.show_in_folder", true, RowSlot::ShowInFolder});
    out.push_back({"inspect", "Inspect PRN", "Inspect PRN", "jobs.inspect", true, RowSlot::Inspect});
  }
  return out;
}

size_t slot_position(RowSlot slot, bool cuts) {
  const auto i = static_cast<size_t>(slot);
  if (cuts || slot < RowSlot::MarkCut) return i;
  return slot > RowSlot::Cut ? i - 2 : i;
}

namespace {
std::string lines(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "\n") + p;
  return out;
}
}  // namespace

Chip state_chip(const QueueEntry& e, chr::year_month_day today) {
  static constexpr std::pair<const char*, Tone> kStates[] = {{"Queued", Tone::Muted},
                                                             {"Ripped", Tone::Success},
                                                             {"Sent", Tone::Success},
                                                             {"Printed", Tone::Accent},
                                                             {"Failed", Tone::Error}};
  static_assert(std::size(kStates) == 5, "a chip for every job state");
  const auto& [label, tone] = kStates[static_cast<size_t>(e.status)];
  std::vector<std::string> hover;
  if (e.error) hover.push_back(*e.error);
  if (e.reprint_of) hover.push_back("Reprint of " + *e.reprint_of);
  if (e.updated_utc) hover.push_back("Changed " + short_time(*e.updated_utc, today));
  return {label, tone, lines(hover)};
}

Chip cut_chip(const QueueEntry& e, chr::year_month_day today) {
  static constexpr std::pair<const char*, Tone> kCuts[] = {{"Cut planned", Tone::Muted},
                                                           {"Cut file ready", Tone::Success},
                                                           {"Sent to cutter", Tone::Success},
                                                           {"Cut", Tone::Accent},
                                                           {"Cut failed", Tone::Error}};
  static_assert(std::size(kCuts) == 5, "a chip for every cut state");
  const auto& [label, tone] = kCuts[static_cast<size_t>(e.cut_status.value_or(CutStatus::Planned))];
  std::vector<std::string> hover;
  if (e.cut_code) hover.push_back(fmt::format("Job code {} (its QR code and cut file)", *e.cut_code));
  if (e.cut_error) hover.push_back(*e.cut_error);
  if (e.cut_updated_utc) hover.push_back("Changed " + short_time(*e.cut_updated_utc, today));
  return {label, tone, lines(hover)};
}

}  // namespace corvel_gui::views
