// The banded RIP. Bands (the printer's band_rows) set when artwork is prepared and released
// and when progress is reported; inside a band rows flow in chunks of at most kChunkRows rows:
// a chunk is rendered (chunks in parallel) into a ring of kSlots slots of values as soon as
// one is free, each channel's screener takes the chunks in order as soon as they are rendered
// (error-diffusing channels two or three to a task, stepped side by side, when the pool has too
// few cores for one each) and packs its levels into a longer ring of kLevelSlots, a slot of
// values is free again once every channel has screened it, and the writer packs nothing, only
// counts, hashes and writes each chunk's levels once every channel has packed them. No stage
// waits for another's whole chunk of work, and a writer held up holds up no screener for a
// while, so the channels' screeners (each a chain of rows that cannot be split) run side by
// side while the other cores render ahead. Every row is rendered from the same inputs
// whatever the chunk or the pool, each screener sees its rows in order and the writer its
// lines in order, so the file's bytes depend on neither the band height nor the pool size.
// An upright PNG is prepared in steps of rows among those tasks (a step's rows decoded by one,
// converted in parts by several), and a chunk is rendered once the rows it reads are made, so
// the sheet's top prints while the rest is still decoded.
// Nothing that waits spins: the flow's tasks go to its own queues, taken by the caller of
// run() and by helper threads (as many more as the pool has cores), which sleep on a
// condition while there are none; a chunk's rows are rendered by one task and a preparation's
// step and its parts run on the threads that take them, so no thread waits inside a task for
// another. Each screen group has a thread of its own, which screens it and nothing else while
// it has rows to screen, so its error rows stay in that core's cache. The writer, and the
// progress it reports, run on the caller of run() only: the sink and the callback are its own.
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include "core/estimate/estimate.hpp"
#include "core/jobs/log.hpp"
#include "core/marks/overlay.hpp"
#include "core/pipeline/engine.hpp"
#include "core/pipeline/internal/cutter_pieces.hpp"
#include "core/pipeline/internal/rect_sampler.hpp"
#include "core/pipeline/internal/row_renderer.hpp"
#include "core/pipeline/internal/sheet.hpp"
#include "core/prn/writer.hpp"
#include "core/screen/screener.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::pipeline {
namespace {

using layout::Rotation;

// Rows of one chunk: a channel screens one in about a millisecond on a full-width sheet, so
// hand-overs cost nothing beside the work; kSlots of them keep the renderers far enough ahead
// of the screeners while the buffers stay a few tens of megabytes.
constexpr uint32_t kChunkRows = 8;
constexpr uint32_t kSlots = 12;
// Chunks of packed levels screened and not yet written, a sixteenth of a slot of values each:
// the writer's pauses (a write the file system holds up, a report) of a few tens of
// milliseconds stop no screener.
constexpr uint32_t kLevelSlots = 48;
// Rows of a preparation's step converted by one task: a few milliseconds of work.
constexpr uint32_t kConvertRows = 8;

// Rows [y0, y1) of the sheet: a band, or the part of one above or below where new artwork
// starts; progress is reported where a band ends and the cancel flag read where one starts
// (unless the band loop has read it there).
struct Rows {
  uint32_t y0 = 0, y1 = 0;
  bool band_end = true;
  bool read_flag = true;
};

using Key = std::pair<uint64_t, unsigned>;  // item, quarter turns

// What one band renders: its items' samplers and column tables, and the prepared items they
// read, held until the band's last row is rendered.
struct BandSet {
  std::vector<std::shared_ptr<const prepare::Prepared>> hold;
  std::deque<RectSampler::Columns> cols;  // stable addresses
  std::vector<BandItem> items;
};

// The chunks of a stretch of bands through render, screen and write (see the top of the
// file). Tasks hand work on under one lock into the flow's queue, which the caller of run()
// and the helpers take from, so any pool size, a single thread included, runs every chunk;
// a thread with nothing to take sleeps until a task is queued or the run ends.
class Flow {
 public:
  using Report = std::function<void(std::string_view, double)>;
  using Cache = std::map<Key, std::shared_ptr<const prepare::Prepared>>;

  Flow(const RowRenderer& renderer, std::vector<screen::Screener>& screeners, prn::PrnWriter& writer, uint32_t rows,
       const std::vector<Rect>& rects, const std::map<Key, std::pair<int64_t, int64_t>>& extent, size_t extras,
       uint32_t lines, Report report, const CancelFlag& cancel)
      : renderer_(renderer),
        screeners_(screeners),
        writer_(writer),
        rows_(rows),
        channels_(renderer.channels),
        width_(renderer.width),
        row_bytes_(prn::row_bytes_for(renderer.width)),
        rects_(rects),
        extent_(extent),
        extras_(extras),
        lines_(lines),
        report_(std::move(report)),
        cancel_(cancel),
        slots_(kSlots),
        levels_(kLevelSlots),
        scratch_(channels_, std::vector<uint8_t>(width_)),
        line_(channels_) {
    // Without a core for every error-diffusing channel's chain and one for the rest, those
    // channels go two to a task: one core keeps both chains of errors in flight for about a
    // fifth more than the time of one, so the pair costs less CPU and, cores being short, less
    // time. On three cores or fewer they go three to a task (three chains for about one and a
    // half times the time of one): the CPU saved outweighs the longer chain. With cores enough,
    // every chain keeps its own and the sheet takes the least time.
    std::vector<uint32_t> diffusing;
    for (uint32_t c = 0; c < channels_; ++c)
      if (!screeners_[c].taps().empty()) diffusing.push_back(c);
    const uint32_t cores = static_cast<uint32_t>(std::max(tbb::this_task_arena::max_concurrency(), 1));
    const size_t per_task = cores > diffusing.size() ? 1 : cores > 3 ? 2 : 3;
    for (uint32_t c = 0; c < channels_; ++c) {
      const auto at = std::find(diffusing.begin(), diffusing.end(), c);
      if (at == diffusing.end()) {
        groups_.push_back({c});
      } else if ((at - diffusing.begin()) % per_task == 0) {
        groups_.emplace_back(at, std::min(at + static_cast<ptrdiff_t>(per_task), diffusing.end()));
      }
    }
    for (const std::vector<uint32_t>& g : groups_) jobs_.emplace_back(g.size());
  }

  // The prepared items by key: filled by the caller between runs, read and thinned by run().
  Cache& cache() { return cache_; }

  // After a run that failed: the line whose write was the failure, if it was one.
  std::optional<uint32_t> failed_line() const { return failed_line_; }

  // An item in the cache still being prepared in rows: its steps run beside the flow from the
  // next run on, and a chunk is rendered only once the item's rows it reads are made.
  void watch(Key key, std::shared_ptr<prepare::RowPreparation> rows) { watches_.push_back({key, std::move(rows)}); }

  // Renders, screens and writes the bands [y0, y1) given, top to bottom; rethrows the first
  // failure (a write, a progress callback, cancellation) once every task has stopped.
  void run(const std::vector<Rows>& bands) {
    if (bands.empty()) return;
    // First taken after the first preparation, not beside it; not cleared: every value and
    // level is written before it is read, and the pages are touched first by the threads
    // that render and screen, not all by this one before any chunk starts.
    if (!slots_.front().values)
      for (Slot& s : slots_) s.values = std::make_unique_for_overwrite<float[]>(size_t{rows_} * channels_ * width_);
    if (!levels_.front().packed)
      for (Levels& l : levels_) l.packed = std::make_unique_for_overwrite<uint8_t[]>(size_t{rows_} * channels_ * row_bytes_);
    for (Slot& s : slots_) s.rendered = false;
    for (Levels& l : levels_) l.screened = 0;
    bands_ = bands;
    sets_.assign(bands.size(), nullptr);
    renders_left_.assign(bands.size(), 0);
    chunks_.clear();
    for (uint32_t b = 0; b < bands.size(); ++b)
      for (uint32_t y = bands[b].y0; y < bands[b].y1; y += rows_) {
        chunks_.push_back({y, std::min(y + rows_, bands[b].y1), b});
        ++renders_left_[b];
      }
    issued_ = written_ = 0;
    released_ = -1;
    next_screen_.assign(groups_.size(), 0);
    screening_.assign(groups_.size(), false);
    writing_ = false;
    stop_ = false;
    failed_line_.reset();
    {
      // The helpers stop and are joined however this block is left.
      struct Helpers {
        Flow& flow;
        ~Helpers() { flow.stop_helpers(); }
      } helpers{*this};
      const uint32_t cores = static_cast<uint32_t>(std::max(tbb::this_task_arena::max_concurrency(), 1));
      threads_.clear();
      for (uint32_t i = 0; i < cores; ++i) threads_.push_back(std::make_unique<Thread>());
      // Each screen group keeps one thread, its error rows staying in that core's cache; the
      // caller and the threads left over take the other work first.
      const uint32_t groups = static_cast<uint32_t>(groups_.size());
      home_.resize(groups);
      for (uint32_t g = 0; g < groups; ++g) home_[g] = cores > groups ? cores - groups + g : g % cores;
      order_.clear();
      for (uint32_t i = 0; i < cores; ++i)
        if (std::find(home_.begin(), home_.end(), i) == home_.end()) order_.push_back(i);
        else threads_[i]->free = false;
      idle_free_ = 0;
      for (uint32_t i = 0; i < cores; ++i)
        if (std::find(order_.begin(), order_.end(), i) == order_.end()) order_.push_back(i);
      for (uint32_t i = 1; i < cores; ++i) helpers_.emplace_back([this, i] { take(i); });
      {
        const std::lock_guard lock(mu_);
        schedule();
      }
      take(0);
    }
    sets_.clear();
    std::erase_if(watches_, [](const Watch& w) { return w.finished; });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  struct Chunk {
    uint32_t y0 = 0, y1 = 0;
    uint32_t band = 0;
  };
  struct Slot {
    std::unique_ptr<float[]> values;  // [row][channel][column]
    bool rendered = false;
  };
  struct Levels {
    std::unique_ptr<uint8_t[]> packed;  // [channel][row][byte]
    uint32_t screened = 0;              // screen groups done
  };
  struct Task {
    enum Kind : uint8_t { Render, Screen, Write, Prepare, Convert } kind;
    size_t chunk;  // or, to prepare or convert, the watch
    uint32_t group = 0;
    uint32_t from = 0, to = 0;  // the rows to convert
  };
  // A thread of the flow (0 the caller of run()): the tasks only it takes (its screen groups'),
  // and whether it sleeps on its condition.
  struct Thread {
    std::deque<Task> own;
    std::condition_variable wake;
    bool asleep = false;
    bool free = true;   // screens no group while there are more threads than groups
    bool idle = false;  // free and waiting for a task (asleep or woken for one)
  };
  struct Watch {
    Key key;
    std::shared_ptr<prepare::RowPreparation> rows;  // let go once made
    bool stepping = false, finished = false;
    uint32_t parts = 0;  // of the step's rows, still converting
  };

  Slot& slot(size_t chunk) { return slots_[chunk % kSlots]; }
  Levels& levels(size_t chunk) { return levels_[chunk % kLevelSlots]; }
  // Under the lock: the chunks every screen group has screened, whose slots of values are free.
  size_t screened() const { return *std::min_element(next_screen_.begin(), next_screen_.end()); }
  // Under the lock: whether a screen group may screen chunk k (the next of its own): it is
  // rendered and its slot of levels written out.
  bool can_screen(size_t k) { return k < issued_ && slot(k).rendered && k < written_ + kLevelSlots; }

  // Under the lock: whether the items still being prepared in rows have the rows chunk ch reads.
  bool ready(const Chunk& ch) const {
    for (const Watch& w : watches_) {
      if (w.finished) continue;
      const std::shared_ptr<const prepare::Prepared> p = w.rows->prepared();
      for (const Rect& r : rects_) {
        if (Key{r.item, r.rotation.quarter_turns()} != w.key || r.y0 >= ch.y1 || r.y1 <= ch.y0) continue;
        const RectSampler::Axis a =
            RectSampler(r, *p, extras_).row_axis(static_cast<uint32_t>(std::min<int64_t>(ch.y1, r.y1) - 1));
        // A row past the pair read: the widest loads reach a few bytes into it.
        if (w.rows->rows_ready() < std::min<size_t>(a.i1 + 2, p->height) ||
            w.rows->mask_rows_ready() < std::min<uint32_t>(a.mask + 1, p->white_mask.height))
          return false;
      }
    }
    return true;
  }

  // Under the lock: tells the items made in rings which of their rows no chunk from here on
  // reads: those above the first chunk not yet rendered.
  void release() {
    size_t k = screened();
    while (k < issued_ && slot(k).rendered) ++k;
    const int64_t y = k < chunks_.size() ? chunks_[k].y0 : (chunks_.empty() ? 0 : chunks_.back().y1);
    // Most calls find the same first row as the last one (a screen or a write ended): nothing
    // more to let go, and no samplers to make under the lock.
    if (y == released_) return;
    released_ = y;
    for (Watch& w : watches_) {
      if (w.finished) continue;
      const std::shared_ptr<const prepare::Prepared> p = w.rows->prepared();
      uint32_t rows = p->height, mask = p->white_mask.height;
      for (const Rect& r : rects_) {
        if (Key{r.item, r.rotation.quarter_turns()} != w.key || r.y1 <= y) continue;
        const RectSampler::Axis a = RectSampler(r, *p, extras_).row_axis(static_cast<uint32_t>(std::max(y, r.y0)));
        rows = std::min(rows, static_cast<uint32_t>(a.i0));
        mask = std::min(mask, a.mask);
      }
      w.rows->release(rows, mask);
    }
  }

  void stop_helpers() noexcept {
    {
      const std::lock_guard lock(mu_);
      stop_ = true;
      for (const std::unique_ptr<Thread>& t : threads_) t->wake.notify_one();
    }
    for (std::thread& t : helpers_) t.join();
    helpers_.clear();
  }

  // Under the lock: wakes thread i if it sleeps.
  void rouse(uint32_t i) {
    Thread& t = *threads_[i];
    if (!t.asleep) return;
    t.asleep = false;
    t.wake.notify_one();
  }

  // Under the lock: queues a task for any thread, waking one that sleeps (the threads without a
  // screen group first), or, to screen, for the group's own thread.
  void push(const Task& t) {
    ++pending_;
    if (t.kind == Task::Screen || t.kind == Task::Write) {
      // The writer, and the progress it reports, stay on the caller of run(): its sink and
      // callback are the caller's.
      const uint32_t on = t.kind == Task::Write ? 0 : home_[t.group];
      threads_[on]->own.push_back(t);
      rouse(on);
      return;
    }
    queue_.push_back(t);
    for (const uint32_t i : order_)
      if (threads_[i]->asleep) {
        rouse(i);
        return;
      }
  }

  // Thread i: its own tasks, then the shared ones, and a sleep while there are none, until the
  // run's tasks are all done (the caller of run(), thread 0) or the helpers are stopped. A
  // thread with a screen group takes a shared task only while no free thread waits for one:
  // otherwise it would take the task a free thread was woken for, and be busy with it when
  // its own group's rows are rendered.
  void take(uint32_t i) {
    std::unique_lock lock(mu_);
    Thread& me = *threads_[i];
    for (;;) {
      std::deque<Task>* from = !me.own.empty() ? &me.own : nullptr;
      if (!from && !queue_.empty() && (me.free || idle_free_ == 0)) from = &queue_;
      if (from) {
        if (me.idle) {
          me.idle = false;
          --idle_free_;
        }
        const Task t = from->front();
        from->pop_front();
        lock.unlock();
        execute(t, i);
        lock.lock();
        continue;
      }
      if (i == 0 ? pending_ == 0 : stop_) return;
      if (me.free && !me.idle) {
        me.idle = true;
        ++idle_free_;
      }
      me.asleep = true;
      me.wake.wait(lock);
      me.asleep = false;
    }
  }

  // Under the lock: queues every piece of work that can start now.
  void schedule() {
    if (error_) return;
    release();
    for (size_t i = 0; i < watches_.size(); ++i)
      if (!watches_[i].finished && !watches_[i].stepping && watches_[i].rows->can_step()) {
        watches_[i].stepping = true;
        push({Task::Prepare, i});
      }
    const size_t free_from = screened();
    while (issued_ < chunks_.size() && issued_ < free_from + kSlots && ready(chunks_[issued_])) {
      const Chunk& ch = chunks_[issued_];
      // The cancel flag is read by the writer, once the band before is written: a render
      // is queued ahead of it.
      if (ch.y0 == bands_[ch.band].y0) {
        sets_[ch.band] = band_set(bands_[ch.band].y0, bands_[ch.band].y1);
      }
      slot(issued_).rendered = false;
      push({Task::Render, issued_++});
    }
    for (uint32_t g = 0; g < groups_.size(); ++g)
      if (!screening_[g] && can_screen(next_screen_[g])) {
        screening_[g] = true;
        push({Task::Screen, next_screen_[g], g});
      }
    if (!writing_ && written_ < issued_ && levels(written_).screened == groups_.size()) {
      writing_ = true;
      push({Task::Write, written_});
    }
  }

  void fail() {
    const std::lock_guard lock(mu_);
    if (!error_) error_ = std::current_exception();
  }

  void execute(Task t, uint32_t on) noexcept {
    try {
      switch (t.kind) {
        case Task::Render: render(t.chunk); break;
        case Task::Screen: screen(t.chunk, t.group, on); break;
        case Task::Write: write(t.chunk); break;
        case Task::Prepare: prepare_rows(t.chunk); break;
        case Task::Convert: convert_rows(t); break;
      }
    } catch (...) {
      fail();
    }
    const std::lock_guard lock(mu_);
    if (--pending_ == 0) rouse(0);  // the caller
  }

  // Under the lock: the samplers of the band [y0, y1), after letting go of the items no band
  // from here on needs.
  std::shared_ptr<const BandSet> band_set(uint32_t y0, uint32_t y1) {
    std::erase_if(cache_, [&](const auto& kv) { return extent_.at(kv.first).second <= static_cast<int64_t>(y0); });
    auto set = std::make_shared<BandSet>();
    // A column table depends on the item, its turn, its width and where it is clipped, not on
    // where it lies: copies side by side share one.
    std::map<std::tuple<Key, int64_t, int64_t, int64_t>, const RectSampler::Columns*> shared;
    for (const Rect& r : rects_)
      if (r.y0 < y1 && r.y1 > y0) {
        const Key key{r.item, r.rotation.quarter_turns()};
        const std::shared_ptr<const prepare::Prepared>& p = cache_.at(key);
        if (set->hold.empty() || set->hold.back() != p) set->hold.push_back(p);
        const RectSampler sampler(r, *p, extras_);
        const int64_t first = std::max<int64_t>(r.x0, 0), end = std::min<int64_t>(r.x1, width_);
        const RectSampler::Columns*& cols = shared[{key, r.x1 - r.x0, first - r.x0, end - first}];
        if (!cols) {
          RectSampler::Columns& made = set->cols.emplace_back();
          sampler.prepare_columns(first, end, made);
          cols = &made;
        }
        set->items.push_back({sampler, first, cols, r.y0, r.y1});
      }
    return set;
  }

  void render(size_t k) {
    const Chunk ch = chunks_[k];
    float* vals = slot(k).values.get();
    const std::span<const BandItem> items(sets_[ch.band]->items);
    const size_t row_values = size_t{channels_} * width_;
    // One task for the chunk's rows: chunks render side by side, and nothing waits for rows
    // another thread renders.
    for (uint32_t y = ch.y0; y < ch.y1; ++y) renderer_.render(y, items, vals + size_t{y - ch.y0} * row_values);
    {
      const std::lock_guard lock(mu_);
      slot(k).rendered = true;
      if (--renders_left_[ch.band] == 0) sets_[ch.band].reset();
      schedule();
    }
  }

  // One step of an item's preparation in rows: its rows decoded here, then converted in parts
  // by any threads, the last of which ends the step.
  void prepare_rows(size_t i) {
    Watch& w = watches_[i];  // the watches stay as they are during a run
    // On this thread alone: TBB's rows in parallel would have it wait (spinning) for other
    // threads, while the flow's other tasks keep the cores busy.
    tbb::task_arena alone(1);
    const prepare::RowPreparation::StepRows rows = alone.execute([&] { return w.rows->begin_step(); });
    if (rows.to > rows.from) {
      const std::lock_guard lock(mu_);
      w.parts = (rows.to - rows.from + kConvertRows - 1) / kConvertRows;
      for (uint32_t y = rows.from; y < rows.to; y += kConvertRows)
        push({Task::Convert, i, 0, y, std::min(y + kConvertRows, rows.to)});
      return;
    }
    end_step(i);
  }

  void convert_rows(const Task& t) {
    Watch& w = watches_[t.chunk];
    w.rows->convert(t.from, t.to);
    bool last;
    {
      const std::lock_guard lock(mu_);
      last = --w.parts == 0;
    }
    if (last) end_step(t.chunk);
  }

  // The step's rows made ready and its mask filled, then whatever they let start.
  void end_step(size_t i) {
    Watch& w = watches_[i];
    tbb::task_arena alone(1);
    const bool more = alone.execute([&] { return w.rows->end_step(); });
    {
      const std::lock_guard lock(mu_);
      w.stepping = false;
      if (!more) {
        w.finished = true;
        w.rows.reset();
      }
      schedule();
    }
  }

  // Chunk after chunk of one screen group (one channel or several) while the next is rendered;
  // on the caller's thread (few cores) it steps aside after a chunk for a write waiting there.
  void screen(size_t k, uint32_t g, uint32_t on) {
    const std::vector<uint32_t>& members = groups_[g];
    std::vector<screen::Screener::Job>& jobs = jobs_[g];
    const size_t row_values = size_t{channels_} * width_;
    for (;;) {
      const Chunk ch = chunks_[k];
      const float* vals = slot(k).values.get();
      Levels& out = levels(k);
      const uint32_t rows = ch.y1 - ch.y0;
      const auto values = [&](uint32_t r, uint32_t c) {
        return std::span<const float>(vals + r * row_values + size_t{c} * width_, width_);
      };
      const auto pack = [&](uint32_t r, uint32_t c) {
        prn::pack_row(scratch_[c].data(), width_,
                      std::span<uint8_t>(out.packed.get() + (size_t{c} * rows_ + r) * row_bytes_, row_bytes_));
      };
      for (uint32_t r = 0; r < rows; ++r) {
        for (size_t i = 0; i < members.size(); ++i)
          jobs[i] = {&screeners_[members[i]], values(r, members[i]), scratch_[members[i]]};
        screen::Screener::rows(jobs);
        for (const uint32_t c : members) pack(r, c);
      }
      bool more;
      {
        const std::lock_guard lock(mu_);
        ++out.screened;
        next_screen_[g] = ++k;
        more = !error_ && can_screen(k);
        screening_[g] = more;
        // Only the last group to screen a chunk lets anything start (a render into its slot,
        // the writer, a preparation's step over rows no chunk reads now); the others' rows
        // take the lock for a moment only.
        if (out.screened == groups_.size()) schedule();
        if (more && on == 0 && writing_) {
          ++pending_;
          threads_[0]->own.push_back({Task::Screen, k, g});  // after the write
          more = false;
        }
      }
      if (!more) return;
    }
  }

  // Chunk after chunk, in order, once every channel has screened it.
  void write(size_t k) {
    for (;;) {
      const Chunk ch = chunks_[k];
      Levels& s = levels(k);
      const uint32_t rows = ch.y1 - ch.y0;
      std::optional<uint32_t> line;  // being written
      try {
        // Where a band starts, after the band before is written and reported.
        if (ch.y0 == bands_[ch.band].y0 && bands_[ch.band].read_flag && cancel_ &&
            cancel_->load(std::memory_order_relaxed))
          throw vask_base::Cancelled();
        for (uint32_t r = 0; r < rows; ++r) {
          line = ch.y0 + r;
          for (uint32_t c = 0; c < channels_; ++c)
            line_[c] = {s.packed.get() + (size_t{c} * rows_ + r) * row_bytes_, row_bytes_};
          writer_.write_packed_line(std::span<const std::span<const uint8_t>>(line_));
        }
        line.reset();
        if (ch.y1 == bands_[ch.band].y1 && bands_[ch.band].band_end)
          report_("ripping", static_cast<double>(ch.y1) / lines_);
      } catch (...) {
        const std::lock_guard lock(mu_);
        if (!error_) {
          error_ = std::current_exception();
          failed_line_ = line;
        }
        writing_ = false;
        return;
      }
      bool more;
      {
        const std::lock_guard lock(mu_);
        s.screened = 0;  // free for the chunk kLevelSlots on
        ++written_;
        k = written_;
        more = !error_ && k < issued_ && levels(k).screened == groups_.size();
        writing_ = more;
        schedule();
      }
      if (!more) return;
    }
  }

  const RowRenderer& renderer_;
  std::vector<screen::Screener>& screeners_;
  prn::PrnWriter& writer_;
  const uint32_t rows_, channels_, width_, row_bytes_;
  const std::vector<Rect>& rects_;
  const std::map<Key, std::pair<int64_t, int64_t>>& extent_;
  const size_t extras_;
  const uint32_t lines_;
  const Report report_;
  const CancelFlag& cancel_;

  std::vector<Slot> slots_;
  std::vector<Levels> levels_;
  std::vector<std::vector<uint8_t>> scratch_;  // a channel's levels of one row
  std::vector<std::vector<uint32_t>> groups_;  // channels screened by one task
  std::vector<std::vector<screen::Screener::Job>> jobs_;  // a group's rows, by member
  std::vector<std::span<const uint8_t>> line_;
  Cache cache_;
  std::vector<Watch> watches_;

  std::vector<std::thread> helpers_;
  std::mutex mu_;  // guards everything below, the slots' flags, the watches' flags and the cache during a run
  std::vector<std::unique_ptr<Thread>> threads_;
  std::vector<uint32_t> home_;   // by screen group, the thread that screens it
  std::vector<uint32_t> order_;  // the threads in the order they are woken for shared tasks
  std::deque<Task> queue_;       // the tasks any thread takes
  uint32_t idle_free_ = 0;       // free threads waiting for a task
  size_t pending_ = 0;  // tasks queued or running
  bool stop_ = false;
  std::vector<Rows> bands_;
  std::vector<Chunk> chunks_;
  std::vector<std::shared_ptr<const BandSet>> sets_;
  std::vector<uint32_t> renders_left_;
  size_t issued_ = 0, written_ = 0;
  int64_t released_ = -1;  // the first row the last release() found still to be read
  std::vector<size_t> next_screen_;
  std::vector<bool> screening_;
  bool writing_ = false;
  std::exception_ptr error_;
  std::optional<uint32_t> failed_line_;
};
// glibc raises its mmap threshold to the size of each mapped block freed (up to 32 MiB), after
// which a piece's planes come from the heap's arenas and stay with the process when the piece
// is released: a sheet of many pieces grew by a plane or two with every row of pieces. With the
// threshold fixed, blocks from 1 MiB up are mapped on their own and go back when freed.
void keep_large_blocks_mapped() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
#endif
}

}  // namespace

RipResult Engine::rip_job(const layout::Layout& layout, std::unique_ptr<prn::ByteSink> sink,
                          const std::optional<std::string>& code, const ProgressFn& progress,
                          const CancelFlag& cancel, const input::WarnLog& log) const {
  const auto start = std::chrono::steady_clock::now();
  keep_large_blocks_mapped();
  const auto report = [&](std::string_view stage, double fraction) {
    if (progress) progress(Progress{stage, static_cast<float>(fraction)});
  };

  layout.validate();
  if (layout.placements.empty()) throw vask_base::Error::format("layout {} has nothing placed", layout.name);

  // The cutter, for a contour-cut sheet.
  std::optional<CutterPieces> cutter;
  if (layout.marks.cut) {
    cutter = cutter_pieces(*this->cutter());
    if (cutter->caps->registration.system() == cutter::registration::MarkSystem::PointsQr && !code)
      throw vask_base::Error::format("{}'s marks carry the job's code, which a RIP gets as a job (with its sidecar)",
                                     cutter->caps->name);
  }

  std::vector<std::string> warnings;
  const auto warn = [&](std::string text, bool logged) {
    if (std::find(warnings.begin(), warnings.end(), text) != warnings.end()) return;
    // Without a log of the caller's, the program's own log has it, as a warning.
    if (logged) {
      if (log)
        log(text);
      else
        jobs::log_event({jobs::LogLevel::Warn, "corvel_core::pipeline", text, {}});
    }
    warnings.push_back(std::move(text));
  };

  const Sheet sheet = sheet_of(layout, printer_, cutter ? cutter->caps : nullptr);
  const uint32_t width = sheet.width_px, lines = sheet.lines;
  const std::vector<Rect>& rects = sheet.rects;
  const uint32_t channels = static_cast<uint32_t>(printer_.channels.size());
  const uint32_t band = static_cast<uint32_t>(std::min<uint64_t>(printer_.output.effective_band_rows(), lines));
  const uint32_t chunk_rows = std::min(band, kChunkRows);
  // The rows in flight, their values and their packed levels (a quarter of a byte a pixel),
  // counted as the two buffers of values and levels check_band_budget counts.
  check_band_budget(width, channels, ((16 * kSlots + kLevelSlots) * chunk_rows + 39) / 40);

  // First and last rows of every (item, rotation), and whether its copies all cover the same
  // rows: read top to bottom once, such an item needs only a window of its rows at a time.
  std::map<Key, std::pair<int64_t, int64_t>> extent;
  std::map<Key, bool> one_span;
  for (const Rect& r : rects) {
    const Key k{r.item, r.rotation.quarter_turns()};
    auto [it, fresh] = extent.try_emplace(k, r.y0, r.y1);
    one_span[k] = fresh || (one_span[k] && it->second == std::pair<int64_t, int64_t>{r.y0, r.y1});
    if (!fresh) it->second = {std::min(it->second.first, r.y0), std::max(it->second.second, r.y1)};
  }

  std::optional<marks::CutContext> cut_ctx;
  if (cutter) cut_ctx.emplace(marks::CutContext{*cutter->caps, *cutter->filters, media_.kind, code});
  const std::optional<marks::Overlay> overlay = marks::build(layout, printer_, cut_ctx, width, lines, sheet.left_px);

  const std::vector<Source> sources = channel_sources(printer_, separator_);
  std::vector<config::InkKind> inks;
  for (const auto& c : printer_.channels) inks.push_back(c.ink);

  const float ratio = static_cast<float>(static_cast<double>(printer_.prn.xdpi) / printer_.prn.ydpi);
  std::vector<screen::Screener> screeners;
  screeners.reserve(channels);
  for (const auto& c : printer_.channels)
    screeners.emplace_back(width, screen::drop_ladder(printer_.drops, c.ink), media_.screen, ratio);

  const std::string& magic = printer_.prn.magic;
  if (magic.size() != 4 || std::any_of(magic.begin(), magic.end(), [](char ch) { return static_cast<unsigned char>(ch) > 0x7f; }))
    throw vask_base::Error::format("prn.magic must be exactly 4 ASCII characters, got {}", vask_base::quoted(magic));

  prn::PrnHeader header;
  std::copy(magic.begin(), magic.end(), header.magic.begin());
  header.xdpi = printer_.prn.xdpi;
  header.ydpi = printer_.prn.ydpi;
  header.bytes_per_row = prn::row_bytes_for(width);
  header.lines = lines;
  header.width = width;
  header.width_m = static_cast<float>(static_cast<double>(width) / printer_.prn.xdpi * 0.0254);
  header.channels = channels;
  header.bpp = 2;
  header.passes = printer_.prn.passes;
  header.field_0x28 = printer_.prn.field_0x28;
  header.field_0x2c = 0;

  prn::PrnWriter writer(std::move(sink), header);

  // The flag is read before the first band, as before every band; a RIP cancelled before it
  // starts thus reports nothing, though the first items are prepared ahead of the rows.
  if (cancel && cancel->load(std::memory_order_relaxed)) throw vask_base::Cancelled();

  const ChannelPlan plan = channel_plan(sources);
  const RowRenderer renderer{width, channels, printer_.output.mirror, plan, inks, overlay ? &*overlay : nullptr};
  Flow flow(renderer, screeners, writer, chunk_rows, rects, extent, separator_.size(), lines, report, cancel);

  // Bands run through the flow in stretches that need no fresh preparation; before a band
  // that does, the flow drains while the new items are opened beside it. An item whose rows
  // are decoded as they are needed is then made in rows beside the flow, the rows that read
  // it waiting for their own; the others are prepared whole there.
  std::map<Key, std::shared_ptr<const prepare::Prepared>>& cache = flow.cache();
  std::vector<Rows> stretch;
  for (uint32_t y0 = 0; y0 < lines;) {
    const uint32_t y1 = y0 + std::min(band, lines - y0);
    std::vector<Key> fresh;
    int64_t starts = y1;  // the first row of the first new item
    for (const auto& [k, e] : extent)
      if (e.first < y1 && e.second > y0 && !cache.contains(k)) {
        fresh.push_back(k);
        starts = std::min(starts, e.first);
      }
    uint32_t from = y0;  // the band's rows from here on wait for the new items
    if (!fresh.empty()) {
      // The rows above the new items go through the flow while the new items are prepared
      // beside them (on the cores the flow leaves idle); then what ends above them is let go.
      if (starts > y0) {
        from = static_cast<uint32_t>(starts);
        stretch.push_back({y0, from, false, true});
      }
      std::vector<ItemStart> made(fresh.size());
      std::vector<std::exception_ptr> failed(fresh.size());
      tbb::task_group preparing;
      preparing.run([&] {
        tbb::parallel_for(size_t{0}, fresh.size(), [&](size_t i) {
          try {
            const auto [y0, y1] = extent.at(fresh[i]);
            std::optional<Window> window;
            if (one_span.at(fresh[i])) window = Window{y1 - y0, chunk_rows};
            made[i] = start_item(layout, fresh[i].first, Rotation::quarters(fresh[i].second), window);
          } catch (...) {
            failed[i] = std::current_exception();
          }
        });
      });
      try {
        flow.run(stretch);
      } catch (...) {
        // A line of this band that couldn't be written comes after the band's preparation:
        // its report, and an item that can't be prepared, come first.
        const std::optional<uint32_t> line = flow.failed_line();
        const bool in_band = line && *line >= y0;
        if (!in_band) preparing.cancel();  // what it made is not used
        preparing.wait();
        if (in_band) {
          report("preparing artwork", static_cast<double>(y0) / lines);
          for (const std::exception_ptr& f : failed)
            if (f) std::rethrow_exception(f);
        }
        throw;
      }
      stretch.clear();
      // None of this band's rows went through the flow, which reads the flag where a band
      // starts: it is read here, before the band's preparation is reported.
      if (from == y0 && cancel && cancel->load(std::memory_order_relaxed)) {
        preparing.cancel();
        preparing.wait();
        throw vask_base::Cancelled();
      }
      std::erase_if(cache, [&](const auto& kv) { return extent.at(kv.first).second <= static_cast<int64_t>(from); });
      report("preparing artwork", static_cast<double>(y0) / lines);
      preparing.wait();
      for (size_t i = 0; i < fresh.size(); ++i) {
        if (failed[i]) std::rethrow_exception(failed[i]);
        // An item prepared in rows is made beside the flow from here on.
        const std::shared_ptr<const prepare::Prepared> prepared =
            made[i].rows ? made[i].rows->prepared() : made[i].whole;
        const prepare::Prepared& p = *prepared;
        for (const std::string& note : p.warnings) warn(note, false);
        const layout::JobItem& item = layout.items[fresh[i].first];
        const double dpi = static_cast<double>(p.width) / (item.width_mm / 25.4);
        if (dpi < printer_.output.warn_below_dpi)
          warn(fmt::format("{} prints at {:.0f} dpi (below {:.0f}); it may look soft", item.id, dpi,
                           printer_.output.warn_below_dpi),
               true);
        cache.emplace(fresh[i], prepared);
        if (made[i].rows) flow.watch(fresh[i], std::move(made[i].rows));
      }
    }
    // Where new artwork starts the flag has been read at the band's start already.
    stretch.push_back({from, y1, true, fresh.empty()});
    y0 = y1;
  }
  flow.run(stretch);

  RipResult result;
  result.prn = writer.finish();
  result.width_px = width;
  result.lines = lines;
  result.length_mm = sheet_mm(lines, printer_.prn.ydpi);
  result.width_mm = sheet_mm(width, printer_.prn.xdpi);
  result.ink = estimate::estimate(printer_, result.prn.drops.per_channel, result.length_mm / 1000);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.color = pipeline_.describe();
  result.warnings = std::move(warnings);
  return result;
}

std::filesystem::path part_path(const std::filesystem::path& out) {
  std::filesystem::path p = out;
  p.replace_extension("prn.part");
  return p;
}

RipResult Engine::rip_job_to_file(const layout::Layout& layout, const std::filesystem::path& out,
                                  const std::optional<std::string>& code, const ProgressFn& progress,
                                  const CancelFlag& cancel, const input::WarnLog& log) const {
  vask_product::refuse_special(out);  // before the RIP's work and its part file
  if (out.has_parent_path()) {
    if (const int err = vask_base::make_folders(out.parent_path())) throw vask_base::os_error(err);
  }
  const std::filesystem::path part = part_path(out);
  auto sink = vask_base::with_context(fmt::format("creating {}", vask_product::text::utf8_lossy(part.native())),
                                      [&] { return std::make_unique<prn::FileSink>(part); });
  RipResult result;
  try {
    result = rip_job(layout, std::move(sink), code, progress, cancel, log);
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(part, ec);  // a failure to remove is not the error to report
    throw;
  }
  // The sink put the part on the device when it closed; the folder follows the rename.
  vask_product::rename_into_place(part, out);
  return result;
}

}  // namespace corvel_core::pipeline
