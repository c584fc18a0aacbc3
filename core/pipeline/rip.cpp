// The banded RIP. Bands (the printer's band_rows) set when artwork is prepared and released
// and when progress is reported; inside a band rows go through a three-stage pipeline in
// chunks of at most kChunkRows rows: the rows of chunk k are rendered (in parallel, one task
// per row) while chunk k − 1 is screened (one task per channel, rows in order) and chunk
// k − 2 is packed, counted, hashed and written. Every row is rendered from the same inputs
// whatever the chunk or the pool, each screener sees its rows in order, and the writer its
// lines in order, so the file's bytes depend on neither the band height nor the pool size.
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "core/estimate/estimate.hpp"
#include "core/marks/overlay.hpp"
#include "core/pipeline/engine.hpp"
#include "core/pipeline/internal/cutter_pieces.hpp"
#include "core/pipeline/internal/rect_sampler.hpp"
#include "core/pipeline/internal/sheet.hpp"
#include "core/prn/writer.hpp"
#include "core/screen/screener.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::pipeline {
namespace {

using config::InkKind;
using layout::Rotation;

// Rows of one pipeline stage: big enough that the stages' hand-overs cost nothing, small
// enough that the buffers stay a few megabytes on a full-width sheet.
constexpr uint32_t kChunkRows = 32;

struct Source {
  enum Kind : uint8_t { Process, White, Extended, Empty } kind = Empty;
  uint32_t index = 0;
};

using Key = std::pair<uint64_t, unsigned>;  // item, quarter turns

struct BandItem {
  RectSampler sampler;
  int64_t first = 0;  // columns [first, first + cols.size()) of the sheet
  const std::vector<RectSampler::Axis>* cols = nullptr;
  int64_t y0 = 0, y1 = 0;
};

struct Chunk {
  uint32_t y0 = 0, y1 = 0;
  bool band_last = false;
  uint32_t band_end = 0;
};

// v ÷ 255 in 64-bit floats, as a 32-bit float. Multiplying by the reciprocal gives the same
// 32-bit result as the division for every float from 0 to 255 (checked over all of them),
// and samples never leave that range.
inline float unit(float v) { return static_cast<float>(static_cast<double>(v) * (1.0 / 255.0)); }

struct RowRenderer {
  uint32_t width;
  uint32_t channels;
  bool mirror;
  std::span<const Source> sources;
  std::span<const InkKind> inks;
  const marks::Overlay* overlay;

  void render(uint32_t y, std::span<const BandItem> items, float* row) const noexcept {
    std::fill(row, row + size_t{channels} * width, 0.0f);
    Pixel px;
    for (const BandItem& bi : items) {
      if (static_cast<int64_t>(y) < bi.y0 || static_cast<int64_t>(y) >= bi.y1) continue;
      const RectSampler::Axis ra = bi.sampler.row_axis(y);
      const std::vector<RectSampler::Axis>& cols = *bi.cols;
      for (size_t j = 0; j < cols.size(); ++j) {
        if (!bi.sampler.sample(ra, cols[j], px)) continue;
        const int64_t i = bi.first + static_cast<int64_t>(j);
        const size_t col = mirror ? static_cast<size_t>(width - 1 - i) : static_cast<size_t>(i);
        for (uint32_t c = 0; c < channels; ++c) {
          const Source& s = sources[c];
          float value = 0;
          switch (s.kind) {
            case Source::Process: value = unit(px.cmyk[s.index]); break;
            case Source::White: value = unit(px.white); break;
            case Source::Extended: value = unit(px.extra[s.index]); break;
            case Source::Empty: break;
          }
          row[size_t{c} * width + col] = value;
        }
      }
    }
    if (overlay) overlay->apply_row(y, std::span<float>(row, size_t{channels} * width), width, mirror, inks);
  }
};

std::vector<Source> channel_sources(const config::PrinterConfig& printer, const separate::Separator& sep) {
  std::vector<Source> out;
  for (size_t c = 0; c < printer.channels.size(); ++c) {
    const InkKind& ink = printer.channels[c].ink;
    Source s;
    if (ink.is_process()) {
      s = {Source::Process, static_cast<uint32_t>(ink.member())};
    } else if (ink == InkKind::White) {
      s = {Source::White, 0};
    } else {
      const auto& subs = sep.substitutes();
      for (size_t k = 0; k < subs.size(); ++k)
        if (subs[k].channel == c) {
          s = {Source::Extended, static_cast<uint32_t>(k)};
          break;
        }
    }
    out.push_back(s);
  }
  return out;
}

}  // namespace

RipResult Engine::rip_job(const layout::Layout& layout, std::unique_ptr<prn::ByteSink> sink,
                          const std::optional<std::string>& code, const ProgressFn& progress,
                          const CancelFlag& cancel, const input::WarnLog& log) const {
  const auto start = std::chrono::steady_clock::now();
  const auto report = [&](std::string_view stage, double fraction) {
    if (progress) progress(Progress{stage, static_cast<float>(fraction)});
  };

  layout.validate();
  if (layout.placements.empty()) throw vask_base::Error::format("layout {} has nothing placed", layout.name);

  // The cutter, for a contour-cut sheet.
  std::optional<CutterPieces> cutter;
  if (layout.marks.cut) {
    if (auto* e = std::get_if<std::string>(&cutter_))
      throw vask_base::Error::format("the printer's cutter couldn't be read: {}", *e);
    cutter = cutter_pieces(*std::get<0>(cutter_));
    if (cutter->caps->registration.system() == cutter::registration::MarkSystem::PointsQr && !code)
      throw vask_base::Error::format("{}'s marks carry the job's code, which a RIP gets as a job (with its sidecar)",
                                     cutter->caps->name);
  }

  std::vector<std::string> warnings;
  const auto warn = [&](std::string text, bool logged) {
    if (std::find(warnings.begin(), warnings.end(), text) != warnings.end()) return;
    if (logged && log) log(text);
    warnings.push_back(std::move(text));
  };

  const Sheet sheet = sheet_of(layout, printer_, cutter ? cutter->caps : nullptr);
  const uint32_t width = sheet.width_px, lines = sheet.lines;
  const std::vector<Rect>& rects = sheet.rects;
  const uint32_t channels = static_cast<uint32_t>(printer_.channels.size());
  const uint32_t band = static_cast<uint32_t>(std::min<uint64_t>(printer_.output.effective_band_rows(), lines));
  const uint32_t chunk_rows = std::min(band, kChunkRows);
  check_band_budget(width, channels, chunk_rows);

  // First and last rows of every (item, rotation).
  std::map<Key, std::pair<int64_t, int64_t>> extent;
  for (const Rect& r : rects) {
    const Key k{r.item, r.rotation.quarter_turns()};
    auto [it, fresh] = extent.try_emplace(k, r.y0, r.y1);
    if (!fresh) it->second = {std::min(it->second.first, r.y0), std::max(it->second.second, r.y1)};
  }

  std::optional<marks::CutContext> cut_ctx;
  if (cutter) cut_ctx.emplace(marks::CutContext{*cutter->caps, *cutter->filters, media_.kind, code});
  const std::optional<marks::Overlay> overlay = marks::build(layout, printer_, cut_ctx, width, lines, sheet.left_px);

  const std::vector<Source> sources = channel_sources(printer_, separator_);
  std::vector<InkKind> inks;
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

  // Buffers for the whole RIP: values and levels twice over, for the stages in flight.
  const size_t row_values = size_t{channels} * width;
  std::array<std::vector<float>, 2> values{std::vector<float>(row_values * chunk_rows),
                                            std::vector<float>(row_values * chunk_rows)};
  const size_t plane = size_t{width} * chunk_rows;  // one channel's levels of a chunk
  std::array<std::vector<uint8_t>, 2> levels{std::vector<uint8_t>(plane * channels),
                                              std::vector<uint8_t>(plane * channels)};
  std::vector<std::span<const uint8_t>> line(channels);

  const RowRenderer renderer{width, channels, printer_.output.mirror, sources, inks, overlay ? &*overlay : nullptr};

  std::map<Key, std::shared_ptr<const prepare::Prepared>> cache;
  std::vector<BandItem> band_items;
  std::deque<std::vector<RectSampler::Axis>> column_tables;  // reused band after band; stable addresses
  std::optional<Chunk> to_screen, to_write;
  int vb = 0, lb = 0;  // the value and level buffers written next

  auto screen_chunk = [&](const Chunk& ch, const float* vals, uint8_t* lv) {
    tbb::parallel_for(uint32_t{0}, channels, [&](uint32_t c) {
      for (uint32_t r = 0; r < ch.y1 - ch.y0; ++r)
        screeners[c].row(std::span<const float>(vals + r * row_values + size_t{c} * width, width),
                         std::span<uint8_t>(lv + size_t{c} * plane + size_t{r} * width, width));
    });
  };
  auto write_chunk = [&](const Chunk& ch, const uint8_t* lv) {
    for (uint32_t r = 0; r < ch.y1 - ch.y0; ++r) {
      for (uint32_t c = 0; c < channels; ++c) line[c] = {lv + size_t{c} * plane + size_t{r} * width, width};
      writer.write_line(std::span<const std::span<const uint8_t>>(line));
    }
  };
  // One turn of the pipeline: render `next` (if any) while the chunk before it is screened
  // and the one before that written.
  auto step = [&](const std::optional<Chunk>& next) {
    std::exception_ptr write_error;
    tbb::task_group tg;
    if (to_screen) {
      const Chunk ch = *to_screen;
      const float* vals = values[1 - vb].data();
      uint8_t* lv = levels[lb].data();
      tg.run([&screen_chunk, ch, vals, lv] { screen_chunk(ch, vals, lv); });
    }
    if (to_write) {
      const Chunk ch = *to_write;
      const uint8_t* lv = levels[1 - lb].data();
      tg.run([&write_chunk, &write_error, ch, lv] {
        try {
          write_chunk(ch, lv);
        } catch (...) {
          write_error = std::current_exception();
        }
      });
    }
    if (next) {
      float* vals = values[vb].data();
      const std::span<const BandItem> items(band_items);
      tbb::parallel_for(next->y0, next->y1, [&](uint32_t y) {
        renderer.render(y, items, vals + size_t{y - next->y0} * row_values);
      });
    }
    tg.wait();
    if (write_error) std::rethrow_exception(write_error);
    if (to_write && to_write->band_last) report("ripping", static_cast<double>(to_write->band_end) / lines);
    to_write = to_screen;
    to_screen = next;
    if (to_write) lb = 1 - lb;
    if (next) vb = 1 - vb;
  };
  auto drain = [&] {
    while (to_screen || to_write) step(std::nullopt);
  };

  for (uint32_t y0 = 0; y0 < lines;) {
    if (cancel && cancel->load(std::memory_order_relaxed)) throw vask_base::Cancelled();
    const uint32_t y1 = y0 + std::min(band, lines - y0);

    std::vector<Key> fresh;
    for (const auto& [k, e] : extent)
      if (e.first < y1 && e.second > y0 && !cache.contains(k)) fresh.push_back(k);
    if (!fresh.empty()) {
      drain();
      report("preparing artwork", static_cast<double>(y0) / lines);
      std::vector<std::shared_ptr<const prepare::Prepared>> made(fresh.size());
      std::vector<std::exception_ptr> failed(fresh.size());
      tbb::parallel_for(size_t{0}, fresh.size(), [&](size_t i) {
        try {
          made[i] = std::make_shared<const prepare::Prepared>(
              prepare_item(layout, fresh[i].first, Rotation::quarters(fresh[i].second)));
        } catch (...) {
          failed[i] = std::current_exception();
        }
      });
      for (size_t i = 0; i < fresh.size(); ++i) {
        if (failed[i]) std::rethrow_exception(failed[i]);
        const prepare::Prepared& p = *made[i];
        for (const std::string& note : p.warnings) warn(note, false);
        const layout::JobItem& item = layout.items[fresh[i].first];
        const double dpi = static_cast<double>(p.width) / (item.width_mm / 25.4);
        if (dpi < printer_.output.warn_below_dpi)
          warn(fmt::format("{} prints at {:.0f} dpi (below {:.0f}); it may look soft", item.id, dpi,
                           printer_.output.warn_below_dpi),
               true);
        cache.emplace(fresh[i], std::move(made[i]));
      }
    }

    band_items.clear();
    for (const Rect& r : rects)
      if (r.y0 < y1 && r.y1 > y0) {
        const prepare::Prepared& p = *cache.at({r.item, r.rotation.quarter_turns()});
        if (column_tables.size() <= band_items.size()) column_tables.emplace_back();
        std::vector<RectSampler::Axis>& cols = column_tables[band_items.size()];
        const RectSampler sampler(r, p, separator_.size());
        const int64_t first = std::max<int64_t>(r.x0, 0), end = std::min<int64_t>(r.x1, width);
        sampler.prepare_columns(first, end, cols);
        band_items.push_back({sampler, first, &cols, r.y0, r.y1});
      }

    for (uint32_t y = y0; y < y1; y += chunk_rows) {
      const uint32_t e = std::min(y + chunk_rows, y1);
      step(Chunk{y, e, e == y1, y1});
    }

    // Rendering of this band is complete: release what no later band needs.
    band_items.clear();
    std::erase_if(cache, [&](const auto& kv) { return extent.at(kv.first).second <= static_cast<int64_t>(y1); });
    y0 = y1;
  }
  drain();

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
  if (out.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(out.parent_path(), ec);
    if (ec) throw vask_base::os_error(ec.value());
  }
  const std::filesystem::path part = part_path(out);
  auto sink = vask_base::with_context(fmt::format("creating {}", part.string()),
                                      [&] { return std::make_unique<prn::FileSink>(part); });
  RipResult result;
  try {
    result = rip_job(layout, std::move(sink), code, progress, cancel, log);
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(part, ec);  // a failure to remove is not the error to report
    throw;
  }
  std::error_code ec;
  std::filesystem::rename(part, out, ec);
  if (ec) throw vask_base::os_error(ec.value());
  return result;
}

}  // namespace corvel_core::pipeline
